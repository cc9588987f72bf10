// The binding on a system older than the loader's search flags (Windows XP,
// Vista and 7 without the 2011 loader update): the loader refuses
// LOAD_LIBRARY_SEARCH_* with ERROR_INVALID_PARAMETER, as such a system does,
// and every other load goes to Wine's loader. No runtime is ever loaded by
// a path that depends on the current drive or folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding_test_support.h"
#include "platform/win32/binding_paths.h"
#include "platform/win32/mfx_binding_session.h"
#include "platform/win32/mfx_binding_system.h"

namespace mb = zav::mfx_binding;

namespace {

struct LoadCall {
    std::wstring path;
    DWORD flags;
    bool refused;
};
std::vector<LoadCall> g_calls;

HMODULE WINAPI OldLoader(const wchar_t* path, HANDLE reserved, DWORD flags) {
    constexpr DWORD kSearchFlags = 0x1f00;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR .. DEFAULT_DIRS
    const bool refused = (flags & kSearchFlags) != 0;
    g_calls.push_back({path, flags, refused});
    if (refused) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(path, reserved, flags);
}

// What GetSystemDirectoryW answers in the current case.
const wchar_t* g_systemFolder = nullptr;
UINT WINAPI SystemFolder(wchar_t* buffer, UINT size) {
    if (g_systemFolder == nullptr) return GetSystemDirectoryW(buffer, size);
    const UINT length = static_cast<UINT>(wcslen(g_systemFolder));
    if (length == 0) SetLastError(ERROR_ACCESS_DENIED);
    if (length >= size) return length + 1;
    wcscpy(buffer, g_systemFolder);
    return length;
}

class OldSystem : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_systemFolder = nullptr;
        system_ = mb::CurrentSystem();
        system_.loadLibrary = OldLoader;
        system_.systemFolder = SystemFolder;
        mb::SetBindingSystem(&system_);
    }
    void TearDown() override { mb::SetBindingSystem(nullptr); }
    mb::BindingSystem system_{};
};

std::wstring Wide(const std::string& text) { return zav::platform::WidePath(text); }

// Nothing lies beside this program: the search ends with the bare name,
// which the old loader refuses with the safe flag; then it is the file in
// the system folder, by its full path, or nothing at all.
TEST_F(OldSystem, BareNameIsLoadedFromTheSystemFolderByFullPathOrNotAtAll) {
    wchar_t real[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(real, MAX_PATH), 0u);
    struct Case {
        const char* name;
        const wchar_t* systemFolder;  // null: the real one
        std::wstring lastLoad;        // "" when only the refused bare name was tried
    };
    const Case cases[] = {
        {"system folder known", nullptr, std::wstring(real) + L"\\libmfxsw32.dll"},
        {"system folder unknown", L"", L""},
        // A name UTF-8 cannot hold exactly comes back empty: no folder.
        {"system folder with a lone surrogate", L"C:\\windows\xd800", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        g_systemFolder = c.systemFolder;
        mfxSession session = nullptr;
        EXPECT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_UNSUPPORTED);
        ASSERT_FALSE(g_calls.empty());
        for (const LoadCall& call : g_calls) {
            SCOPED_TRACE(std::string(call.path.begin(), call.path.end()));
            if (call.refused) {
                EXPECT_EQ(call.path, L"libmfxsw32.dll");
                continue;
            }
            EXPECT_TRUE(zav::platform::IsAbsolutePath(zav::platform::Utf8Path(call.path.c_str(),
                                                                               static_cast<int>(call.path.size()))));
            EXPECT_EQ(call.flags, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
        }
        const LoadCall& last = g_calls.back();
        if (c.lastLoad.empty()) {
            EXPECT_TRUE(last.refused);
        } else {
            EXPECT_FALSE(last.refused);
            EXPECT_EQ(last.path, c.lastLoad);
        }
    }
}

// A path with a folder is loaded only when it names one file whatever the
// current drive and folder are.
TEST_F(OldSystem, OnlyAbsolutePathsAreLoaded) {
    const std::string runtime = binding_test::SiblingFolder("with_runtime") + "\\libmfxsw32.dll";
    struct Case {
        std::string path;
        bool loads;
    };
    const Case cases[] = {
        {"\\libmfxsw32.dll", false},            // the root of the current drive
        {"with_runtime\\libmfxsw32.dll", false},  // the current folder
        {"C:libmfxsw32.dll", false},            // the current folder of drive C
        {runtime, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        g_calls.clear();
        SetLastError(0);
        HMODULE library = mb::LoadLibraryAt(c.path);
        EXPECT_EQ(library != nullptr, c.loads);
        if (library != nullptr) FreeLibrary(library);
        if (c.loads) {
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].path, Wide(c.path));
            EXPECT_EQ(g_calls[0].flags, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
        } else {
            EXPECT_TRUE(g_calls.empty());
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        }
    }
}

// The conversions the binding's paths go through, without the flag older
// systems refuse: exact for every well-formed name, empty for the rest.
TEST(BindingPaths, Utf8PathIsExactOrEmpty) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {L"C:\\Zav", "C:\\Zav"},
        {L"C:\\\x76e3\x8996 \xf1", "C:\\\xe7\x9b\xa3\xe8\xa6\x96 \xc3\xb1"},
        {L"C:\\\xd83d\xde00", "C:\\\xf0\x9f\x98\x80"},  // a pair
        {L"C:\\\xd83d", ""},                             // a lone high surrogate, at the end
        {L"C:\\\xde00x", ""},                            // a lone low one
        {L"C:\\\xd83dx", ""},                            // a high one without its low
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(zav::platform::Utf8Path(c.wide.c_str(), static_cast<int>(c.wide.size())), c.utf8);
        if (!c.utf8.empty()) {
            EXPECT_EQ(zav::platform::WidePath(c.utf8), c.wide);
        }
    }
}

}  // namespace
