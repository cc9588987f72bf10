// The capability flags: 5 only when Direct3D 9 mode is configured, d3d9.dll
// is already loaded and the process is not the host's auxiliary process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#include "plugin/capabilities.h"
#include "plugin/settings.h"
#include "temp_folder.h"
#include "zav/zav.h"

namespace {

class Capabilities : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = folder_.File("zav.cfg");
        ASSERT_EQ(Init(path_.c_str()), S_OK);
    }
    void TearDown() override { Uninit(); }

    uint32_t FlagsFor(const char* content) {
        if (content == nullptr) {
            std::filesystem::remove(path_);
        } else {
            WriteTextFile(path_, content);
        }
        ENCODER_CAPS caps{};
        EXPECT_EQ(GetEncoderCaps(0, &caps), S_OK);
        return caps.dwFlags;
    }

    TempFolder folder_;
    std::string path_;
};

// Nothing in a test program has loaded d3d9.dll, so every mode gives 13. On
// Linux that is all there is to see (the stand-in never finds d3d9.dll
// loaded); the flag of value 5 is reachable on the Windows tier only, below.
TEST_F(Capabilities, WithoutLoadedDirect3D9EveryModeGives13) {
    const char* contents[] = {
        "[AVC]\r\nD3DMode=0\r\n", "[AVC]\r\nD3DMode=1\r\n", "[AVC]\r\nD3DMode=2\r\n",
        "[AVC]\r\nD3DMode=7\r\n", nullptr,
    };
    for (const char* content : contents) {
        EXPECT_EQ(FlagsFor(content), 13u) << (content != nullptr ? content : "no file");
    }
    EXPECT_FALSE(IsInsideAuxiliaryProcess());
}

#ifdef _WIN32
TEST_F(Capabilities, LoadedDirect3D9InDirect3D9ModeGives5) {
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    EXPECT_EQ(FlagsFor("[AVC]\r\nD3DMode=1\r\n"), 5u);
    EXPECT_EQ(FlagsFor("[AVC]\r\nD3DMode=2\r\n"), 13u);
    EXPECT_EQ(FlagsFor("[AVC]\r\nD3DMode=0\r\n"), 13u);
    FreeLibrary(d3d9);
}
#else
// The auxiliary process is recognised by its file name in any letter case:
// a copy of this program under such a name writes what it decides into the
// file the variable names.
constexpr char kAnswerVariable[] = "ZAV_AUXILIARY_ANSWER_FILE";

TEST(AuxiliaryProcessChild, WritesItsAnswer) {
    const char* answerFile = std::getenv(kAnswerVariable);
    if (answerFile == nullptr) {
        GTEST_SKIP() << "runs only inside a renamed copy";
    }
    WriteTextFile(answerFile, IsInsideAuxiliaryProcess() ? "1" : "0");
}

TEST(AuxiliaryProcess, RecognisedByFileNameInAnyCase) {
    char self[ZAV_TEXT_SIZE];
    ASSERT_TRUE(zav::platform::GetProcessPath(self, sizeof(self)));
    TempFolder folder;
    std::string answerFile = folder.File("answer");
    struct Case {
        const char* name;
        const char* answer;
    };
    const Case cases[] = {{"Trivane.exe", "1"},     {"TRIVANE.EXE", "1"},  {"trivane.Exe", "1"},
                          {"Trivane.exe.bak", "0"}, {"xTrivane.exe", "0"}, {"Trivane", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path copy = folder.Path() / c.name;
        std::filesystem::copy_file(self, copy);
        std::filesystem::remove(answerFile);
        std::string command = std::string(kAnswerVariable) + "='" + answerFile + "' '" + copy.string() +
                              "' --gtest_filter=AuxiliaryProcessChild.* >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadTextFile(answerFile), c.answer);
    }
}
#endif

}  // namespace
