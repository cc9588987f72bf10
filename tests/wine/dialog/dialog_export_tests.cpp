// The settings dialog as a host reaches it: through Configure of Zav.dll,
// with Init or before it, with settings files that cannot be written, and
// from a folder whose name the ANSI code page cannot spell.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_child.h"
#include "dialog_expectations.h"
#include "child_process.h"
#include "dialog_probe.h"
#include "dialog_template.h"
#include "test_folder.h"
#include "zav_module.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// "C:\...\監視 ñ": CJK and a Latin letter with tilde; code page 1252 has the
// one and not the others.
const std::wstring kUnicodeFolderName = L"\u76e3\u8996 \u00f1";

class ConfigureExport : public testing::Test {
protected:
    void SetUp() override {
        m_settingsPath = ArtifactPath(std::string("export_") +
                                      testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg");
        DeleteFileA(m_settingsPath.c_str());
    }

    std::string m_settingsPath;
};

TEST_F(ConfigureExport, ModuleCarriesTheTemplate) {
    HMODULE hZav = LoadLibraryExA(zav_test::BuiltModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hZav, nullptr);
    ExpectConfigurationLayout(ReadDialogLayout(hZav, 1000));
    FreeLibrary(hZav);
}

TEST_F(ConfigureExport, OkSavesTheSettingsOfTheFileGivenToInit) {
    const DialogReport report = RunDialogInChild("win10", DialogHost::kExport, m_settingsPath, {"bitrate=12", "ok"});
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.labels.back(), "Target bitrate : 12 Mbps");
    EXPECT_EQ(report.result, "0x00000000");
    EXPECT_FALSE(report.bBoxShown);
    EXPECT_EQ(SectionEntries(ReadFileBytes(m_settingsPath), "AVC"),
              (Settings{{"D3DMode", "2"}, {"TargetUsage", "4"}, {"TargetBitrate", "12000"}}));
}

TEST_F(ConfigureExport, CancelStillAnswersOk) {
    const DialogReport report = RunDialogInChild("win10", DialogHost::kExport, m_settingsPath, {"usage=1", "cancel"});
    ASSERT_TRUE(report.bFound);
    EXPECT_TRUE(report.bClosed);
    EXPECT_EQ(report.result, "0x00000000");
    EXPECT_FALSE(FileExists(m_settingsPath));
}

TEST_F(ConfigureExport, OtherIndexIsRejectedWithoutShowingAnything) {
    for (DialogHost host : {DialogHost::kExportOtherIndex, DialogHost::kExportBeforeInitOtherIndex}) {
        const DialogReport report = RunDialogInChild("win10", host, m_settingsPath, {"ok"});
        EXPECT_FALSE(report.bFound);
        EXPECT_EQ(report.result, "0x80070057");
        EXPECT_FALSE(FileExists(m_settingsPath));
    }
}

// The system's own text for an error, as the dialog should quote it.
std::string SystemMessage(DWORD code) {
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
    std::string message = Utf8(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// Wine cannot make a folder read-only through the Windows functions, so its
// Unix permissions are set directly: Wine starts Unix programs by path, but
// gives no handle to wait on, so callers wait for the change itself.
std::string SetUnixMode(const std::string& windowsPath, const char* mode) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return "not under Wine";
    char* unixPath = toUnix(Wide(windowsPath).c_str());
    if (unixPath == nullptr) return "no Unix path for " + windowsPath;
    std::wstring commandLine = L"/bin/chmod " + Wide(mode) + L" \"" + Wide(unixPath) + L"\"";
    HeapFree(GetProcessHeap(), 0, unixPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return "chmod did not start: error " + std::to_string(GetLastError()) + ", " + Utf8(commandLine);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return "";
}

// Whether this process could write there itself: the test means nothing
// where the file system lets everything through (root with Wine's server
// allowed to override permissions).
DWORD WriteErrorAt(const std::string& file) {
    const bool exists = FileExists(file);
    HANDLE handle = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                exists ? OPEN_EXISTING : CREATE_NEW, exists ? 0 : FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return ERROR_SUCCESS;
}

// Until a change made from outside shows, within a limit.
DWORD AwaitWriteError(const std::string& file, DWORD expected, int tries = 1000) {
    DWORD error = WriteErrorAt(file);
    for (int n = 0; error != expected && n < tries; ++n) {
        Sleep(10);
        error = WriteErrorAt(file);
    }
    return error;
}

// Sets a folder's Unix mode until writing the probe file answers as
// expected. Under heavy load Wine now and then starts the Unix program
// without it ever running, so the start is repeated: chmod is idempotent.
std::string ApplyUnixMode(const std::string& folder, const char* mode, const std::string& probe, DWORD expected,
                          DWORD* error) {
    for (int round = 0; round < 10; ++round) {
        const std::string started = SetUnixMode(folder, mode);
        if (!started.empty()) return started;
        *error = AwaitWriteError(probe, expected, 100);
        if (*error == expected) break;
    }
    return "";
}

enum class Unwritable { kFile, kFolder };

struct UnwritableCase {
    const char* name;
    DialogHost host;
    Unwritable what;
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

class UnwritableSettings : public testing::TestWithParam<UnwritableCase> {
protected:
    void TearDown() override {
        // The folder must be writable again for it to be removed.
        if (m_bFolderLocked) {
            DWORD error = 0;
            EXPECT_EQ(ApplyUnixMode(m_folder.path(), "0755", m_folder.File("probe"), ERROR_SUCCESS, &error), "");
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
        }
    }

    zav_test::TestFolder m_folder;
    bool m_bFolderLocked = false;
};

// OK tells which file could not be written and why, in a box owned by the
// dialog; the dialog stays, Cancel still closes it, and Configure answers
// S_OK as for any other way out. Nothing is written anywhere.
TEST_P(UnwritableSettings, OkNamesTheFileAndTheReasonAndTheDialogStaysOpen) {
    const UnwritableCase& c = GetParam();
    const std::string module = m_folder.File("Zav.dll");
    const std::string settings = m_folder.File("Zav.cfg");
    ASSERT_TRUE(CopyFileA(zav_test::BuiltModulePath().c_str(), module.c_str(), FALSE));
    const std::string original = "[AVC]\r\nTargetBitrate=3000\r\n";
    DWORD error = 0;
    if (c.what == Unwritable::kFile) {
        WriteFileBytes(settings, original);
        ASSERT_TRUE(SetFileAttributesA(settings.c_str(), FILE_ATTRIBUTE_READONLY));
        error = AwaitWriteError(settings, ERROR_ACCESS_DENIED);
    } else {
        m_bFolderLocked = true;
        ASSERT_EQ(ApplyUnixMode(m_folder.path(), "0555", settings, ERROR_ACCESS_DENIED, &error), "");
    }
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "this environment lets anyone write there; the test cannot show anything";

    DialogRun run;
    run.host = c.host;
    run.modulePath = module;
    run.settingsPath = settings;
    const std::string shot = ArtifactPath(std::string("settings_not_saved_") + c.name + ".bmp");
    DeleteFileA(shot.c_str());
    run.steps = {"bitrate=12", "ok", "box-shot=" + shot, "box-ok", "cancel"};
    const DialogReport report = RunDialogInChild(run);

    ASSERT_TRUE(report.bFound);
    if (c.what == Unwritable::kFile) {
        EXPECT_EQ(report.labels.front(), "Target bitrate : 3 Mbps") << "the dialog did not read " << settings;
    }
    ASSERT_TRUE(report.bBoxShown) << "OK saved nothing and said nothing";
    EXPECT_EQ(report.boxCaption, "Settings not saved");
    EXPECT_TRUE(report.bBoxOwnedByDialog);
    EXPECT_NE(report.boxText.find(settings), std::string::npos) << report.boxText;
    EXPECT_NE(report.boxText.find(SystemMessage(ERROR_ACCESS_DENIED) + " (error 5)"), std::string::npos)
        << report.boxText;
    EXPECT_TRUE(report.bOpenAfterBox) << "the dialog went with the box";
    EXPECT_TRUE(report.bClosed) << "Cancel did not close the dialog after the box";
    EXPECT_EQ(report.result, "0x00000000");
    EXPECT_TRUE(FileExists(shot));
    // Face, frame, icon and black text.
    EXPECT_GE(report.nBoxScreenshotColours, 3);
    EXPECT_GE(report.nBoxScreenshotDarkPixels, 200);

    if (c.what == Unwritable::kFile) {
        EXPECT_EQ(ReadFileBytes(settings), original);
    } else {
        EXPECT_FALSE(FileExists(settings));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configure, UnwritableSettings,
    testing::Values(UnwritableCase{"ReadOnlyFileGivenToInit", DialogHost::kExport, Unwritable::kFile},
                    UnwritableCase{"ReadOnlyFileBeforeInit", DialogHost::kExportBeforeInit, Unwritable::kFile},
                    UnwritableCase{"ReadOnlyFolderBeforeInit", DialogHost::kExportBeforeInit, Unwritable::kFolder},
                    UnwritableCase{"ReadOnlyFolderAfterInitNull", DialogHost::kExportNullInit,
                                   Unwritable::kFolder}),
    [](const testing::TestParamInfo<UnwritableCase>& param) { return std::string(param.param.name); });

// Init("") sets no settings file at all: OK says so instead of pretending.
TEST_F(ConfigureExport, OkWithoutASettingsFileSaysSo) {
    const DialogReport report = RunDialogInChild("win10", DialogHost::kExport, "", {"ok", "box-ok", "cancel"});
    ASSERT_TRUE(report.bFound);
    ASSERT_TRUE(report.bBoxShown);
    EXPECT_TRUE(report.bBoxOwnedByDialog);
    EXPECT_NE(report.boxText.find("no settings file"), std::string::npos) << report.boxText;
    EXPECT_TRUE(report.bOpenAfterBox);
    EXPECT_TRUE(report.bClosed);
    EXPECT_EQ(report.result, "0x00000000");
}

// Before Init the dialog reads and writes the file that Init(NULL) would
// choose: the one beside the module, named after it.
TEST(ConfigureBeforeInit, ReadsAndWritesTheFileBesideTheModule) {
    zav_test::TestFolder folder;
    const std::string module = folder.File("Enc.v2.dll");
    const std::string settings = folder.File("Enc.v2.cfg");
    ASSERT_TRUE(CopyFileA(zav_test::BuiltModulePath().c_str(), module.c_str(), FALSE));
    // Every value the dialog shows differs from its default (D3DMode 2 here).
    const std::string original = "[AVC]\r\nAsyncDepth=1\r\nD3DMode=1\r\nTargetUsage=2\r\nTargetBitrate=3000\r\n";
    WriteFileBytes(settings, original);

    DialogRun run;
    run.host = DialogHost::kExportBeforeInit;
    run.modulePath = module;
    run.steps = {"usage=3", "cancel"};
    DialogReport report = RunDialogInChild(run);
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.nSelected, 1);
    EXPECT_EQ(report.nUsagePos, 6);
    EXPECT_EQ(report.nBitratePos, 3);
    EXPECT_EQ(report.result, "0x00000000");
    EXPECT_EQ(ReadFileBytes(settings), original);

    run.steps = {"bitrate=12", "ok"};
    report = RunDialogInChild(run);
    ASSERT_TRUE(report.bFound);
    EXPECT_FALSE(report.bBoxShown) << report.boxText;
    EXPECT_TRUE(report.bClosed);
    EXPECT_EQ(report.result, "0x00000000");
    EXPECT_EQ(SectionEntries(ReadFileBytes(settings), "AVC"),
              (Settings{{"AsyncDepth", "1"}, {"D3DMode", "1"}, {"TargetUsage", "2"}, {"TargetBitrate", "12000"}}));
    EXPECT_FALSE(FileExists(folder.File("Enc.cfg")));
}

std::string RuntimeLog() {
    HMODULE runtime = GetModuleHandleA("libmfxsw32.dll");
    if (runtime == nullptr) return "<not loaded>";
    auto log = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(runtime, "FakeRuntimeLog")));
    return log ? log() : "<no log>";
}

// Zav.dll in "...\監視 ñ\": the dialog finds the file beside it before Init
// and after Init(NULL), OK writes it, and the next StartEncoding reads it.
TEST(ConfigureInUnicodeFolder, TheFileBesideTheModuleIsReadWrittenAndStartedWith) {
    zav_test::TestFolder base;
    const std::wstring folder = Wide(base.path()) + L"\\" + kUnicodeFolderName;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring module = folder + L"\\Zav.dll";
    const std::wstring runtime = folder + L"\\libmfxsw32.dll";
    const std::wstring settings = folder + L"\\Zav.cfg";
    ASSERT_TRUE(CopyFileW(Wide(zav_test::BuiltModulePath()).c_str(), module.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(Wide(zav_test::WinePath(ZAV_FAKE_RUNTIME_PATH)).c_str(), runtime.c_str(), FALSE));
    // By hand: the dialog never writes AsyncDepth.
    ASSERT_TRUE(WritePrivateProfileStringW(L"AVC", L"AsyncDepth", L"1", settings.c_str()));

    DialogRun run;
    run.host = DialogHost::kExportBeforeInit;
    run.modulePath = Utf8(module);
    run.steps = {"select=0", "bitrate=7", "ok"};
    DialogReport report = RunDialogInChild(run);
    ASSERT_TRUE(report.bFound);
    EXPECT_FALSE(report.bBoxShown) << report.boxText;
    EXPECT_TRUE(report.bClosed);
    EXPECT_EQ(SectionEntries(ReadFileBytes(Utf8(settings)), "AVC"),
              (Settings{{"AsyncDepth", "1"}, {"D3DMode", "0"}, {"TargetUsage", "4"}, {"TargetBitrate", "7000"}}));

    run.host = DialogHost::kExportNullInit;
    run.steps = {"cancel"};
    report = RunDialogInChild(run);
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.nSelected, 0);
    EXPECT_EQ(report.nBitratePos, 7);

    // The runtime is loaded first, so the module's binding takes it by name.
    HMODULE hRuntime = LoadLibraryW(runtime.c_str());
    ASSERT_NE(hRuntime, nullptr);
    {
        zav_test::ZavModule zav(module);
        ASSERT_TRUE(zav.complete());
        ASSERT_EQ(zav->Init(nullptr), S_OK);
        ENCODER_START_PARAMS params = {};
        params.dwSrcWidth = params.dwDstWidth = 320;
        params.dwSrcHeight = params.dwDstHeight = 240;
        params.dwFrameRate = 30;
        ASSERT_EQ(zav->StartEncoding(0, &params), S_OK) << zav.Stat(1);
        // The default depth is 4: 1 comes from the file beside the module.
        EXPECT_NE(RuntimeLog().find("MFXVideoENCODE_Init s1 async=1;"), std::string::npos) << RuntimeLog();
        EXPECT_EQ(zav->StopEncoding(0), S_OK);
        EXPECT_EQ(zav->Uninit(), S_OK);
    }
    FreeLibrary(hRuntime);
}

// The release check's probe: this program with "--configure", against a
// copy of the module, tells by its exit code what the dialog did.
struct ProbeCase {
    const char* name;
    bool readOnly;
    bool otherExpectedFile;
    bool missingModule;
    int exitCode;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ConfigureProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(ConfigureProbe, ExitCodeSaysWhatTheDialogDid) {
    const ProbeCase& c = GetParam();
    zav_test::TestFolder folder;
    const std::string module = folder.File("Zav.dll");
    const std::string settings = folder.File("Zav.cfg");
    if (!c.missingModule) {
        ASSERT_TRUE(CopyFileA(zav_test::BuiltModulePath().c_str(), module.c_str(), FALSE));
    }
    const std::string original = "[AVC]\r\nTargetBitrate=3000\r\n";
    WriteFileBytes(settings, original);
    if (c.readOnly) {
        ASSERT_TRUE(SetFileAttributesA(settings.c_str(), FILE_ATTRIBUTE_READONLY));
    }

    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string expected = c.otherExpectedFile ? std::string("C:\\elsewhere\\Zav.cfg") : settings;
    const zav_test::ChildResult child = zav_test::RunChild(
        self, "--configure \"" + module + "\" --bitrate 12 --expect-file \"" + expected + "\"");
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, static_cast<DWORD>(c.exitCode)) << child.output;
    EXPECT_NE(child.output.find("verdict=" + std::to_string(c.exitCode) + "\n"), std::string::npos) << child.output;
    if (c.exitCode == kProbeSaved) {
        EXPECT_NE(child.output.find("bitrate=1,50,3\n"), std::string::npos) << child.output;
        EXPECT_EQ(SectionEntries(ReadFileBytes(settings), "AVC"),
                  (Settings{{"TargetBitrate", "12000"}, {"D3DMode", "1"}, {"TargetUsage", "4"}}));
    } else {
        EXPECT_EQ(ReadFileBytes(settings), original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Release, ConfigureProbe,
    testing::Values(ProbeCase{"Saved", false, false, false, kProbeSaved},
                    ProbeCase{"ReadOnlyFile", true, false, false, kProbeRefusedWithBox},
                    ProbeCase{"BoxNamesAnotherFile", true, true, false, kProbeBadBox},
                    ProbeCase{"MissingModule", false, false, true, kProbeNoModule}),
    [](const testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

}  // namespace
