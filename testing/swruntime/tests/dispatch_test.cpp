// The stand-in runtime as an application meets it: through the SDK's own
// dispatcher (libmfx), with a frame allocator of the application's.
#include <gtest/gtest.h>
#include <mfxvideo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "system_allocator.h"

namespace {

// One finished picture. The bytes are a copy, because EncodeAll writes each output into the same
// bitstream buffer and the next call overwrites it.
struct Encoded {
    std::vector<std::uint8_t> bytes;
    mfxU64 pts;
    mfxI64 dts;
    mfxU16 type;
};

// Surface sizes are rounded up to whole 16-pixel macroblocks while the crop keeps the real
// picture: 854x480 gives Width (854 + 15) & ~15 = 864 and CropW 854, and a height of 600 becomes
// 608.
mfxFrameInfo FrameInfo(mfxU32 fourcc, mfxU16 w, mfxU16 h, mfxU32 fps) {
    mfxFrameInfo fi{};
    fi.FourCC = fourcc;
    fi.Width = static_cast<mfxU16>((w + 15) & ~15);
    fi.Height = static_cast<mfxU16>((h + 15) & ~15);
    fi.CropW = w;
    fi.CropH = h;
    fi.FrameRateExtN = fps;
    fi.FrameRateExtD = 1;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    return fi;
}

// The defaults describe the plainest stream: a GopRefDist of 1 means no B-frames, so nothing has
// to wait for reordering. Tests override just the fields they are about.
struct EncodeSettings {
    mfxU16 width = 160, height = 96;
    mfxU16 gopRefDist = 1, numRefFrame = 1, asyncDepth = 1;
    mfxU16 gopPicSize = 10;
};

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        mfxVersion version{};
        version.Major = 1;
        // A fatal assertion here makes gtest skip the test body but still run TearDown, which is
        // why TearDown checks m_session first.
        ASSERT_EQ(MFX_ERR_NONE, MFXInit(MFX_IMPL_SOFTWARE, &version, &m_session));
        ASSERT_EQ(MFX_ERR_NONE, MFXVideoCORE_SetFrameAllocator(m_session, m_allocator.Table()));
    }
    void TearDown() override {
        // Null when MFXInit failed or when the test closed the session itself. The two stage
        // closes go unchecked because a test may have opened one stage, both or neither; closing
        // the session must succeed in any case.
        if (m_session) {
            MFXVideoENCODE_Close(m_session);
            MFXVideoVPP_Close(m_session);
            EXPECT_EQ(MFX_ERR_NONE, MFXClose(m_session));
        }
    }

    mfxVideoParam EncodeParams(const EncodeSettings& s) {
        mfxVideoParam par{};
        par.AsyncDepth = s.asyncDepth;
        par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
        par.mfx.CodecId = MFX_CODEC_AVC;
        par.mfx.TargetUsage = MFX_TARGETUSAGE_BEST_SPEED;
        par.mfx.GopPicSize = s.gopPicSize;
        par.mfx.GopRefDist = s.gopRefDist;
        par.mfx.NumRefFrame = s.numRefFrame;
        par.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
        par.mfx.TargetKbps = 2000;
        par.mfx.FrameInfo = FrameInfo(MFX_FOURCC_NV12, s.width, s.height, 30);
        return par;
    }

    // Allocates surfaces for a request through the application's allocator.
    std::vector<mfxFrameSurface1> Pool(mfxFrameAllocRequest request) {
        // The response starts zeroed, so a failed allocation yields an empty pool. Each surface
        // gets a MemId and no pixel pointers, which means its pixels can be reached only through
        // the allocator's Lock.
        mfxFrameAllocResponse response{};
        EXPECT_EQ(MFX_ERR_NONE, m_allocator.Table()->Alloc(m_allocator.Table()->pthis, &request, &response));
        std::vector<mfxFrameSurface1> pool(response.NumFrameActual);
        for (std::size_t i = 0; i < pool.size(); ++i) {
            pool[i].Info = request.Info;
            pool[i].Data.MemId = response.mids[i];
        }
        return pool;
    }

    // Sizes the pool from the same parameters the encoder is opened with. The checks are EXPECTs
    // because gtest's fatal ASSERTs need a function returning void.
    std::vector<mfxFrameSurface1> InitEncoder(mfxVideoParam par) {
        mfxFrameAllocRequest request{};
        EXPECT_EQ(MFX_ERR_NONE, MFXVideoENCODE_QueryIOSurf(m_session, &par, &request));
        EXPECT_EQ(MFX_ERR_NONE, MFXVideoENCODE_Init(m_session, &par));
        return Pool(request);
    }

    // Writes a moving luma ramp straight into an NV12 surface, as the
    // application owns these pixels.
    void FillNv12(mfxFrameSurface1& s, int frame) {
        // Lock fills in the plane pointers and pitch of this copy, so the surface handed to the
        // encoder later still carries just its MemId.
        mfxFrameData d = s.Data;
        m_allocator.Table()->Lock(m_allocator.Table()->pthis, s.Data.MemId, &d);
        const int pitch = d.PitchLow;
        // The ramp covers the aligned size, padding included. Values stay within 16 to 215, and
        // each frame moves the pattern two pixels left: frame 1 at x = 0, y = 0 gives 16 + 8 = 24,
        // the value frame 0 has at x = 2.
        for (int y = 0; y < s.Info.Height; ++y)
            for (int x = 0; x < s.Info.Width; ++x)
                d.Y[y * pitch + x] = static_cast<std::uint8_t>(16 + ((x + 2 * frame) * 4 + y) % 200);
        // 128 is neutral chroma. NV12 interleaves U and V in one plane with the luma pitch and
        // half the rows, so a pitch of 160 with 96 rows takes 7680 bytes.
        std::memset(d.UV, 128, static_cast<std::size_t>(pitch) * s.Info.Height / 2);
        m_allocator.Table()->Unlock(m_allocator.Table()->pthis, s.Data.MemId, &d);
    }

    // A non-zero Locked count means the encoder still reads from the surface, and refilling it
    // would change a picture not yet encoded. Returns null when the whole pool is held.
    mfxFrameSurface1* FreeSurface(std::vector<mfxFrameSurface1>& pool) {
        for (auto& s : pool)
            if (!s.Data.Locked) return &s;
        return nullptr;
    }

    // Feeds `frames` pictures and drains the encoder; returns every output.
    std::vector<Encoded> EncodeAll(std::vector<mfxFrameSurface1>& pool, int frames, mfxU32 fps) {
        std::vector<Encoded> out;
        std::vector<std::uint8_t> buffer(4 << 20);
        // Makes one encode call and returns true only if a picture came out. A null surface asks
        // the encoder for what it still holds. The bitstream record is new for each call, so its
        // offset and length start at zero.
        auto collect = [&](mfxFrameSurface1* surface) {
            mfxBitstream bs{};
            bs.Data = buffer.data();
            bs.MaxLength = static_cast<mfxU32>(buffer.size());
            mfxSyncPoint sync = nullptr;
            const mfxStatus sts = MFXVideoENCODE_EncodeFrameAsync(m_session, nullptr, surface, &bs, &sync);
            // With a surface this means the picture was taken but nothing is ready yet; with a
            // null surface it means the encoder is empty. No sync point may be issued in either
            // case.
            if (sts == MFX_ERR_MORE_DATA) {
                EXPECT_EQ(nullptr, sync);
                return false;
            }
            EXPECT_EQ(MFX_ERR_NONE, sts);
            // Any other error also counts as no output, which ends the drain loop below instead of
            // repeating a failing call forever.
            if (sts != MFX_ERR_NONE) return false;
            EXPECT_NE(nullptr, sync);
            EXPECT_EQ(MFX_ERR_NONE, MFXVideoCORE_SyncOperation(m_session, sync, 60000));
            out.push_back({std::vector<std::uint8_t>(bs.Data, bs.Data + bs.DataLength), bs.TimeStamp,
                           bs.DecodeTimeStamp, bs.FrameType});
            return true;
        };
        for (int i = 0; i < frames; ++i) {
            mfxFrameSurface1* surface = FreeSurface(pool);
            EXPECT_NE(nullptr, surface) << "frame " << i << ": every suggested surface is still held";
            if (!surface) break;
            FillNv12(*surface, i);
            // Time stamps run on a 90 kHz clock, so at 30 fps frame 1 is at 3000 and frame 2 at
            // 6000. The tests turn them back into frame numbers.
            surface->Data.TimeStamp = static_cast<mfxU64>(i) * 90000 / fps;
            const std::size_t before = out.size();
            collect(surface);
            // Entry i holds the outputs seen after i + 1 inputs; the latency test depends on that
            // offset.
            m_deliveredAfter.push_back(static_cast<int>(out.size()));
            // A frame the encoder keeps back keeps its surface.
            if (out.size() == before) {
                // Sampled right after a call without output, since the counts drop back to zero
                // once the delayed frames are out. One sighting during the run is enough.
                m_heldWhileDelayed |= std::any_of(pool.begin(), pool.end(),
                                                  [](const mfxFrameSurface1& s) { return s.Data.Locked > 0; });
            }
        }
        while (collect(nullptr)) {
        }
        return out;
    }

    // Outlives the session: TearDown closes it before the fixture's members are destroyed, so
    // surfaces unlocked during a close still find their allocator.
    TestAllocator m_allocator;
    mfxSession m_session = nullptr;
    bool m_heldWhileDelayed = false;
    // Frames out after each frame handed in, before the flush.
    std::vector<int> m_deliveredAfter;
};

// The low five bits of the byte after a start code are the NAL unit type; 0x67, for example, gives
// 7, a sequence parameter set.
int NalType(const std::vector<std::uint8_t>& bytes, std::size_t at) { return bytes[at] & 0x1F; }

// NAL unit types behind the start codes of an Annex B frame.
std::vector<int> NalTypes(const std::vector<std::uint8_t>& b) {
    std::vector<int> types;
    // Looks for the three-byte 00 00 01, which is also the tail of a four-byte start code, so both
    // lengths are found once. The bound keeps the header byte at i + 3 inside the buffer.
    for (std::size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            types.push_back(NalType(b, i + 3));
            // Together with the loop's own step this moves on to the header byte, past the start
            // code just matched.
            i += 2;
        }
    return types;
}

TEST_F(Runtime, ReportsSoftwareImplementationAndVersion) {
    mfxIMPL impl = 0;
    ASSERT_EQ(MFX_ERR_NONE, MFXQueryIMPL(m_session, &impl));
    EXPECT_EQ(MFX_IMPL_SOFTWARE, impl);
    mfxVersion version{};
    ASSERT_EQ(MFX_ERR_NONE, MFXQueryVersion(m_session, &version));
    EXPECT_EQ(1, version.Major);
    // SetUp asks for major version 1 with minor 0, but the query has to give the version the
    // runtime implements, not the one requested.
    EXPECT_EQ(35, version.Minor);
}

TEST_F(Runtime, SuggestsSystemMemoryRequestsLikeARealRuntime) {
    mfxVideoParam vpp{};
    vpp.AsyncDepth = 3;
    vpp.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    vpp.vpp.In = FrameInfo(MFX_FOURCC_RGB4, 800, 600, 30);
    vpp.vpp.Out = FrameInfo(MFX_FOURCC_NV12, 854, 480, 30);
    mfxFrameAllocRequest requests[2] = {};
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoVPP_QueryIOSurf(m_session, &vpp, requests));
    // The first request describes the surfaces going into VPP, the second those coming out; the
    // type flags show that the two have not been swapped.
    EXPECT_EQ(MFX_MEMTYPE_FROM_VPPIN, requests[0].Type & MFX_MEMTYPE_FROM_VPPIN);
    EXPECT_EQ(MFX_MEMTYPE_FROM_VPPOUT, requests[1].Type & MFX_MEMTYPE_FROM_VPPOUT);
    for (const auto& r : requests) {
        EXPECT_TRUE(r.Type & MFX_MEMTYPE_SYSTEM_MEMORY);
        // The async depth of 3 is the lower bound, as that many operations may each need a surface
        // of their own.
        EXPECT_GE(r.NumFrameSuggested, 3);
        EXPECT_EQ(r.NumFrameMin, r.NumFrameSuggested);
    }
    EXPECT_EQ(MFX_FOURCC_RGB4, requests[0].Info.FourCC);
    // The aligned width for 854 has to come back in the request, because Pool copies this frame
    // info onto the surfaces it creates.
    EXPECT_EQ(864, requests[1].Info.Width);

    EncodeSettings s;
    s.asyncDepth = 4;
    mfxVideoParam enc = EncodeParams(s);
    mfxFrameAllocRequest request{};
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoENCODE_QueryIOSurf(m_session, &enc, &request));
    EXPECT_TRUE(request.Type & MFX_MEMTYPE_FROM_ENCODE);
    EXPECT_TRUE(request.Type & MFX_MEMTYPE_SYSTEM_MEMORY);
    EXPECT_GE(request.NumFrameSuggested, 4);
    EXPECT_EQ(request.NumFrameMin, request.NumFrameSuggested);
}

struct ColourCase {
    mfxU16 srcW, srcH, dstW, dstH;
    std::uint8_t b, g, r;
    int y, u, v;
    // 0: no mfxExtVPPVideoSignalInfo attached.
    mfxU16 outMatrix = 0, outRange = 0;
};

class VppColours : public Runtime, public ::testing::WithParamInterface<ColourCase> {};

// BT.601 limited range; the scaled cases show that scaling keeps a flat colour.
INSTANTIATE_TEST_SUITE_P(Bt601, VppColours,
                         ::testing::Values(ColourCase{32, 32, 32, 32, 255, 255, 255, 235, 128, 128},
                                           ColourCase{32, 32, 32, 32, 0, 0, 0, 16, 128, 128},
                                           ColourCase{32, 32, 32, 32, 0, 0, 255, 82, 90, 240},
                                           ColourCase{32, 32, 32, 32, 255, 0, 0, 41, 240, 110},
                                           ColourCase{40, 30, 64, 48, 0, 255, 0, 145, 54, 34},
                                           ColourCase{80, 60, 34, 20, 0, 0, 255, 82, 90, 240}));

// The matrix and range an attached signal description asks for: the same
// colours give other samples; an unknown matrix or range is VPP's default.
constexpr mfxU16 kBt601 = MFX_TRANSFERMATRIX_BT601, kBt709 = MFX_TRANSFERMATRIX_BT709;
constexpr mfxU16 kLimited = MFX_NOMINALRANGE_16_235, kFull = MFX_NOMINALRANGE_0_255;
INSTANTIATE_TEST_SUITE_P(
    Signalled, VppColours,
    ::testing::Values(ColourCase{32, 32, 32, 32, 0, 0, 255, 63, 102, 240, kBt709, kLimited},
                      ColourCase{32, 32, 32, 32, 255, 0, 0, 32, 240, 118, kBt709, kLimited},
                      ColourCase{32, 32, 32, 32, 0, 255, 0, 173, 42, 26, kBt709, kLimited},
                      ColourCase{32, 32, 32, 32, 20, 60, 180, 87, 98, 182, kBt709, kLimited},
                      ColourCase{32, 32, 32, 32, 255, 255, 255, 235, 128, 128, kBt709, kLimited},
                      ColourCase{80, 60, 34, 20, 0, 255, 0, 173, 42, 26, kBt709, kLimited},
                      ColourCase{32, 32, 32, 32, 20, 60, 180, 94, 93, 184, kBt601, kLimited},
                      ColourCase{32, 32, 32, 32, 0, 255, 0, 182, 30, 12, kBt709, kFull},
                      ColourCase{32, 32, 32, 32, 0, 255, 0, 150, 44, 21, kBt601, kFull},
                      ColourCase{32, 32, 32, 32, 0, 255, 0, 145, 54, 34, MFX_TRANSFERMATRIX_UNKNOWN,
                                 MFX_NOMINALRANGE_UNKNOWN}));

TEST_P(VppColours, ConvertsRgb4ToNv12ThroughTheAllocator) {
    const ColourCase c = GetParam();
    mfxVideoParam par{};
    par.AsyncDepth = 1;
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    par.vpp.In = FrameInfo(MFX_FOURCC_RGB4, c.srcW, c.srcH, 30);
    par.vpp.Out = FrameInfo(MFX_FOURCC_NV12, c.dstW, c.dstH, 30);
    mfxExtVPPVideoSignalInfo signal{};
    signal.Header.BufferId = MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO;
    signal.Header.BufferSz = sizeof(signal);
    signal.In.NominalRange = MFX_NOMINALRANGE_0_255;
    signal.Out.TransferMatrix = c.outMatrix;
    signal.Out.NominalRange = c.outRange;
    mfxExtBuffer* ext[1] = {&signal.Header};
    if (c.outMatrix != 0 || c.outRange != 0) {
        par.ExtParam = ext;
        par.NumExtParam = 1;
    }
    mfxFrameAllocRequest requests[2] = {};
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoVPP_QueryIOSurf(m_session, &par, requests));
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoVPP_Init(m_session, &par));
    auto in = Pool(requests[0]);
    auto out = Pool(requests[1]);

    mfxFrameAllocator* a = m_allocator.Table();
    mfxFrameData d = in[0].Data;
    a->Lock(a->pthis, in[0].Data.MemId, &d);
    for (int y = 0; y < in[0].Info.Height; ++y)
        for (int x = 0; x < in[0].Info.Width; ++x) {
            std::uint8_t* p = d.B + y * d.PitchLow + x * 4;
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0;
        }
    a->Unlock(a->pthis, in[0].Data.MemId, &d);
    in[0].Data.TimeStamp = 2999;

    const int locksBefore = m_allocator.Locks();
    mfxSyncPoint sync = nullptr;
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoVPP_RunFrameVPPAsync(m_session, &in[0], &out[0], nullptr, &sync));
    ASSERT_NE(nullptr, sync);
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoCORE_SyncOperation(m_session, sync, 60000));
    EXPECT_EQ(locksBefore + 2, m_allocator.Locks());
    EXPECT_EQ(m_allocator.Locks(), m_allocator.Unlocks());
    EXPECT_EQ(2999u, out[0].Data.TimeStamp);
    EXPECT_EQ(0, in[0].Data.Locked);
    EXPECT_EQ(0, out[0].Data.Locked);

    d = out[0].Data;
    a->Lock(a->pthis, out[0].Data.MemId, &d);
    int worst = 0;
    for (int y = 0; y < c.dstH; ++y)
        for (int x = 0; x < c.dstW; ++x) {
            worst = std::max(worst, std::abs(d.Y[y * d.PitchLow + x] - c.y));
            const std::uint8_t* uv = d.UV + (y / 2) * d.PitchLow + (x & ~1);
            worst = std::max({worst, std::abs(uv[0] - c.u), std::abs(uv[1] - c.v)});
        }
    a->Unlock(a->pthis, out[0].Data.MemId, &d);
    EXPECT_LE(worst, 2);

    EXPECT_EQ(MFX_ERR_MORE_DATA, MFXVideoVPP_RunFrameVPPAsync(m_session, nullptr, &out[0], nullptr, &sync));
}

// Zero for the distance or the reference count leaves the choice to the encoder, which may then
// use B-frames.
struct GopCase {
    mfxU16 gopRefDist, numRefFrame, asyncDepth;
    bool bFramesAllowed;
};

class EncodeGop : public Runtime, public ::testing::WithParamInterface<GopCase> {};

INSTANTIATE_TEST_SUITE_P(RefDist, EncodeGop,
                         ::testing::Values(GopCase{1, 1, 1, false}, GopCase{0, 0, 4, true}));

TEST_P(EncodeGop, EncodesEveryFrameWithKeyFramesAtTheGopSize) {
    EncodeSettings s;
    s.gopRefDist = GetParam().gopRefDist;
    s.numRefFrame = GetParam().numRefFrame;
    s.asyncDepth = GetParam().asyncDepth;
    auto pool = InitEncoder(EncodeParams(s));
    // With a group size of 10 the key frames fall on 0, 10, 20 and 30, and the last group stops
    // after five pictures, so the flush has to cope with an incomplete group.
    const int frames = 35;
    const auto out = EncodeAll(pool, frames, 30);
    ASSERT_EQ(static_cast<std::size_t>(frames), out.size());

    std::set<mfxU64> pts;
    bool sawB = false;
    // Starts far below zero because reordering can make the first decode time stamps negative.
    mfxI64 lastDts = -1000000;
    for (const auto& e : out) {
        pts.insert(e.pts);
        // Fatal, because the comparison below reads the four start code bytes and a NAL header has
        // to follow them.
        ASSERT_GE(e.bytes.size(), 5u);
        EXPECT_EQ(0, std::memcmp(e.bytes.data(), "\0\0\0\1", 4)) << "Annex B with a 4-byte first start code";
        EXPECT_GT(e.dts, lastDts);
        lastDts = e.dts;
        // Undoes the 90 kHz scaling: 36000 * 30 / 90000 = 12. Output arrives in decode order, so
        // the frame number has to come from the time stamp and not from the loop.
        const mfxU64 frame = e.pts * 30 / 90000;
        const bool key = (e.type & MFX_FRAMETYPE_I) != 0;
        // Compares both ways: a key frame missing at a multiple of the group size fails, and so
        // does an extra one elsewhere.
        EXPECT_EQ(frame % s.gopPicSize == 0, key) << "frame " << frame;
        if (key) {
            EXPECT_TRUE(e.type & MFX_FRAMETYPE_IDR);
            const auto types = NalTypes(e.bytes);
            EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 7)) << "SPS ahead of each IDR";
            EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 8)) << "PPS ahead of each IDR";
        }
        sawB |= (e.type & MFX_FRAMETYPE_B) != 0;
    }
    // The set drops duplicates, so a full count together with the output count checked above rules
    // out both a lost and a repeated picture.
    EXPECT_EQ(static_cast<std::size_t>(frames), pts.size()) << "each input time stamp exactly once";
    EXPECT_EQ(0u, *pts.begin());
    if (!GetParam().bFramesAllowed) {
        EXPECT_FALSE(sawB);
    }
    if (GetParam().bFramesAllowed) {
        EXPECT_TRUE(m_heldWhileDelayed) << "frames inside the encoder lock their surfaces";
    }
    for (const auto& surface : pool) EXPECT_EQ(0, surface.Data.Locked) << "held surfaces released after the flush";
    EXPECT_EQ(m_allocator.Locks(), m_allocator.Unlocks());
}

// What Init runs with where the application left the choice or asked for
// more than libx264 gives: each change it makes is a warning, as on Intel's
// runtime, and GetVideoParam reports what really runs.
TEST_F(Runtime, InitSaysWhereItRunsOtherwiseThanAsked) {
    struct Case {
        const char* what;
        mfxU16 gopPicSize, gopRefDist;
        mfxStatus init;
        mfxU16 running;
    };
    const Case cases[] = {
        {"left to the encoder", 30, 0, MFX_ERR_NONE, 3},
        {"left open in a group of two", 2, 0, MFX_ERR_NONE, 2},
        {"as asked", 30, 5, MFX_ERR_NONE, 5},
        {"more B-frames in a row than libx264 makes", 30, 20, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 17},
        {"beyond the group: cut to one less, then to libx264's", 30, 40, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 17},
        {"beyond a short group", 4, 9, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 3},
    };
    for (const Case& c : cases) {
        EncodeSettings s;
        s.gopPicSize = c.gopPicSize;
        s.gopRefDist = c.gopRefDist;
        s.numRefFrame = 0;
        mfxVideoParam par = EncodeParams(s);
        EXPECT_EQ(c.init, MFXVideoENCODE_Init(m_session, &par)) << c.what;
        mfxVideoParam running{};
        EXPECT_EQ(MFX_ERR_NONE, MFXVideoENCODE_GetVideoParam(m_session, &running)) << c.what;
        EXPECT_EQ(c.running, running.mfx.GopRefDist) << c.what;
        EXPECT_EQ(MFX_ERR_NONE, MFXVideoENCODE_Close(m_session)) << c.what;
    }
}

struct LatencyCase {
    mfxU16 targetUsage, gopRefDist, asyncDepth;
};

class EncodeLatency : public Runtime, public ::testing::WithParamInterface<LatencyCase> {};

// Slower presets decide B-frames over several groups of frames, the faster
// ones over one; a GopRefDist of 0 leaves the distance to the encoder.
INSTANTIATE_TEST_SUITE_P(Depths, EncodeLatency,
                         ::testing::Values(LatencyCase{MFX_TARGETUSAGE_BEST_SPEED, 1, 1}, LatencyCase{4, 2, 2},
                                           LatencyCase{MFX_TARGETUSAGE_BEST_QUALITY, 3, 2},
                                           LatencyCase{2, 4, 4}, LatencyCase{4, 0, 4},
                                           LatencyCase{MFX_TARGETUSAGE_BEST_SPEED, 0, 1}),
                         [](const ::testing::TestParamInfo<LatencyCase>& param) {
                             // gtest wants unique names made of letters, digits and underscores,
                             // so the numbers are joined with words: usage 4, distance 0, depth 4
                             // becomes Tu4RefDist0Async4.
                             const LatencyCase& c = param.param;
                             return "Tu" + std::to_string(c.targetUsage) + "RefDist" + std::to_string(c.gopRefDist) +
                                    "Async" + std::to_string(c.asyncDepth);
                         });

// Like a hardware encoder, a frame comes out for each frame taken once the
// B-frames between two references are in: nothing is looked ahead, and the
// async depth adds no delay of its own since each call finishes its work.
TEST_P(EncodeLatency, HoldsOnlyTheFramesReorderingWaitsFor) {
    const LatencyCase c = GetParam();
    EncodeSettings s;
    s.gopRefDist = c.gopRefDist;
    // One reference is enough without B-frames; otherwise 0 lets the encoder pick the count its
    // distance needs.
    s.numRefFrame = c.gopRefDist == 1 ? 1 : 0;
    s.asyncDepth = c.asyncDepth;
    s.gopPicSize = 30;
    mfxVideoParam par = EncodeParams(s);
    par.mfx.TargetUsage = c.targetUsage;
    auto pool = InitEncoder(par);
    mfxVideoParam actual{};
    // Must follow Init. When the case asks for distance 0, this is how the test learns what the
    // encoder settled on, and the limits below are computed from it.
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoENCODE_GetVideoParam(m_session, &actual));
    const int refDist = actual.mfx.GopRefDist;
    if (c.gopRefDist) {
        EXPECT_EQ(c.gopRefDist, refDist);
    }
    ASSERT_GE(refDist, 1);

    const int frames = 75;
    const auto out = EncodeAll(pool, frames, 30);
    ASSERT_EQ(static_cast<std::size_t>(frames), out.size());
    // EncodeAll stops early if the pool runs dry, so this confirms that an entry exists for each n
    // the loop reads.
    ASSERT_EQ(static_cast<std::size_t>(frames), m_deliveredAfter.size());
    int mostHeld = 0, heldAt = 0;
    for (int n = 1; n <= frames; ++n) {
        // After n inputs, n minus the outputs so far is what the encoder holds. At distance 4, a
        // first output after the fourth input means three were held, exactly the refDist - 1
        // allowed.
        if (n - m_deliveredAfter[n - 1] > mostHeld) mostHeld = n - m_deliveredAfter[n - 1], heldAt = n;
    }
    EXPECT_LE(mostHeld, refDist - 1) << "frames held after frame " << heldAt;
    // At distance 1 no surface may be seen locked after a call; at a larger distance the wait must
    // show up as locked surfaces.
    EXPECT_EQ(refDist > 1, m_heldWhileDelayed);

    // In display order, the B-frames between two references fill the
    // distance asked for.
    std::vector<std::pair<mfxU64, mfxU16>> display;
    for (const auto& e : out) display.emplace_back(e.pts, e.type);
    // Pairs sort by time stamp first, which turns decode order into display order.
    std::sort(display.begin(), display.end());
    int run = 0, longest = 0;
    for (const auto& [pts, type] : display) {
        // Counts neighbouring B-frames and starts again at each reference. I B B B P gives a
        // longest run of 3, which is distance 4 minus 1.
        run = (type & MFX_FRAMETYPE_B) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(refDist - 1, longest);
}

TEST_F(Runtime, BFramesComeOutOfOrderWhenAllowed) {
    EncodeSettings s;
    s.gopRefDist = 4;
    s.numRefFrame = 2;
    s.gopPicSize = 30;
    auto pool = InitEncoder(EncodeParams(s));
    const auto out = EncodeAll(pool, 20, 30);
    ASSERT_EQ(20u, out.size());
    bool reordered = false;
    // A B-frame is coded after the later reference it depends on, so somewhere a smaller time
    // stamp has to follow a larger one.
    for (std::size_t i = 1; i < out.size(); ++i) reordered |= out[i].pts < out[i - 1].pts;
    EXPECT_TRUE(reordered);
    // A picture cannot be decoded after it is shown, and the first one is shown at 0, so decoding
    // has to begin before zero once there is a delay.
    EXPECT_LT(out[0].dts, 0) << "the reorder delay shows in the decode time stamps";
}

TEST_F(Runtime, TooSmallBitstreamIsRefusedBeforeTheSurfaceIsTaken) {
    EncodeSettings s;
    auto pool = InitEncoder(EncodeParams(s));
    FillNv12(pool[0], 0);
    pool[0].Data.TimeStamp = 0;
    std::vector<std::uint8_t> small(64), big(1 << 20);
    mfxBitstream bs{};
    bs.Data = small.data();
    bs.MaxLength = static_cast<mfxU32>(small.size());
    mfxSyncPoint sync = nullptr;
    // The size is checked before the picture is accepted. That order lets the caller repeat the
    // call with the same surface and a larger buffer, as the test does next.
    EXPECT_EQ(MFX_ERR_NOT_ENOUGH_BUFFER, MFXVideoENCODE_EncodeFrameAsync(m_session, nullptr, &pool[0], &bs, &sync));
    EXPECT_EQ(nullptr, sync);
    EXPECT_EQ(0, pool[0].Data.Locked) << "the surface was not taken";

    bs.Data = big.data();
    bs.MaxLength = static_cast<mfxU32>(big.size());
    mfxStatus sts = MFXVideoENCODE_EncodeFrameAsync(m_session, nullptr, &pool[0], &bs, &sync);
    // The picture may come out at once or only during the drain; both are counted, so the total
    // does not depend on the encoder's delay.
    int outputs = sts == MFX_ERR_NONE ? 1 : 0;
    ASSERT_TRUE(sts == MFX_ERR_NONE || sts == MFX_ERR_MORE_DATA);
    while ((sts = MFXVideoENCODE_EncodeFrameAsync(m_session, nullptr, nullptr, &bs, &sync)) == MFX_ERR_NONE)
        ++outputs;
    EXPECT_EQ(MFX_ERR_MORE_DATA, sts);
    // Two outputs would mean the refused call had queued the picture as well.
    EXPECT_EQ(1, outputs) << "the refused call left nothing behind";
}

TEST_F(Runtime, GetVideoParamGivesParameterSetsAndABufferForARawFrame) {
    EncodeSettings s;
    s.width = 854;
    s.height = 480;
    auto pool = InitEncoder(EncodeParams(s));
    std::uint8_t sps[100], pps[100];
    mfxExtCodingOptionSPSPPS sets{};
    // The id and size in the header identify the extension buffer. The caller owns both byte
    // arrays; the size fields give their capacity on the way in and the written length on the way
    // out.
    sets.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
    sets.Header.BufferSz = sizeof(sets);
    sets.SPSBuffer = sps;
    sets.PPSBuffer = pps;
    sets.SPSBufSize = sets.PPSBufSize = 100;
    mfxExtBuffer* ext[] = {&sets.Header};
    mfxVideoParam par{};
    par.ExtParam = ext;
    par.NumExtParam = 1;
    ASSERT_EQ(MFX_ERR_NONE, MFXVideoENCODE_GetVideoParam(m_session, &par));
    // The buffer size is counted in units of 1000 bytes. A raw NV12 frame at the aligned 864x480
    // takes 622080 bytes, so at least 623 units are needed.
    EXPECT_GE(par.mfx.BufferSizeInKB * 1000u, 864u * 480 * 3 / 2);
    EXPECT_EQ(1, par.mfx.GopRefDist);
    ASSERT_GT(sets.SPSBufSize, 8);
    ASSERT_GT(sets.PPSBufSize, 4);
    EXPECT_EQ(0, std::memcmp(sps, "\0\0\0\1", 4));
    EXPECT_EQ(0, std::memcmp(pps, "\0\0\0\1", 4));
    EXPECT_EQ(7, sps[4] & 0x1F);
    EXPECT_EQ(8, pps[4] & 0x1F);
    // In an SPS the profile byte comes directly after the NAL header, here at index 5 behind the
    // four-byte start code.
    EXPECT_EQ(sps[5], par.mfx.CodecProfile);

    // The first IDR carries the same SPS.
    const auto out = EncodeAll(pool, 1, 30);
    ASSERT_EQ(1u, out.size());
    const auto& b = out[0].bytes;
    // Compares the whole unit, start code included, so a muxer that stores the queried SPS
    // describes the same stream the frames carry.
    const auto at = std::search(b.begin(), b.end(), sps, sps + sets.SPSBufSize);
    EXPECT_NE(b.end(), at);

    // Four bytes cannot hold even the start code and a header. The PPS size goes back to 100
    // because the earlier call left the written length there, so the SPS is the one that does not
    // fit.
    sets.SPSBufSize = 4;
    sets.PPSBufSize = 100;
    EXPECT_EQ(MFX_ERR_NOT_ENOUGH_BUFFER, MFXVideoENCODE_GetVideoParam(m_session, &par));
}

// ENCODE's Close, or the session's with ENCODE still open (as a host that
// gives up on a recording does): either way x264 is closed with its frames
// inside, and LeakSanitizer sees whatever it kept.
enum class CloseBy { Encode, Session };

class ClosingWithFramesInside : public Runtime, public ::testing::WithParamInterface<CloseBy> {};

INSTANTIATE_TEST_SUITE_P(Ways, ClosingWithFramesInside, ::testing::Values(CloseBy::Encode, CloseBy::Session),
                         [](const ::testing::TestParamInfo<CloseBy>& param) {
                             return std::string(param.param == CloseBy::Encode ? "EncodeClose" : "MFXClose");
                         });

TEST_P(ClosingWithFramesInside, HandsTheirSurfacesBack) {
    EncodeSettings s;
    // The pool holds at least as many surfaces as the async depth, which lets the loop below use
    // pool[0] to pool[3] without looking for a free one.
    s.asyncDepth = 4;
    s.gopRefDist = 0;
    s.numRefFrame = 0;
    auto pool = InitEncoder(EncodeParams(s));
    std::vector<std::uint8_t> buffer(1 << 20);
    int held = 0;
    for (int i = 0; i < 4; ++i) {
        FillNv12(pool[i], i);
        pool[i].Data.TimeStamp = static_cast<mfxU64>(i) * 3000;
        mfxBitstream bs{};
        bs.Data = buffer.data();
        bs.MaxLength = static_cast<mfxU32>(buffer.size());
        mfxSyncPoint sync = nullptr;
        const mfxStatus sts = MFXVideoENCODE_EncodeFrameAsync(m_session, nullptr, &pool[i], &bs, &sync);
        ASSERT_TRUE(sts == MFX_ERR_NONE || sts == MFX_ERR_MORE_DATA);
    }
    for (const auto& surface : pool) held += surface.Data.Locked;
    // Guards the rest of the test: if no surface were held at this point, the checks after closing
    // would pass without showing anything.
    ASSERT_GT(held, 0) << "B-frames allowed: the encoder keeps the first frames";
    if (GetParam() == CloseBy::Session) {
        ASSERT_EQ(MFX_ERR_NONE, MFXClose(m_session));
        // Keeps TearDown from closing the same session a second time.
        m_session = nullptr;
    } else {
        ASSERT_EQ(MFX_ERR_NONE, MFXVideoENCODE_Close(m_session));
        // The first close removes the encoder, so a repeat reports that none is open instead of
        // succeeding again.
        EXPECT_EQ(MFX_ERR_NOT_INITIALIZED, MFXVideoENCODE_Close(m_session));
    }
    // The pool is still alive here, so a count left above zero would be a surface the application
    // could never reuse.
    for (const auto& surface : pool) EXPECT_EQ(0, surface.Data.Locked);
}

struct SignalRefusal {
    const char* name;
    mfxU16 inMatrix, inRange, outMatrix, outRange;
    mfxStatus status;
};

class VppSignalRefused : public Runtime, public ::testing::WithParamInterface<SignalRefusal> {};

// Intel's VPP knows three matrices and three ranges on each side; studio
// RGB in is more than the stand-in does.
INSTANTIATE_TEST_SUITE_P(
    Values, VppSignalRefused,
    ::testing::Values(SignalRefusal{"OutMatrix", 0, 0, 3, 0, MFX_ERR_INVALID_VIDEO_PARAM},
                      SignalRefusal{"InMatrix", 4, 0, 0, 0, MFX_ERR_INVALID_VIDEO_PARAM},
                      SignalRefusal{"OutRange", 0, 0, 0, 3, MFX_ERR_INVALID_VIDEO_PARAM},
                      SignalRefusal{"InRange", 0, 7, 0, 0, MFX_ERR_INVALID_VIDEO_PARAM},
                      SignalRefusal{"StudioRgbIn", 0, MFX_NOMINALRANGE_16_235, 0, 0, MFX_ERR_UNSUPPORTED}),
    [](const ::testing::TestParamInfo<SignalRefusal>& p) { return std::string(p.param.name); });

TEST_P(VppSignalRefused, ByQueryIOSurfAndInit) {
    const SignalRefusal c = GetParam();
    mfxVideoParam par{};
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    par.vpp.In = FrameInfo(MFX_FOURCC_RGB4, 64, 64, 30);
    par.vpp.Out = FrameInfo(MFX_FOURCC_NV12, 64, 64, 30);
    mfxExtVPPVideoSignalInfo signal{};
    signal.Header.BufferId = MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO;
    signal.Header.BufferSz = sizeof(signal);
    signal.In.TransferMatrix = c.inMatrix;
    signal.In.NominalRange = c.inRange;
    signal.Out.TransferMatrix = c.outMatrix;
    signal.Out.NominalRange = c.outRange;
    mfxExtBuffer* ext[2] = {&signal.Header, &signal.Header};
    par.ExtParam = ext;
    par.NumExtParam = 1;
    mfxFrameAllocRequest requests[2] = {};
    EXPECT_EQ(c.status, MFXVideoVPP_QueryIOSurf(m_session, &par, requests));
    EXPECT_EQ(c.status, MFXVideoVPP_Init(m_session, &par));
    // The same buffer twice is refused whatever it holds.
    signal = mfxExtVPPVideoSignalInfo{};
    signal.Header.BufferId = MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO;
    signal.Header.BufferSz = sizeof(signal);
    par.NumExtParam = 2;
    EXPECT_EQ(MFX_ERR_INVALID_VIDEO_PARAM, MFXVideoVPP_Init(m_session, &par));
}

TEST_F(Runtime, RefusesWhatItCannotDo) {
    mfxSyncPoint sync = nullptr;
    mfxBitstream bs{};
    // Neither stage has been opened, and that has to be reported ahead of any complaint about the
    // null arguments.
    EXPECT_EQ(MFX_ERR_NOT_INITIALIZED, MFXVideoENCODE_EncodeFrameAsync(m_session, nullptr, nullptr, &bs, &sync));
    EXPECT_EQ(MFX_ERR_NOT_INITIALIZED, MFXVideoVPP_RunFrameVPPAsync(m_session, nullptr, nullptr, nullptr, &sync));
    EXPECT_EQ(MFX_ERR_NULL_PTR, MFXVideoCORE_SyncOperation(m_session, nullptr, 0));

    mfxVideoParam vpp{};
    vpp.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    vpp.vpp.In = FrameInfo(MFX_FOURCC_YUY2, 64, 64, 30);
    vpp.vpp.Out = FrameInfo(MFX_FOURCC_NV12, 64, 64, 30);
    EXPECT_EQ(MFX_ERR_INVALID_VIDEO_PARAM, MFXVideoVPP_Init(m_session, &vpp));

    EncodeSettings s;
    mfxVideoParam enc = EncodeParams(s);
    enc.mfx.CodecId = MFX_CODEC_HEVC;
    EXPECT_EQ(MFX_ERR_UNSUPPORTED, MFXVideoENCODE_Init(m_session, &enc));
    // Each case starts again from valid parameters and spoils a single field, so the status can be
    // traced to that field.
    enc = EncodeParams(s);
    enc.mfx.TargetKbps = 0;
    EXPECT_EQ(MFX_ERR_INVALID_VIDEO_PARAM, MFXVideoENCODE_Init(m_session, &enc));
    enc = EncodeParams(s);
    enc.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    EXPECT_EQ(MFX_ERR_INVALID_VIDEO_PARAM, MFXVideoENCODE_Init(m_session, &enc));
    EXPECT_EQ(MFX_ERR_UNSUPPORTED, MFXVideoDECODE_Init(m_session, &enc));
}

// The widest rate the fields can carry (a settings file's -1 arrives so):
// the runtime takes it without overflowing its own arithmetic.
TEST_F(Runtime, TakesTheWidestBitrateTheFieldsCarry) {
    for (const mfxU16 method : {MFX_RATECONTROL_VBR, MFX_RATECONTROL_CBR}) {
        SCOPED_TRACE(method);
        mfxVideoParam enc = EncodeParams(EncodeSettings{});
        enc.mfx.RateControlMethod = method;
        enc.mfx.TargetKbps = enc.mfx.MaxKbps = 65535;
        // The multiplier scales the rate fields: 65535 * 65535 = 4294836225 kbit/s, which still
        // fits 32 unsigned bits but no longer does once turned into bits per second.
        enc.mfx.BRCParamMultiplier = 65535;
        EXPECT_EQ(MFX_ERR_NONE, MFXVideoENCODE_Init(m_session, &enc));
        // The next pass opens the encoder on the same session, so this one has to be closed first.
        EXPECT_EQ(MFX_ERR_NONE, MFXVideoENCODE_Close(m_session));
    }
}

}  // namespace
