// The stand-in runtime refuses what a real one refuses: loaded by path under
// each of its three names, driven through its exports with the plug-in's own
// system-memory allocator.
#include <windows.h>

#include <gtest/gtest.h>

#include <mfxvideo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/mfx_binding_session.h"
#include "video_memory/frame_allocator.h"

namespace {

// Loads the runtime libraries by full path, calls them through pointers resolved by export name,
// and checks statuses, surface lock counts and bitstream contents. The fixture opens sessions and
// records them for closing, and the scripted tests put their timing in the environment before a
// session opens. The parameter builders give a configuration that is accepted, and tests then
// change single fields of it. Frames go from an RGB4 surface through VPP to NV12 and on to ENCODE,
// and a surface's Locked count shows which tasks still hold it. An allocator has to be set before
// ENCODE can be initialised.
struct Runtime {
    HMODULE module = nullptr;
// The member type comes from the SDK header's own declaration, so a pointer cannot drift from the
// signature it is called with. The leading :: is needed because the member has the same name as
// the global function.
#define RT_ENTRY(name) decltype(&::name) name = nullptr;
    RT_ENTRY(MFXInit) RT_ENTRY(MFXInitEx) RT_ENTRY(MFXClose) RT_ENTRY(MFXQueryIMPL) RT_ENTRY(MFXQueryVersion)
    RT_ENTRY(MFXVideoCORE_SetHandle) RT_ENTRY(MFXVideoCORE_SetFrameAllocator) RT_ENTRY(MFXVideoCORE_SyncOperation)
    RT_ENTRY(MFXVideoENCODE_QueryIOSurf) RT_ENTRY(MFXVideoENCODE_Init) RT_ENTRY(MFXVideoENCODE_Close)
    RT_ENTRY(MFXVideoENCODE_GetVideoParam) RT_ENTRY(MFXVideoENCODE_EncodeFrameAsync)
    RT_ENTRY(MFXVideoVPP_QueryIOSurf) RT_ENTRY(MFXVideoVPP_Init) RT_ENTRY(MFXVideoVPP_RunFrameVPPAsync)
    RT_ENTRY(MFXVideoDECODE_Init) RT_ENTRY(MFXVideoENCODE_Query) RT_ENTRY(MFXVideoVPP_Close)
#undef RT_ENTRY
};

// Builds a path in the test executable's own folder, so the loader does not search for another
// library of the same name. The cut keeps the separator: "C:\out\t.exe" gives "C:\out\" plus name.
// With no separator at all, npos + 1 wraps to 0 and name comes back alone.
std::string StagedPath(const char* name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

// A library that does not load gives a Runtime with all pointers null, and a missing export leaves
// just its own pointer null; nothing is reported here, so callers check. The caller owns the
// module reference and has to release it with FreeLibrary, after which the pointers are dead.
Runtime Load(const char* name) {
    Runtime rt;
    rt.module = LoadLibraryA(StagedPath(name).c_str());
    if (rt.module == nullptr) return rt;
// #name turns the member's name into the export string, so one list entry ties both together. The
// step through void* keeps compilers from warning about a cast between unrelated function types.
#define RT_RESOLVE(name) \
    rt.name = reinterpret_cast<decltype(rt.name)>(reinterpret_cast<void*>(GetProcAddress(rt.module, #name)));
    RT_RESOLVE(MFXInit) RT_RESOLVE(MFXInitEx) RT_RESOLVE(MFXClose) RT_RESOLVE(MFXQueryIMPL)
    RT_RESOLVE(MFXQueryVersion) RT_RESOLVE(MFXVideoCORE_SetHandle) RT_RESOLVE(MFXVideoCORE_SetFrameAllocator)
    RT_RESOLVE(MFXVideoCORE_SyncOperation) RT_RESOLVE(MFXVideoENCODE_QueryIOSurf) RT_RESOLVE(MFXVideoENCODE_Init)
    RT_RESOLVE(MFXVideoENCODE_Close) RT_RESOLVE(MFXVideoENCODE_GetVideoParam)
    RT_RESOLVE(MFXVideoENCODE_EncodeFrameAsync) RT_RESOLVE(MFXVideoVPP_QueryIOSurf) RT_RESOLVE(MFXVideoVPP_Init)
    RT_RESOLVE(MFXVideoVPP_RunFrameVPPAsync) RT_RESOLVE(MFXVideoDECODE_Init) RT_RESOLVE(MFXVideoENCODE_Query)
    RT_RESOLVE(MFXVideoVPP_Close)
#undef RT_RESOLVE
    return rt;
}

class RuntimeTest : public ::testing::Test {
protected:
    // Environment variables outlive a test within the process, so both are put back to a known
    // state each time. Passing nullptr removes the script left by an earlier test.
    void SetUp() override {
        SetEnvironmentVariableA("ZAV_WINRUNTIME_ADAPTERS", "0:8086");
        SetEnvironmentVariableA("ZAV_WINRUNTIME_SCRIPT", nullptr);
        sw = Load("libmfxsw32.dll");
        hw = Load("libmfxhw32.dll");
        // One resolved pointer per library shows that it was loaded and its exports were found. If
        // this fails, the test body is skipped but TearDown still runs, with no sessions to close.
        ASSERT_NE(sw.MFXVideoDECODE_Init, nullptr);
        ASSERT_NE(hw.MFXVideoDECODE_Init, nullptr);
    }
    // The list does not say which library opened a session, so each is offered to both; the one it
    // is foreign to answers with an invalid handle status. Sessions have to go before FreeLibrary,
    // which may unmap the code that closes them.
    void TearDown() override {
        for (mfxSession s : opened) sw.MFXClose(s), hw.MFXClose(s);
        FreeLibrary(sw.module);
        FreeLibrary(hw.module);
    }
    // Opens a session and hands its closing to TearDown. A test that closes the session itself
    // must take it out of the list.
    mfxSession Open(const Runtime& rt, mfxIMPL impl) {
        mfxSession s = nullptr;
        // The minor number comes first in mfxVersion, so this asks for 1.0 as the least version
        // acceptable.
        mfxVersion v = {{0, 1}};
        EXPECT_EQ(rt.MFXInit(impl, &v, &s), MFX_ERR_NONE);
        opened.push_back(s);
        return s;
    }

    Runtime sw, hw;
    std::vector<mfxSession> opened;
};

// A parameter set that passes every check, so a test that spoils one field knows the cause of a
// refusal. The width and height given must be multiples of 16. A refDist of 1 lets a picture come
// out of each call; with 0 the encoder holds one frame back.
mfxVideoParam EncodeParams(mfxU16 width, mfxU16 height, mfxU16 refDist) {
    mfxVideoParam par = {};
    par.AsyncDepth = 1;
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    par.mfx.CodecId = MFX_CODEC_AVC;
    par.mfx.GopPicSize = 2;
    par.mfx.GopRefDist = refDist;
    par.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    par.mfx.TargetKbps = 1000;
    mfxFrameInfo& fi = par.mfx.FrameInfo;
    fi.FourCC = MFX_FOURCC_NV12;
    fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.Width = width;
    fi.Height = height;
    fi.CropW = width;
    fi.CropH = height;
    fi.FrameRateExtN = 30;
    fi.FrameRateExtD = 1;
    return par;
}

// Uses the binding's own resolver and function list, so a function added to that list must also be
// exported here. The required flag is ignored: functions the binding could do without are expected
// too.
TEST_F(RuntimeTest, ExportsEveryFunctionTheBindingResolves) {
    zav::mfx_binding::FunctionTable table;
    ASSERT_TRUE(zav::mfx_binding::ResolveFunctions(sw.module, &table));
    EXPECT_NE(table.MFXInit, nullptr);
    EXPECT_NE(table.MFXInitEx, nullptr);
#define RT_EXPORTED(name, required) EXPECT_NE(reinterpret_cast<void*>(table.name), nullptr) << #name;
    ZAV_MFX_FORWARDED_FUNCTIONS(RT_EXPORTED)
#undef RT_EXPORTED
}

TEST_F(RuntimeTest, InitTakesOnlyWhatTheLibraryAndTheAdapterServe) {
    // The fixture does not know this third library, so the test frees it itself. The checks up to
    // that point are EXPECTs, which do not return early and skip the release.
    const Runtime gen = Load("libmfx32-gen.dll");
    struct Case {
        const Runtime* rt;
        const char* adapters;
        mfxIMPL impl;
        mfxStatus status;
        mfxIMPL reported;
    };
    // A request for any hardware is reported as the concrete adapter it got: HARDWARE_ANY becomes
    // HARDWARE with the same VIA flag. With the table "0:10de,1:8086", HARDWARE2 is served by the
    // second entry, while HARDWARE3 on a table with one entry is refused, as is a table that
    // cannot be parsed.
    const Case cases[] = {
        {&sw, "", MFX_IMPL_SOFTWARE, MFX_ERR_NONE, MFX_IMPL_SOFTWARE},
        {&sw, "0:8086", MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9, MFX_ERR_UNSUPPORTED, 0},
        {&hw, "0:8086", MFX_IMPL_SOFTWARE, MFX_ERR_UNSUPPORTED, 0},
        {&hw, "0:8086", MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9, MFX_ERR_NONE, MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9},
        {&gen, "0:10de,1:8086", MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11, MFX_ERR_NONE,
         MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11},
        {&gen, "0:10de,1:8086", MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9, MFX_ERR_UNSUPPORTED, 0},
        {&hw, "0:8086", MFX_IMPL_HARDWARE3 | MFX_IMPL_VIA_D3D9, MFX_ERR_UNSUPPORTED, 0},
        {&hw, "not a table", MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9, MFX_ERR_UNSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        // The libraries were loaded in SetUp with another table, so these cases hold only if the
        // runtime reads the variable at each MFXInit and not once at load.
        SetEnvironmentVariableA("ZAV_WINRUNTIME_ADAPTERS", c.adapters);
        // Starts as a non-null value so that the null check below proves a refused MFXInit writes
        // the handle, rather than leaving it alone.
        mfxSession s = reinterpret_cast<mfxSession>(1);
        mfxVersion v = {{0, 1}};
        EXPECT_EQ(c.rt->MFXInit(c.impl, &v, &s), c.status) << std::hex << c.impl << " " << c.adapters;
        if (c.status != MFX_ERR_NONE) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        mfxIMPL reported = 0;
        mfxVersion version = {};
        EXPECT_EQ(c.rt->MFXQueryIMPL(s, &reported), MFX_ERR_NONE);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(c.rt->MFXQueryVersion(s, &version), MFX_ERR_NONE);
        EXPECT_EQ(version.Major, 1);
        EXPECT_EQ(version.Minor, 35);
        EXPECT_EQ(c.rt->MFXClose(s), MFX_ERR_NONE);
    }
    FreeLibrary(gen.module);
    mfxSession s = nullptr;
    // Version 1.36, one minor step above the 1.35 the runtime reports, is the nearest request it
    // has to turn down.
    mfxVersion later = {{36, 1}};
    EXPECT_EQ(sw.MFXInit(MFX_IMPL_SOFTWARE, &later, &s), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(sw.MFXInit(MFX_IMPL_SOFTWARE, nullptr, nullptr), MFX_ERR_NULL_PTR);
}

TEST_F(RuntimeTest, BadHandlesAndCallsOutOfOrderGetTheSdkStatuses) {
    mfxSession s = Open(sw, MFX_IMPL_SOFTWARE);
    // Its address is a readable, non-null pointer that no library issued as a session, which is a
    // different case from null.
    int foreign = 0;
    auto* other = reinterpret_cast<mfxSession>(&foreign);
    mfxIMPL impl = 0;
    EXPECT_EQ(sw.MFXQueryIMPL(other, &impl), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(sw.MFXQueryIMPL(nullptr, &impl), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(sw.MFXQueryIMPL(s, nullptr), MFX_ERR_NULL_PTR);
    EXPECT_EQ(sw.MFXClose(other), MFX_ERR_INVALID_HANDLE);
    // A session of one library is foreign to another.
    EXPECT_EQ(hw.MFXQueryIMPL(s, &impl), MFX_ERR_INVALID_HANDLE);

    mfxBitstream bs = {};
    std::vector<mfxU8> buffer(1000);
    bs.Data = buffer.data();
    bs.MaxLength = 1000;
    mfxFrameSurface1 surface = {};
    mfxSyncPoint sync = nullptr;
    mfxVideoParam par = EncodeParams(64, 48, 1);
    // Nothing was initialised yet, and that has to be the answer even though the surface is zeroed
    // and has no memory id: the component's state is judged before its arguments.
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &surface, &bs, &sync), MFX_ERR_NOT_INITIALIZED);
    EXPECT_EQ(sw.MFXVideoENCODE_GetVideoParam(s, &par), MFX_ERR_NOT_INITIALIZED);
    EXPECT_EQ(sw.MFXVideoENCODE_Close(s), MFX_ERR_NOT_INITIALIZED);
    EXPECT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &surface, &surface, nullptr, &sync), MFX_ERR_NOT_INITIALIZED);
    // A sync point that was never issued is undefined behaviour, while a null one is a null
    // pointer error; the two statuses must not be merged.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, reinterpret_cast<mfxSyncPoint>(8), 1000), MFX_ERR_UNDEFINED_BEHAVIOR);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, nullptr, 1000), MFX_ERR_NULL_PTR);
    EXPECT_EQ(sw.MFXVideoDECODE_Init(s, &par), MFX_ERR_UNSUPPORTED);
    // Every surface is reached through the application's allocator: none yet.
    EXPECT_EQ(sw.MFXVideoENCODE_Init(s, &par), MFX_ERR_UNDEFINED_BEHAVIOR);
    EXPECT_EQ(sw.MFXVideoCORE_SetFrameAllocator(s, nullptr), MFX_ERR_NULL_PTR);
}

// As Intel's runtime answers them at each call: Query corrects some of what
// Init refuses, QueryIOSurf reports no correction.
TEST_F(RuntimeTest, ParametersItCannotEncodeAreRefused) {
    mfxSession s = Open(sw, MFX_IMPL_SOFTWARE);
    mfxFrameAllocator allocator;
    GetSysMemAllocator(&allocator);
    ASSERT_EQ(sw.MFXVideoCORE_SetFrameAllocator(s, &allocator), MFX_ERR_NONE);
    mfxExtBuffer unknown = {MFX_EXTBUFF_VPP_DENOISE, sizeof(mfxExtVPPDenoise)};
    mfxExtBuffer* list[] = {&unknown};
    constexpr mfxStatus kInvalid = MFX_ERR_INVALID_VIDEO_PARAM, kUnsupported = MFX_ERR_UNSUPPORTED,
                        kCorrected = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;
    struct Case {
        const char* what;
        void (*change)(mfxVideoParam*, mfxExtBuffer**);
        mfxStatus query, ioSurf, init;
    };
    const Case cases[] = {
        {"width not a multiple of 16", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.FrameInfo.Width = 72; },
         kUnsupported, kInvalid, kInvalid},
        {"wider than 4096",
         [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.FrameInfo.Width = p->mfx.FrameInfo.CropW = 4112; }, kInvalid,
         kInvalid, kInvalid},
        {"crop outside", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.FrameInfo.CropH = 64; }, kInvalid, kInvalid,
         kInvalid},
        {"width 16", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.FrameInfo.Width = p->mfx.FrameInfo.CropW = 16; },
         kUnsupported, kUnsupported, kInvalid},
        {"height 16", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.FrameInfo.Height = p->mfx.FrameInfo.CropH = 16; },
         kUnsupported, kUnsupported, kInvalid},
        {"173 fps", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.FrameInfo.FrameRateExtN = 173; }, kUnsupported,
         kUnsupported, kInvalid},
        {"target usage 8", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.TargetUsage = 8; }, kCorrected, MFX_ERR_NONE,
         kInvalid},
        {"unknown rate control", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.RateControlMethod = 42; }, kCorrected,
         MFX_ERR_NONE, kCorrected},
        {"VBR without a bitrate", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.TargetKbps = 0; }, MFX_ERR_NONE,
         MFX_ERR_NONE, kInvalid},
        {"B-frames", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.GopRefDist = 3; }, kCorrected, MFX_ERR_NONE,
         kCorrected},
        {"not NV12", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.FrameInfo.FourCC = MFX_FOURCC_YV12; }, kInvalid,
         kInvalid, kInvalid},
        {"not AVC", [](mfxVideoParam* p, mfxExtBuffer**) { p->mfx.CodecId = MFX_CODEC_HEVC; }, kInvalid, kInvalid,
         kInvalid},
        {"no memory kind", [](mfxVideoParam* p, mfxExtBuffer**) { p->IOPattern = 0; }, kInvalid, kInvalid, kInvalid},
        {"video memory without a device",
         [](mfxVideoParam* p, mfxExtBuffer**) { p->IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY; }, kUnsupported,
         kUnsupported, kUnsupported},
        {"unknown extension buffer",
         [](mfxVideoParam* p, mfxExtBuffer** l) {
             p->ExtParam = l;
             p->NumExtParam = 1;
         },
         kInvalid, kInvalid, kInvalid},
        {"missing extension list", [](mfxVideoParam* p, mfxExtBuffer**) { p->NumExtParam = 1; }, MFX_ERR_NULL_PTR,
         MFX_ERR_NULL_PTR, MFX_ERR_NULL_PTR},
    };
    for (const Case& c : cases) {
        mfxVideoParam par = EncodeParams(64, 48, 1);
        c.change(&par, list);
        mfxFrameAllocRequest request = {};
        mfxVideoParam out = {};
        EXPECT_EQ(sw.MFXVideoENCODE_Query(s, &par, &out), c.query) << c.what;
        EXPECT_EQ(sw.MFXVideoENCODE_QueryIOSurf(s, &par, &request), c.ioSurf) << c.what;
        const mfxStatus init = sw.MFXVideoENCODE_Init(s, &par);
        EXPECT_EQ(init, c.init) << c.what;
        if (init >= MFX_ERR_NONE) {
            // It runs with what it corrected.
            mfxVideoParam running = {};
            EXPECT_EQ(sw.MFXVideoENCODE_GetVideoParam(s, &running), MFX_ERR_NONE) << c.what;
            EXPECT_EQ(running.mfx.GopRefDist, 1) << c.what;
            EXPECT_NE(running.mfx.RateControlMethod, 42) << c.what;
            EXPECT_EQ(sw.MFXVideoENCODE_Close(s), MFX_ERR_NONE) << c.what;
        }
    }
    mfxVideoParam par = EncodeParams(64, 48, 1);
    EXPECT_EQ(sw.MFXVideoENCODE_QueryIOSurf(s, &par, nullptr), MFX_ERR_NULL_PTR);
    EXPECT_EQ(sw.MFXVideoENCODE_Init(s, nullptr), MFX_ERR_NULL_PTR);
}

TEST_F(RuntimeTest, HardwareSessionNeedsItsDeviceBeforeAnyInit) {
    mfxSession s = Open(hw, MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9);
    mfxFrameAllocator allocator;
    GetSysMemAllocator(&allocator);
    ASSERT_EQ(hw.MFXVideoCORE_SetFrameAllocator(s, &allocator), MFX_ERR_NONE);
    mfxVideoParam par = EncodeParams(64, 48, 1);
    par.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    mfxFrameAllocRequest request = {};
    // The same missing device gives two statuses: the surface query calls video memory
    // unsupported, while Init reports that something has to be set first.
    EXPECT_EQ(hw.MFXVideoENCODE_QueryIOSurf(s, &par, &request), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(hw.MFXVideoENCODE_Init(s, &par), MFX_ERR_NOT_INITIALIZED);
    // System memory does not lift the requirement: a hardware session needs its device even when
    // no frame lives on it.
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    EXPECT_EQ(hw.MFXVideoENCODE_Init(s, &par), MFX_ERR_NOT_INITIALIZED);
    EXPECT_EQ(hw.MFXVideoCORE_SetHandle(s, MFX_HANDLE_D3D9_DEVICE_MANAGER, nullptr), MFX_ERR_NULL_PTR);
    int notADevice = 0;
    // The address is not null but belongs to an int, and the handle type is for D3D11 while the
    // session was opened for D3D9.
    EXPECT_EQ(hw.MFXVideoCORE_SetHandle(s, MFX_HANDLE_D3D11_DEVICE, &notADevice), MFX_ERR_INVALID_HANDLE);
}

// Allocates n system-memory surfaces through the plug-in's allocator.
struct Surfaces {
    mfxFrameAllocator allocator;
    mfxFrameAllocResponse response = {};
    std::vector<mfxFrameSurface1> surfaces;
    // Minimum and suggested count are equal, so the allocator is asked for exactly n frames. Each
    // surface gets just a memory id and no pixel pointers, so its pixels can be reached solely by
    // locking through the allocator.
    Surfaces(const mfxFrameInfo& info, mfxU16 n) {
        GetSysMemAllocator(&allocator);
        mfxFrameAllocRequest request = {};
        request.Info = info;
        request.Type = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE;
        request.NumFrameMin = request.NumFrameSuggested = n;
        EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
        surfaces.resize(n);
        for (mfxU16 i = 0; i < n; ++i) {
            surfaces[i].Info = info;
            surfaces[i].Data.MemId = response.mids[i];
        }
    }
    // The object owns the frames in response and gives them back here, so it must outlive any task
    // that reads them and is not to be copied.
    ~Surfaces() { allocator.Free(nullptr, &response); }
};

TEST_F(RuntimeTest, EncodeWantsRoomForItsLargestPictureBeforeItTakesAFrame) {
    mfxSession s = Open(sw, MFX_IMPL_SOFTWARE);
    mfxVideoParam par = EncodeParams(64, 48, 1);
    Surfaces pool(par.mfx.FrameInfo, 2);
    ASSERT_EQ(sw.MFXVideoCORE_SetFrameAllocator(s, &pool.allocator), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoENCODE_Init(s, &par), MFX_ERR_NONE);
    mfxVideoParam actual = {};
    ASSERT_EQ(sw.MFXVideoENCODE_GetVideoParam(s, &actual), MFX_ERR_NONE);
    // 12 macroblocks of 384 samples and their headers.
    ASSERT_GE(actual.mfx.BufferSizeInKB * 1000u, 12u * 384u);
    // The SDK's KB is 1000 bytes. A 64x48 picture has 4 by 3 macroblocks, each with 256 luma and
    // 128 chroma samples, 4608 bytes in all, so the advertised size is at least 5.
    const mfxU32 needed = actual.mfx.BufferSizeInKB * 1000u;
    std::vector<mfxU8> buffer(needed + 100);
    mfxBitstream bs = {};
    bs.Data = buffer.data();
    // Offset 50 and length 50 use up the first 100 bytes, so needed + 99 leaves needed - 1 free.
    // Raising the limit by one below makes it fit exactly, which pins the comparison to the byte.
    bs.MaxLength = needed + 99;
    bs.DataOffset = 50;
    bs.DataLength = 50;  // leaves one byte too few
    mfxSyncPoint sync = nullptr;
    mfxFrameSurface1& surface = pool.surfaces[0];
    surface.Data.TimeStamp = 2999;
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &surface, &bs, &sync), MFX_ERR_NOT_ENOUGH_BUFFER);
    EXPECT_EQ(surface.Data.Locked, 0);
    EXPECT_EQ(sync, nullptr);
    bs.MaxLength = needed + 100;
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &surface, &bs, &sync), MFX_ERR_NONE);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(surface.Data.Locked, 1);
    EXPECT_EQ(bs.DataLength, 50u);  // nothing before the task ran
    // A surface or a bitstream still held is not the application's to hand in.
    mfxSyncPoint other = nullptr;
    // A copy with its own buffer, so that in the first call below the held surface is the sole
    // fault, and in the next one, with a free surface, the held bitstream is.
    mfxBitstream second = bs;
    std::vector<mfxU8> secondBuffer(needed);
    second.Data = secondBuffer.data();
    second.MaxLength = needed;
    second.DataOffset = second.DataLength = 0;
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &surface, &second, &other), MFX_ERR_UNDEFINED_BEHAVIOR);
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &pool.surfaces[1], &bs, &other),
              MFX_ERR_UNDEFINED_BEHAVIOR);
    ASSERT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync, 60000), MFX_ERR_NONE);
    EXPECT_EQ(surface.Data.Locked, 0);
    // The picture is appended behind the 50 bytes already there, so the length grows by the
    // picture's size instead of being replaced.
    EXPECT_GT(bs.DataLength, 50u + 12u * 384u);
    EXPECT_EQ(bs.TimeStamp, 2999u);
    EXPECT_EQ(bs.FrameType, MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR);
    // Data starts at offset 50 plus the 50 old bytes. An H.264 stream opens with a start code and
    // then the sequence parameter set, whose header byte is 0x67.
    EXPECT_EQ(std::vector<mfxU8>(buffer.begin() + 100, buffer.begin() + 105), (std::vector<mfxU8>{0, 0, 0, 1, 0x67}));
    // Synced again, a completed task answers as it did and delivers nothing more.
    const mfxU32 delivered = bs.DataLength;
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync, 0), MFX_ERR_NONE);
    EXPECT_EQ(bs.DataLength, delivered);
    // The second picture of a GOP of two is a P picture without the I bit.
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &pool.surfaces[1], &second, &sync), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync, 60000), MFX_ERR_NONE);
    EXPECT_EQ(second.FrameType, MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF);
    mfxFrameSurface1 noMemory = pool.surfaces[0];
    noMemory.Data.MemId = nullptr;
    // MaxLength equals the needed size, so leftover bytes from the previous picture would cause a
    // buffer refusal before the missing memory id could be noticed.
    second.DataLength = 0;
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &noMemory, &second, &sync), MFX_ERR_LOCK_MEMORY);
}

TEST_F(RuntimeTest, WithoutLowLatencyOneFrameIsHeldUntilTheDrain) {
    mfxSession s = Open(sw, MFX_IMPL_SOFTWARE);
    mfxVideoParam par = EncodeParams(64, 48, 0);
    Surfaces pool(par.mfx.FrameInfo, 2);
    ASSERT_EQ(sw.MFXVideoCORE_SetFrameAllocator(s, &pool.allocator), MFX_ERR_NONE);
    mfxFrameAllocRequest request = {};
    ASSERT_EQ(sw.MFXVideoENCODE_QueryIOSurf(s, &par, &request), MFX_ERR_NONE);
    // One frame stays locked inside the encoder between calls, so a single surface would leave the
    // application nothing to fill.
    EXPECT_EQ(request.NumFrameMin, 2);
    ASSERT_EQ(sw.MFXVideoENCODE_Init(s, &par), MFX_ERR_NONE);
    std::vector<mfxU8> buffer(16000);
    mfxBitstream bs = {};
    bs.Data = buffer.data();
    bs.MaxLength = static_cast<mfxU32>(buffer.size());
    mfxSyncPoint sync = nullptr;
    pool.surfaces[0].Data.TimeStamp = 1;
    // This status does not mean the frame was refused: it was taken, as the lock count of 1 shows,
    // and there is no picture to wait for yet.
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &pool.surfaces[0], &bs, &sync), MFX_ERR_MORE_DATA);
    EXPECT_EQ(pool.surfaces[0].Data.Locked, 1);
    // A null surface asks for the frame held back. Its own timestamp comes out with it, and a
    // second drain finds nothing left.
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, nullptr, &bs, &sync), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync, 60000), MFX_ERR_NONE);
    EXPECT_EQ(bs.TimeStamp, 1u);
    EXPECT_EQ(pool.surfaces[0].Data.Locked, 0);
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, nullptr, &bs, &sync), MFX_ERR_MORE_DATA);
    // Closing gives back a surface still held.
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &pool.surfaces[1], &bs, &sync), MFX_ERR_MORE_DATA);
    EXPECT_EQ(pool.surfaces[1].Data.Locked, 1);
    EXPECT_EQ(sw.MFXVideoENCODE_Close(s), MFX_ERR_NONE);
    EXPECT_EQ(pool.surfaces[1].Data.Locked, 0);
}

TEST_F(RuntimeTest, QueryAndInitRaiseTheBitrateAndCutOddCropsWithAWarning) {
    mfxSession s = Open(sw, MFX_IMPL_SOFTWARE);
    mfxFrameAllocator allocator;
    GetSysMemAllocator(&allocator);
    ASSERT_EQ(sw.MFXVideoCORE_SetFrameAllocator(s, &allocator), MFX_ERR_NONE);
    mfxVideoParam par = EncodeParams(1920, 1088, 1);
    par.mfx.FrameInfo.CropH = 1079;
    par.mfx.TargetKbps = 1000;  // 1074 is the least at 30 fps
    mfxVideoParam out = {};
    // A warning here still comes with usable output: the bitrate is lifted to the least allowed
    // and the odd crop of 1079 is cut to 1078, as 4:2:0 chroma needs even sizes.
    EXPECT_EQ(sw.MFXVideoENCODE_Query(s, &par, &out), MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    EXPECT_EQ(out.mfx.TargetKbps, 1074);
    EXPECT_EQ(out.mfx.FrameInfo.CropH, 1078);
    EXPECT_EQ(par.mfx.TargetKbps, 1000);  // the input stays as it was
    mfxFrameAllocRequest request = {};
    // The surface query applies the same corrections but reports plain success, so a caller learns
    // of them from the returned info alone.
    EXPECT_EQ(sw.MFXVideoENCODE_QueryIOSurf(s, &par, &request), MFX_ERR_NONE);
    EXPECT_EQ(request.Info.CropH, 1078);
    // Despite the warning the encoder is running, which is why GetVideoParam works and Close is
    // needed before the next Init.
    EXPECT_EQ(sw.MFXVideoENCODE_Init(s, &par), MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    mfxVideoParam actual = {};
    ASSERT_EQ(sw.MFXVideoENCODE_GetVideoParam(s, &actual), MFX_ERR_NONE);
    EXPECT_EQ(actual.mfx.TargetKbps, 1074);
    EXPECT_EQ(actual.mfx.FrameInfo.CropH, 1078);
    EXPECT_EQ(actual.mfx.RateControlMethod, MFX_RATECONTROL_VBR);
    EXPECT_EQ(sw.MFXVideoENCODE_Close(s), MFX_ERR_NONE);
    // An even crop and a bitrate exactly at the limit need no correction, so the warning must
    // disappear.
    par.mfx.FrameInfo.CropH = 1080;
    par.mfx.TargetKbps = 1074;
    EXPECT_EQ(sw.MFXVideoENCODE_Query(s, &par, &out), MFX_ERR_NONE);
    EXPECT_EQ(sw.MFXVideoENCODE_Init(s, &par), MFX_ERR_NONE);
}

mfxVideoParam VppParams() {
    mfxVideoParam par = {};
    par.AsyncDepth = 1;
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    // Input and output get the same geometry and frame rate, so VPP has just the colour conversion
    // to do.
    for (mfxFrameInfo* fi : {&par.vpp.In, &par.vpp.Out}) {
        fi->PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
        fi->Width = 64;
        fi->Height = 48;
        fi->CropW = 64;
        fi->CropH = 48;
        fi->FrameRateExtN = 30;
        fi->FrameRateExtD = 1;
    }
    // No chroma format on the RGB4 side: VPP never reads it there.
    par.vpp.In.FourCC = MFX_FOURCC_RGB4;
    par.vpp.Out.FourCC = MFX_FOURCC_NV12;
    par.vpp.Out.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    return par;
}

// The two signal descriptions as Intel's runtime takes them: VPP refuses a
// matrix or range it does not know (and the stand-in studio-range RGB in,
// which it does not convert); ENCODE replaces an out-of-range code with
// "unspecified" and warns, and reports what its SPS says.
TEST_F(RuntimeTest, SignalDescriptionsAreTakenAsIntelTakesThem) {
    mfxSession s = Open(sw, MFX_IMPL_SOFTWARE);
    mfxFrameAllocator allocator;
    GetSysMemAllocator(&allocator);
    ASSERT_EQ(sw.MFXVideoCORE_SetFrameAllocator(s, &allocator), MFX_ERR_NONE);
    struct VppCase {
        const char* what;
        mfxU16 inMatrix, inRange, outMatrix, outRange;
        mfxStatus status;
    };
    const VppCase vppCases[] = {
        {"BT.709 limited from full-range RGB", MFX_TRANSFERMATRIX_UNKNOWN, MFX_NOMINALRANGE_0_255,
         MFX_TRANSFERMATRIX_BT709, MFX_NOMINALRANGE_16_235, MFX_ERR_NONE},
        {"nothing said", 0, 0, 0, 0, MFX_ERR_NONE},
        {"BT.601 full range", 0, 0, MFX_TRANSFERMATRIX_BT601, MFX_NOMINALRANGE_0_255, MFX_ERR_NONE},
        {"unknown output matrix", 0, 0, 3, 0, MFX_ERR_INVALID_VIDEO_PARAM},
        {"unknown input matrix", 9, 0, 0, 0, MFX_ERR_INVALID_VIDEO_PARAM},
        {"unknown output range", 0, 0, 0, 3, MFX_ERR_INVALID_VIDEO_PARAM},
        {"unknown input range", 0, 4, 0, 0, MFX_ERR_INVALID_VIDEO_PARAM},
        {"studio-range RGB in", 0, MFX_NOMINALRANGE_16_235, 0, 0, MFX_ERR_UNSUPPORTED},
    };
    for (const VppCase& c : vppCases) {
        mfxExtVPPVideoSignalInfo vsi = {};
        vsi.Header = {MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO, sizeof(vsi)};
        vsi.In.TransferMatrix = c.inMatrix;
        vsi.In.NominalRange = c.inRange;
        vsi.Out.TransferMatrix = c.outMatrix;
        vsi.Out.NominalRange = c.outRange;
        mfxExtBuffer* ext[] = {&vsi.Header};
        mfxVideoParam par = VppParams();
        par.ExtParam = ext;
        par.NumExtParam = 1;
        mfxFrameAllocRequest requests[2] = {};
        EXPECT_EQ(sw.MFXVideoVPP_QueryIOSurf(s, &par, requests), c.status) << c.what;
        EXPECT_EQ(sw.MFXVideoVPP_Init(s, &par), c.status) << c.what;
        if (c.status == MFX_ERR_NONE) {
            EXPECT_EQ(sw.MFXVideoVPP_Close(s), MFX_ERR_NONE);
        }
    }

    struct EncodeCase {
        const char* what;
        mfxU16 format, fullRange, described, primaries;
        mfxStatus status;
        mfxU16 keptFormat, keptPrimaries;
    };
    const EncodeCase encodeCases[] = {
        {"BT.709", 5, 0, 1, 1, MFX_ERR_NONE, 5, 1},
        {"SMPTE 170M", 5, 0, 1, 6, MFX_ERR_NONE, 5, 6},
        {"a code above 255", 5, 0, 1, 256, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 5, 2},
        {"a format above 8", 9, 0, 1, 1, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 5, 1},
    };
    for (const EncodeCase& c : encodeCases) {
        mfxExtVideoSignalInfo vsi = {};
        vsi.Header = {MFX_EXTBUFF_VIDEO_SIGNAL_INFO, sizeof(vsi)};
        vsi.VideoFormat = c.format;
        vsi.VideoFullRange = c.fullRange;
        vsi.ColourDescriptionPresent = c.described;
        vsi.ColourPrimaries = c.primaries;
        vsi.TransferCharacteristics = 1;
        vsi.MatrixCoefficients = 1;
        mfxExtBuffer* ext[] = {&vsi.Header};
        mfxVideoParam par = EncodeParams(64, 48, 1);
        par.ExtParam = ext;
        par.NumExtParam = 1;
        EXPECT_EQ(sw.MFXVideoENCODE_Init(s, &par), c.status) << c.what;
        mfxExtVideoSignalInfo kept = {};
        kept.Header = vsi.Header;
        mfxExtBuffer* keptExt[] = {&kept.Header};
        mfxVideoParam actual = {};
        actual.ExtParam = keptExt;
        actual.NumExtParam = 1;
        ASSERT_EQ(sw.MFXVideoENCODE_GetVideoParam(s, &actual), MFX_ERR_NONE) << c.what;
        EXPECT_EQ(kept.VideoFormat, c.keptFormat) << c.what;
        EXPECT_EQ(kept.ColourDescriptionPresent, 1) << c.what;
        EXPECT_EQ(kept.ColourPrimaries, c.keptPrimaries) << c.what;
        EXPECT_EQ(kept.MatrixCoefficients, 1) << c.what;
        EXPECT_EQ(sw.MFXVideoENCODE_Close(s), MFX_ERR_NONE);
    }
}

// Fills an RGB4 surface with one grey level through the allocator.
void Fill(const mfxFrameAllocator& allocator, mfxFrameSurface1& surface, mfxU8 level) {
    mfxFrameData data = {};
    ASSERT_EQ(allocator.Lock(allocator.pthis, surface.Data.MemId, &data), MFX_ERR_NONE);
    // Four bytes per pixel make 256 bytes in a 64 pixel row, but rows start Pitch bytes apart,
    // which may be more. B is the lowest of the channel pointers in RGB4, so writing from it
    // covers all four channels, alpha included.
    for (mfxU16 y = 0; y < surface.Info.Height; ++y)
        for (mfxU16 x = 0; x < 4u * surface.Info.Width; ++x) data.B[y * data.Pitch + x] = level;
    ASSERT_EQ(allocator.Unlock(allocator.pthis, surface.Data.MemId, &data), MFX_ERR_NONE);
}

// The value is copied before Unlock, because the pointer holds only while the frame is locked.
// EXPECT is used since ASSERT cannot return from a function with a result.
mfxU8 FirstLuma(const mfxFrameAllocator& allocator, mfxFrameSurface1& surface) {
    mfxFrameData data = {};
    EXPECT_EQ(allocator.Lock(allocator.pthis, surface.Data.MemId, &data), MFX_ERR_NONE);
    const mfxU8 y = data.Y[0];
    EXPECT_EQ(allocator.Unlock(allocator.pthis, surface.Data.MemId, &data), MFX_ERR_NONE);
    return y;
}

// A software session with VPP (64x48 RGB4 to NV12) and ENCODE started on
// system memory, under the script set before it opens.
struct Pipeline {
    const Runtime& rt;
    mfxSession s;
    // Three outputs for two inputs: an output is refused while a task still writes it, but two
    // tasks may read the same input. The session is given the allocator of in and uses it for the
    // frames of out as well; both come from GetSysMemAllocator.
    Surfaces in, out;
    std::vector<mfxU8> buffer;
    mfxBitstream bs = {};
    Pipeline(const Runtime& runtime, mfxSession session, mfxU16 refDist)
        : rt(runtime), s(session), in(VppParams().vpp.In, 2), out(VppParams().vpp.Out, 3), buffer(16000) {
        mfxVideoParam vpp = VppParams();
        mfxVideoParam encode = EncodeParams(64, 48, refDist);
        EXPECT_EQ(rt.MFXVideoCORE_SetFrameAllocator(s, &in.allocator), MFX_ERR_NONE);
        EXPECT_EQ(rt.MFXVideoVPP_Init(s, &vpp), MFX_ERR_NONE);
        EXPECT_EQ(rt.MFXVideoENCODE_Init(s, &encode), MFX_ERR_NONE);
        // bs points into buffer, which must therefore keep its size for as long as tasks may write
        // to it.
        bs.Data = buffer.data();
        bs.MaxLength = static_cast<mfxU32>(buffer.size());
    }
};

class AsyncTest : public RuntimeTest {
protected:
    // The script is read when the session opens, so it has to be set first; later changes would
    // not reach this session. A null script removes the variable and gives the default timing.
    mfxSession OpenScripted(const char* script) {
        SetEnvironmentVariableA("ZAV_WINRUNTIME_SCRIPT", script);
        return Open(sw, MFX_IMPL_SOFTWARE);
    }
};

TEST_F(AsyncTest, WorkRunsOnTheWaitsClockAndReadsThePixelsWhenItRuns) {
    // With behind=100 no task finishes merely because newer ones were submitted, so progress
    // depends on the waits alone.
    mfxSession s = OpenScripted("work=5,behind=100");
    Pipeline p(sw, s, 1);
    mfxFrameSurface1& in = p.in.surfaces[0];
    mfxFrameSurface1& out = p.out.surfaces[0];
    // Black at submission and white before the task runs: a runtime that copied the pixels when
    // called would produce dark luma and fail the check for at least 235.
    Fill(p.in.allocator, in, 0);
    in.Data.TimeStamp = 77;
    mfxSyncPoint vppSync = nullptr, encodeSync = nullptr;
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &in, &out, nullptr, &vppSync), MFX_ERR_NONE);
    EXPECT_EQ(in.Data.Locked, 1);
    EXPECT_EQ(out.Data.Locked, 1);
    EXPECT_EQ(out.Data.TimeStamp, 77u);
    // The output is locked until the task ran: not to be handed out again.
    mfxSyncPoint other = nullptr;
    EXPECT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &p.in.surfaces[1], &out, nullptr, &other), MFX_ERR_UNDEFINED_BEHAVIOR);
    // ENCODE takes VPP's output on the way, before VPP ran.
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &encodeSync), MFX_ERR_NONE);
    EXPECT_EQ(out.Data.Locked, 2);
    // Once ENCODE holds it, it is not to be handed in again.
    std::vector<mfxU8> other_buffer(16000);
    // Its own buffer leaves the surface, already held by ENCODE, as the one reason for the
    // refusal.
    mfxBitstream other_bs = p.bs;
    other_bs.Data = other_buffer.data();
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &other_bs, &other), MFX_ERR_UNDEFINED_BEHAVIOR);
    // A pointer that is not one of its sync points is refused, whatever it is near.
    const auto untagged = reinterpret_cast<std::uintptr_t>(vppSync) & ~static_cast<std::uintptr_t>(3);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, reinterpret_cast<mfxSyncPoint>(untagged), 60000), MFX_ERR_UNDEFINED_BEHAVIOR);
    // White written after the submission is what a GPU that runs later reads.
    Fill(p.in.allocator, in, 255);
    // Waits add up: 0 and 4 leave the 5 ms task unfinished, and 1 more completes it. ENCODE starts
    // after VPP and needs its own 4 + 1. The lock count of out follows, from 2 to 1 when VPP ends
    // and to 0 when ENCODE does.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, vppSync, 0), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, vppSync, 4), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(in.Data.Locked, 1);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, vppSync, 1), MFX_ERR_NONE);
    EXPECT_EQ(in.Data.Locked, 0);
    EXPECT_EQ(out.Data.Locked, 1);
    EXPECT_GE(FirstLuma(p.out.allocator, out), 235);
    EXPECT_EQ(p.bs.DataLength, 0u);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 4), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 1), MFX_ERR_NONE);
    EXPECT_EQ(out.Data.Locked, 0);
    EXPECT_GT(p.bs.DataLength, 12u * 384u);
    EXPECT_EQ(p.bs.TimeStamp, 77u);
    // Completed: answered again without waiting.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, vppSync, 0), MFX_ERR_NONE);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 0), MFX_ERR_NONE);
}

// An older runtime's buffer size: below one picture, and a refusal that
// takes nothing when the picture coming out of the call may not fit; a call
// that only takes a frame to hold back is not refused.
TEST_F(AsyncTest, SmallBufferRefusesOnlyThePictureThatComesOut) {
    mfxSession s = OpenScripted("small-buffer=1,behind=100");
    mfxVideoParam par = EncodeParams(64, 48, 0);
    Surfaces pool(par.mfx.FrameInfo, 2);
    ASSERT_EQ(sw.MFXVideoCORE_SetFrameAllocator(s, &pool.allocator), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoENCODE_Init(s, &par), MFX_ERR_NONE);
    mfxVideoParam actual = {};
    ASSERT_EQ(sw.MFXVideoENCODE_GetVideoParam(s, &actual), MFX_ERR_NONE);
    EXPECT_EQ(actual.mfx.BufferSizeInKB, 1);
    // 12 macroblocks of 384 samples: larger than the size it advertises.
    std::vector<mfxU8> small(2000), large(16000);
    mfxBitstream bs = {};
    bs.Data = small.data();
    bs.MaxLength = static_cast<mfxU32>(small.size());
    mfxSyncPoint sync = nullptr;
    pool.surfaces[0].Data.TimeStamp = 1;
    pool.surfaces[1].Data.TimeStamp = 2;
    // The 2000 byte buffer is no obstacle here, because this call just holds the frame back and
    // writes nothing.
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &pool.surfaces[0], &bs, &sync), MFX_ERR_MORE_DATA);
    EXPECT_EQ(pool.surfaces[0].Data.Locked, 1);
    // The first picture would come out now: refused, the second frame not taken.
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &pool.surfaces[1], &bs, &sync), MFX_ERR_NOT_ENOUGH_BUFFER);
    EXPECT_EQ(sync, nullptr);
    EXPECT_EQ(pool.surfaces[1].Data.Locked, 0);
    // The refusal changed nothing, so the same frame can be handed in again with more room. The
    // picture that comes out is the first frame's, and the second becomes the one held.
    bs.Data = large.data();
    bs.MaxLength = static_cast<mfxU32>(large.size());
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &pool.surfaces[1], &bs, &sync), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync, 60000), MFX_ERR_NONE);
    EXPECT_GT(bs.DataLength, 12u * 384u);
    EXPECT_EQ(bs.TimeStamp, 1u);
    // The drain's picture the same way.
    std::vector<mfxU8> small2(2000), large2(16000);
    mfxBitstream flush = {};
    flush.Data = small2.data();
    flush.MaxLength = static_cast<mfxU32>(small2.size());
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, nullptr, &flush, &sync), MFX_ERR_NOT_ENOUGH_BUFFER);
    // A refused drain must keep the frame, or the retry below would have nothing to deliver.
    EXPECT_EQ(pool.surfaces[1].Data.Locked, 1);
    flush.Data = large2.data();
    flush.MaxLength = static_cast<mfxU32>(large2.size());
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, nullptr, &flush, &sync), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync, 60000), MFX_ERR_NONE);
    EXPECT_EQ(flush.TimeStamp, 2u);
    EXPECT_EQ(pool.surfaces[1].Data.Locked, 0);
}

TEST_F(AsyncTest, BusyBurstsAndWarningsWithoutSyncPointTakeNothing) {
    // The second number is a count for busy entries and a status for warnings. VPP answers busy
    // twice before each served call. ENCODE gives warning 5 before each one, and before every
    // second one a busy answer first: warn, served, then busy, warn, served.
    mfxSession s = OpenScripted("behind=100,vpp-busy=1:2,encode-busy=2:1,encode-warn=1:5");
    Pipeline p(sw, s, 1);
    mfxFrameSurface1& in = p.in.surfaces[0];
    mfxFrameSurface1& out = p.out.surfaces[0];
    Fill(p.in.allocator, in, 128);
    mfxSyncPoint sync = reinterpret_cast<mfxSyncPoint>(4);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &in, &out, nullptr, &sync), MFX_WRN_DEVICE_BUSY);
        EXPECT_EQ(sync, nullptr);
        EXPECT_EQ(in.Data.Locked + out.Data.Locked, 0);
    }
    mfxSyncPoint vppSync = nullptr;
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &in, &out, nullptr, &vppSync), MFX_ERR_NONE);
    ASSERT_NE(vppSync, nullptr);
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &sync), MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    EXPECT_EQ(sync, nullptr);
    EXPECT_EQ(out.Data.Locked, 1);  // VPP's alone
    mfxSyncPoint first = nullptr;
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &first), MFX_ERR_NONE);
    // Waiting for ENCODE also completes the VPP task it reads from, so both surfaces are free for
    // the second frame.
    ASSERT_EQ(sw.MFXVideoCORE_SyncOperation(s, first, 60000), MFX_ERR_NONE);
    // The second frame: the VPP burst again, then ENCODE's busy before its warning.
    EXPECT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &in, &out, nullptr, &sync), MFX_WRN_DEVICE_BUSY);
    EXPECT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &in, &out, nullptr, &sync), MFX_WRN_DEVICE_BUSY);
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &in, &out, nullptr, &vppSync), MFX_ERR_NONE);
    p.bs.DataLength = 0;
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &sync), MFX_WRN_DEVICE_BUSY);
    EXPECT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &sync), MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    EXPECT_EQ(out.Data.Locked, 1);
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &sync), MFX_ERR_NONE);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync, 60000), MFX_ERR_NONE);
}

TEST_F(AsyncTest, AFailedVppAbortsItsEncodeAndAHungTaskNeverCompletes) {
    // The first VPP task fails and the second ENCODE task hangs, so the two frames below each show
    // one of the faults.
    mfxSession s = OpenScripted("behind=100,fail=vpp:1,hang=encode:2");
    Pipeline p(sw, s, 1);
    mfxSyncPoint vppSync = nullptr, encodeSync = nullptr;
    mfxFrameSurface1& out = p.out.surfaces[0];
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &p.in.surfaces[0], &out, nullptr, &vppSync), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &encodeSync), MFX_ERR_NONE);
    // The dependent task reports that it was aborted, and the cause is found on the VPP sync
    // point. No bytes are written, yet all surfaces are given back so that the next frame can use
    // them.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 60000), MFX_ERR_ABORTED);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, vppSync, 60000), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(p.bs.DataLength, 0u);
    EXPECT_EQ(out.Data.Locked, 0);
    EXPECT_EQ(p.in.surfaces[0].Data.Locked, 0);
    // The second ENCODE task never completes, however long the wait.
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &p.in.surfaces[0], &out, nullptr, &vppSync), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &encodeSync), MFX_ERR_NONE);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 60000), MFX_WRN_IN_EXECUTION);
    // The largest wait there is, about 49 days in milliseconds, must still return at once with the
    // task unfinished; a runtime that slept through it would stall the test.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 0xFFFFFFFFu), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, vppSync, 0), MFX_ERR_NONE);  // it ran before
    EXPECT_EQ(out.Data.Locked, 1);
    // Close does not wait for ever: the hung task gives its surface back.
    EXPECT_EQ(sw.MFXVideoENCODE_Close(s), MFX_ERR_NONE);
    EXPECT_EQ(out.Data.Locked, 0);
    EXPECT_EQ(p.bs.DataLength, 0u);
}

TEST_F(AsyncTest, CloseWaitsForTheWorkLeft) {
    mfxSession s = OpenScripted("work=1000,behind=100");
    Pipeline p(sw, s, 1);
    mfxSyncPoint vppSync = nullptr, encodeSync = nullptr;
    mfxFrameSurface1& out = p.out.surfaces[0];
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &p.in.surfaces[0], &out, nullptr, &vppSync), MFX_ERR_NONE);
    ASSERT_EQ(sw.MFXVideoENCODE_EncodeFrameAsync(s, nullptr, &out, &p.bs, &encodeSync), MFX_ERR_NONE);
    // One millisecond short of the VPP task alone, so both tasks are still open when Close is
    // called.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 999), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(p.bs.DataLength, 0u);
    EXPECT_EQ(sw.MFXVideoENCODE_Close(s), MFX_ERR_NONE);
    // Both tasks ran inside Close: the picture is in the bitstream.
    EXPECT_GT(p.bs.DataLength, 12u * 384u);
    EXPECT_EQ(out.Data.Locked, 0);
    EXPECT_EQ(p.in.surfaces[0].Data.Locked, 0);
    // The sync point is still answered after the encoder is closed, since the session that issued
    // it lives on.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, encodeSync, 0), MFX_ERR_NONE);
    // MFXClose too: VPP work left is done before the session goes.
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &p.in.surfaces[1], &p.out.surfaces[1], nullptr, &vppSync),
              MFX_ERR_NONE);
    EXPECT_EQ(p.in.surfaces[1].Data.Locked, 1);
    EXPECT_EQ(sw.MFXClose(s), MFX_ERR_NONE);
    // The session is gone, so TearDown must not close it a second time.
    opened.clear();
    EXPECT_EQ(p.in.surfaces[1].Data.Locked, 0);
    EXPECT_EQ(p.out.surfaces[1].Data.Locked, 0);
}

TEST_F(AsyncTest, AScriptItCannotReadFailsTheSession) {
    // "busy" is not an entry the script knows, and one such entry spoils the whole script,
    // including the valid work=5. The variable is set directly because the fixture's helper
    // expects the session to open.
    SetEnvironmentVariableA("ZAV_WINRUNTIME_SCRIPT", "work=5,busy=3");
    mfxSession s = reinterpret_cast<mfxSession>(1);
    mfxVersion v = {{0, 1}};
    EXPECT_EQ(sw.MFXInit(MFX_IMPL_SOFTWARE, &v, &s), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(s, nullptr);
}

TEST_F(AsyncTest, UnscriptedTheGpuKeepsTwoTasksInFlightAndFinishesOlderOnesByItself) {
    mfxSession s = OpenScripted(nullptr);
    Pipeline p(sw, s, 1);
    mfxSyncPoint sync[3] = {};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &p.in.surfaces[i], &p.out.surfaces[i], nullptr, &sync[i]),
                  MFX_ERR_NONE);
    EXPECT_EQ(p.out.surfaces[0].Data.Locked, 1);
    // By default a task finishes once two newer ones have been submitted, so this third call
    // releases the first output without any wait. It needs an output of its own but may read the
    // first input again.
    ASSERT_EQ(sw.MFXVideoVPP_RunFrameVPPAsync(s, &p.in.surfaces[0], &p.out.surfaces[2], nullptr, &sync[2]),
              MFX_ERR_NONE);
    EXPECT_EQ(p.out.surfaces[0].Data.Locked, 0);
    EXPECT_EQ(p.out.surfaces[1].Data.Locked, 1);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync[0], 0), MFX_ERR_NONE);
    // The newest still take their work time.
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync[1], 0), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(sw.MFXVideoCORE_SyncOperation(s, sync[2], 60000), MFX_ERR_NONE);
}

}  // namespace
