// Any bytes as a host's session: each step of the input picks an export and
// its record (sizes, formats, indices, buffers, handles) or scripts the fake
// SDK's next answer, and the plug-in runs it against the scripted fake. No
// step may crash or touch memory outside its records; every result is one
// the export can give; every frame handed out is well formed; and after
// Uninit no session is left open.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_mfx/fake_mfx.h"
#include "zav/zav.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "exports: %s\n", what);
        std::abort();
    }
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return v;
    }
    // Mostly small sizes, sometimes the edges of the type.
    int32_t Size() {
        const uint8_t b = Byte();
        switch (b >> 5) {
            case 0: return -static_cast<int32_t>(b & 0x1F);
            case 1: return static_cast<int32_t>(U32());
            default: return b & 0x3F;
        }
    }
    // Picture sizes for a start: small ones and the edges of the SDK's
    // 16-bit frame fields.
    uint32_t StartSize() {
        static constexpr uint32_t kEdges[] = {0, 65504, 65520, 65535, 0x10010, 0xFFFFFFFFu, 1, 4096};
        const uint8_t b = Byte();
        return b >> 6 == 2 ? kEdges[b & 7] : b & 0x3F;
    }
    int32_t Index() {
        const uint8_t b = Byte();
        return b < 224 ? 0 : static_cast<int32_t>(b) - 240;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const std::string& SettingsPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("zav-exports-fuzz-" + std::to_string(getpid()) + ".cfg")).string();
    return path;
}

void WriteSettings(Input& in) {
    const uint8_t b = in.Byte();
    const int mode = b & 0x80 ? 3 : 0;  // 3 is no mode at all
    const int depth = static_cast<int>(b & 0x07) - 1;
    std::ofstream file(SettingsPath(), std::ios::trunc);
    file << "[AVC]\nD3DMode=" << mode << "\nTargetUsage=" << (b >> 3 & 7) << "\nTargetBitrate=" << in.U32()
         << "\nAsyncDepth=" << depth << "\n";
}

bool KnownResult(HRESULT hr) {
    return hr == S_OK || hr == S_FALSE || hr == E_FAIL || hr == E_POINTER || hr == E_INVALIDARG || hr == E_UNEXPECTED;
}

void CheckPayload(const ENCODER_OUTPUT_FRAME& f) {
    Check(f.hFrame != nullptr && (f.lpData != nullptr || f.dwDataSize == 0), "a frame without its handle or data");
    uint32_t at = 0;
    while (at < f.dwDataSize) {
        Check(f.dwDataSize - at >= 4, "a length cut short");
        const uint32_t n = static_cast<uint32_t>(f.lpData[at]) << 24 | f.lpData[at + 1] << 16 |
                           f.lpData[at + 2] << 8 | f.lpData[at + 3];
        at += 4;
        Check(n <= f.dwDataSize - at, "a unit runs past the payload");
        at += n;
    }
}

constexpr fake_mfx::Fn kScriptable[] = {
    fake_mfx::Fn::Init,          fake_mfx::Fn::Close,           fake_mfx::Fn::QueryIMPL,
    fake_mfx::Fn::SetFrameAllocator, fake_mfx::Fn::SyncOperation, fake_mfx::Fn::EncodeQueryIOSurf,
    fake_mfx::Fn::EncodeInit,    fake_mfx::Fn::EncodeGetVideoParam, fake_mfx::Fn::EncodeFrameAsync,
    fake_mfx::Fn::VppQueryIOSurf, fake_mfx::Fn::VppInit,        fake_mfx::Fn::VppRunFrameAsync,
};
constexpr mfxStatus kStatuses[] = {MFX_ERR_NONE,         MFX_ERR_UNKNOWN,           MFX_ERR_MORE_DATA,
                                   MFX_ERR_NOT_ENOUGH_BUFFER, MFX_ERR_DEVICE_FAILED, MFX_WRN_DEVICE_BUSY,
                                   MFX_WRN_PARTIAL_ACCELERATION, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM};

struct Session {
    bool open = false;          // the last start succeeded and no stop ended it
    uint32_t width = 0, height = 0;  // source size of that start, as the SDK's fields hold it
    bool closeFailed = false;   // a scripted MFXClose failure may leave a session behind
    std::vector<ENCODER_OUTPUT_FRAME> held;
    std::vector<ENCODER_OUTPUT_FRAME> released;  // stale copies
};

void Step(Input& in, Session& s) {
    const uint8_t op = in.Byte() % 14;
    HRESULT hr = S_OK;
    switch (op) {
        case 0: {
            const uint8_t b = in.Byte();
            std::string path = SettingsPath();
            if (b & 1) path = std::string(255u + (b >> 1 & 7), 'x');
            hr = Init(b & 0x80 ? nullptr : path.c_str());
            break;
        }
        case 1:
            for (ENCODER_OUTPUT_FRAME& f : s.held) ReleaseFrame(0, &f);
            s.held.clear();
            s.released.clear();
            hr = Uninit();
            s.open = false;
            break;
        case 2: {
            ENCODER_START_PARAMS p{};
            p.dwSrcWidth = in.StartSize();
            p.dwSrcHeight = in.StartSize();
            p.dwDstWidth = in.StartSize();
            p.dwDstHeight = in.StartSize();
            p.dwFrameRate = in.Byte();
            // The fake SDK accepts any size; keep the pools within memory.
            if ((p.dwSrcWidth & 0xFFFF) * (p.dwSrcHeight & 0xFFFF) > (1u << 20)) p.dwSrcHeight = 2;
            if ((p.dwDstWidth & 0xFFFF) * (p.dwDstHeight & 0xFFFF) > (1u << 20)) p.dwDstHeight = 2;
            hr = StartEncoding(in.Index(), in.Byte() == 0xFF ? nullptr : &p);
            if (hr == S_OK) {
                s.open = true;
                s.width = p.dwSrcWidth & 0xFFFF;
                s.height = p.dwSrcHeight & 0xFFFF;
            }
            break;
        }
        case 3: {
            // Without a session the encoder waits 25 ms for a surface; the
            // boundary tests cover that path.
            if (!s.open) break;
            const uint8_t f = in.Byte();
            const uint32_t fourCC = f & 0x40 ? ZAV_FOURCC('N', 'V', '1', '2') : f & 1 ? ZAV_FOURCC_RGB3 : ZAV_FOURCC_RGB4;
            const int32_t w = in.Size(), h = in.Size();
            const size_t bpp = fourCC == ZAV_FOURCC_RGB3 ? 3 : 4;
            const size_t row = w > 0 ? ((static_cast<size_t>(w) * bpp + 3) & ~size_t{3}) : 0;
            const size_t exact = w > 0 && h > 0 && w <= 4096 && h <= 4096 ? row * static_cast<size_t>(h) : 0;
            std::vector<uint8_t> pixels(f & 0x80 ? 8 : exact, f);
            ENCODER_INPUT_FRAME frame{};
            frame.qwTimestamp = static_cast<uint64_t>(in.U32()) << (f & 0x20 ? 32 : 0);
            frame.dwFourCC = fourCC;
            frame.dwWidth = w;
            frame.dwHeight = h;
            // Frames too large to build get a few bytes only: they must be refused unread.
            frame.lpData = f & 0x10 ? nullptr : pixels.data();
            // A frame that fits the session but has fewer rows than it
            // claims is the host's fault, not one the plug-in can see.
            const size_t needed = w > 0 && h > 0 ? row * static_cast<size_t>(h) : 0;
            const bool fits = w <= static_cast<int32_t>(s.width) && h <= static_cast<int32_t>(s.height);
            if (frame.lpData != nullptr && pixels.size() < needed && fits) break;
            hr = Encode(in.Index(), &frame);
            break;
        }
        case 4:
            hr = StopEncoding(in.Index());
            if (hr == S_OK) s.open = false;
            break;
        case 5: {
            ENCODER_OUTPUT_FRAME f{};
            hr = GetFrame(in.Index(), &f);
            if (hr == S_OK) {
                CheckPayload(f);
                s.held.push_back(f);
            } else if (hr == S_FALSE) {
                Check(f.hFrame == nullptr && f.lpData == nullptr && f.dwDataSize == 0, "an empty answer with data");
            }
            break;
        }
        case 6: {
            const uint8_t b = in.Byte();
            ENCODER_OUTPUT_FRAME f{};
            int foreign = 0;
            if (b < 128 && !s.held.empty()) {
                const size_t i = b % s.held.size();
                f = s.held[i];
                hr = ReleaseFrame(in.Index(), &f);
                if (hr == S_OK) {
                    s.released.push_back(s.held[i]);
                    s.held.erase(s.held.begin() + static_cast<long>(i));
                }
            } else if (b < 192 && !s.released.empty()) {
                f = s.released[b % s.released.size()];
                hr = ReleaseFrame(0, &f);
                Check(hr != S_OK, "a released frame was released again");
            } else {
                f.hFrame = b & 1 ? static_cast<void*>(&foreign) : nullptr;
                hr = ReleaseFrame(in.Index(), b & 2 ? nullptr : &f);
                Check(hr != S_OK, "a foreign handle was released");
            }
            break;
        }
        case 7: {
            const uint32_t size = in.Byte() % 40 + (in.Byte() & 1 ? 230 : 0);
            std::vector<char> text(size + 16, 'G');
            ENCODER_STAT stat{};
            stat.dwType = in.Byte() % 3;
            stat.lpBuffer = in.Byte() == 0xFF ? nullptr : text.data();
            stat.dwBufferSize = size;
            hr = GetEncoderStat(in.Index(), &stat);
            for (size_t i = size; i < text.size(); ++i) Check(text[i] == 'G', "text written past its buffer");
            if (hr == S_OK && size > 0) Check(std::memchr(text.data(), 0, size) != nullptr, "text not terminated");
            break;
        }
        case 8: {
            const int32_t index = in.Index();
            const uint8_t* header = GetHeader(index);
            const uint32_t size = GetHeaderSize(index);
            Check(size <= 256, "a header larger than its buffer");
            Check(header != nullptr || size == 0, "a header size without a header");
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + header[i]);
            break;
        }
        case 9: {
            ENCODER_CAPS caps{};
            hr = GetEncoderCaps(in.Index(), in.Byte() == 0xFF ? nullptr : &caps);
            break;
        }
        case 10:
            WriteSettings(in);
            break;
        case 11: {
            const fake_mfx::Fn fn = kScriptable[in.Byte() % (sizeof(kScriptable) / sizeof(kScriptable[0]))];
            const uint8_t b = in.Byte();
            const mfxStatus status = kStatuses[b % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
            fake_mfx::GetScript().Push(fn, status, (b & 0x80) != 0);
            if (fn == fake_mfx::Fn::Close && status < MFX_ERR_NONE) s.closeFailed = true;
            break;
        }
        case 12: {
            const uint8_t b = in.Byte();
            fake_mfx::GetScript().encodeDelay = b & 3;
            fake_mfx::GetScript().vppDelay = b >> 2 & 1;  // a full VPP pool means 25 ms waits
            fake_mfx::GetScript().bufferSizeInKB = static_cast<mfxU16>(b >> 3);
            break;
        }
        case 13:
            hr = static_cast<HRESULT>(GetEncodersNum() == 1 ? S_OK : E_FAIL);
            Check(hr == S_OK, "GetEncodersNum is not 1");
            break;
    }
    Check(KnownResult(hr), "a result no export gives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_mfx::Reset();
    Input in(data, size);
    Session s;
    {
        std::ofstream file(SettingsPath(), std::ios::trunc);
        file << "[AVC]\nD3DMode=0\nAsyncDepth=4\n";
    }
    Check(Init(SettingsPath().c_str()) == S_OK, "Init failed");
    for (int steps = 0; !in.Empty() && steps < 64; ++steps) Step(in, s);
    for (ENCODER_OUTPUT_FRAME& f : s.held) Check(ReleaseFrame(0, &f) == S_OK, "a held frame does not release");
    Uninit();
    Check(s.closeFailed || fake_mfx::GetState().openSessions == 0, "a session was left open");
    return 0;
}

// The plug-in must reach the fake, not the dispatcher that the core also
// links: one plain start has to open a session of the fake.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fake_mfx::Reset();
    {
        std::ofstream file(SettingsPath(), std::ios::trunc);
        file << "[AVC]\nD3DMode=0\nAsyncDepth=4\n";
    }
    Check(Init(SettingsPath().c_str()) == S_OK, "Init failed");
    ENCODER_START_PARAMS p{};
    p.dwSrcWidth = p.dwDstWidth = 16;
    p.dwSrcHeight = p.dwDstHeight = 16;
    p.dwFrameRate = 30;
    Check(StartEncoding(0, &p) == S_OK && fake_mfx::CountOf(fake_mfx::Fn::Init) == 1, "the fake SDK is not in use");
    Uninit();
    return 0;
}
