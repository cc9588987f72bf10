#include "plugin_host.h"

#include <atomic>
#include <chrono>
#include <fstream>

namespace reliability {

PluginHost::PluginHost() {
    static std::atomic<int> serial{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // create_directory returns false for a folder that already exists, and the next pass takes a
    // new serial; other failures throw and end the loop.
    for (int attempt = 0;; ++attempt) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zav-reliability-" + std::to_string(ticks) + "-" + std::to_string(serial++));
        if (std::filesystem::create_directory(folder_)) break;
    }
}

PluginHost::~PluginHost() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which would terminate the process
    // from a destructor.
    std::filesystem::remove_all(folder_, ignored);
}

std::string PluginHost::ConfigPath() const { return (folder_ / "Zav.cfg").string(); }

void PluginHost::WriteSettings(int asyncDepth, int d3dMode) {
    std::ofstream file(ConfigPath(), std::ios::trunc);
    file << "[AVC]\nD3DMode=" << d3dMode << "\nTargetUsage=4\nTargetBitrate=2000\nAsyncDepth=" << asyncDepth
         << "\n";
}

ENCODER_START_PARAMS PluginHost::Params(uint32_t width, uint32_t height, uint32_t fps) {
    ENCODER_START_PARAMS p{};
    p.dwSrcWidth = width;
    p.dwSrcHeight = height;
    p.dwDstWidth = width;
    p.dwDstHeight = height;
    p.dwFrameRate = fps;
    return p;
}

HRESULT PluginHost::Start(uint32_t width, uint32_t height) {
    const ENCODER_START_PARAMS p = Params(width, height);
    return StartEncoding(0, &p);
}

HRESULT PluginHost::EncodeFrame(uint32_t fourCC, int32_t width, int32_t height, uint64_t timestamp) {
    const size_t bytesPerPixel = fourCC == ZAV_FOURCC_RGB3 ? 3 : 4;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of RGB3 take 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const size_t row = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
    // Exactly the rows the frame has, so a read past them is caught.
    std::vector<uint8_t> pixels(row * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + timestamp / 1000);
    ENCODER_INPUT_FRAME frame{};
    frame.qwTimestamp = timestamp;
    frame.dwFourCC = fourCC;
    frame.dwWidth = width;
    frame.dwHeight = height;
    // The pixels are freed on return, so this pointer is good only during the Encode call.
    frame.lpData = pixels.data();
    return Encode(0, &frame);
}

void PluginHost::FetchAll(std::vector<HostFrame>* into) {
    for (;;) {
        ENCODER_OUTPUT_FRAME out{};
        if (GetFrame(0, &out) != S_OK) break;
        HostFrame f;
        // Everything needed is copied out before ReleaseFrame gives the output back.
        f.index = FakeFrameIndex(out.lpData, out.dwDataSize);
        f.keyFrame = out.bKeyFrame != 0;
        f.timestamp = out.qwTimestamp;
        f.size = out.dwDataSize;
        into->push_back(f);
        ReleaseFrame(0, &out);
    }
}

std::string PluginHost::Stat(uint32_t type) {
    char buffer[ZAV_TEXT_SIZE] = {};
    ENCODER_STAT stat{};
    stat.dwType = type;
    stat.lpBuffer = buffer;
    stat.dwBufferSize = sizeof(buffer);
    if (GetEncoderStat(0, &stat) != S_OK) return "<GetEncoderStat failed>";
    return buffer;
}

int FakeFrameIndex(const uint8_t* payload, uint32_t size) {
    if (payload == nullptr || size != 8) return -1;
    if (payload[0] != 0 || payload[1] != 0 || payload[2] != 0 || payload[3] != 4) return -1;
    if ((payload[5] & 0xF0) != 0xA0 || payload[7] != 0x80) return -1;
    const int n = ((payload[5] & 0x0F) << 8) | payload[6];
    // Any frame may be an IDR picture the plug-in asked for.
    if (payload[4] != 0x65 && (n == 0 || payload[4] != 0x41)) return -1;
    return n;
}

}  // namespace reliability
