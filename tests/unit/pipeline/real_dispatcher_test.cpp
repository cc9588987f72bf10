// The module against the SDK's real dispatcher with no implementation to
// load: a start must fail cleanly, every time, and leave nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "zav/zav.h"

namespace {

std::string LastStatusName() {
    char buffer[ZAV_TEXT_SIZE] = {};
    ENCODER_STAT stat{};
    stat.dwType = 1;
    stat.lpBuffer = buffer;
    stat.dwBufferSize = sizeof(buffer);
    EXPECT_EQ(S_OK, GetEncoderStat(0, &stat));
    return buffer;
}

TEST(RealDispatcher, StartWithoutImplementationFailsUnsupported) {
    // The variable would make the dispatcher look for runtimes it otherwise skips.
    unsetenv("INTEL_MEDIA_RUNTIME");
    // The process id keeps trees that run this at the same time apart.
    const auto folder =
        std::filesystem::temp_directory_path() / ("zav_real_dispatcher_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(folder);
    const std::string config = (folder / "Zav.cfg").string();
    std::ofstream(config) << "[AVC]\nD3DMode=0\nAsyncDepth=4\n";

    ASSERT_EQ(S_OK, Init(config.c_str()));
    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = params.dwDstWidth = 320;
    params.dwSrcHeight = params.dwDstHeight = 240;
    params.dwFrameRate = 30;
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(E_FAIL, StartEncoding(0, &params)) << attempt;
        EXPECT_EQ("MFX_ERR_UNSUPPORTED", LastStatusName()) << attempt;
        EXPECT_EQ(0u, GetHeaderSize(0));
    }
    EXPECT_EQ(S_OK, Uninit());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
