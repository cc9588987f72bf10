// ENCODE of the stand-in runtime: NV12 to H.264 Annex B with libx264. The
// work happens inside each call; frames that x264 still delays keep their
// surfaces locked (Data.Locked) until their output comes out.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

extern "C" {
#include <x264.h>
}

namespace swrt {

class EncodeStage {
public:
    // Intel's encoder's answers (encode_rules.h), and MFX_ERR_UNSUPPORTED for
    // what this one cannot encode at all.
    static mfxStatus Query(const mfxVideoParam& in, mfxVideoParam* out);
    static mfxStatus QueryIOSurf(const mfxVideoParam& par, mfxFrameAllocRequest* request);
    static mfxStatus Open(const mfxVideoParam& par, std::unique_ptr<EncodeStage>* out);

    ~EncodeStage();
    EncodeStage(const EncodeStage&) = delete;
    EncodeStage& operator=(const EncodeStage&) = delete;

    // MFX_ERR_NONE when a frame was written into bs, MFX_ERR_MORE_DATA when
    // none is ready, MFX_ERR_NOT_ENOUGH_BUFFER (nothing consumed, nothing
    // lost) when bs has too little room.
    mfxStatus EncodeFrame(const mfxFrameAllocator* allocator, mfxFrameSurface1* surface, mfxBitstream* bs);
    mfxStatus GetVideoParam(mfxVideoParam* par) const;

private:
    struct Output {
        std::vector<std::uint8_t> bytes;
        mfxU64 pts = 0;
        mfxI64 dts = 0;
        mfxU16 frameType = 0;
    };

    EncodeStage(const mfxVideoParam& par, x264_t* encoder, const x264_param_t& params);
    mfxStatus Submit(const mfxFrameAllocator* allocator, mfxFrameSurface1* surface);
    mfxStatus Flush();
    void Collect(x264_nal_t* nals, int size, const x264_picture_t& picture);

    mfxVideoParam m_par;
    mfxExtCodingOption m_codingOption{};
    x264_t* m_encoder;
    x264_param_t m_params;
    std::vector<std::uint8_t> m_sps;
    std::vector<std::uint8_t> m_pps;
    std::uint32_t m_minBufferBytes;
    std::uint64_t m_framesIn = 0;
    std::deque<Output> m_outputs;
    std::vector<mfxFrameSurface1*> m_held;
    // The surface whose frame is already inside x264 although its caller was
    // told the bitstream was too small: repeating the call must not feed it
    // a second time.
    mfxFrameSurface1* m_consumedSurface = nullptr;
};

}  // namespace swrt
