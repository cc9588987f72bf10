// Intel's runtime on the in-memory driver, through the SDK's dispatcher and
// the forwarder, as the plug-in meets it: the runtime's own answers to a few
// parameter sets, and streams of every entropy coder and slice type that
// decode to their NV12 source sample for sample.
#include <gtest/gtest.h>
#include <mfxvideo.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <vector>

namespace {

constexpr mfxU16 kWidth = 176, kHeight = 144;

struct Session {
    mfxSession s = nullptr;
    Session() {
        mfxVersion ver{{35, 1}};
        EXPECT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &ver, &s), MFX_ERR_NONE);
    }
    ~Session() {
        if (s) MFXClose(s);
    }
};

mfxVideoParam EncodeParams(mfxU16 w, mfxU16 h, mfxU32 fps, mfxU16 kbps, mfxU16 profile, mfxU16 refDist) {
    mfxVideoParam p{};
    p.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    p.AsyncDepth = 1;
    p.mfx.CodecId = MFX_CODEC_AVC;
    p.mfx.CodecProfile = profile;
    p.mfx.TargetUsage = 4;
    p.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    p.mfx.TargetKbps = kbps;
    p.mfx.MaxKbps = kbps;
    p.mfx.GopPicSize = 30;
    p.mfx.GopRefDist = refDist;
    mfxFrameInfo& fi = p.mfx.FrameInfo;
    fi.FourCC = MFX_FOURCC_NV12;
    fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.Width = static_cast<mfxU16>((w + 15) & ~15);
    fi.Height = static_cast<mfxU16>((h + 15) & ~15);
    fi.CropW = w;
    fi.CropH = h;
    fi.FrameRateExtN = fps;
    fi.FrameRateExtD = 1;
    return p;
}

// The runtime's answers, measured on it: the bitrate raised to its minimum,
// an odd crop cut to even, a frame rate it cannot take.
TEST(RealRuntime, AnswersQueryAsMeasured) {
    struct Case {
        const char* what;
        mfxU16 w, h;
        mfxU32 fps;
        mfxU16 kbps;
        mfxStatus status;
        mfxU16 kbpsOut, cropW, cropH;
    } cases[] = {
        {"1080p30 at 1000", 1920, 1080, 30, 1000, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 1074, 1920, 1080},
        {"853x481", 853, 481, 30, 4000, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 4000, 852, 480},
        {"CIF as it is", 352, 288, 30, 2000, MFX_ERR_NONE, 2000, 352, 288},
        {"172 fps", 320, 240, 172, 4000, MFX_ERR_NONE, 4000, 320, 240},
        {"173 fps", 320, 240, 173, 4000, MFX_ERR_UNSUPPORTED, 0, 0, 0},
        {"240 fps", 320, 240, 240, 4000, MFX_ERR_UNSUPPORTED, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Session session;
        mfxVideoParam in = EncodeParams(c.w, c.h, c.fps, c.kbps, MFX_PROFILE_AVC_HIGH, 3);
        mfxVideoParam out = in;
        const mfxStatus sts = MFXVideoENCODE_Query(session.s, &in, &out);
        EXPECT_EQ(sts, c.status) << c.what;
        if (sts < MFX_ERR_NONE) continue;
        EXPECT_EQ(out.mfx.TargetKbps, c.kbpsOut) << c.what;
        EXPECT_EQ(out.mfx.FrameInfo.CropW, c.cropW) << c.what;
        EXPECT_EQ(out.mfx.FrameInfo.CropH, c.cropH) << c.what;
    }
}

// A picture of gradients that moves with the frame number: every sample
// differs from its neighbours and from the frame before.
void Paint(int frame, std::vector<mfxU8>* nv12) {
    nv12->resize(kWidth * kHeight * 3 / 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) (*nv12)[y * kWidth + x] = static_cast<mfxU8>(16 + (x * 3 + y * 5 + frame * 7) % 220);
    // A row of zeros with small values between: the bytes a start code is
    // made of, which the NAL unit must escape.
    for (int x = 0; x < kWidth; ++x) (*nv12)[x] = static_cast<mfxU8>(x % 3 == 2 ? x % 4 : 0);
    for (int i = kWidth * kHeight; i < static_cast<int>(nv12->size()); ++i)
        (*nv12)[i] = static_cast<mfxU8>(64 + (i * 11 + frame * 13) % 128);
}

struct Decoded {
    std::vector<std::vector<mfxU8>> frames;  // NV12, display order
    int errors = 0;
    int bFrames = 0;
};

Decoded Decode(const std::vector<mfxU8>& annexb) {
    Decoded result;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ctx->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return result;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            std::vector<mfxU8> nv12(kWidth * kHeight * 3 / 2);
            for (int y = 0; y < kHeight; ++y) std::memcpy(&nv12[y * kWidth], frame->data[0] + y * frame->linesize[0], kWidth);
            for (int y = 0; y < kHeight / 2; ++y)
                for (int x = 0; x < kWidth / 2; ++x) {
                    nv12[kWidth * kHeight + y * kWidth + 2 * x] = frame->data[1][y * frame->linesize[1] + x];
                    nv12[kWidth * kHeight + y * kWidth + 2 * x + 1] = frame->data[2][y * frame->linesize[2] + x];
                }
            result.bFrames += frame->pict_type == AV_PICTURE_TYPE_B;
            result.frames.push_back(std::move(nv12));
        }
    };
    const mfxU8* data = annexb.data();
    int left = static_cast<int>(annexb.size());
    while (left > 0) {
        const int used = av_parser_parse2(parser, ctx, &packet->data, &packet->size, data, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        data += used;
        left -= used;
        if (packet->size > 0 && avcodec_send_packet(ctx, packet) < 0) ++result.errors;
        drain();
    }
    av_parser_parse2(parser, ctx, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (packet->size > 0 && avcodec_send_packet(ctx, packet) < 0) ++result.errors;
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return result;
}

struct Coding {
    const char* what;
    mfxU16 profile;
    mfxU16 refDist;
};

class PcmStream : public ::testing::TestWithParam<Coding> {};

// Baseline is CAVLC with I and P slices; Main and High are CABAC, with B
// slices at GopRefDist 3.
TEST_P(PcmStream, DecodesToTheSourceExactly) {
    const Coding& coding = GetParam();
    Session session;
    mfxVideoParam par = EncodeParams(kWidth, kHeight, 30, 6000, coding.profile, coding.refDist);
    ASSERT_GE(MFXVideoENCODE_Init(session.s, &par), MFX_ERR_NONE);
    mfxVideoParam actual{};
    ASSERT_EQ(MFXVideoENCODE_GetVideoParam(session.s, &actual), MFX_ERR_NONE);
    std::vector<mfxU8> buffer(static_cast<std::size_t>(actual.mfx.BufferSizeInKB) * 1000 * 4);
    constexpr int kFrames = 10;
    std::vector<std::vector<mfxU8>> sources(kFrames);
    std::vector<mfxU8> stream;
    std::vector<mfxFrameSurface1> surfaces(kFrames);
    auto take = [&](mfxSyncPoint sync, mfxBitstream& bs) {
        ASSERT_EQ(MFXVideoCORE_SyncOperation(session.s, sync, 60000), MFX_ERR_NONE);
        stream.insert(stream.end(), bs.Data + bs.DataOffset, bs.Data + bs.DataOffset + bs.DataLength);
        bs.DataOffset = 0;
        bs.DataLength = 0;
    };
    mfxBitstream bs{};
    bs.Data = buffer.data();
    bs.MaxLength = static_cast<mfxU32>(buffer.size());
    for (int i = 0; i <= kFrames; ++i) {
        mfxFrameSurface1* in = nullptr;
        if (i < kFrames) {
            Paint(i, &sources[i]);
            mfxFrameSurface1& s = surfaces[i];
            s.Info = par.mfx.FrameInfo;
            s.Data.Y = sources[i].data();
            s.Data.UV = sources[i].data() + kWidth * kHeight;
            s.Data.Pitch = kWidth;
            s.Data.TimeStamp = static_cast<mfxU64>(i) * 3000;
            in = &s;
        }
        for (;;) {
            mfxSyncPoint sync = nullptr;
            const mfxStatus sts = MFXVideoENCODE_EncodeFrameAsync(session.s, nullptr, in, &bs, &sync);
            if (sts == MFX_ERR_MORE_DATA) break;
            ASSERT_GE(sts, MFX_ERR_NONE);
            if (sync) take(sync, bs);
            if (in) break;
        }
    }
    MFXVideoENCODE_Close(session.s);
    const Decoded decoded = Decode(stream);
    EXPECT_EQ(decoded.errors, 0);
    ASSERT_EQ(decoded.frames.size(), static_cast<std::size_t>(kFrames));
    if (coding.refDist > 1) {
        EXPECT_GT(decoded.bFrames, 0);
    }
    for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(decoded.frames[i] == sources[i]) << coding.what << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Codings, PcmStream,
                         ::testing::Values(Coding{"Baseline", MFX_PROFILE_AVC_CONSTRAINED_BASELINE, 1},
                                           Coding{"Main", MFX_PROFILE_AVC_MAIN, 3},
                                           Coding{"High", MFX_PROFILE_AVC_HIGH, 3}),
                         [](const ::testing::TestParamInfo<Coding>& p) { return std::string(p.param.what); });

}  // namespace
