// The Linux profile writer edits one line in place: every other byte of the
// file, its line ends included, stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "temp_folder.h"

namespace {

TEST(PosixProfileFile, WriteChangesOnlyTheKeysLine) {
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    };
    const Case cases[] = {
        // An existing key keeps its place and its spelling.
        {"; kept\n[Other]\nX = 1\n\n[avc]\nd3dmode = 0 ; old\nAsyncDepth=1\n", "AVC", "D3DMode",
         "; kept\n[Other]\nX = 1\n\n[avc]\nd3dmode=2\nAsyncDepth=1\n"},
        // A new key follows the section's last line, ahead of blank lines.
        {"[AVC]\r\nAsyncDepth=1\r\n\r\n[Last]\r\nY=2\r\n", "AVC", "D3DMode",
         "[AVC]\r\nAsyncDepth=1\r\nD3DMode=2\r\n\r\n[Last]\r\nY=2\r\n"},
        // A new section goes at the end, after the last line is closed.
        {"[Other]\nX=1", "AVC", "D3DMode", "[Other]\nX=1\n[AVC]\nD3DMode=2\n"},
        {"[AVC]", "AVC", "D3DMode", "[AVC]\r\nD3DMode=2\r\n"},
        {"", "AVC", "D3DMode", "[AVC]\r\nD3DMode=2\r\n"},
        // Only the first section of the name is written.
        {"[AVC]\nA=1\n[AVC]\nD3DMode=5\n", "AVC", "D3DMode", "[AVC]\nA=1\nD3DMode=2\n[AVC]\nD3DMode=5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        TempFolder folder;
        std::string path = folder.File("zav.cfg");
        WriteTextFile(path, c.before);
        zav::platform::WriteProfileString(c.section, c.key, "2", path.c_str());
        EXPECT_EQ(ReadTextFile(path), c.after);
    }
}

// UTF-16 little-endian with its mark (each byte here one unit, so \xe9 is
// U+00E9) is read as text and written back as
// UTF-16; a UTF-8 mark is part of the first line, so a section header on
// that line is lost, as with Windows' own functions.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xff\xfe";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(PosixProfileFile, EncodingsAsTheWindowsFunctionsTellThem) {
    struct Case {
        const char* name;
        std::string before;
        int32_t read;       // D3DMode read, -1 for the default
        std::string after;  // once TargetUsage=2 is written
    };
    const Case cases[] = {
        {"utf16", Utf16("[AVC]\r\nD3DMode=1\r\n"), 1, Utf16("[AVC]\r\nD3DMode=1\r\nTargetUsage=2\r\n")},
        {"utf16 with a name outside ASCII", Utf16("; \xe9\r\n[AVC]\r\nD3DMode=0\r\n"), 0,
         Utf16("; \xe9\r\n[AVC]\r\nD3DMode=0\r\nTargetUsage=2\r\n")},
        {"utf8 mark on the section's line", "\xef\xbb\xbf[AVC]\r\nD3DMode=1\r\n", -1,
         "\xef\xbb\xbf[AVC]\r\nD3DMode=1\r\n[AVC]\r\nTargetUsage=2\r\n"},
        {"utf8 mark on an empty line", "\xef\xbb\xbf\r\n[AVC]\r\nD3DMode=1\r\n", 1,
         "\xef\xbb\xbf\r\n[AVC]\r\nD3DMode=1\r\nTargetUsage=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("zav.cfg");
        WriteTextFile(path, c.before);
        EXPECT_EQ(zav::platform::ReadProfileInt("AVC", "D3DMode", -1, path.c_str()), c.read);
        EXPECT_EQ(zav::platform::WriteProfileString("AVC", "TargetUsage", "2", path.c_str()), 0u);
        EXPECT_EQ(ReadTextFile(path), c.after);
        // The dialog's restore reads the key back and takes it out again: the
        // file returns to its bytes, in its own encoding.
        char text[8] = {};
        EXPECT_TRUE(zav::platform::ReadProfileString("AVC", "TargetUsage", text, sizeof(text), path.c_str()));
        EXPECT_STREQ(text, "2");
        if (c.read != -1) {
            EXPECT_EQ(zav::platform::DeleteProfileKey("AVC", "TargetUsage", path.c_str()), 0u);
            EXPECT_EQ(ReadTextFile(path), c.before);
        }
    }
}

TEST(PosixProfileFile, QuotedValuesAndLongTextReadAsTheWindowsReaderDoes) {
    struct Case {
        const char* value;
        int32_t expected;
    };
    const Case cases[] = {
        {"\"8\"", 8},
        {"'9'", 9},
        {"\"\"", -1},
        {"0b101", 5},
        {"0o17", 15},
        {"0X10", 0},
        // Only the first 29 characters are read.
        {"0000000000000000000000000000012", 0},
        {"000000000000000000000000000012", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TempFolder folder;
        std::string path = folder.File("zav.cfg");
        WriteTextFile(path, std::string("[AVC]\nK=") + c.value + "\n");
        EXPECT_EQ(zav::platform::ReadProfileInt("AVC", "K", -1, path.c_str()), c.expected);
    }
}

// What a save that fails halfway puts back: a key's text as it stood, or
// no key where there was none; the file's other lines stay.
TEST(PosixProfileFile, AKeysTextIsReadAndAKeyRemovedAsItWas) {
    TempFolder folder;
    const std::string path = folder.File("zav.cfg");
    char text[8];
    EXPECT_FALSE(zav::platform::ReadProfileString("AVC", "K", text, sizeof(text), path.c_str()));
    EXPECT_EQ(zav::platform::DeleteProfileKey("AVC", "K", path.c_str()), 0u) << "no file, no key";
    WriteTextFile(path, "[Other]\nK=9\n[avc]\nk = 'x 3'\nEmpty=\nLonger=0123456789\n");
    const struct {
        const char* key;
        bool present;
        const char* text;
    } reads[] = {{"K", true, "x 3"}, {"Empty", true, ""}, {"Longer", true, "0123456"}, {"Missing", false, ""}};
    for (const auto& r : reads) {
        std::memset(text, 'z', sizeof(text));
        EXPECT_EQ(zav::platform::ReadProfileString("AVC", r.key, text, sizeof(text), path.c_str()), r.present) << r.key;
        EXPECT_STREQ(text, r.text) << r.key;
    }
    EXPECT_EQ(zav::platform::DeleteProfileKey("AVC", "Missing", path.c_str()), 0u);
    EXPECT_EQ(zav::platform::DeleteProfileKey("AVC", "k", path.c_str()), 0u);
    EXPECT_EQ(ReadTextFile(path), "[Other]\nK=9\n[avc]\nEmpty=\nLonger=0123456789\n");
    EXPECT_EQ(zav::platform::DeleteProfileKey("AVC", "K", folder.File("none/zav.cfg").c_str()), 0u);
    EXPECT_EQ(zav::platform::DeleteProfileKey("AVC", "K", ""), static_cast<uint32_t>(EINVAL));
}

}  // namespace

namespace {

TEST(PosixProfileFile, FailedWriteAnswersErrnoAndDescribesIt) {
    TempFolder folder;
    EXPECT_EQ(zav::platform::WriteProfileString("AVC", "K", "1", folder.File("fine.cfg").c_str()), 0u);
    EXPECT_EQ(zav::platform::WriteProfileString("AVC", "K", "1", folder.File("none/zav.cfg").c_str()),
              static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(zav::platform::WriteProfileString("AVC", "K", "1", folder.Path().c_str()),
              static_cast<uint32_t>(EISDIR));
    EXPECT_EQ(zav::platform::WriteProfileString("AVC", "K", "1", ""), static_cast<uint32_t>(EINVAL));
    char text[256];
    zav::platform::DescribeSystemError(ENOENT, text, sizeof(text));
    EXPECT_STREQ(text, std::strerror(ENOENT));
    char small[4] = {'x', 'x', 'x', 'x'};
    zav::platform::DescribeSystemError(ENOENT, small, 3);
    EXPECT_EQ(std::string(small, 2), std::string(std::strerror(ENOENT), 2));
    EXPECT_EQ(small[2], '\0');
    EXPECT_EQ(small[3], 'x');
}

// A file that is there but may not be read (mode 0200: writable, not
// readable) must not be replaced by one holding the single key written: the
// write fails, says why, and the file keeps every byte. Root reads any file,
// so the write runs in a child as an ordinary user then.
TEST(PosixProfileFile, UnreadableFileIsLeftAsItWas) {
    TempFolder folder;
    const std::string path = folder.File("zav.cfg");
    const std::string before = "[AVC]\nD3DMode=1\nAsyncDepth=2\n";
    WriteTextFile(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    constexpr uid_t kNobody = 65534;
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0711), 0);
    }
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(255);
        // The result fits an exit code: errno values are small.
        _exit(static_cast<int>(zav::platform::WriteProfileString("AVC", "TargetUsage", "7", path.c_str()) & 0xff));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const uint32_t result = static_cast<uint32_t>(WEXITSTATUS(status));
    EXPECT_EQ(result, static_cast<uint32_t>(EACCES));
    char why[256];
    zav::platform::DescribeSystemError(result, why, sizeof(why));
    EXPECT_STREQ(why, "Permission denied");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadTextFile(path), before);
}

// The host's path is taken as it is, under the same 260-byte limit.
TEST(PosixAnsiPath, IsTakenUnchangedUpTo259Bytes) {
    char out[zav::platform::kPathBufferSize];
    ASSERT_TRUE(zav::platform::PathFromAnsi("/opt/caf\xc3\xa9/zav.cfg", out, sizeof(out)));
    EXPECT_STREQ(out, "/opt/caf\xc3\xa9/zav.cfg");
    EXPECT_TRUE(zav::platform::PathFromAnsi(std::string(259, 'p').c_str(), out, sizeof(out)));
    EXPECT_FALSE(zav::platform::PathFromAnsi(std::string(260, 'p').c_str(), out, sizeof(out)));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(zav::platform::PathFromAnsi("/opt/zav.cfg", out, 5));
}

}  // namespace
