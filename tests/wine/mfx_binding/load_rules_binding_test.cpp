// How the binding loads what the Dispatch key registers. No runtime lies
// beside this program; each test registers files of the stand-in runtimes
// under the current user's Dispatch key:
//   with_runtime\libmfxsw32.dll, with_runtime\libmfx32-gen.dll   work
//   missing_dependency\libmfxsw32.dll   imports from a DLL nobody can find
//   query_version_fails\libmfxsw32.dll  opens sessions that cannot tell their version
//   without_query_version\libmfxsw32.dll  lacks MFXQueryVersion
// Hardware requests see the one Intel adapter of the test prefix (0x5912).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "binding_test_support.h"

using binding_test::Lowered;
using binding_test::SiblingFolder;

namespace {

constexpr const char* kDispatch = "Software\\Intel\\MediaSDK\\Dispatch";

std::string Environment(const char* name) {
    char text[2048] = {};
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
    return length < sizeof(text) ? text : "<too long>";
}

std::string RuntimeFile(const char* folder, const char* file) { return SiblingFolder(folder) + "\\" + file; }

// Whether the module of that exact file is loaded.
bool IsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

// One registry value of an entry: a number, a text, or left out.
struct Value {
    enum Kind { kAbsent, kNumber, kText } kind;
    DWORD number = 0;
};
constexpr Value Absent{Value::kAbsent};
constexpr Value Number(DWORD value) { return {Value::kNumber, value}; }
constexpr Value Text(DWORD value) { return {Value::kText, value}; }

class DispatchEntries : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", nullptr);
        SetEnvironmentVariableA("FAKE_RUNTIME_LOAD_ERROR_MODE", nullptr);
    }
    void TearDown() override {
        for (const auto& name : registered_) Unregister(name);
    }

    static void Unregister(const std::string& name) {
        RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(kDispatch) + "\\" + name).c_str());
    }
    void Register(const std::string& name, const std::string& path, Value vendor, Value device, Value merit) {
        HKEY key = nullptr;
        const std::string subkey = std::string(kDispatch) + "\\" + name;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        registered_.push_back(name);
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
        const std::pair<const char*, Value> values[] = {{"VendorID", vendor}, {"DeviceID", device}, {"Merit", merit}};
        for (const auto& [valueName, value] : values) {
            if (value.kind == Value::kNumber) {
                RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                               sizeof(DWORD));
            } else if (value.kind == Value::kText) {
                const std::string text = std::to_string(value.number);
                RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1));
            }
        }
        RegCloseKey(key);
    }
    // A usable entry for the adapter of the test prefix.
    void RegisterUsable(const std::string& name, const std::string& path, DWORD merit) {
        Register(name, path, Number(0x8086), Number(0x5912), Number(merit));
    }

    // Opens a session, hands back what the runtimes saw up to then, and
    // closes it.
    mfxStatus Open(mfxIMPL impl, std::string* trail) {
        mfxSession session = nullptr;
        const mfxStatus status = MFXInit(impl, nullptr, &session);
        *trail = Environment("FAKE_RUNTIME_TRAIL");
        if (session != nullptr) {
            EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
        }
        return status;
    }

    std::vector<std::string> registered_;
};

// An entry counts only with VendorID, DeviceID and Merit, all numbers, and a
// merit above 0; for software requests too, which do not compare the ids.
// The file is loaded as named, never a library of another name beside it.
TEST_F(DispatchEntries, OnlyCompleteEntriesWithMeritCountAndTheirFileIsLoadedAsNamed) {
    struct Case {
        const char* name;
        Value vendor, device, merit;
        const char* softwareFile;  // what the entry's Path names, per request
        const char* hardwareFile;
        bool software;  // whether the entry is used for a software request
        bool hardware;  // for a hardware request on the prefix's adapter
    };
    const Case cases[] = {
        {"complete", Number(0x8086), Number(0x5912), Number(1), "libmfxsw32.dll", "libmfx32-gen.dll", true, true},
        {"no vendor", Absent, Number(0x5912), Number(1), "libmfxsw32.dll", "libmfx32-gen.dll", false, false},
        {"no device", Number(0x8086), Absent, Number(1), "libmfxsw32.dll", "libmfx32-gen.dll", false, false},
        {"no merit", Number(0x8086), Number(0x5912), Absent, "libmfxsw32.dll", "libmfx32-gen.dll", false, false},
        {"merit 0", Number(0x8086), Number(0x5912), Number(0), "libmfxsw32.dll", "libmfx32-gen.dll", false, false},
        {"vendor as text", Text(0x8086), Number(0x5912), Number(1), "libmfxsw32.dll", "libmfx32-gen.dll", false,
         false},
        {"merit as text", Number(0x8086), Number(0x5912), Text(1), "libmfxsw32.dll", "libmfx32-gen.dll", false,
         false},
        // Software does not compare the ids; hardware needs the adapter's.
        {"another adapter", Number(0x8086), Number(0x0412), Number(1), "libmfxsw32.dll", "libmfx32-gen.dll", true,
         false},
        {"another vendor", Number(0x10de), Number(0x5912), Number(1), "libmfxsw32.dll", "libmfx32-gen.dll", true,
         false},
        // The named file is tried, not the one of the request's name beside it.
        {"names another file", Number(0x8086), Number(0x5912), Number(1), "libmfx32-gen.dll", "libmfxsw32.dll", true,
         true},
        // A folder is no library.
        {"names the folder", Number(0x8086), Number(0x5912), Number(1), "", "", false, false},
    };
    const mfxIMPL hardware = MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool software : {true, false}) {
            SCOPED_TRACE(software ? "software" : "hardware");
            SetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", nullptr);
            const char* file = software ? c.softwareFile : c.hardwareFile;
            const std::string path = *file != '\0' ? RuntimeFile("with_runtime", file) : SiblingFolder("with_runtime");
            Register("zav-load-rules", path, c.vendor, c.device, c.merit);
            std::string trail;
            const mfxStatus status = Open(software ? MFX_IMPL_SOFTWARE : hardware, &trail);
            const bool used = software ? c.software : c.hardware;
            // Only the two working runtimes serve: each the kind it is built for.
            const bool serves = std::string(file) == (software ? "libmfxsw32.dll" : "libmfx32-gen.dll");
            EXPECT_EQ(status, used && serves ? MFX_ERR_NONE : MFX_ERR_UNSUPPORTED);
            std::string expected;
            if (used) {
                char line[MAX_PATH + 64];
                std::snprintf(line, sizeof(line), "with_runtime\\%s impl=0x%04x %s;", file,
                         static_cast<unsigned>(software ? MFX_IMPL_SOFTWARE : hardware), serves ? "opened" : "refused");
                expected = line;
            }
            EXPECT_EQ(trail, expected);
            Unregister("zav-load-rules");
        }
    }
}

// The highest merit is tried first, whatever the key order.
TEST_F(DispatchEntries, HigherMeritIsTriedFirst) {
    RegisterUsable("a-low", RuntimeFile("with_runtime", "libmfxsw32.dll"), 1);
    RegisterUsable("b-high", RuntimeFile("query_version_fails", "libmfxsw32.dll"), 7);
    std::string trail;
    EXPECT_EQ(Open(MFX_IMPL_SOFTWARE, &trail), MFX_ERR_NONE);
    EXPECT_EQ(trail,
              "query_version_fails\\libmfxsw32.dll impl=0x0001 opened;query_version_fails\\libmfxsw32.dll closed;"
              "with_runtime\\libmfxsw32.dll impl=0x0001 opened;");
}

// A session that cannot tell its version is closed, its library unloaded,
// and the next candidate tried; with none left, the query's status stands.
TEST_F(DispatchEntries, RuntimeWhoseVersionQueryFailsIsDroppedForTheNext) {
    const std::string failing = RuntimeFile("query_version_fails", "libmfxsw32.dll");
    const std::string working = RuntimeFile("with_runtime", "libmfxsw32.dll");
    RegisterUsable("failing", failing, 2);
    RegisterUsable("working", working, 1);
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_NONE);
    EXPECT_EQ(Environment("FAKE_RUNTIME_TRAIL"),
              "query_version_fails\\libmfxsw32.dll impl=0x0001 opened;query_version_fails\\libmfxsw32.dll closed;"
              "with_runtime\\libmfxsw32.dll impl=0x0001 opened;");
    EXPECT_FALSE(IsLoaded(failing));
    EXPECT_TRUE(IsLoaded(working));
    // The kept session is the working library's.
    mfxVersion version = {};
    EXPECT_EQ(MFXQueryVersion(session, &version), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);

    Unregister("working");
    SetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", nullptr);
    session = reinterpret_cast<mfxSession>(&version);
    EXPECT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_UNKNOWN);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(Environment("FAKE_RUNTIME_TRAIL"),
              "query_version_fails\\libmfxsw32.dll impl=0x0001 opened;query_version_fails\\libmfxsw32.dll closed;");
    EXPECT_FALSE(IsLoaded(failing));
}

// A library without the function is refused before any session is opened.
TEST_F(DispatchEntries, RuntimeWithoutTheVersionQueryIsRefused) {
    const std::string lacking = RuntimeFile("without_query_version", "libmfxsw32.dll");
    RegisterUsable("lacking", lacking, 2);
    RegisterUsable("working", RuntimeFile("with_runtime", "libmfxsw32.dll"), 1);
    std::string trail;
    EXPECT_EQ(Open(MFX_IMPL_SOFTWARE, &trail), MFX_ERR_NONE);
    EXPECT_EQ(trail, "with_runtime\\libmfxsw32.dll impl=0x0001 opened;");
    EXPECT_FALSE(IsLoaded(lacking));
}

class QuietLoad : public DispatchEntries {
protected:
    void SetUp() override {
        DispatchEntries::SetUp();
        // A mode of the host's own, which the binding must keep.
        ASSERT_TRUE(SetThreadErrorMode(SEM_NOOPENFILEERRORBOX, &previous_));
    }
    void TearDown() override {
        SetThreadErrorMode(previous_, nullptr);
        DispatchEntries::TearDown();
    }
    DWORD previous_ = 0;
};

// The runtime with a missing dependency really cannot load here, and says so
// as a missing module, the case the system would show a box for.
TEST_F(QuietLoad, TheRuntimeWithoutItsDependencyCannotLoad) {
    const std::string path = RuntimeFile("missing_dependency", "libmfxsw32.dll");
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
    EXPECT_EQ(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Every runtime loads with critical-error boxes off, on top of the host's
// own mode, which is back afterwards whether the load worked or not.
TEST_F(QuietLoad, RuntimesLoadWithErrorBoxesOffAndTheModeIsRestored) {
    const std::string missing = RuntimeFile("missing_dependency", "libmfxsw32.dll");
    const std::string working = RuntimeFile("with_runtime", "libmfxsw32.dll");
    RegisterUsable("missing", missing, 2);
    RegisterUsable("working", working, 1);
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_NONE);
    EXPECT_EQ(Lowered(binding_test::LoadedModulePath("libmfxsw32.dll")), Lowered(working));
    EXPECT_FALSE(IsLoaded(missing));
    // The mode the working runtime was loaded under.
    EXPECT_EQ(Environment("FAKE_RUNTIME_LOAD_ERROR_MODE"), "0x8001");
    EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_NOOPENFILEERRORBOX));
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);

    // Only the runtime that cannot load: the search ends quietly.
    Unregister("working");
    EXPECT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_NOOPENFILEERRORBOX));
}

}  // namespace

// A registered file in a folder whose name lies outside the ANSI code page
// is read and loaded by its wide name, not through question marks.
TEST_F(DispatchEntries, AFileInAFolderOfAnyNameIsLoaded) {
    const std::string siblings = SiblingFolder("");  // the build's folders have ASCII names
    std::wstring folder(siblings.begin(), siblings.end());
    folder += L"\u76E3\u8996 \u00F1";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\libmfxsw32.dll";
    const std::string source = RuntimeFile("with_runtime", "libmfxsw32.dll");
    const std::wstring wideSource(source.begin(), source.end());
    ASSERT_TRUE(CopyFileW(wideSource.c_str(), file.c_str(), FALSE));

    HKEY key = nullptr;
    const std::string subkey = std::string(kDispatch) + "\\wide";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    registered_.push_back("wide");
    RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    HKEY ids = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_WRITE, &ids), ERROR_SUCCESS);
    const DWORD numbers[] = {0x8086, 0x5912, 3};
    const char* names[] = {"VendorID", "DeviceID", "Merit"};
    for (int i = 0; i < 3; ++i)
        RegSetValueExA(ids, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&numbers[i]), sizeof(DWORD));
    RegCloseKey(ids);

    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_NONE);
    EXPECT_NE(GetModuleHandleW(file.c_str()), nullptr);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    EXPECT_EQ(GetModuleHandleW(file.c_str()), nullptr);
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}
