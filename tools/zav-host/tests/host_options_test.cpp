#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame_source.h"
#include "host_options.h"

namespace {

using zavhost::Command;
using zavhost::HostOptions;

// Takes args by value because argv needs writable strings that live through the call. The program
// name goes in before any pointer is taken, since an insert moves the strings and would leave
// earlier pointers dangling. The closing null is not counted in argc, as in main.
bool Parse(std::vector<std::string> args, HostOptions* o, Command* command, std::string* error) {
    args.insert(args.begin(), "zav-host");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return zavhost::ParseOptions(static_cast<int>(args.size()), argv.data(), o, command, error);
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // part of the message
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

INSTANTIATE_TEST_SUITE_P(
    Refused, BadCommandLine,
    ::testing::Values(
        BadCase{"unknown_option", {"--bogus"}, "unknown option --bogus"},
        BadCase{"stray_argument", {"clip.raw"}, "unexpected argument clip.raw"},
        BadCase{"missing_value", {"--module"}, "--module needs a value"},
        BadCase{"fps_zero", {"--fps", "0"}, "bad --fps 0"},
        BadCase{"fps_too_high", {"--fps", "241"}, "bad --fps 241"},
        BadCase{"fps_not_a_number", {"--fps", "30x"}, "bad --fps 30x"},
        BadCase{"fps_fraction_over_zero", {"--fps", "30/0"}, "bad --fps 30/0"},
        BadCase{"fps_fraction_too_high", {"--fps", "481/2"}, "bad --fps 481/2"},
        BadCase{"fps_decimal_below_one", {"--fps", "0.5"}, "bad --fps 0.5"},
        BadCase{"fps_negative", {"--fps", "-30"}, "bad --fps -30"},
        BadCase{"fps_with_file", {"--input", "b.mp4", "--fps", "25"}, "a video file keeps its own times"},
        BadCase{"frames_negative", {"--frames", "-1"}, "bad --frames -1"},
        BadCase{"frames_empty", {"--frames", ""}, "bad --frames"},
        BadCase{"recordings_zero", {"--recordings", "0"}, "bad --recordings 0"},
        BadCase{"size_without_height", {"--size", "640x"}, "bad --size 640x"},
        BadCase{"size_zero", {"--src-size", "0x480"}, "bad --src-size 0x480"},
        BadCase{"size_too_large", {"--src-size", "16385x16"}, "bad --src-size 16385x16"},
        BadCase{"size_with_tail", {"--src-size", "64x64x"}, "bad --src-size 64x64x"},
        BadCase{"format_unknown", {"--format", "yuv"}, "bad --format yuv"},
        BadCase{"raw_format_unknown", {"--raw", "a.raw", "--src-size", "8x8", "--raw-format", "rgb24"},
                "bad --raw-format rgb24"},
        BadCase{"raw_format_without_raw", {"--raw-format", "bgr32"}, "--raw-format applies to --raw only"},
        BadCase{"raw_without_size", {"--raw", "a.raw"}, "--raw needs --src-size"},
        BadCase{"raw_and_input", {"--raw", "a.raw", "--input", "b.mp4", "--src-size", "8x8"}, "exclude each other"},
        BadCase{"check_with_log", {"--check", "--log", "t.log"}, "--check records the built-in pattern"},
        BadCase{"check_with_output", {"--check", "--output", "a.h264"}, "--check records the built-in pattern"},
        BadCase{"check_with_raw", {"--check", "--raw", "a.raw", "--src-size", "8x8"},
                "--check records the built-in pattern"}),
    [](const ::testing::TestParamInfo<BadCase>& param) { return std::string(param.param.name); });

TEST_P(BadCommandLine, IsRefusedWithItsReason) {
    HostOptions o;
    Command command = Command::Run;
    std::string error;
    EXPECT_FALSE(Parse(GetParam().args, &o, &command, &error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

TEST(CommandLine, ReadsEveryOption) {
    HostOptions o;
    Command command = Command::Help;
    std::string error;
    ASSERT_TRUE(Parse({"--module", "m.dll", "--settings", "s.cfg", "--raw", "r.raw", "--raw-format", "bgr32",
                       "--output", "o.h264", "--log", "o.txt", "--src-size", "1366x768", "--size", "640X360",
                       "--fps", "25", "--frames", "0", "--format", "rgb24", "--recordings", "3"},
                      &o, &command, &error))
        << error;
    EXPECT_EQ(Command::Run, command);
    EXPECT_EQ("m.dll", o.module);
    EXPECT_EQ("s.cfg", o.settings);
    EXPECT_EQ("r.raw", o.raw);
    EXPECT_EQ(4, o.rawBytesPerPixel);
    EXPECT_EQ("o.h264", o.output);
    EXPECT_EQ("o.txt", o.log);
    EXPECT_EQ(1366, o.srcWidth);
    EXPECT_EQ(768, o.srcHeight);
    EXPECT_EQ(640, o.dstWidth);
    EXPECT_EQ(360, o.dstHeight);
    EXPECT_EQ(25, o.fps.num);
    EXPECT_EQ(1, o.fps.den);
    EXPECT_EQ(0, o.frames);
    EXPECT_EQ(3, o.bytesPerPixel);
    EXPECT_EQ(3, o.recordings);
    EXPECT_FALSE(o.check);
}

TEST(CommandLine, DefaultsLeaveTheChoicesOpen) {
    HostOptions o;
    Command command = Command::Help;
    std::string error;
    ASSERT_TRUE(Parse({}, &o, &command, &error)) << error;
    EXPECT_EQ(Command::Run, command);
    EXPECT_TRUE(o.module.empty());
    EXPECT_TRUE(o.output.empty());
    // -1 stands for no --frames given. It cannot come from the command line, where -1 is refused,
    // and it differs from 0, which is accepted.
    EXPECT_EQ(-1, o.frames);
    EXPECT_EQ(4, o.bytesPerPixel);
    EXPECT_EQ(3, o.rawBytesPerPixel);
}

TEST(CommandLine, VersionHelpAndCheck) {
    HostOptions o;
    Command command = Command::Run;
    std::string error;
    ASSERT_TRUE(Parse({"--version"}, &o, &command, &error));
    EXPECT_EQ(Command::Version, command);
    ASSERT_TRUE(Parse({"--help"}, &o, &command, &error));
    EXPECT_EQ(Command::Help, command);
    // A fresh object, so that nothing from the calls above can pass for a result of --check. The
    // module, settings, size and frame count may go with it, unlike --log, --output and --raw.
    HostOptions check;
    ASSERT_TRUE(Parse({"--check", "--module", "m.dll", "--settings", "my.cfg", "--src-size", "64x48", "--frames",
                       "5"},
                      &check, &command, &error))
        << error;
    EXPECT_EQ(Command::Run, command);
    EXPECT_TRUE(check.check);
    EXPECT_EQ("my.cfg", check.settings);
    EXPECT_EQ(5, check.frames);
}

// Each build's help lists what that build has: no video files and no MP4
// where there is no libavformat.
TEST(CommandLine, UsageListsOnlyWhatTheBuildHas) {
    const std::string withFiles = zavhost::Usage(true);
    const std::string without = zavhost::Usage(false);
    for (const std::string* text : {&withFiles, &without}) {
        EXPECT_NE(text->find("bgr24|bgr32"), std::string::npos);
        EXPECT_NE(text->find("--check"), std::string::npos);
        EXPECT_NE(text->find("--settings"), std::string::npos);
    }
    EXPECT_NE(withFiles.find("--input FILE"), std::string::npos);
    EXPECT_NE(withFiles.find("MP4"), std::string::npos);
    EXPECT_EQ(without.find("--input"), std::string::npos) << without;
    EXPECT_EQ(without.find("MP4"), std::string::npos) << without;
    EXPECT_EQ(without.find("libavformat"), std::string::npos) << without;
}

TEST(RecordingPath, LaterRecordingsAreNumberedBeforeTheExtension) {
    struct Case {
        const char* output;
        int index;
        const char* path;
    };
    // Index 0 keeps the path, and a later index n puts n + 1 before the extension, so index 9
    // gives 10. A dot counts only in the last part of the path, after a slash or a backslash:
    // dir.v1/clip has no extension and gets .3 at its end.
    const Case cases[] = {{"out.h264", 0, "out.h264"},
                          {"out.h264", 1, "out.2.h264"},
                          {"dir.v1/clip", 2, "dir.v1/clip.3"},
                          {"C:\\a.b\\clip", 1, "C:\\a.b\\clip.2"},
                          {"a/clip.mp4", 9, "a/clip.10.mp4"}};
    for (const Case& c : cases) EXPECT_EQ(c.path, zavhost::RecordingPath(c.output, c.index)) << c.output;
}

TEST(SettingsPath, AcceptsWhatThePluginCanUse) {
    const std::string dir = ::testing::TempDir();
    const std::string existing = dir + "settings_path_test.cfg";
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // checked.
    std::ofstream(existing) << "[AVC]\nD3DMode=0\n";
    std::string error;
    EXPECT_TRUE(zavhost::CheckSettingsPath(existing, &error)) << error;
    // A file not made yet: the dialog would make it in a folder that exists.
    EXPECT_TRUE(zavhost::CheckSettingsPath(dir + "not-made-yet.cfg", &error)) << error;
    std::remove(existing.c_str());

    struct Case {
        std::string path;
        const char* error;
    };
    // In turn: a file in a folder that is not there, the folder itself, and a name of 260 letters
    // on top of the folder's own length.
    const Case refused[] = {{dir + "no-such-folder/zav.cfg", "its folder does not exist"},
                            {dir, "is not a file"},
                            {dir + std::string(260, 'a'), "longer than"}};
    for (const Case& c : refused) {
        EXPECT_FALSE(zavhost::CheckSettingsPath(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(RawSource, HandsOutEachFrameAsBlueGreenRed) {
    const std::string path = ::testing::TempDir() + "raw_source_test.raw";
    // Two frames of 2x1 bgr32: the fourth byte of each pixel is dropped.
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string error;
    long frames = 0;
    auto source = zavhost::OpenRawSource(path, 2, 1, 4, &frames, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(2, frames);
    std::vector<std::uint8_t> bgr;
    std::int64_t time = -1;
    ASSERT_TRUE(source->Next(&bgr, &time));
    EXPECT_EQ(bgr, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(0, time);
    ASSERT_TRUE(source->Next(&bgr, &time));
    EXPECT_EQ(bgr, (std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(1, time);  // raw frames count frames
    EXPECT_FALSE(source->Next(&bgr, &time));
    source.reset();  // Windows removes no file that is still open

    // The same 16 bytes as bgr24 at 2x1 are not a whole number of 6-byte frames.
    EXPECT_FALSE(zavhost::OpenRawSource(path, 2, 1, 3, &frames, &error));
    EXPECT_NE(error.find("not a whole number of 2x1 bgr24 frames"), std::string::npos) << error;
    std::remove(path.c_str());
    EXPECT_FALSE(zavhost::OpenRawSource(path, 2, 1, 3, &frames, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
