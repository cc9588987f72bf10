#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "user_settings.h"

namespace {

using zavhost::Severity;

// A settings file read through the plug-in's own reader.
zavhost::SettingsReport Inspect(const std::string& content, bool exists = true,
                                zavhost::RecordedShape shape = {320, 240, 30}) {
    // ctest runs the cases side by side: a file of each case's own.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name together make the path unique. A table case has slashes in both parts,
    // as in "Files/UserSettings", and these would be taken for directories if they stayed.
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& ch : name)
        if (ch == '/') ch = '_';
    const std::string path = ::testing::TempDir() + "user_settings_" + name + ".cfg";
    {
        // Binary mode keeps the \r\n and \n of each case as written on every platform. The inner
        // block closes the stream, so the text is flushed to disk before the reader opens the
        // path.
        std::ofstream file(path, std::ios::binary);
        file << content;
    }
    // The 2 is the default D3DMode, which is why cases without that key expect 2. With exists
    // false the file is still written; only the report's fileFound and what hangs on it change.
    zavhost::SettingsReport report =
        zavhost::InspectSettings("Zav.cfg", exists, content, path, zav::platform::ReadProfileInt, 2, shape);
    std::remove(path.c_str());
    return report;
}

// Joins the flags of one severity, one per line. A test can search the result for a part of a
// message, or compare it with "" to prove that no flag of that severity was raised.
std::string Flags(const zavhost::SettingsReport& r, Severity severity) {
    std::string all;
    for (const zavhost::SettingFlag& f : r.flags)
        if (f.severity == severity) all += f.what + (f.change.empty() ? "" : " -> " + f.change) + "\n";
    return all;
}

// One row of the table. values and fromFile hold four elements in the order of the report's
// values, and the test indexes both without a check.
struct SettingsCase {
    const char* name;
    std::string content;
    std::vector<int> values;      // D3DMode, TargetUsage, TargetBitrate, AsyncDepth
    std::vector<bool> fromFile;
    bool section;
    std::string fix;   // a text the fixes hold, "" for none at all
    std::string note;  // a text the notes hold, "" for none at all
};

class UserSettings : public ::testing::TestWithParam<SettingsCase> {};

std::string Utf16(const std::string& ascii, bool bigEndian = false) {
    std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

// What the plug-in's reader makes of a file that Windows and Wine read
// differently: Wine skips a UTF-8 mark and reads big-endian UTF-16, Windows
// (and the Linux reader, which follows it) does neither.
#ifdef _WIN32
const std::vector<int> kDifferingValues = {0, 7, 5000, 4};
const std::vector<bool> kDifferingFromFile = {true, true, false, false};
#else
const std::vector<int> kDifferingValues = {2, 4, 5000, 4};
const std::vector<bool> kDifferingFromFile = {false, false, false, false};
#endif

INSTANTIATE_TEST_SUITE_P(
    Files, UserSettings,
    ::testing::Values(
        SettingsCase{"dialog_written", "[AVC]\r\nD3DMode=1\r\nTargetUsage=7\r\nTargetBitrate=3000\r\n",
                     {1, 7, 3000, 4}, {true, true, true, false}, true, "", ""},
        SettingsCase{"empty", "", {2, 4, 5000, 4}, {false, false, false, false}, false, "", "no [AVC] section"},
        // Names match without regard to case, blanks and quotes go, as in
        // the profile functions.
        SettingsCase{"case_blanks_quotes", "[avc]\n  d3dmode = 0 \nTargetUsage=\"5\"\n", {0, 5, 5000, 4},
                     {true, true, false, false}, true, "", ""},
        SettingsCase{"usage_9", "[AVC]\nTargetUsage=9\n", {2, 9, 5000, 4}, {false, true, false, false}, true,
                     "TargetUsage=9 is outside 1 to 7", ""},
        SettingsCase{"usage_0", "[AVC]\nTargetUsage=0\n", {2, 0, 5000, 4}, {false, true, false, false}, true, "",
                     "TargetUsage=0 leaves the choice to the runtime"},
        SettingsCase{"keys_before_any_section", "D3DMode=0\n[AVC]\nTargetUsage=3\n", {2, 3, 5000, 4},
                     {false, true, false, false}, true, "D3DMode=0 stands before any section", ""},
        SettingsCase{"keys_under_another_section", "[Zav]\nTargetBitrate=3000\n", {2, 4, 5000, 4},
                     {false, false, false, false}, false, "put TargetBitrate under a line [AVC]", "no [AVC] section"},
        // The same key in both: the one under [AVC] counts, the other is a note.
        SettingsCase{"key_in_both", "[AVC]\nAsyncDepth=1\n[Old]\nAsyncDepth=8\n", {2, 4, 5000, 1},
                     {false, false, false, true}, true, "", "AsyncDepth under [Old] is ignored"},
        SettingsCase{"text_in_a_number", "[AVC]\nTargetBitrate=fast\n", {2, 4, 0, 4}, {false, false, true, false},
                     true, "TargetBitrate=fast is not a plain decimal number: the plug-in reads it as 0", ""},
        SettingsCase{"trailing_text", "[AVC]\nTargetBitrate=3000kbit\n", {2, 4, 3000, 4},
                     {false, false, true, false}, true, "write TargetBitrate as digits only", ""},
        SettingsCase{"hexadecimal", "[AVC]\nD3DMode=0x1\n", {1, 4, 5000, 4}, {true, false, false, false}, true,
                     "D3DMode=0x1 is not a plain decimal number: the plug-in reads it as 1", ""},
        SettingsCase{"too_big_for_32_bits", "[AVC]\nTargetBitrate=4294972296\n", {2, 4, 5000, 4},
                     {false, false, true, false}, true, "does not fit 32 bits", ""},
        SettingsCase{"bitrate_0", "[AVC]\nTargetBitrate=0\n", {2, 4, 0, 4}, {false, false, true, false}, true,
                     "refuses a bitrate of 0", ""},
        SettingsCase{"bitrate_minus_1", "[AVC]\nTargetBitrate=-1\n", {2, 4, -1, 4}, {false, false, true, false},
                     true, "hands the runtime 4294967295 kbit/s", ""},
        SettingsCase{"bitrate_off_the_dialog", "[AVC]\nTargetBitrate=1500\n", {2, 4, 1500, 4},
                     {false, false, true, false}, true, "", "not among the dialog's choices"},
        SettingsCase{"depth_minus_1", "[AVC]\nAsyncDepth=-1\n", {2, 4, 5000, -1}, {false, false, false, true}, true,
                     "it arrives there as 65535", ""},
        SettingsCase{"depth_65536", "[AVC]\nAsyncDepth=65536\n", {2, 4, 5000, 65536}, {false, false, false, true},
                     true, "it arrives there as 0", ""},
        SettingsCase{"depth_65535", "[AVC]\nAsyncDepth=65535\n", {2, 4, 5000, 65535}, {false, false, false, true},
                     true, "", ""},
        SettingsCase{"mode_3", "[AVC]\nD3DMode=3\n", {3, 4, 5000, 4}, {true, false, false, false}, true,
                     "D3DMode=3 is no mode", ""},
        SettingsCase{"mode_minus_1", "[AVC]\nD3DMode=-1\n", {-1, 4, 5000, 4}, {true, false, false, false}, true,
                     "D3DMode=-1 is no mode", ""},
        // Notepad's "Unicode" is read as the profile functions read it.
        SettingsCase{"utf16", Utf16("[AVC]\r\nD3DMode=0\r\nTargetUsage=7\r\n"), {0, 7, 5000, 4},
                     {true, true, false, false}, true, "", ""},
        SettingsCase{"utf8_mark_on_the_section", "\xef\xbb\xbf[AVC]\r\nD3DMode=0\r\nTargetUsage=7\r\n",
                     kDifferingValues, kDifferingFromFile, true,
                     "starts with a UTF-8 byte-order mark on the line [AVC]: Windows reads the mark as part of that "
                     "line", ""},
        SettingsCase{"utf8_mark_on_an_empty_line", "\xef\xbb\xbf\r\n[AVC]\r\nD3DMode=0\r\nTargetUsage=7\r\n",
                     {0, 7, 5000, 4}, {true, true, false, false}, true, "", ""},
        SettingsCase{"utf16_big_endian", Utf16("[AVC]\r\nD3DMode=0\r\nTargetUsage=7\r\n", true), kDifferingValues,
                     kDifferingFromFile, true, "the file is UTF-16 big-endian", ""},
        SettingsCase{"bitrate_in_mbits", "[AVC]\nTargetBitrate=3 Mbit/s\n", {2, 4, 3, 4}, {false, false, true, false},
                     true, "write TargetBitrate as digits only, in kbit/s: 3000 for 3 Mbit/s", "not among the dialog's choices"},
        SettingsCase{"unknown_key", "[AVC]\nBitrate=3000\n", {2, 4, 5000, 4}, {false, false, false, false}, true, "",
                     "Bitrate in [AVC] is no setting"}),
    [](const ::testing::TestParamInfo<SettingsCase>& param) { return std::string(param.param.name); });

// Both severities are checked for each row, so a row with an empty fix or note also fails when an
// unexpected flag appears.
TEST_P(UserSettings, ReadAsThePluginReadsThemAndFlagged) {
    const SettingsCase& c = GetParam();
    const zavhost::SettingsReport r = Inspect(c.content);
    // An assertion and not an expectation: the loop below indexes four values and must not run on
    // a shorter vector.
    ASSERT_EQ(4u, r.values.size());
    const char* keys[] = {"D3DMode", "TargetUsage", "TargetBitrate", "AsyncDepth"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(keys[i], r.values[i].key);
        EXPECT_EQ(c.values[i], r.values[i].value) << keys[i];
        EXPECT_EQ(c.fromFile[i], r.values[i].fromFile) << keys[i];
    }
    EXPECT_EQ(c.section, r.sectionFound);
    const std::string fixes = Flags(r, Severity::kFix);
    const std::string notes = Flags(r, Severity::kNote);
    if (c.fix.empty()) EXPECT_EQ("", fixes);
    else EXPECT_NE(fixes.find(c.fix), std::string::npos) << fixes;
    // NeedsFix has to agree with the fix list: a row with notes alone must leave it false.
    EXPECT_EQ(!c.fix.empty(), r.NeedsFix());
    if (c.note.empty()) EXPECT_EQ("", notes);
    else EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
}

// With fileFound false the note about the absent section is held back, so the flags stay empty
// even though no section was found.
TEST(UserSettings, NoFileMeansEveryDefault) {
    const zavhost::SettingsReport r = Inspect("", false);
    EXPECT_FALSE(r.fileFound);
    EXPECT_TRUE(r.flags.empty());
    const std::string text = zavhost::FormatSettingsReport(r);
    EXPECT_NE(text.find("Zav.cfg (no such file: every setting has its default)"), std::string::npos) << text;
    // The exact blanks pin the column layout: the key padded to 14, the number right-aligned in
    // 11, then the source.
    EXPECT_NE(text.find("  D3DMode                  2  default\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  TargetBitrate         5000  default\n"), std::string::npos) << text;
}

// At 1920x1080, 30 fps the minimum is 1074, so the same default of 5000 raises no note there. The
// file sets D3DMode alone, which shows that the bitrate check also covers a value that is not from
// the file.
TEST(UserSettings, TheMinimumBitrateDependsOnTheRecordedSize) {
    // The default 5000 is below the minimum at 3840x2160, 60 fps.
    const zavhost::SettingsReport big = Inspect("[AVC]\nD3DMode=0\n", true, {3840, 2160, 60});
    EXPECT_NE(Flags(big, Severity::kNote).find("minimum of 8531 kbit/s at 3840x2160, 60 fps"), std::string::npos)
        << Flags(big, Severity::kNote);
    EXPECT_FALSE(big.NeedsFix());
    const zavhost::SettingsReport small = Inspect("[AVC]\nD3DMode=0\n", true, {1920, 1080, 30});
    EXPECT_EQ("", Flags(small, Severity::kNote));
}

// The expected numbers depend on both roundings. 1280x720 at 30 fps gives 473.97 and must come out
// as 473, so the division truncates.
TEST(MinimumBitrate, TwelveTimesTheAlignedPixelRateOver700000) {
    struct Case {
        int width, height, fps, kbps;
    };
    // 17x17 at 172 fps catches a lost alignment: with 32x32 the result is 3, with the raw 17x17 it
    // would be 0. 1080 lines count as 1088. The 1x1 case shows that a tiny picture has a minimum
    // of 0.
    for (const Case& c : {Case{1280, 720, 30, 473}, Case{1280, 720, 60, 947}, Case{1920, 1080, 30, 1074},
                          Case{1920, 1080, 60, 2148}, Case{3840, 2160, 30, 4265}, Case{3840, 2160, 60, 8531},
                          Case{320, 240, 30, 39}, Case{1, 1, 1, 0}, Case{17, 17, 172, 3}})
        EXPECT_EQ(c.kbps, zavhost::MinimumBitrate(c.width, c.height, c.fps)) << c.width << "x" << c.height << "@" << c.fps;
}

}  // namespace
