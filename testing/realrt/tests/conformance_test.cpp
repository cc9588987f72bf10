// The same parameter sets to Intel's runtime (through the forwarder, on the
// in-memory driver), to the native stand-in runtime (testing/swruntime),
// both loaded side by side by path, and to the Windows stand-in's encoder
// rules (testing/winruntime, built natively). Where a stand-in answers
// differently from Intel's runtime, the difference is listed here with its
// reason; any other difference fails, and so does a listed one that is gone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mfxvideo.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "encode_params.h"
#include "video_params.h"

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
    // What Query wrote into its output.
    mfxU16 queryKbps = 0, queryRc = 0, queryCropW = 0, queryCropH = 0, queryRefDist = 0, queryTu = 0;

    std::string Text() const {
        char s[300];
        std::snprintf(s, sizeof s, "Query %d (kbps %u, RC %u, crop %ux%u, GopRefDist %u, TU %u), QueryIOSurf %d (%u), "
                      "Init %d; kbps %u, crop %ux%u, GopRefDist %u, GopPicSize %u, TU %u, BufferSizeInKB %u", query,
                      queryKbps, queryRc, queryCropW, queryCropH, queryRefDist, queryTu, ioSurf, suggested, init, kbps,
                      cropW, cropH, refDist, gop, tu, bufferKB);
        return s;
    }
    void TakeQuery(const mfxVideoParam& out) {
        queryKbps = out.mfx.TargetKbps;
        queryRc = out.mfx.RateControlMethod;
        queryCropW = out.mfx.FrameInfo.CropW;
        queryCropH = out.mfx.FrameInfo.CropH;
        queryRefDist = out.mfx.GopRefDist;
        queryTu = out.mfx.TargetUsage;
    }
    void TakeRunning(const mfxVideoParam& got) {
        kbps = got.mfx.TargetKbps;
        cropW = got.mfx.FrameInfo.CropW;
        cropH = got.mfx.FrameInfo.CropH;
        refDist = got.mfx.GopRefDist;
        gop = got.mfx.GopPicSize;
        tu = got.mfx.TargetUsage;
        bufferKB = got.mfx.BufferSizeInKB;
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
    if (a.query >= MFX_ERR_NONE) a.TakeQuery(out);
    mfxVideoParam io = par;
    mfxFrameAllocRequest request{};
    a.ioSurf = rt.queryIOSurf(s, &io, &request);
    a.suggested = request.NumFrameSuggested;
    mfxVideoParam ini = par;
    a.init = rt.init(s, &ini);
    if (a.init >= MFX_ERR_NONE) {
        mfxVideoParam got{};
        if (rt.getVideoParam(s, &got) == MFX_ERR_NONE) a.TakeRunning(got);
        rt.encClose(s);
    }
    rt.close(s);
    return a;
}

// The Windows stand-in's encoder as its Query, QueryIOSurf, Init and
// GetVideoParam use it, in a session that has its allocator: what the
// session adds (device, allocator, memory) its own tests cover.
Answer AskWindowsRules(const mfxVideoParam& par) {
    Answer a;
    mfxVideoParam corrected;
    a.query = winrt::CorrectEncodeParams(winrt::EncodeCall::Query, &par, &corrected);
    if (a.query >= MFX_ERR_NONE) {
        mfxVideoParam out = par;
        winrt::CopyKeepingExtBuffers(corrected, &out);
        a.TakeQuery(out);
    }
    const mfxStatus ioSurf = winrt::CorrectEncodeParams(winrt::EncodeCall::QueryIOSurf, &par, &corrected);
    a.ioSurf = ioSurf < MFX_ERR_NONE ? ioSurf : MFX_ERR_NONE;
    if (a.ioSurf >= MFX_ERR_NONE) {
        mfxFrameAllocRequest request{};
        winrt::EncodeRequest(corrected, mfxHandleType{}, &request);  // system memory: no device
        a.suggested = request.NumFrameSuggested;
    }
    a.init = winrt::CorrectEncodeParams(winrt::EncodeCall::Init, &par, &corrected);
    if (a.init >= MFX_ERR_NONE) a.TakeRunning(winrt::RunningParams(corrected, 0));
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
        {"no rate control", [](mfxVideoParam* p) { p->mfx.RateControlMethod = 0; }},
        {"VBR without a bitrate", [](mfxVideoParam* p) { p->mfx.TargetKbps = p->mfx.MaxKbps = 0; }},
        {"GopRefDist 40 > GopPicSize", [](mfxVideoParam* p) { p->mfx.GopRefDist = 40; }},
        {"GopRefDist 1", [](mfxVideoParam* p) { p->mfx.GopRefDist = 1; }},
        {"Baseline, GopRefDist 3", [](mfxVideoParam* p) { p->mfx.CodecProfile = MFX_PROFILE_AVC_BASELINE, p->mfx.GopRefDist = 3; }},
        {"Baseline, GopRefDist open", [](mfxVideoParam* p) { p->mfx.CodecProfile = MFX_PROFILE_AVC_BASELINE; }},
        {"BufferSizeInKB 100", [](mfxVideoParam* p) { p->mfx.BufferSizeInKB = 100; }},
    };
    for (mfxU16 tu = 0; tu <= 9; ++tu)
        cases.push_back({"TargetUsage " + std::to_string(tu), [tu](mfxVideoParam* p) { p->mfx.TargetUsage = tu; }});
    for (mfxU16 depth : {0, 1, 2, 4})
        cases.push_back({"AsyncDepth " + std::to_string(depth), [depth](mfxVideoParam* p) { p->AsyncDepth = depth; }});
    return cases;
}

// Every difference from Intel's runtime, by stand-in ("native" or
// "windows"), case ("*": every case) and field, with the reason it is kept.
struct Known {
    const char* standIn;
    const char* what;
    const char* field;
    const char* reason;
};
const Known kKnown[] = {
    {"native", "*", "BufferSizeInKB", "Intel's runtime sizes the buffer from the bitrate, the software library from the picture"},
    {"native", "1080p30 at 1000", "Query", "the hardware encoder raises a bitrate below its minimum (warning 5), software has no minimum"},
    {"native", "1080p30 at 1000", "Query values", "TargetKbps raised to 1074 by the hardware encoder only"},
    {"native", "1080p30 at 1000", "Init", "as at Query"},
    {"native", "1080p30 at 1000", "TargetKbps", "as at Query"},
    {"native", "GopRefDist 40 > GopPicSize", "GopRefDist", "libx264 puts at most 16 B-frames in a row: 17, where Intel's runtime keeps 29"},
    {"native", "GopRefDist 40 > GopPicSize", "surfaces", "follows from the shorter distance libx264 runs"},
    {"native", "BufferSizeInKB 100", "BufferSizeInKB", "Intel's runtime keeps the size asked, the stand-in computes its own"},
    {"windows", "*", "GopRefDist", "the lossless writer codes I and P pictures only: 1, as Intel's runtime answers on a device without B slices"},
    {"windows", "GopRefDist 40 > GopPicSize", "Query values", "as everywhere: GopRefDist 1, with the same warning"},
    {"windows", "*", "surfaces", "the depth and the one frame the stand-in holds back unless asked for GopRefDist 1; Intel's runtime adds GopRefDist - 1"},
    {"windows", "*", "BufferSizeInKB", "room for the largest lossless picture; Intel's runtime sizes the buffer from the bitrate"},
};

bool IsKnown(const char* standIn, const std::string& what, const std::string& field) {
    for (const Known& k : kKnown)
        if (standIn == std::string(k.standIn) && (k.what == what || std::string(k.what) == "*") && k.field == field)
            return true;
    return false;
}

// The fields of two answers that differ.
std::vector<std::string> Differences(const Answer& a, const Answer& b) {
    const bool bothQueried = a.query >= MFX_ERR_NONE && b.query >= MFX_ERR_NONE;
    const bool bothRan = a.init >= MFX_ERR_NONE && b.init >= MFX_ERR_NONE;
    const struct {
        const char* field;
        bool differs;
    } fields[] = {
        {"Query", a.query != b.query},
        {"Query values", bothQueried && (a.queryKbps != b.queryKbps || a.queryRc != b.queryRc ||
                                         a.queryCropW != b.queryCropW || a.queryCropH != b.queryCropH ||
                                         a.queryRefDist != b.queryRefDist || a.queryTu != b.queryTu)},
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
    std::vector<std::string> out;
    for (const auto& f : fields)
        if (f.differs) out.push_back(f.field);
    return out;
}

TEST(Conformance, StandInsAnswerAsIntelsRuntime) {
    Runtime intel(ZAV_FORWARDER_PATH), native(ZAV_SWRUNTIME_PATH);
    ASSERT_TRUE(intel.Loaded()) << dlerror();
    ASSERT_TRUE(native.Loaded()) << dlerror();
    std::vector<std::string> seen;
    for (const Case& c : Cases()) {
        mfxVideoParam par = Base();
        c.set(&par);
        const Answer a = Ask(intel, par);
        const struct {
            const char* name;
            Answer answer;
        } standIns[] = {{"native", Ask(native, par)}, {"windows", AskWindowsRules(par)}};
        std::printf("%-28s Intel:   %s\n", c.what.c_str(), a.Text().c_str());
        for (const auto& standIn : standIns) {
            std::printf("%-28s %-8s %s\n", "", standIn.name, standIn.answer.Text().c_str());
            for (const std::string& field : Differences(a, standIn.answer)) {
                EXPECT_TRUE(IsKnown(standIn.name, c.what, field))
                    << standIn.name << ", " << c.what << ": " << field << " differs, and no reason is listed";
                seen.push_back(std::string(standIn.name) + "/" + c.what + "/" + field);
            }
        }
    }
    // A listed difference that no longer shows is stale.
    for (const Known& k : kKnown) {
        bool found = false;
        for (const std::string& s : seen) {
            const std::string prefix = std::string(k.standIn) + "/";
            found = found || s == prefix + k.what + "/" + k.field ||
                    (std::string(k.what) == "*" && s.rfind(prefix, 0) == 0 &&
                     s.size() > std::string(k.field).size() + 1 &&
                     s.compare(s.size() - std::string(k.field).size() - 1, std::string::npos,
                               "/" + std::string(k.field)) == 0);
        }
        EXPECT_TRUE(found) << k.standIn << ", " << k.what << ": " << k.field << " is listed as different but answers the same";
    }
}

}  // namespace
