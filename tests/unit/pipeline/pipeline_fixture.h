// Drives the plug-in through its exports against the scripted fake SDK,
// with a settings file of the test's own in a temporary folder.
#ifndef ZAV_TESTS_UNIT_PIPELINE_PIPELINE_FIXTURE_H
#define ZAV_TESTS_UNIT_PIPELINE_PIPELINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_mfx/fake_mfx.h"
#include "zav/zav.h"

#ifndef _WIN32
#include <unistd.h>
#endif

// Temporary folders carry the process id: other trees may run the same
// tests at the same time.
inline std::filesystem::path UniqueTempFolder(const std::string& name) {
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const long pid = static_cast<long>(getpid());
#endif
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(pid));
}

// The defaults are what SetUp writes for each test; a test that needs other values changes the
// fields it cares about and passes the whole set to WriteSettings.
struct Settings {
    int d3dMode = 0;
    int targetUsage = 4;
    int targetBitrate = 5000;
    int asyncDepth = 4;
};

// Owns a copy of the payload, so it stays valid after ReleaseFrame and after the session ends.
struct DeliveredFrame {
    uint64_t timestamp;
    bool keyFrame;
    std::vector<uint8_t> payload;
};

// A derived fixture that overrides SetUp must call this one first: it resets the fake's script and
// creates the settings file, so anything set earlier would be lost.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_mfx::Reset();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterized tests carry slashes in both names, which would nest folders:
        // "Depths/OutOfMemoryAtDepth" becomes "Depths_OutOfMemoryAtDepth".
        for (char& c : name)
            if (c == '/') c = '_';
        folder_ = UniqueTempFolder("zav_pipeline_" + name);
        std::filesystem::create_directories(folder_);
        configPath_ = (folder_ / "Zav.cfg").string();
        WriteSettings(Settings());
        ASSERT_EQ(S_OK, Init(configPath_.c_str()));
    }

    void TearDown() override {
        // The result is not checked, since a test may already have called Uninit itself.
        Uninit();
        // Whatever was open, the teardown closed it.
        EXPECT_EQ(0, fake_mfx::GetState().openSessions);
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Replaces the whole file, so fields left at their defaults are written too. The stream closes
    // on return, so the next export called finds the file complete.
    void WriteSettings(const Settings& s) {
        std::ofstream file(configPath_, std::ios::trunc);
        file << "[AVC]\nD3DMode=" << s.d3dMode << "\nTargetUsage=" << s.targetUsage
             << "\nTargetBitrate=" << s.targetBitrate << "\nAsyncDepth=" << s.asyncDepth << "\n";
    }

    static ENCODER_START_PARAMS Params(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH, uint32_t fps) {
        ENCODER_START_PARAMS p{};
        p.dwSrcWidth = srcW;
        p.dwSrcHeight = srcH;
        p.dwDstWidth = dstW;
        p.dwDstHeight = dstH;
        p.dwFrameRate = fps;
        return p;
    }

    // Source and destination get the same size, so no scaling is asked for.
    HRESULT Start(uint32_t w = 16, uint32_t h = 16, uint32_t fps = 30) {
        ENCODER_START_PARAMS p = Params(w, h, w, h, fps);
        return StartEncoding(0, &p);
    }

    // A 32-bit frame; pixels default to a pattern with the frame's index.
    HRESULT EncodeRgb4(int32_t w, int32_t h, uint64_t timestamp, uint8_t fill = 0x11) {
        // The cast comes first so that the product is computed in size_t; 16 by 16 gives 1024
        // bytes, all equal to fill.
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, fill);
        return EncodePixels(ZAV_FOURCC_RGB4, w, h, timestamp, pixels);
    }

    static HRESULT EncodePixels(uint32_t fourCC, int32_t w, int32_t h, uint64_t timestamp,
                                const std::vector<uint8_t>& pixels) {
        ENCODER_INPUT_FRAME frame{};
        frame.qwTimestamp = timestamp;
        frame.dwFourCC = fourCC;
        frame.dwWidth = w;
        frame.dwHeight = h;
        // An empty vector is passed as a null pointer. No buffer size goes along, so the caller
        // must size pixels to suit the format and dimensions.
        frame.lpData = pixels.empty() ? nullptr : pixels.data();
        return Encode(0, &frame);
    }

    // Stops at the first status other than S_OK, so callers check the frames they got, not a
    // status.
    static std::vector<DeliveredFrame> FetchAll() {
        std::vector<DeliveredFrame> frames;
        for (;;) {
            ENCODER_OUTPUT_FRAME out{};
            HRESULT hr = GetFrame(0, &out);
            if (hr != S_OK) break;
            // The bytes are copied before ReleaseFrame hands the buffer back.
            frames.push_back({out.qwTimestamp, out.bKeyFrame != 0,
                              std::vector<uint8_t>(out.lpData, out.lpData + out.dwDataSize)});
            EXPECT_EQ(S_OK, ReleaseFrame(0, &out));
        }
        return frames;
    }

    static std::vector<uint64_t> Timestamps(const std::vector<DeliveredFrame>& frames) {
        std::vector<uint64_t> ts;
        for (const auto& f : frames) ts.push_back(f.timestamp);
        return ts;
    }

    // Type 1 yields the name of the last status, such as "MFX_ERR_MEMORY_ALLOC".
    static std::string Stat(uint32_t type) {
        char buffer[ZAV_TEXT_SIZE] = {};
        ENCODER_STAT stat{};
        stat.dwType = type;
        stat.lpBuffer = buffer;
        stat.dwBufferSize = sizeof(buffer);
        EXPECT_EQ(S_OK, GetEncoderStat(0, &stat));
        return buffer;
    }

    std::filesystem::path folder_;
    std::string configPath_;
};

#endif
