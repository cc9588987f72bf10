// The Windows platform layer against the real system functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "test_folder.h"
#include "zav_module.h"

namespace platform = zav::platform;

namespace {

// Binary mode keeps every byte as stored, so a line end is not translated before the tests search
// the text. A file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PlatformVersion, MatchesWhatTheSystemReportsOtherwise) {
    platform::OsVersion version = {};
    ASSERT_TRUE(platform::GetOsVersion(&version));
    // GetVersion packs the major version in the lowest byte and the minor in the next: 6.1 has the
    // low word 0x0106, so LOBYTE gives 6 and HIBYTE gives 1.
    const DWORD packed = GetVersion();
    EXPECT_EQ(version.dwPlatformId, platform::kPlatformWin32Nt);
    EXPECT_EQ(version.dwMajorVersion, static_cast<uint32_t>(LOBYTE(LOWORD(packed))));
    EXPECT_EQ(version.dwMinorVersion, static_cast<uint32_t>(HIBYTE(LOWORD(packed))));
    EXPECT_FALSE(platform::GetOsVersion(nullptr));
}

TEST(PlatformModulePath, FullPathOrNothing) {
    char path[MAX_PATH];
    ASSERT_TRUE(platform::GetProcessPath(path, sizeof(path)));
    const std::string text = path;
    EXPECT_EQ(text.substr(text.size() - 4), ".exe");
    // The colon of a drive letter tells a full path from a bare file name.
    EXPECT_NE(text.find(':'), std::string::npos);

    char module[MAX_PATH];
    // GetModuleHandleA(nullptr) is the handle of the running exe, so both lookups must give the
    // same text.
    ASSERT_TRUE(platform::GetModulePath(GetModuleHandleA(nullptr), module, sizeof(module)));
    EXPECT_STREQ(module, path);

    // A buffer too small for the whole path gets nothing rather than a cut
    // path that names some other file.
    for (size_t size : {text.size(), text.size() - 5, size_t{1}}) {
        // For a path of 20 characters the sizes tried are 20, 15 and 1: no room for the
        // terminator, a cut inside the name, and room for a terminator alone. The array itself
        // stays MAX_PATH long, so looking at small[size] is within bounds.
        char small[MAX_PATH];
        std::memset(small, 'x', sizeof(small));
        EXPECT_FALSE(platform::GetModulePath(nullptr, small, size)) << size;
        EXPECT_EQ(small[0], '\0') << size;
        // The first byte after the claimed size must still hold the fill from memset.
        EXPECT_EQ(small[size], 'x') << "wrote past the buffer at " << size;
    }
    char exact[MAX_PATH];
    // One byte more than the text, for the terminator, is the smallest size that succeeds.
    EXPECT_TRUE(platform::GetModulePath(nullptr, exact, text.size() + 1));
    EXPECT_FALSE(platform::GetModulePath(nullptr, exact, 0));
}

TEST(PlatformLoadedModule, LooksUpWithoutLoading) {
    EXPECT_TRUE(platform::IsModuleLoaded("kernel32.dll"));
    EXPECT_TRUE(platform::IsModuleLoaded("KERNEL32.DLL"));
    EXPECT_FALSE(platform::IsModuleLoaded(""));
    EXPECT_FALSE(platform::IsModuleLoaded(nullptr));
    // The negative case shows something only while d3d9.dll is not in the process yet, so it is
    // skipped if something has already loaded it.
    if (GetModuleHandleA("d3d9.dll") == nullptr) {
        EXPECT_FALSE(platform::IsModuleLoaded("d3d9.dll"));
        EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr) << "the check itself loaded it";
    }
    // The reference is held across both lookups, so the module is certain to be loaded while they
    // run.
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    EXPECT_TRUE(platform::IsModuleLoaded("d3d9.dll"));
    EXPECT_TRUE(platform::IsModuleLoaded("D3D9.dll"));
    FreeLibrary(d3d9);
}

class PlatformProfile : public ::testing::Test {
protected:
    zav_test::TestFolder folder;
    // Initialised from folder, so it must stay declared after it: members are built in declaration
    // order. The path is only composed here; the file does not exist until a test writes it.
    std::string file = folder.File("settings.cfg");
};

// Each step removes one reason for the miss: first there is no file, then a file with another
// section, then the right section with another key. The default changes each time (42, -7, 3) and
// differs from the stored 1, so neither a fixed answer nor the stored value can pass.
TEST_F(PlatformProfile, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 42, file.c_str()), 42);
    platform::WriteProfileString("Other", "D3DMode", "1", file.c_str());
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", -7, file.c_str()), -7);
    platform::WriteProfileString("AVC", "TargetUsage", "1", file.c_str());
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 3, file.c_str()), 3);
}

TEST_F(PlatformProfile, WrittenValuesReadBackWithoutRegardToCase) {
    const std::pair<const char*, int32_t> values[] = {{"0", 0}, {"2", 2}, {"50000", 50000}, {"-5", -5}};
    for (const auto& [text, number] : values) {
        platform::WriteProfileString("AVC", "TargetBitrate", text, file.c_str());
        // Section and key are read in lower case although they were written in mixed case. The
        // default 1 is none of the values in the table, so a failed lookup cannot pass for a
        // match.
        EXPECT_EQ(platform::ReadProfileInt("avc", "targetbitrate", 1, file.c_str()), number) << text;
    }
}

TEST_F(PlatformProfile, WritingCreatesTheFileAndKeepsOtherLines) {
    {
        // The inner scope closes the stream, which puts the text on disk before the profile
        // function rewrites the file.
        std::ofstream out(file);
        out << "; kept\r\n[AVC]\r\nAsyncDepth=1\r\n[Other]\r\nx=y\r\n";
    }
    platform::WriteProfileString("AVC", "D3DMode", "2", file.c_str());
    const std::string text = ReadWhole(file);
    EXPECT_NE(text.find("; kept"), std::string::npos) << text;
    EXPECT_NE(text.find("AsyncDepth=1"), std::string::npos) << text;
    EXPECT_NE(text.find("x=y"), std::string::npos) << text;
    EXPECT_NE(text.find("D3DMode=2"), std::string::npos) << text;
    EXPECT_EQ(platform::ReadProfileInt("AVC", "AsyncDepth", 4, file.c_str()), 1);

    const std::string fresh = folder.File("fresh.cfg");
    platform::WriteProfileString("AVC", "D3DMode", "1", fresh.c_str());
    // Position 0 means that nothing, such as a byte order mark or a blank line, comes before the
    // section in a new file.
    EXPECT_EQ(ReadWhole(fresh).find("[AVC]"), 0u) << ReadWhole(fresh);
}

// Without a settings path the system would fall back to a file in the
// Windows folder; nothing is read from or written there.
TEST_F(PlatformProfile, EmptyPathReadsDefaultsAndWritesNothing) {
    platform::WriteProfileString("AVC", "D3DMode", "1", "");
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 9, ""), 9);
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 9, nullptr), 9);
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    // Had the write above fallen through to win.ini, this would read 1; the default 9 shows the
    // key is not there.
    EXPECT_EQ(GetPrivateProfileIntA("AVC", "D3DMode", 9, (std::string(windows) + "\\win.ini").c_str()), 9u);
}

}  // namespace

namespace {

// A folder name the ANSI code page cannot spell: CJK, a blank and "ñ".
const std::wstring kUnicodeName = L"\u76e3\u8996 \u00f1";

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted: the four units of kUnicodeName become 3 + 3 + 1 + 2 = 9 bytes.
std::string Utf8(const std::wstring& wide) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0], bytes, nullptr, nullptr);
    return text;
}

std::wstring WideOf(const std::string& ansi) {
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], units);
    // A length of -1 makes the conversion count the terminator, so "ab" gives 3 units. It is cut
    // off here, since text appended after an embedded null would be lost to any call that takes
    // c_str().
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

class PlatformUnicodeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        wideFolder = WideOf(folder.path()) + L"\\" + kUnicodeName;
        ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
    }
    // Its destructor removes the subfolder as well, so a test has to close its handles and unload
    // its modules before it ends.
    zav_test::TestFolder folder;
    std::wstring wideFolder;
};

// The profile functions reach the file of exactly that name: what one side
// writes, the system's own wide functions read, and the other way round.
TEST_F(PlatformUnicodeFolder, ProfileFunctionsUseTheFileOfThatName) {
    const std::wstring wide = wideFolder + L"\\Zav.cfg";
    const std::string path = Utf8(wide);
    EXPECT_EQ(platform::WriteProfileString("AVC", "TargetBitrate", "7000", path.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"AVC", L"TargetBitrate", 1, wide.c_str()), 7000u);
    ASSERT_TRUE(WritePrivateProfileStringW(L"AVC", L"AsyncDepth", L"1", wide.c_str()));
    EXPECT_EQ(platform::ReadProfileInt("AVC", "AsyncDepth", 4, path.c_str()), 1);
    EXPECT_EQ(platform::ReadProfileInt("AVC", "TargetBitrate", 4, path.c_str()), 7000);
}

TEST_F(PlatformUnicodeFolder, ModulePathNamesTheFolderAndOnlyWhenItFits) {
    const std::wstring module = wideFolder + L"\\Zav.dll";
    // The module is copied so that its own path contains the Unicode folder name.
    ASSERT_TRUE(CopyFileW(WideOf(zav_test::WinePath(ZAV_DLL_PATH)).c_str(), module.c_str(), FALSE));
    HMODULE loaded = LoadLibraryW(module.c_str());
    ASSERT_NE(loaded, nullptr);
    char path[platform::kPathBufferSize];
    ASSERT_TRUE(platform::GetModulePath(loaded, path, sizeof(path)));
    // Wine may give the folder in its own letter case; the name is what counts.
    wchar_t actual[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(loaded, actual, MAX_PATH), 0u);
    const std::string expected = Utf8(actual);
    EXPECT_EQ(std::string(path), expected);
    EXPECT_NE(expected.find(Utf8(kUnicodeName)), std::string::npos) << expected;
    // Each of the CJK characters takes three bytes: a buffer sized for the
    // UTF-16 units is too small, and gives nothing rather than a cut path.
    char small[platform::kPathBufferSize];
    std::memset(small, 'x', sizeof(small));
    // The "ñ" takes two bytes as well, so with an otherwise ASCII path the UTF-8 text is five
    // bytes longer than the UTF-16 count.
    EXPECT_FALSE(platform::GetModulePath(loaded, small, wcslen(actual) + 1));
    EXPECT_EQ(small[0], '\0');
    EXPECT_TRUE(platform::GetModulePath(loaded, small, expected.size() + 1));
    FreeLibrary(loaded);
}

// A failed write answers the system's own reason; a write that works
// answers 0 even with an old error still set in the thread.
TEST_F(PlatformUnicodeFolder, FailedWritesAnswerTheSystemsReason) {
    const std::wstring readOnly = wideFolder + L"\\read-only.cfg";
    ASSERT_TRUE(WritePrivateProfileStringW(L"AVC", L"D3DMode", L"1", readOnly.c_str()));
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    // Checks the precondition of the read-only case: where this open succeeds, the attribute does
    // not stop writes.
    HANDLE check = CreateFileW(readOnly.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(check, INVALID_HANDLE_VALUE) << "this environment writes read-only files; the test shows nothing";
    const std::wstring locked = wideFolder + L"\\locked.cfg";
    ASSERT_TRUE(WritePrivateProfileStringW(L"AVC", L"D3DMode", L"1", locked.c_str()));
    // Share mode 0 refuses other opens of the file until holder is closed, which gives the sharing
    // violation expected below.
    HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    struct Case {
        const char* name;
        std::wstring path;
        uint32_t expected;
    };
    const std::wstring existing = wideFolder + L"\\existing.cfg";
    ASSERT_TRUE(WritePrivateProfileStringW(L"AVC", L"D3DMode", L"1", existing.c_str()));
    const Case cases[] = {
        {"new file", wideFolder + L"\\fine.cfg", ERROR_SUCCESS},
        {"existing file", existing, ERROR_SUCCESS},
        {"read-only file", readOnly, ERROR_ACCESS_DENIED},
        {"missing folder", wideFolder + L"\\nowhere\\Zav.cfg", ERROR_PATH_NOT_FOUND},
        {"a folder", wideFolder, ERROR_ACCESS_DENIED},
        {"held without sharing", locked, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plants a stale error that matches no expected result, anew for each case, so an answer
        // taken from the thread's old error after a successful write would show.
        SetLastError(ERROR_INVALID_PARAMETER);
        EXPECT_EQ(platform::WriteProfileString("AVC", "D3DMode", "2", Utf8(c.path).c_str()), c.expected);
    }
    CloseHandle(holder);
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The refused write of 2 must have left the 1 stored at the start.
    EXPECT_EQ(GetPrivateProfileIntW(L"AVC", L"D3DMode", 9, readOnly.c_str()), 1u);
}

TEST(PlatformErrorText, IsTheSystemsOwnTextWithoutItsLineEnd) {
    wchar_t wide[512] = {};
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                             0, wide, 512, nullptr),
              0u);
    std::string expected = Utf8(wide);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    char text[512];
    platform::DescribeSystemError(ERROR_ACCESS_DENIED, text, sizeof(text));
    EXPECT_EQ(std::string(text), expected);
    // Cut to what fits, never past the buffer.
    char small[8];
    std::memset(small, 'x', sizeof(small));
    platform::DescribeSystemError(ERROR_ACCESS_DENIED, small, 6);
    // Size 6 leaves room for five characters and a terminator at index 5, so index 6 must keep its
    // fill.
    EXPECT_EQ(std::string(small), expected.substr(0, 5));
    EXPECT_EQ(small[6], 'x');
    // A code the system has no message for gives an empty string, replacing the text left from the
    // first call.
    platform::DescribeSystemError(0x2FFFFFFF, text, sizeof(text));
    EXPECT_STREQ(text, "");
}

// A lone surrogate has no UTF-8 form: converting it would name another file.
TEST(PlatformWideText, RefusesWhatHasNoExactUtf8Form) {
    char out[16];
    std::memset(out, 'x', sizeof(out));
    // The literal is split because "b" is a hex digit and would otherwise become part of the
    // escape. The result must be empty, without even the valid "a" before the surrogate.
    EXPECT_FALSE(platform::Utf8FromWide(L"a\xd800" L"b", out, sizeof(out)));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(platform::Utf8FromWide(L"\xd83d\xde00", out, sizeof(out)));  // a pair: one character
    EXPECT_STREQ(out, "\xf0\x9f\x98\x80");
    EXPECT_FALSE(platform::Utf8FromWide(L"\xd83d\xde00", out, 4)) << "4 bytes and the terminator need 5";
    std::wstring wide;
    // The byte 0xC3 opens a two-byte sequence, and "(" cannot continue it.
    EXPECT_FALSE(platform::WideFromUtf8("\xc3(", &wide));
    EXPECT_TRUE(wide.empty());
}

// An ANSI path from the host names the file the ANSI functions would.
TEST(PlatformAnsiPath, IsReadInTheAnsiCodePage) {
    // What the byte 0xE9 stands for depends on the code page, so the expected UTF-8 below holds
    // for 1252.
    ASSERT_EQ(GetACP(), 1252u) << "the cases assume Windows-1252";
    char out[platform::kPathBufferSize];
    ASSERT_TRUE(platform::PathFromAnsi("C:\\Caf\xe9\\Zav.cfg", out, sizeof(out)));
    EXPECT_STREQ(out, "C:\\Caf\xc3\xa9\\Zav.cfg");
    ASSERT_TRUE(platform::PathFromAnsi("", out, sizeof(out)));
    EXPECT_STREQ(out, "");
    // The longest path accepted: 259 characters and a terminator make MAX_PATH, 260. Each 0xE9
    // becomes two bytes, so the result needs 518 bytes and a terminator.
    const std::string longest(259, '\xe9');
    ASSERT_TRUE(platform::PathFromAnsi(longest.c_str(), out, sizeof(out)));
    EXPECT_EQ(std::strlen(out), 2u * 259);
    // One character more is refused for its length, not for lack of room: 260 ASCII characters
    // need fewer bytes than the 519 that have just fitted.
    EXPECT_FALSE(platform::PathFromAnsi(std::string(260, 'p').c_str(), out, sizeof(out)));
    EXPECT_STREQ(out, "");
    // 518 bytes hold the text but not its terminator.
    EXPECT_FALSE(platform::PathFromAnsi(longest.c_str(), out, 2 * 259));
    EXPECT_FALSE(platform::PathFromAnsi(nullptr, out, sizeof(out)));
}

}  // namespace
