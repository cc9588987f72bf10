// The mode-1 device and allocator against fake Direct3D 9Ex and DXVA2 objects.
#include <gtest/gtest.h>

#include "alloc_request.h"
#include "fake_d3d9.h"
#include "fake_mfx/fake_mfx.h"
#include "video_memory/d3d_devices.h"
#include "video_memory/frame_allocator.h"
#include "video_memory/win32/d3d_adapter_table.h"

namespace {

// Drives the Direct3D 9Ex device code and its allocator, whose frames are plain DXVA2 surfaces,
// against recording fakes. Device creation runs from the Direct3D object through device and device
// manager, and the allocator later opens a handle on that manager and asks it for a decoder or
// processor service to make surfaces. Tests of Alloc make the device first, while those of Lock,
// Unlock and GetHDL work on a surface of their own without one. Tables of cases cover creation
// failures, surface choice, refusals and plane layouts. After each test the fixture releases the
// device and checks that no fake is still referenced.
class D3D9Fake : public ::testing::Test {
protected:
    // Scripted session answers and the release log survive from test to test, so both are cleared
    // before the fakes go in.
    void SetUp() override {
        fake_mfx::Reset();
        ReleaseLog().clear();
        Install();
        GetD3D9Allocator(&allocator);
    }
    // Releasing comes first, as it still needs the fake objects, and the entry points go next, as
    // they lie in this fixture. A pool a test forgot to free would show up in the last check.
    void TearDown() override {
        ReleaseD3D9Device();
        ZavSetD3DEntryPoints(nullptr);
        EXPECT_TRUE(world.AllReleased());
    }
    // Has to be repeated after a change to the world that affects its entry points, because the
    // table is taken from the world at the time of the call.
    void Install() {
        entryPoints = world.EntryPoints();
        ZavSetD3DEntryPoints(&entryPoints);
    }
    // What the caller receives is the device manager, not the device: that is the handle a
    // Direct3D 9 session works with. Without a session, adapter 0 is used.
    void CreateDevice() {
        mfxHDL manager = nullptr;
        ASSERT_EQ(CreateD3D9Device(nullptr, &manager), MFX_ERR_NONE);
        ASSERT_EQ(manager, static_cast<IDirect3DDeviceManager9*>(&world.manager));
    }
    static mfxFrameAllocRequest Request(mfxU32 fourcc, mfxU16 type, mfxU16 frames, mfxU16 width = 64,
                                        mfxU16 height = 48) {
        return AllocRequest(fourcc, type, frames, width, height);
    }
    // A memory id is an IDirect3DSurface9 pointer stored as void, so it must go back to exactly
    // that type before the step down to the fake. A direct cast from void to the fake would skip
    // the pointer adjustment a base class can need.
    static FakeSurface9* SurfaceOf(const mfxFrameAllocResponse& response, int i) {
        return static_cast<FakeSurface9*>(static_cast<IDirect3DSurface9*>(response.mids[i]));
    }

    // New for each test, with the settings a case changes back at their defaults.
    FakeD3D9World world;
    ZAV_D3D_ENTRY_POINTS entryPoints{};
    mfxFrameAllocator allocator{};
};

TEST_F(D3D9Fake, CreatesTheDeviceOnTheWindowAtTheOriginAndReleasesInOrder) {
    CreateDevice();

    EXPECT_EQ(world.windowPoint.x, 0);
    EXPECT_EQ(world.windowPoint.y, 0);
    EXPECT_EQ(world.sdkVersion, 32u);
    EXPECT_EQ(world.direct3D.adapter, 0u);
    EXPECT_EQ(world.direct3D.deviceType, D3DDEVTYPE_HAL);
    // The same window is given as focus and as presentation window; it is the one found at the
    // screen's origin.
    EXPECT_EQ(world.direct3D.deviceWindow, world.window);
    EXPECT_EQ(world.direct3D.behaviourFlags, 0x26u);
    // A windowed device must be created without a full-screen display mode, and the reset further
    // down follows the same rule.
    EXPECT_FALSE(world.direct3D.createWithMode);

    const D3DPRESENT_PARAMETERS& p = world.direct3D.createParams;
    EXPECT_EQ(p.BackBufferWidth, 640u);
    EXPECT_EQ(p.BackBufferHeight, 480u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(p.MultiSampleQuality, 0u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, world.window);
    EXPECT_TRUE(p.Windowed);
    EXPECT_FALSE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_UNKNOWN);
    EXPECT_EQ(p.Flags, 0x11u);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    // The reset right after creation has to repeat the same presentation parameters. The bytes are
    // compared as a whole, so a field added to one call alone is noticed as well.
    EXPECT_EQ(memcmp(&world.direct3D.device.resetParams, &p, sizeof p), 0);
    EXPECT_FALSE(world.direct3D.device.resetWithMode);

    const FakeDevice9& device = world.direct3D.device;
    // A count of zero with no rectangles clears the whole target, here to opaque black.
    EXPECT_EQ(device.clearCount, 0u);
    EXPECT_FALSE(device.clearRects);
    EXPECT_EQ(device.clearFlags, static_cast<DWORD>(D3DCLEAR_TARGET));
    EXPECT_EQ(device.clearColor, 0xFF000000u);
    EXPECT_EQ(device.clearZ, 1.0f);
    EXPECT_EQ(device.clearStencil, 0u);
    EXPECT_EQ(world.manager.resetDevice, static_cast<IDirect3DDevice9*>(&world.direct3D.device));
    // The manager accepts a device only with the token it gave out when it was created, so that
    // token must be carried from one call to the next.
    EXPECT_EQ(world.manager.resetToken, world.resetToken);

    // Both services and the handle, so the whole release order shows.
    mfxFrameAllocRequest rgb = Request(MFX_FOURCC_RGB4, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET, 2);
    mfxFrameAllocRequest nv12 = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_DECODER_TARGET, 2);
    mfxFrameAllocResponse a{}, b{};
    ASSERT_EQ(allocator.Alloc(nullptr, &rgb, &a), MFX_ERR_NONE);
    ASSERT_EQ(allocator.Alloc(nullptr, &nv12, &b), MFX_ERR_NONE);
    // Freeing both pools leaves the handle and the two services open; they belong to the device
    // and are closed with it.
    EXPECT_EQ(allocator.Free(nullptr, &a), MFX_ERR_NONE);
    EXPECT_EQ(allocator.Free(nullptr, &b), MFX_ERR_NONE);
    // Drops what was logged so far, so the list below holds only the work of ReleaseD3D9Device.
    ReleaseLog().clear();

    ReleaseD3D9Device();
    // Users go before what they use: the handle and the services come from the manager, so they
    // precede it, and the Direct3D object that made the device goes last.
    EXPECT_EQ(ReleaseLog(), (std::vector<std::string>{"handle", "decoder service", "processor service",
                                                        "device manager", "device", "direct3d"}));
    EXPECT_EQ(world.manager.closed, std::vector<HANDLE>{FakeDeviceManager9::kHandle});
    EXPECT_TRUE(world.AllReleased());
    ReleaseD3D9Device();  // repeated: nothing left to give back
}

// Unlike a failure in the Direct3D 11 suite, each row names its own status, because the steps of
// this creation don't share one.
struct CreationFailure {
    const char* name;
    void (*arrange)(FakeD3D9World&);
    mfxStatus expected;
    // Counts attempts at making a device, not successes: "CreateDeviceExFails" expects 1 although
    // no device comes of it.
    int devicesMade;
};

class D3D9CreationFailure : public D3D9Fake, public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(D3D9CreationFailure, EndsWithItsStatusAndTheNextReleaseFreesWhatWasMade) {
    // Some cases take an entry point away, which takes effect only when the table is installed
    // again.
    GetParam().arrange(world);
    Install();
    mfxHDL manager = nullptr;
    EXPECT_EQ(CreateD3D9Device(nullptr, &manager), GetParam().expected);
    // Tells failures before the device step from those at or after it: 0 means that creation
    // stopped before trying.
    EXPECT_EQ(world.direct3D.creates, GetParam().devicesMade);
    // A failed creation may leave earlier objects in place, so the caller must release after it as
    // after a success.
    ReleaseD3D9Device();
    EXPECT_TRUE(world.AllReleased());
}

// The status follows the kind of step. No Direct3D object gives MFX_ERR_DEVICE_FAILED, a device or
// manager that can't be made gives MFX_ERR_NULL_PTR, and a call that fails on an existing object
// gives MFX_ERR_UNDEFINED_BEHAVIOR. A create call that reports success but yields no object counts
// as a failure too.
INSTANTIATE_TEST_SUITE_P(
    EachStep, D3D9CreationFailure,
    ::testing::Values(
        CreationFailure{"NoDirect3DCreate9Ex", [](FakeD3D9World& w) { w.haveCreate9Ex = false; },
                        MFX_ERR_DEVICE_FAILED, 0},
        CreationFailure{"Direct3DCreate9ExFails", [](FakeD3D9World& w) { w.create9ExResult = D3DERR_NOTAVAILABLE; },
                        MFX_ERR_DEVICE_FAILED, 0},
        CreationFailure{"Direct3DCreate9ExGivesNothing", [](FakeD3D9World& w) { w.create9ExGivesObject = false; },
                        MFX_ERR_DEVICE_FAILED, 0},
        CreationFailure{"CreateDeviceExFails", [](FakeD3D9World& w) { w.direct3D.createResult = D3DERR_INVALIDCALL; },
                        MFX_ERR_NULL_PTR, 1},
        CreationFailure{"ResetExFails", [](FakeD3D9World& w) { w.direct3D.device.resetResult = D3DERR_DEVICELOST; },
                        MFX_ERR_UNDEFINED_BEHAVIOR, 1},
        CreationFailure{"ClearFails", [](FakeD3D9World& w) { w.direct3D.device.clearResult = D3DERR_INVALIDCALL; },
                        MFX_ERR_UNDEFINED_BEHAVIOR, 1},
        CreationFailure{"NoDeviceManagerFunction", [](FakeD3D9World& w) { w.haveCreateManager = false; },
                        MFX_ERR_NULL_PTR, 1},
        CreationFailure{"DeviceManagerFails", [](FakeD3D9World& w) { w.createManagerResult = E_OUTOFMEMORY; },
                        MFX_ERR_NULL_PTR, 1},
        CreationFailure{"ResetDeviceFails", [](FakeD3D9World& w) { w.manager.resetResult = E_INVALIDARG; },
                        MFX_ERR_UNDEFINED_BEHAVIOR, 1}),
    [](const ::testing::TestParamInfo<CreationFailure>& p) { return p.param.name; });

// Needs no fixture, as the mapping is a plain function that touches no device.
TEST(D3DAdapterTable, MapsTheBaseImplementationToAnAdapter) {
    // Numbered hardware implementations map to their number less one, so HARDWARE4 gives 3. The
    // rest (software, automatic, any hardware) fall back to 0, and the VIA bits must not influence
    // the result.
    const struct {
        mfxIMPL impl;
        unsigned adapter;
    } cases[] = {
        {MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9, 0},  {MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D9, 1},
        {MFX_IMPL_HARDWARE3 | MFX_IMPL_VIA_D3D11, 2}, {MFX_IMPL_HARDWARE4, 3},
        {MFX_IMPL_SOFTWARE, 0},                       {MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9, 0},
        {MFX_IMPL_AUTO, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AdapterForImplementation(c.impl), c.adapter) << std::hex << c.impl;
}

TEST_F(D3D9Fake, CreatesTheDeviceOnTheAdapterTheSessionReports) {
    // The second hardware implementation should lead to adapter 1; the session itself is opened
    // with HARDWARE_ANY, so the number can come only from the query.
    fake_mfx::GetScript().SetQueryImpl(MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D9);
    mfxSession session = nullptr;
    mfxVersion version{{0, 1}};
    ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9, &version, &session), MFX_ERR_NONE);
    mfxHDL manager = nullptr;
    EXPECT_EQ(CreateD3D9Device(session, &manager), MFX_ERR_NONE);
    EXPECT_EQ(world.direct3D.adapter, 1u);
    MFXClose(session);
}

TEST_F(D3D9Fake, AFailedImplementationQueryMeansAdapterZero) {
    // Without the failure this answer would lead to adapter 2, so the 0 below shows that a failed
    // query's value is not used.
    fake_mfx::GetScript().SetQueryImpl(MFX_IMPL_HARDWARE3);
    fake_mfx::GetScript().Push(fake_mfx::Fn::QueryIMPL, MFX_ERR_INVALID_HANDLE);
    CreateDevice();
    EXPECT_EQ(world.direct3D.adapter, 0u);
}

// A request and the surface it must become; kind is the DXVA2 render-target type and also tells
// which service has to make it.
struct SurfaceCase {
    const char* name;
    mfxU32 fourcc;
    mfxU16 type;
    D3DFORMAT format;
    DWORD kind;
};

class D3D9SurfaceChoice : public D3D9Fake, public ::testing::WithParamInterface<SurfaceCase> {};

// One CreateSurface call must deliver the whole pool, and the service of the other kind must stay
// untouched.
TEST_P(D3D9SurfaceChoice, MakesAllFramesInOneCallOfTheRightService) {
    CreateDevice();
    const SurfaceCase& c = GetParam();
    mfxFrameAllocRequest request = Request(c.fourcc, c.type, 6, 1920, 1080);
    request.NumFrameMin = 2;  // the suggested count rules
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    EXPECT_EQ(response.NumFrameActual, 6);
    // The type comes back whole, as this allocator keeps no access intent and takes no bits off.
    // Its counterpart for Direct3D 11 does for external frames.
    EXPECT_EQ(request.Type, c.type);

    // The expected kind picks the fake service to inspect, and the other one is then checked for
    // having no calls.
    const bool processor = c.kind == DXVA2_VideoProcessorRenderTarget;
    const auto& calls = processor ? world.manager.processor.calls : world.manager.decoder.calls;
    const auto& other = processor ? world.manager.decoder.calls : world.manager.processor.calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(calls[0].width, 1920u);
    EXPECT_EQ(calls[0].height, 1080u);
    // The parameter counts back buffers in addition to the first surface, so 6 frames are asked
    // for as 5. Passing 6 would make one surface too many.
    EXPECT_EQ(calls[0].backBuffers, 5u);
    EXPECT_EQ(calls[0].format, c.format);
    EXPECT_EQ(calls[0].pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(calls[0].usage, 0u);
    EXPECT_EQ(calls[0].kind, c.kind);
    EXPECT_FALSE(calls[0].sharedHandle);
    const auto& made = processor ? world.manager.processor.made_ : world.manager.decoder.made_;
    // The ids are the surface pointers themselves, in the order in which the service made them.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(response.mids[i], static_cast<IDirect3DSurface9*>(made[i].get()));

    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

constexpr DWORD kProcessor = DXVA2_VideoProcessorRenderTarget;
constexpr DWORD kDecoder = DXVA2_VideoDecoderRenderTarget;
// Direct3D 9 names such video formats by their FourCC value, so a cast is the whole conversion.
constexpr D3DFORMAT AsFormat(mfxU32 fourcc) { return static_cast<D3DFORMAT>(fourcc); }

// RGB4 goes to the processor service even when the request names a decoder target; for the other
// formats the kind in the request decides. RGB4 is also the one format here that is translated, to
// A8R8G8B8, while the others keep their numeric value.
INSTANTIATE_TEST_SUITE_P(
    FormatsAndKinds, D3D9SurfaceChoice,
    ::testing::Values(
        SurfaceCase{"Rgb4VppInput", MFX_FOURCC_RGB4, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | MFX_MEMTYPE_FROM_VPPIN,
                    D3DFMT_A8R8G8B8, kProcessor},
        SurfaceCase{"Rgb4AsDecoderTarget", MFX_FOURCC_RGB4, MFX_MEMTYPE_DXVA2_DECODER_TARGET, D3DFMT_A8R8G8B8,
                    kProcessor},
        SurfaceCase{"Nv12DecoderTarget", MFX_FOURCC_NV12,
                    MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_FROM_VPPOUT,
                    AsFormat(MFX_FOURCC_NV12), kDecoder},
        SurfaceCase{"Nv12ProcessorTarget", MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET,
                    AsFormat(MFX_FOURCC_NV12), kProcessor},
        SurfaceCase{"Yuy2", MFX_FOURCC_YUY2, MFX_MEMTYPE_DXVA2_DECODER_TARGET, AsFormat(MFX_FOURCC_YUY2), kDecoder},
        SurfaceCase{"Yv12", MFX_FOURCC_YV12, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET, AsFormat(MFX_FOURCC_YV12),
                    kProcessor},
        SurfaceCase{"P8PassedThrough", MFX_FOURCC_P8, MFX_MEMTYPE_DXVA2_DECODER_TARGET, D3DFMT_P8, kDecoder},
        // The runtime's requests for its internal frames: 0x1000 and 0x2000
        // are the SDK's bits there, and the surfaces are what the kind says.
        SurfaceCase{"InternalEncoderTarget", MFX_FOURCC_NV12,
                    MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_ENCODE |
                        MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET,
                    AsFormat(MFX_FOURCC_NV12), kDecoder},
        SurfaceCase{"InternalFromEncProcessorTarget", MFX_FOURCC_NV12,
                    MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | MFX_MEMTYPE_FROM_ENC,
                    AsFormat(MFX_FOURCC_NV12), kProcessor}),
    [](const ::testing::TestParamInfo<SurfaceCase>& p) { return p.param.name; });

// Four pools of two kinds must share one device handle and one service per kind. The kinds
// alternate, so a cache that kept only the latest service would ask again and fail the counts.
TEST_F(D3D9Fake, OpensOneDeviceHandleAndOneServicePerKindPerSession) {
    CreateDevice();
    mfxFrameAllocRequest rgb = Request(MFX_FOURCC_RGB4, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET, 2);
    mfxFrameAllocRequest nv12 = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_DECODER_TARGET, 3);
    mfxFrameAllocResponse responses[4]{};
    ASSERT_EQ(allocator.Alloc(nullptr, &rgb, &responses[0]), MFX_ERR_NONE);
    ASSERT_EQ(allocator.Alloc(nullptr, &nv12, &responses[1]), MFX_ERR_NONE);
    ASSERT_EQ(allocator.Alloc(nullptr, &rgb, &responses[2]), MFX_ERR_NONE);
    ASSERT_EQ(allocator.Alloc(nullptr, &nv12, &responses[3]), MFX_ERR_NONE);
    EXPECT_EQ(world.manager.opens, 1);
    EXPECT_EQ(world.manager.processorRequests, 1);
    EXPECT_EQ(world.manager.decoderRequests, 1);
    for (HANDLE h : world.manager.serviceHandles) EXPECT_EQ(h, FakeDeviceManager9::kHandle);
    for (auto& r : responses) EXPECT_EQ(allocator.Free(nullptr, &r), MFX_ERR_NONE);
}

// A step of Alloc that fails, with the request type that reaches it and the status it must end in.
struct AllocFailure {
    const char* name;
    void (*arrange)(FakeD3D9World&);
    mfxU16 type;
    mfxStatus expected;
};

class D3D9AllocFailure : public D3D9Fake, public ::testing::WithParamInterface<AllocFailure> {};

TEST_P(D3D9AllocFailure, LeavesTheResponseUnfilledAndNothingHeld) {
    CreateDevice();
    // Comes after the device is made, so creation succeeds and only Alloc meets the failure. The
    // cases change fake objects and no entry points, so nothing is installed again.
    GetParam().arrange(world);
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, GetParam().type, 4);
    mfxFrameAllocResponse response{};
    // Marks the response, so that a write to it before the failure would be seen.
    response.NumFrameActual = 7;
    EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), GetParam().expected);
    EXPECT_EQ(response.mids, nullptr);
    EXPECT_EQ(response.NumFrameActual, 7);
    // The cases that get as far as a service use the decoder kind, so its surfaces are the ones to
    // check.
    for (const auto& s : world.manager.decoder.made_) EXPECT_EQ(s->refs(), 0u);
}

// System memory is refused as unsupported, which leaves the frames to the runtime. The three
// failures of Direct3D itself are reported as lack of memory.
INSTANTIATE_TEST_SUITE_P(
    EachStep, D3D9AllocFailure,
    ::testing::Values(
        AllocFailure{"SystemMemory", [](FakeD3D9World&) {}, MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_VPPOUT,
                     MFX_ERR_UNSUPPORTED},
        AllocFailure{"OpenDeviceHandle", [](FakeD3D9World& w) { w.manager.openResult = E_HANDLE; },
                     MFX_MEMTYPE_DXVA2_DECODER_TARGET, MFX_ERR_MEMORY_ALLOC},
        AllocFailure{"GetVideoService", [](FakeD3D9World& w) { w.manager.serviceResult = E_NOINTERFACE; },
                     MFX_MEMTYPE_DXVA2_DECODER_TARGET, MFX_ERR_MEMORY_ALLOC},
        AllocFailure{"CreateSurface",
                     [](FakeD3D9World& w) {
                         w.manager.decoder.createResult = E_OUTOFMEMORY;
                         // Two of the four surfaces exist when the call fails, and the allocator
                         // has to release them itself because the caller gets no ids.
                         w.manager.decoder.surfacesBeforeFailure = 2;
                     },
                     MFX_MEMTYPE_DXVA2_DECODER_TARGET, MFX_ERR_MEMORY_ALLOC}),
    [](const ::testing::TestParamInfo<AllocFailure>& p) { return p.param.name; });

// Holds only the input, since all rows share one expected answer and an unchanged request.
struct RefusedCase {
    const char* name;
    mfxU32 fourcc;
    mfxU16 type;
};

class D3D9Refused : public D3D9Fake, public ::testing::WithParamInterface<RefusedCase> {};

// A request this allocator does not serve answers MFX_ERR_UNSUPPORTED, on
// which the runtime makes the frames with its own allocator: formats
// without a plane rule and requests that name no video-memory kind. Nothing
// is asked of Direct3D.
TEST_P(D3D9Refused, AnswersUnsupportedAndMakesNothing) {
    CreateDevice();
    mfxFrameAllocRequest request = Request(GetParam().fourcc, GetParam().type, 2);
    mfxFrameAllocResponse response{};
    response.NumFrameActual = 7;
    EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(request.Type, GetParam().type);
    EXPECT_EQ(response.mids, nullptr);
    EXPECT_EQ(response.NumFrameActual, 7);
    // The refusal comes before the device handle is opened, so a request of the wrong kind costs
    // nothing and leaves no state.
    EXPECT_EQ(world.manager.opens, 0);
    EXPECT_TRUE(world.manager.decoder.calls.empty());
    EXPECT_TRUE(world.manager.processor.calls.empty());
}

// The formats served differ between the two allocators: the Direct3D 11 one takes the P8MB code
// refused here, and refuses YV12, which this one takes. A change to one list therefore doesn't
// carry over to the other.
INSTANTIATE_TEST_SUITE_P(
    Requests, D3D9Refused,
    ::testing::Values(RefusedCase{"P010", MFX_FOURCC_P010, MFX_MEMTYPE_DXVA2_DECODER_TARGET},
                      RefusedCase{"P8MB", 0x424D3850, MFX_MEMTYPE_DXVA2_DECODER_TARGET},
                      RefusedCase{"UnknownCode", 0x44434241, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET},
                      RefusedCase{"InternalAyuv", MFX_FOURCC_AYUV,
                                  MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_DXVA2_DECODER_TARGET |
                                      MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET},
                      RefusedCase{"NoMemoryKind", MFX_FOURCC_NV12, MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE},
                      RefusedCase{"SystemMemoryWithAVideoKind", MFX_FOURCC_NV12,
                                  MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_DXVA2_DECODER_TARGET}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

// The count passed to CreateSurface is frames less one, which zero frames would turn into a huge
// unsigned number. No call may be made, and the result is an empty pool that Free accepts.
TEST_F(D3D9Fake, AllocOfNoFramesGivesAnEmptyPool) {
    CreateDevice();
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_DECODER_TARGET, 0);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    EXPECT_EQ(response.NumFrameActual, 0);
    EXPECT_TRUE(world.manager.decoder.calls.empty());
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

// The request is a valid one, so what is missing is only the device. That is a memory failure, not
// a refusal.
TEST_F(D3D9Fake, AllocWithoutADeviceFailsCleanly) {
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_DECODER_TARGET, 2);
    mfxFrameAllocResponse response{};
    EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(response.mids, nullptr);
}

// A surface described directly by its Direct3D format, because Lock reads the format from the
// surface and not from a request.
struct PlaneCase {
    const char* name;
    D3DFORMAT format;
    UINT height;
    INT pitch;
    // Offsets from the locked address; -1: null.
    long y, u, v, a;
};

class D3D9Lock : public D3D9Fake, public ::testing::WithParamInterface<PlaneCase> {};

TEST_P(D3D9Lock, FillsPitchAndPlanesAndUnlockClearsThem) {
    const PlaneCase& c = GetParam();
    // Built on the stack without a device or a pool, since Lock and Unlock need nothing but the
    // surface.
    FakeSurface9 surface(c.format, 640, c.height, c.pitch);
    mfxFrameData data{};
    ASSERT_EQ(allocator.Lock(nullptr, static_cast<IDirect3DSurface9*>(&surface), &data), MFX_ERR_NONE);
    EXPECT_TRUE(surface.lockRectWhole);
    EXPECT_EQ(surface.lockFlags, static_cast<DWORD>(D3DLOCK_NOSYSLOCK));
    EXPECT_EQ(data.Pitch, static_cast<mfxU16>(c.pitch));
    // Distance from the fake's memory, or -1 for a pointer left null, so that formats with fewer
    // planes fit the same table.
    auto offset = [&](const mfxU8* p) { return p ? static_cast<long>(p - surface.base()) : -1L; };
    EXPECT_EQ(offset(data.Y), c.y);
    EXPECT_EQ(offset(data.U), c.u);
    EXPECT_EQ(offset(data.V), c.v);
    EXPECT_EQ(offset(data.A), c.a);

    ASSERT_EQ(allocator.Unlock(nullptr, static_cast<IDirect3DSurface9*>(&surface), &data), MFX_ERR_NONE);
    EXPECT_EQ(surface.unlocks, 1);
    // The pointers become invalid with the unlock, so they are cleared for a caller who might keep
    // using them.
    EXPECT_EQ(data.Pitch, 0);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(data.U, nullptr);
    EXPECT_EQ(data.V, nullptr);
    EXPECT_EQ(data.A, nullptr);
}

// YV12 stores V before U: 640 * 480 = 307200 bytes of Y, then V, then U after another 320 * 240 =
// 76800 bytes, at 384000. P8 has a single plane, so just Y is set.
INSTANTIATE_TEST_SUITE_P(
    Formats, D3D9Lock,
    ::testing::Values(PlaneCase{"Nv12", AsFormat(MFX_FOURCC_NV12), 1088, 2048, 0, 2228224, 2228225, -1},
                      PlaneCase{"Yv12", AsFormat(MFX_FOURCC_YV12), 480, 640, 0, 384000, 307200, -1},
                      PlaneCase{"Rgb4", D3DFMT_A8R8G8B8, 480, 2560, 2, 1, 0, 3},
                      PlaneCase{"Yuy2", AsFormat(MFX_FOURCC_YUY2), 480, 1280, 0, 1, 3, -1},
                      PlaneCase{"P8", D3DFMT_P8, 480, 640, 0, -1, -1, -1}),
    [](const ::testing::TestParamInfo<PlaneCase>& p) { return p.param.name; });

TEST_F(D3D9Fake, LockAndUnlockRefuseMissingArguments) {
    FakeSurface9 surface(AsFormat(MFX_FOURCC_NV12), 64, 48, 64);
    // Converted to the interface type first, because the allocator reads the id back as an
    // IDirect3DSurface9.
    mfxMemId mid = static_cast<IDirect3DSurface9*>(&surface);
    mfxFrameData data{};
    EXPECT_EQ(allocator.Lock(nullptr, nullptr, &data), MFX_ERR_INVALID_HANDLE);
    // Missing frame data is noticed before the surface is locked, as the lock count of 0 below
    // shows. Otherwise the surface would stay locked with nobody to unlock it.
    EXPECT_EQ(allocator.Lock(nullptr, mid, nullptr), MFX_ERR_LOCK_MEMORY);
    EXPECT_EQ(allocator.Unlock(nullptr, nullptr, &data), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(surface.locks, 0);
    // The frame data is only there to be cleared, so Unlock does its real work without it.
    EXPECT_EQ(allocator.Unlock(nullptr, mid, nullptr), MFX_ERR_NONE);
    EXPECT_EQ(surface.unlocks, 1);
}

TEST_F(D3D9Fake, LockFailsWhenTheSurfaceCannotBeReadOrLocked) {
    FakeSurface9 surface(AsFormat(MFX_FOURCC_NV12), 64, 48, 64);
    mfxMemId mid = static_cast<IDirect3DSurface9*>(&surface);
    mfxFrameData data{};
    // Lock needs the description to learn the format and height from which the plane pointers
    // follow, so it can't go on without it.
    surface.getDescResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(allocator.Lock(nullptr, mid, &data), MFX_ERR_LOCK_MEMORY);
    surface.getDescResult = S_OK;
    // A surface still being drawn is reported as a failed lock like other errors.
    surface.lockResult = D3DERR_WASSTILLDRAWING;
    EXPECT_EQ(allocator.Lock(nullptr, mid, &data), MFX_ERR_LOCK_MEMORY);
    EXPECT_EQ(data.Y, nullptr);
}

// The format turns out to have no plane rule after the surface is already locked. The failing call
// has to undo that lock, as a caller told of the failure won't call Unlock.
TEST_F(D3D9Fake, LockOfAFormatWithoutAPlaneRuleUnlocksAgainAndFails) {
    FakeSurface9 surface(D3DFMT_X8R8G8B8, 64, 48, 256);
    mfxFrameData data{};
    EXPECT_EQ(allocator.Lock(nullptr, static_cast<IDirect3DSurface9*>(&surface), &data), MFX_ERR_LOCK_MEMORY);
    EXPECT_EQ(surface.locks, 1);
    EXPECT_EQ(surface.unlocks, 1);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(data.B, nullptr);
}

TEST_F(D3D9Fake, GetHDLGivesTheSurfaceItself) {
    FakeSurface9 surface(AsFormat(MFX_FOURCC_NV12), 64, 48, 64);
    mfxMemId mid = static_cast<IDirect3DSurface9*>(&surface);
    // One handle is enough here; unlike with Direct3D 11 textures, no pair with a subresource
    // index is written.
    mfxHDL handle = nullptr;
    EXPECT_EQ(allocator.GetHDL(nullptr, mid, &handle), MFX_ERR_NONE);
    EXPECT_EQ(handle, mid);
    EXPECT_EQ(allocator.GetHDL(nullptr, mid, nullptr), MFX_ERR_INVALID_HANDLE);
}

TEST_F(D3D9Fake, FreeReleasesEverySurfaceOnceAndAcceptsRepeatsAndEmptyResponses) {
    CreateDevice();
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_DECODER_TARGET, 3);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SurfaceOf(response, i)->refs(), 1u);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
    EXPECT_EQ(response.mids, nullptr);
    // Free clears mids and leaves the count, so null mids are what marks a response as already
    // freed, and a second Free succeeds without touching the surfaces.
    EXPECT_EQ(response.NumFrameActual, 3);
    for (const auto& s : world.manager.decoder.made_) EXPECT_EQ(s->refs(), 0u);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
    // A response that no Alloc has filled is treated like a freed one; only a missing response is
    // an error.
    mfxFrameAllocResponse empty{};
    EXPECT_EQ(allocator.Free(nullptr, &empty), MFX_ERR_NONE);
    EXPECT_EQ(allocator.Free(nullptr, nullptr), MFX_ERR_NULL_PTR);
}

}  // namespace
