// The same parameter sets to Intel's runtime (through the forwarder, on the
// in-memory driver) and to the native stand-in runtime (testing/swruntime),
// both loaded side by side by path. Where they answer differently, the
// difference is listed here with its reason; any other difference fails.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mfxvideo.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifndef ZAV_SWRUNTIME_PATH
#error "the stand-in runtime's path is needed"
#endif
#ifndef ZAV_FORWARDER_PATH
#error "the forwarder's path is needed"
#endif

namespace {

struct Runtime {
    void* lib = nullptr;
    mfxStatus (*initEx)(mfxInitParam, mfxSession*) = nullptr;
    mfxStatus (*close)(mfxSession) = nullptr;
    mfxStatus (*query)(mfxSession, mfxVideoParam*, mfxVideoParam*) = nullptr;
    mfxStatus (*queryIOSurf)(mfxSession, mfxVideoParam*, mfxFrameAllocRequest*) = nullptr;
    mfxStatus (*init)(mfxSession, mfxVideoParam*) = nullptr;
    mfxStatus (*getVideoParam)(mfxSession, mfxVideoParam*) = nullptr;
    mfxStatus (*encClose)(mfxSession) = nullptr;

    explicit Runtime(const char* path) {
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        initEx = reinterpret_cast<decltype(initEx)>(dlsym(lib, "MFXInitEx"));
        close = reinterpret_cast<decltype(close)>(dlsym(lib, "MFXClose"));
        query = reinterpret_cast<decltype(query)>(dlsym(lib, "MFXVideoENCODE_Query"));
        queryIOSurf = reinterpret_cast<decltype(queryIOSurf)>(dlsym(lib, "MFXVideoENCODE_QueryIOSurf"));
        init = reinterpret_cast<decltype(init)>(dlsym(lib, "MFXVideoENCODE_Init"));
        getVideoParam = reinterpret_cast<decltype(getVideoParam)>(dlsym(lib, "MFXVideoENCODE_GetVideoParam"));
        encClose = reinterpret_cast<decltype(encClose)>(dlsym(lib, "MFXVideoENCODE_Close"));
    }
    bool Loaded() const { return initEx && close && query && queryIOSurf && init && getVideoParam && encClose; }
};

// What one runtime answered to one parameter set.
struct Answer {
    mfxStatus query = MFX_ERR_NONE, ioSurf = MFX_ERR_NONE, init = MFX_ERR_NONE;
    mfxU16 kbps = 0, cropW = 0, cropH = 0, refDist = 0, gop = 0, tu = 0, suggested = 0, bufferKB = 0;

    std::string Text() const {
        char s[200];
        std::snprintf(s, sizeof s, "Query %d, QueryIOSurf %d (%u), Init %d; kbps %u, crop %ux%u, GopRefDist %u, "
                      "GopPicSize %u, TU %u, BufferSizeInKB %u", query, ioSurf, suggested, init, kbps, cropW, cropH,
                      refDist, gop, tu, bufferKB);
        return s;
    }
};

mfxVideoParam Base() {
    mfxVideoParam p{};
    p.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    p.AsyncDepth = 4;
    p.mfx.CodecId = MFX_CODEC_AVC;
    p.mfx.TargetUsage = 4;
    p.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    p.mfx.TargetKbps = 4000;
    p.mfx.MaxKbps = 4000;
    p.mfx.GopPicSize = 30;
    mfxFrameInfo& fi = p.mfx.FrameInfo;
    fi.FourCC = MFX_FOURCC_NV12;
    fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.Width = 320;
    fi.Height = 240;
    fi.CropW = 320;
    fi.CropH = 240;
    fi.FrameRateExtN = 30;
    fi.FrameRateExtD = 1;
    return p;
}

Answer Ask(const Runtime& rt, const mfxVideoParam& par) {
    Answer a;
    mfxInitParam ip{};
    ip.Implementation = MFX_IMPL_SOFTWARE;
    ip.Version.Major = 1;
    ip.Version.Minor = 35;
    mfxSession s = nullptr;
    if (rt.initEx(ip, &s) < MFX_ERR_NONE) {
        a.query = a.init = MFX_ERR_NOT_INITIALIZED;
        return a;
    }
    mfxVideoParam in = par, out = par;
    a.query = rt.query(s, &in, &out);
    mfxVideoParam io = par;
    mfxFrameAllocRequest request{};
    a.ioSurf = rt.queryIOSurf(s, &io, &request);
    a.suggested = request.NumFrameSuggested;
    mfxVideoParam ini = par;
    a.init = rt.init(s, &ini);
    if (a.init >= MFX_ERR_NONE) {
        mfxVideoParam got{};
        if (rt.getVideoParam(s, &got) == MFX_ERR_NONE) {
            a.kbps = got.mfx.TargetKbps;
            a.cropW = got.mfx.FrameInfo.CropW;
            a.cropH = got.mfx.FrameInfo.CropH;
            a.refDist = got.mfx.GopRefDist;
            a.gop = got.mfx.GopPicSize;
            a.tu = got.mfx.TargetUsage;
            a.bufferKB = got.mfx.BufferSizeInKB;
        }
        rt.encClose(s);
    }
    rt.close(s);
    return a;
}

struct Case {
    std::string what;
    std::function<void(mfxVideoParam*)> set;
};

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"320x240 at 30, 4000", [](mfxVideoParam*) {}},
        {"1080p30 at 1000", [](mfxVideoParam* p) { p->mfx.FrameInfo.Width = 1920, p->mfx.FrameInfo.Height = 1088,
                                                    p->mfx.FrameInfo.CropW = 1920, p->mfx.FrameInfo.CropH = 1080,
                                                    p->mfx.TargetKbps = p->mfx.MaxKbps = 1000; }},
        {"172 fps", [](mfxVideoParam* p) { p->mfx.FrameInfo.FrameRateExtN = 172; }},
        {"173 fps", [](mfxVideoParam* p) { p->mfx.FrameInfo.FrameRateExtN = 173; }},
        {"crop 319x239", [](mfxVideoParam* p) { p->mfx.FrameInfo.CropW = 319, p->mfx.FrameInfo.CropH = 239; }},
        {"width 330", [](mfxVideoParam* p) { p->mfx.FrameInfo.Width = 330, p->mfx.FrameInfo.CropW = 330; }},
        {"width 16", [](mfxVideoParam* p) { p->mfx.FrameInfo.Width = 16, p->mfx.FrameInfo.CropW = 16; }},
        {"CBR", [](mfxVideoParam* p) { p->mfx.RateControlMethod = MFX_RATECONTROL_CBR; }},
        {"CQP", [](mfxVideoParam* p) { p->mfx.RateControlMethod = MFX_RATECONTROL_CQP, p->mfx.QPI = p->mfx.QPP = p->mfx.QPB = 26; }},
        {"rate control 99", [](mfxVideoParam* p) { p->mfx.RateControlMethod = 99; }},
        {"VBR without a bitrate", [](mfxVideoParam* p) { p->mfx.TargetKbps = p->mfx.MaxKbps = 0; }},
        {"GopRefDist 40 > GopPicSize", [](mfxVideoParam* p) { p->mfx.GopRefDist = 40; }},
        {"GopRefDist 1", [](mfxVideoParam* p) { p->mfx.GopRefDist = 1; }},
        {"BufferSizeInKB 100", [](mfxVideoParam* p) { p->mfx.BufferSizeInKB = 100; }},
    };
    for (mfxU16 tu = 0; tu <= 9; ++tu)
        cases.push_back({"TargetUsage " + std::to_string(tu), [tu](mfxVideoParam* p) { p->mfx.TargetUsage = tu; }});
    for (mfxU16 depth : {0, 1, 2, 4})
        cases.push_back({"AsyncDepth " + std::to_string(depth), [depth](mfxVideoParam* p) { p->AsyncDepth = depth; }});
    return cases;
}

// Every difference between the two, by case ("*": every case) and field,
// with its reason. None is fixed here: the stand-in is another engineer's;
// those marked "to fix" are faults of the stand-in, the others are kept on
// purpose.
struct Known {
    const char* what;
    const char* field;
    const char* reason;
};
const Known kKnown[] = {
    {"*", "Query", "to fix: the stand-in has no ENCODE_Query and answers MFX_ERR_UNSUPPORTED"},
    {"*", "BufferSizeInKB", "kept: Intel's runtime sizes the buffer from the bitrate, the software library from the picture"},
    {"*", "GopRefDist", "to fix: left to the encoder, Intel's runtime chooses 3 at these target usages, the stand-in 4"},
    {"*", "surfaces", "to fix: follows from GopRefDist and the async depth; Intel suggests 6 at depth 4, 3 at depth 1, 8 at depth 0"},
    {"1080p30 at 1000", "Init", "kept: the hardware encoder raises a bitrate below its minimum (warning 5), software has no minimum"},
    {"1080p30 at 1000", "TargetKbps", "kept: raised to 1074 by the hardware encoder only"},
    {"173 fps", "QueryIOSurf", "to fix: Intel's runtime refuses more than 172 fps (MFX_ERR_UNSUPPORTED)"},
    {"173 fps", "surfaces", "follows from the refusal"},
    {"173 fps", "Init", "to fix: Intel's Init answers MFX_ERR_INVALID_VIDEO_PARAM above 172 fps"},
    {"173 fps", "values", "follows from the refusal"},
    {"width 330", "QueryIOSurf", "to fix: Intel's runtime refuses a width that is not a multiple of 16"},
    {"width 330", "surfaces", "follows from it"},
    {"width 330", "Init", "to fix: as above"},
    {"width 330", "values", "follows from it"},
    {"width 16", "QueryIOSurf", "to fix: Intel's runtime refuses a side of 16"},
    {"width 16", "surfaces", "follows from it"},
    {"width 16", "Init", "to fix: as above"},
    {"width 16", "values", "follows from it"},
    {"rate control 99", "QueryIOSurf", "to fix: Intel's runtime corrects an unknown rate control (warning 5) instead of refusing it"},
    {"rate control 99", "surfaces", "follows from it"},
    {"rate control 99", "Init", "to fix: as above"},
    {"rate control 99", "values", "follows from it"},
    {"VBR without a bitrate", "QueryIOSurf", "to fix: Intel's QueryIOSurf accepts it, only Init refuses it"},
    {"VBR without a bitrate", "surfaces", "follows from it"},
    {"TargetUsage 8", "QueryIOSurf", "to fix: Intel's QueryIOSurf accepts TargetUsage 8 and 9, only Init refuses them"},
    {"TargetUsage 8", "surfaces", "follows from it"},
    {"TargetUsage 9", "QueryIOSurf", "to fix: as for 8"},
    {"TargetUsage 9", "surfaces", "follows from it"},
    {"GopRefDist 40 > GopPicSize", "Init", "to fix: Intel's runtime cuts GopRefDist to GopPicSize - 1 (29) with warning 5, the stand-in to 17 silently"},
    {"BufferSizeInKB 100", "BufferSizeInKB", "kept: Intel's runtime keeps the size asked, the stand-in computes its own"},
};

bool IsKnown(const std::string& what, const std::string& field) {
    for (const Known& k : kKnown)
        if ((k.what == what || std::string(k.what) == "*") && k.field == field) return true;
    return false;
}

TEST(Conformance, StandInAnswersAsIntelsRuntime) {
    Runtime intel(ZAV_FORWARDER_PATH), standIn(ZAV_SWRUNTIME_PATH);
    ASSERT_TRUE(intel.Loaded()) << dlerror();
    ASSERT_TRUE(standIn.Loaded()) << dlerror();
    std::vector<std::string> seen;
    for (const Case& c : Cases()) {
        mfxVideoParam par = Base();
        c.set(&par);
        const Answer a = Ask(intel, par), b = Ask(standIn, par);
        std::printf("%-28s Intel:    %s\n%-28s stand-in: %s\n", c.what.c_str(), a.Text().c_str(), "", b.Text().c_str());
        const bool bothRan = a.init >= MFX_ERR_NONE && b.init >= MFX_ERR_NONE;
        const struct {
            const char* field;
            bool differs;
        } fields[] = {
            {"Query", a.query != b.query},
            {"QueryIOSurf", a.ioSurf != b.ioSurf},
            {"surfaces", a.suggested != b.suggested},
            {"Init", a.init != b.init},
            {"TargetKbps", bothRan && a.kbps != b.kbps},
            {"crop", bothRan && (a.cropW != b.cropW || a.cropH != b.cropH)},
            {"GopRefDist", bothRan && a.refDist != b.refDist},
            {"GopPicSize", bothRan && a.gop != b.gop},
            {"TargetUsage", bothRan && a.tu != b.tu},
            {"BufferSizeInKB", bothRan && a.bufferKB != b.bufferKB},
            // What one returns when the other refused.
            {"values", (a.init >= MFX_ERR_NONE) != (b.init >= MFX_ERR_NONE)},
        };
        for (const auto& f : fields) {
            if (!f.differs) continue;
            EXPECT_TRUE(IsKnown(c.what, f.field)) << c.what << ": " << f.field << " differs, and no reason is listed";
            seen.push_back(c.what + "/" + f.field);
        }
    }
    // A listed difference for one case that no longer shows is stale.
    for (const Known& k : kKnown) {
        if (std::string(k.what) == "*") continue;
        bool found = false;
        for (const std::string& s : seen) found = found || s == std::string(k.what) + "/" + k.field;
        EXPECT_TRUE(found) << k.what << ": " << k.field << " is listed as different but answers the same";
    }
}

}  // namespace
