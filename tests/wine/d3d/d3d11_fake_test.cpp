// The mode-2 device and allocator against fake Direct3D 11 and DXGI objects.
#include <gtest/gtest.h>

#include "alloc_request.h"
#include "fake_clock/fake_clock.h"
#include "fake_d3d11.h"
#include "fake_mfx/fake_mfx.h"
#include "video_memory/d3d_devices.h"
#include "video_memory/frame_allocator.h"
#include "video_memory/win32/d3d11_objects.h"

namespace {

// Drives the Direct3D 11 device code and its frame allocator against fakes that record what they
// are asked, so no GPU is needed. The fixture hands the fake entry points to the code under test,
// and a test then makes the device, calls the allocator through its mfxFrameAllocator table and
// reads back the recorded descriptions, context calls and reference counts. A device has to exist
// before Alloc can succeed, and a pool goes through Alloc, Lock, Unlock and Free in that order.
// Tables of cases cover the choice of texture, the refusals, the creation failures and the plane
// layouts. The release log outlives a single test, so setup empties it, and teardown checks that
// all fakes were released.
constexpr mfxU32 kFourCCP8MB = 0x424D3850;

// Base of all suites here: plain tests use it directly, and the parameterised ones add
// WithParamInterface to it, so they share the same setup and the same leak check at the end.
class D3D11Fake : public ::testing::Test {
protected:
    // The scripted answers and the release log are not part of the fixture object, so whatever an
    // earlier test left in them is dropped first. The fake entry points go in before the allocator
    // table is fetched.
    void SetUp() override {
        fake_mfx::Reset();
        ReleaseLog().clear();
        Install();
        GetD3D11Allocator(&allocator);
    }
    // The order matters: the device is released while the fakes behind it are still in place, then
    // the entry points are withdrawn because they lie in this fixture, which is about to be
    // destroyed. Only after that can the reference counts show a leak.
    void TearDown() override {
        ReleaseD3D11Device();
        ZavSetD3DEntryPoints(nullptr);
        EXPECT_TRUE(world.AllReleased());
    }
    // Takes the table anew from the world, so a test that changes the world afterwards has to call
    // this again. The table is kept in a member, which keeps the address handed over valid for the
    // whole test.
    void Install() {
        entryPoints = world.EntryPoints();
        ZavSetD3DEntryPoints(&entryPoints);
    }
    // Passes no session, which selects adapter 0. A failing ASSERT leaves only this helper, not
    // the test that called it.
    void CreateDevice() {
        mfxHDL device = nullptr;
        ASSERT_EQ(CreateD3D11Device(nullptr, &device), MFX_ERR_NONE);
        ASSERT_EQ(device, static_cast<ID3D11Device*>(&world.device));
    }
    // The small default size serves tests that don't look at dimensions; those that check sizes or
    // plane offsets pass their own.
    static mfxFrameAllocRequest Request(mfxU32 fourcc, mfxU16 type, mfxU16 frames, mfxU16 width = 64,
                                        mfxU16 height = 48) {
        return AllocRequest(fourcc, type, frames, width, height);
    }
    // The memory ids of this allocator point to ZAV_TEXTURE_FRAME records. The cast from a void
    // pointer checks nothing, so the response must come from a successful Alloc and i must lie
    // below NumFrameActual.
    static ZAV_TEXTURE_FRAME* FrameOf(const mfxFrameAllocResponse& response, int i) {
        return static_cast<ZAV_TEXTURE_FRAME*>(response.mids[i]);
    }
    // Reduces the recorded calls to their names, so that a test can compare the order of copies
    // and maps with one list.
    std::vector<std::string> ContextCalls() const {
        std::vector<std::string> names;
        for (const auto& c : world.context.calls) names.push_back(c.what);
        return names;
    }

    // googletest builds a new fixture object for each test, so the recorded calls and the
    // reference counts start afresh.
    FakeD3D11World world;
    ZAV_D3D_ENTRY_POINTS entryPoints{};
    mfxFrameAllocator allocator{};
};

TEST_F(D3D11Fake, CreatesAProtectedDeviceOnTheAdapterAndReleasesInOrder) {
    CreateDevice();
    EXPECT_TRUE(world.factoryIid == __uuidof(IDXGIFactory2));
    // The braces make a list with the single element 0: exactly one adapter was asked for, and it
    // was the first.
    EXPECT_EQ(world.factory.enumerated, std::vector<UINT>{0});
    EXPECT_EQ(world.deviceAdapter, static_cast<IDXGIAdapter*>(&world.factory.adapter));
    // Direct3D 11 demands the unknown driver type when an explicit adapter is passed; with a
    // hardware type the real call would fail.
    EXPECT_EQ(world.driverType, D3D_DRIVER_TYPE_UNKNOWN);
    EXPECT_EQ(world.software, nullptr);
    EXPECT_EQ(world.flags, 0u);
    // Direct3D tries the levels in the order of the array, so the highest has to come first.
    EXPECT_EQ(world.levels, (std::vector<D3D_FEATURE_LEVEL>{D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                             D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0}));
    EXPECT_EQ(world.sdkVersion, 7u);
    EXPECT_EQ(world.context.multithread.protectedCalls, std::vector<WINBOOL>{TRUE});
    // The multithread interface is needed only for switching protection on. Its count is back to
    // zero while the device still lives.
    EXPECT_EQ(world.context.multithread.refs(), 0u);

    ReleaseD3D11Device();
    // "multithread" leads the list because creation had already given it back; the log was last
    // emptied in SetUp. The other four come from the release itself, which drops the context
    // before its device and the adapter before its factory.
    EXPECT_EQ(ReleaseLog(), (std::vector<std::string>{"multithread", "context", "device", "adapter", "factory"}));
    EXPECT_TRUE(world.AllReleased());
    // A repeated release must find nothing to give back. TearDown calls it yet again, so this also
    // holds for tests that release by themselves.
    ReleaseD3D11Device();
}

// Two things at once: the adapter follows what the session reports, and a device that reaches only
// the lowest level on the list is still accepted.
TEST_F(D3D11Fake, UsesTheAdapterOfTheReportedImplementationAndAcceptsLevel10) {
    fake_mfx::GetScript().SetQueryImpl(MFX_IMPL_HARDWARE3 | MFX_IMPL_VIA_D3D11);
    world.levelObtained = D3D_FEATURE_LEVEL_10_0;
    mfxSession session = nullptr;
    // The minor number comes first in mfxVersion, so this asks for version 1.0.
    mfxVersion version{{0, 1}};
    ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11, &version, &session), MFX_ERR_NONE);
    mfxHDL device = nullptr;
    EXPECT_EQ(CreateD3D11Device(session, &device), MFX_ERR_NONE);
    // The third hardware implementation maps to index 2, since adapters count from zero. The list
    // holds the one element 2, not two zeros.
    EXPECT_EQ(world.factory.enumerated, std::vector<UINT>{2});
    // The session ends before the device does; TearDown releases the device without it.
    MFXClose(session);
}

// One way for device creation to fail. The name becomes the end of the test's name, so it has to
// be unique and made of letters, digits or underscores.
struct CreationFailure {
    const char* name;
    // A plain function pointer, so only lambdas without captures fit; all they may change is the
    // world they are given.
    void (*arrange)(FakeD3D11World&);
};

// Runs the one test below once for each row of the table, each time with a new fake world.
class D3D11CreationFailure : public D3D11Fake, public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(D3D11CreationFailure, FailsTheDeviceAndTheNextReleaseFreesWhatWasMade) {
    // The world is changed after SetUp has installed its entry points, so they are installed
    // again. Without that, a case that takes an entry point away would still run with the earlier
    // table.
    GetParam().arrange(world);
    Install();
    mfxHDL device = nullptr;
    // All steps report the same status, so a caller can't tell from it which one failed.
    EXPECT_EQ(CreateD3D11Device(nullptr, &device), MFX_ERR_DEVICE_FAILED);
    // A caller has to release after a failed creation too, since earlier steps may have left
    // objects behind. With "NoMultithread", for example, the device and its context already exist
    // when the failure comes.
    ReleaseD3D11Device();
    EXPECT_TRUE(world.AllReleased());
}

// The rows follow the order in which creation needs things: factory function, factory, adapter,
// device function, device, multithread interface. The later the step, the more there is to
// release.
INSTANTIATE_TEST_SUITE_P(
    EachStep, D3D11CreationFailure,
    ::testing::Values(CreationFailure{"NoCreateDXGIFactory", [](FakeD3D11World& w) { w.haveCreateFactory = false; }},
                      CreationFailure{"FactoryFails", [](FakeD3D11World& w) { w.factoryResult = E_NOINTERFACE; }},
                      CreationFailure{"NoAdapter", [](FakeD3D11World& w) { w.factory.enumResult = DXGI_ERROR_NOT_FOUND; }},
                      CreationFailure{"NoD3D11CreateDevice", [](FakeD3D11World& w) { w.haveCreateDevice = false; }},
                      CreationFailure{"CreateDeviceFails", [](FakeD3D11World& w) { w.createDeviceResult = E_FAIL; }},
                      CreationFailure{"NoMultithread", [](FakeD3D11World& w) { w.context.offerMultithread = false; }}),
    [](const ::testing::TestParamInfo<CreationFailure>& p) { return p.param.name; });

// A request and the textures it must lead to. bindFlags describes the video texture only, as the
// staging texture has none. Type and intent are split because Alloc can move bits from the first
// into the frame.
struct TextureCase {
    const char* name;
    mfxU32 fourcc;
    mfxU16 type;
    DXGI_FORMAT format;
    UINT bindFlags;
    mfxU16 typeAfter;  // the request's Type once Alloc returned
    mfxU16 intent;     // the access intent the frames keep
};

class D3D11Textures : public D3D11Fake, public ::testing::WithParamInterface<TextureCase> {};

// Three frames must give six textures: descriptions 0 to 2 are the video textures and 3 to 5 their
// staging partners, so all video textures are made before the first staging texture.
TEST_P(D3D11Textures, PairsEachVideoTextureWithAStagingTexture) {
    CreateDevice();
    const TextureCase& c = GetParam();
    mfxFrameAllocRequest request = Request(c.fourcc, c.type, 3, 1920, 1080);
    // With the minimum at 1 and the suggestion at 3, an allocator that went by the minimum would
    // return one frame and fail the next checks.
    request.NumFrameMin = 1;  // the suggested count rules
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    EXPECT_EQ(response.NumFrameActual, 3);
    EXPECT_EQ(request.Type, c.typeAfter);

    // An ASSERT, because the loop below indexes six descriptions and must not run past a shorter
    // list.
    ASSERT_EQ(world.device.textureDescs.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const D3D11_TEXTURE2D_DESC& d = world.device.textureDescs[i];
        const bool staging = i >= 3;
        EXPECT_EQ(d.Width, 1920u);
        EXPECT_EQ(d.Height, 1080u);
        EXPECT_EQ(d.MipLevels, 1u);
        EXPECT_EQ(d.ArraySize, 1u);
        EXPECT_EQ(d.Format, c.format);
        EXPECT_EQ(d.SampleDesc.Count, 1u);
        EXPECT_EQ(d.SampleDesc.Quality, 0u);
        EXPECT_EQ(d.Usage, staging ? D3D11_USAGE_STAGING : D3D11_USAGE_DEFAULT);
        // Direct3D 11 allows no bind flags on a staging texture, and no CPU access on a default
        // one. That is why each frame needs both kinds.
        EXPECT_EQ(d.BindFlags, staging ? 0u : c.bindFlags);
        EXPECT_EQ(d.CPUAccessFlags, staging ? static_cast<UINT>(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE) : 0u);
        EXPECT_EQ(d.MiscFlags, 0u);
        EXPECT_FALSE(world.device.initialData[i]);
    }
    // Frame i owns textures i and 3 + i: frame 1, for example, pairs texture 1 with staging
    // texture 4. A shifted pairing would copy one frame's picture into another.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FrameOf(response, i)->pVideoResource, static_cast<ID3D11Resource*>(world.device.textures[i].get()));
        EXPECT_EQ(FrameOf(response, i)->pStagingTexture, world.device.textures[3 + i].get());
        EXPECT_EQ(FrameOf(response, i)->wAccessIntent, c.intent);
    }
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

constexpr UINT kRenderTarget = D3D11_BIND_RENDER_TARGET;
constexpr UINT kDecoder = D3D11_BIND_DECODER;

constexpr mfxU16 kProcessor = MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET;
constexpr mfxU16 kDecoderTarget = MFX_MEMTYPE_DXVA2_DECODER_TARGET;
constexpr mfxU16 kInternal = MFX_MEMTYPE_INTERNAL_FRAME;
constexpr mfxU16 kExternal = MFX_MEMTYPE_EXTERNAL_FRAME;
// The bit has two meanings, and the type of the request decides which one holds: with the
// internal-frame bit it asks for an encoder texture, without it the bit is a read-back intent.
constexpr mfxU16 kEncoderTarget = MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET;  // 0x1000, as READ_BACK
constexpr mfxU16 kFromEnc = MFX_MEMTYPE_FROM_ENC;                          // 0x2000, as WRITE_BACK
// What an internal encoder target has to be bound as; the decoder flag stays and the encoder flag
// is added to it.
constexpr UINT kEncoderTexture = D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER;

// Or-ing 16-bit values yields an int, and this cast brings the result back to the width of a
// request's Type. Bits above the sixteenth would be dropped.
constexpr mfxU16 Bits(int bits) { return static_cast<mfxU16>(bits); }

// The plug-in's own requests (external frames) carry its access intent in
// 0x1000 and 0x2000, which Alloc takes off; the runtime's requests for its
// internal frames keep the SDK's meaning of those bits and come back as
// they went in.
INSTANTIATE_TEST_SUITE_P(
    FormatsAndBindings, D3D11Textures,
    ::testing::Values(
        TextureCase{"VppInput", MFX_FOURCC_RGB4, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPIN | MEMTYPE_WRITE_BACK),
                    DXGI_FORMAT_B8G8R8A8_UNORM, kRenderTarget, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPIN),
                    MEMTYPE_WRITE_BACK},
        TextureCase{"Rgb4FromVppInOnly", MFX_FOURCC_RGB4, Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPIN),
                    DXGI_FORMAT_B8G8R8A8_UNORM, kRenderTarget, Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPIN), 0},
        TextureCase{"Rgb4Plain", MFX_FOURCC_RGB4, Bits(kDecoderTarget | MEMTYPE_READ_BACK), DXGI_FORMAT_B8G8R8A8_UNORM,
                    kDecoder, kDecoderTarget, MEMTYPE_READ_BACK},
        TextureCase{"EncoderInput", MFX_FOURCC_NV12,
                    Bits(kExternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_FROM_VPPOUT),
                    DXGI_FORMAT_NV12, kRenderTarget,
                    Bits(kExternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_FROM_VPPOUT), 0},
        TextureCase{"Nv12FromVppInIsNoRenderTarget", MFX_FOURCC_NV12, Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPIN),
                    DXGI_FORMAT_NV12, kDecoder, Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPIN), 0},
        TextureCase{"Nv12ProcessorTarget", MFX_FOURCC_NV12, kProcessor, DXGI_FORMAT_NV12, kRenderTarget, kProcessor, 0},
        TextureCase{"Yuy2", MFX_FOURCC_YUY2, kDecoderTarget, DXGI_FORMAT_YUY2, kDecoder, kDecoderTarget, 0},
        TextureCase{"P8MBTextures", kFourCCP8MB,
                    Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPOUT | MEMTYPE_READ_BACK | MEMTYPE_WRITE_BACK),
                    DXGI_FORMAT_P8, 0, Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPOUT),
                    Bits(MEMTYPE_READ_BACK | MEMTYPE_WRITE_BACK)},
        // The encoder's reconstruction surfaces, as Intel's runtime asks for them.
        TextureCase{"InternalEncoderTarget", MFX_FOURCC_NV12,
                    Bits(kInternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE | kEncoderTarget), DXGI_FORMAT_NV12,
                    kEncoderTexture, Bits(kInternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE | kEncoderTarget), 0},
        TextureCase{"InternalFromEnc", MFX_FOURCC_NV12, Bits(kInternal | kDecoderTarget | kFromEnc), DXGI_FORMAT_NV12,
                    kDecoder, Bits(kInternal | kDecoderTarget | kFromEnc), 0},
        TextureCase{"InternalEncoderTargetFromEnc", MFX_FOURCC_NV12,
                    Bits(kInternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE | kEncoderTarget | kFromEnc),
                    DXGI_FORMAT_NV12, kEncoderTexture,
                    Bits(kInternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE | kEncoderTarget | kFromEnc), 0},
        TextureCase{"InternalVppOutput", MFX_FOURCC_NV12, Bits(kInternal | kProcessor | MFX_MEMTYPE_FROM_VPPOUT),
                    DXGI_FORMAT_NV12, kRenderTarget, Bits(kInternal | kProcessor | MFX_MEMTYPE_FROM_VPPOUT), 0},
        // On the plug-in's own request 0x1000 is its read-back bit, not an encoder target.
        TextureCase{"ExternalReadBackIsNoEncoderTarget", MFX_FOURCC_NV12,
                    Bits(kExternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE | MEMTYPE_READ_BACK), DXGI_FORMAT_NV12,
                    kDecoder, Bits(kExternal | kDecoderTarget | MFX_MEMTYPE_FROM_ENCODE), MEMTYPE_READ_BACK}),
    [](const ::testing::TestParamInfo<TextureCase>& p) { return p.param.name; });

// type serves twice: as the request's input and as the value it must still have after the refusal.
struct RefusedCase {
    const char* name;
    mfxU32 fourcc;
    mfxU16 type;
};

class D3D11Refused : public D3D11Fake, public ::testing::WithParamInterface<RefusedCase> {};

// A request this allocator does not serve answers MFX_ERR_UNSUPPORTED, on
// which the runtime makes the frames with its own allocator; nothing is
// made and the request stays as it came.
TEST_P(D3D11Refused, AnswersUnsupportedAndMakesNothing) {
    CreateDevice();
    mfxFrameAllocRequest request = Request(GetParam().fourcc, GetParam().type, 2);
    mfxFrameAllocResponse response{};
    // A marker value: if Alloc touched the count before refusing, 7 would be gone.
    response.NumFrameActual = 7;
    EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_UNSUPPORTED);
    // In the "Yv12" row the type carries a write-back bit, which a successful Alloc would have
    // taken off. The refusal must leave even that bit in place.
    EXPECT_EQ(request.Type, GetParam().type);
    EXPECT_EQ(response.mids, nullptr);
    EXPECT_EQ(response.NumFrameActual, 7);
    EXPECT_TRUE(world.device.textureDescs.empty());
    EXPECT_TRUE(world.device.bufferDescs.empty());
}

// Three grounds for refusal: a format without support here, system memory (even when a video kind
// is named beside it), and no memory kind at all. The same NV12 format is served when only the
// kind is right.
INSTANTIATE_TEST_SUITE_P(
    Requests, D3D11Refused,
    ::testing::Values(RefusedCase{"Yv12", MFX_FOURCC_YV12, Bits(kDecoderTarget | MEMTYPE_WRITE_BACK)},
                      RefusedCase{"P010", MFX_FOURCC_P010, Bits(kInternal | kDecoderTarget | kEncoderTarget)},
                      RefusedCase{"UnknownCode", 0x44434241, kProcessor},
                      RefusedCase{"SystemMemory", MFX_FOURCC_NV12, Bits(MFX_MEMTYPE_SYSTEM_MEMORY | MEMTYPE_WRITE_BACK)},
                      RefusedCase{"SystemMemoryWithAVideoKind", MFX_FOURCC_NV12,
                                  Bits(MFX_MEMTYPE_SYSTEM_MEMORY | kDecoderTarget)},
                      RefusedCase{"NoMemoryKind", MFX_FOURCC_NV12, Bits(kInternal | MFX_MEMTYPE_FROM_ENCODE)},
                      RefusedCase{"NoMemoryKindFromVppOut", MFX_FOURCC_NV12, MFX_MEMTYPE_FROM_VPPOUT}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

// Whichever creation fails, the textures made before it must be released and the response left as
// the caller passed it. Otherwise the caller would hold ids of a pool that doesn't exist.
TEST_F(D3D11Fake, AllocFailingPartWayReleasesWhatItMadeAndLeavesTheResponseUnfilled) {
    CreateDevice();
    // The indexes count from zero over six creations for three frames, so 0 and 2 hit the first
    // and last video texture, 3 and 5 the first and last staging texture.
    for (int failAt : {0, 2, 3, 5}) {  // video textures 1 and 3, staging textures 1 and 3
        world.device.failTextureAt = failAt;
        world.device.textureDescs.clear();
        mfxFrameAllocRequest request = Request(MFX_FOURCC_RGB4, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPIN), 3);
        mfxFrameAllocResponse response{};
        response.NumFrameActual = 9;
        EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_MEMORY_ALLOC) << failAt;
        EXPECT_EQ(response.mids, nullptr);
        EXPECT_EQ(response.NumFrameActual, 9);
        // The fake keeps its texture objects after the last Release, so the counts can still be
        // read. With failAt 5, five textures had been made and must all be back at zero.
        for (const auto& t : world.device.textures) EXPECT_EQ(t->refs(), 0u) << failAt;
    }
    // P8 requests go through a buffer instead of textures, so that path needs a failure of its
    // own.
    world.device.bufferResult = E_OUTOFMEMORY;
    mfxFrameAllocRequest request = Request(MFX_FOURCC_P8, Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPOUT), 2);
    mfxFrameAllocResponse response{};
    EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(response.mids, nullptr);
}

// Zero frames is a valid request, not an error. Both paths are tried, as NV12 would make textures
// and P8 a buffer, and the empty pool must pass through Free like another.
TEST_F(D3D11Fake, AllocOfNoFramesGivesAnEmptyPool) {
    CreateDevice();
    for (mfxU32 fourcc : {MFX_FOURCC_NV12, MFX_FOURCC_P8}) {
        mfxFrameAllocRequest request = Request(fourcc, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPOUT), 0);
        mfxFrameAllocResponse response{};
        ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
        EXPECT_EQ(response.NumFrameActual, 0);
        EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
    }
    EXPECT_TRUE(world.device.textureDescs.empty());
    EXPECT_TRUE(world.device.bufferDescs.empty());
}

// The request itself is one the allocator serves, so the answer is a memory failure and not
// MFX_ERR_UNSUPPORTED, which would mean that the runtime should make the frames itself.
TEST_F(D3D11Fake, AllocWithoutADeviceFailsCleanly) {
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPOUT), 2);
    mfxFrameAllocResponse response{};
    EXPECT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(response.mids, nullptr);
}

// P8 is the exception to the pairing of textures: the whole pool shares one CPU-readable buffer,
// held by frame 0. The other ids are real but empty, and each call on them must cope with that.
TEST_F(D3D11Fake, P8PoolIsOneBufferMappedDirectlyAndItsOtherFramesHoldNothing) {
    CreateDevice();
    mfxFrameAllocRequest request = Request(MFX_FOURCC_P8, Bits(kDecoderTarget | MFX_MEMTYPE_FROM_VPPOUT), 2, 1024, 4);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    ASSERT_EQ(world.device.bufferDescs.size(), 1u);
    EXPECT_TRUE(world.device.textureDescs.empty());
    const D3D11_BUFFER_DESC& d = world.device.bufferDescs[0];
    // Width times height, 1024 * 4 = 4096 bytes. The two frames asked for don't double it.
    EXPECT_EQ(d.ByteWidth, 4096u);
    EXPECT_EQ(d.Usage, D3D11_USAGE_STAGING);
    EXPECT_EQ(d.BindFlags, 0u);
    EXPECT_EQ(d.CPUAccessFlags, static_cast<UINT>(D3D11_CPU_ACCESS_READ));
    EXPECT_EQ(d.MiscFlags, 0u);
    EXPECT_EQ(d.StructureByteStride, 0u);

    ID3D11Resource* buffer = world.device.buffers[0].get();
    mfxFrameData data{};
    ASSERT_EQ(allocator.Lock(nullptr, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Y, world.device.buffers[0]->storage.bytes.data());
    EXPECT_EQ(data.U, nullptr);
    EXPECT_EQ(data.V, nullptr);
    EXPECT_EQ(allocator.Unlock(nullptr, response.mids[0], &data), MFX_ERR_NONE);
    // Only a map and an unmap: the buffer is itself readable by the CPU, so there is no staging
    // partner and no copy.
    ASSERT_EQ(world.context.calls.size(), 2u);
    EXPECT_EQ(world.context.calls[0].first, buffer);
    EXPECT_EQ(world.context.calls[1].what, "unmap");
    EXPECT_EQ(world.context.calls[1].first, buffer);

    mfxHDLPair pair{};
    // Frame 1 has no resource, so it can be neither locked nor handed out. Unlock still succeeds,
    // and the call count below stays at 2 because none of the three reaches the context.
    EXPECT_EQ(allocator.Lock(nullptr, response.mids[1], &data), MFX_ERR_LOCK_MEMORY);
    // GetHDL is declared with a single handle pointer, but this allocator fills a pair, hence the
    // cast of a whole mfxHDLPair.
    EXPECT_EQ(allocator.GetHDL(nullptr, response.mids[1], reinterpret_cast<mfxHDL*>(&pair)), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(allocator.Unlock(nullptr, response.mids[1], &data), MFX_ERR_NONE);
    EXPECT_EQ(world.context.calls.size(), 2u);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

// The intent kept from Alloc decides which copies surround the map. Reading needs the video
// texture copied to staging before the map, and writing needs the staging texture copied back
// after the unmap; with neither bit no copy is made.
TEST_F(D3D11Fake, WriteIntentUploadsOnUnlockAndReadIntentDownloadsOnLock) {
    CreateDevice();
    const struct {
        mfxU16 intent;
        std::vector<std::string> calls;
    } cases[] = {
        {MEMTYPE_WRITE_BACK, {"map", "unmap", "copy"}},
        {MEMTYPE_READ_BACK, {"copy", "map", "unmap"}},
        {MEMTYPE_READ_BACK | MEMTYPE_WRITE_BACK, {"copy", "map", "unmap", "copy"}},
        {0, {"map", "unmap"}},
    };
    for (const auto& c : cases) {
        // Emptied before Alloc, so the expected lists also show that allocating makes no calls on
        // the context.
        world.context.calls.clear();
        mfxFrameAllocRequest request = Request(MFX_FOURCC_RGB4, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPIN | c.intent), 1);
        mfxFrameAllocResponse response{};
        ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
        ZAV_TEXTURE_FRAME* frame = FrameOf(response, 0);
        mfxFrameData data{};
        ASSERT_EQ(allocator.Lock(nullptr, frame, &data), MFX_ERR_NONE);
        ASSERT_EQ(allocator.Unlock(nullptr, frame, &data), MFX_ERR_NONE);
        EXPECT_EQ(ContextCalls(), c.calls) << c.intent;
        for (const ContextCall& call : world.context.calls) {
            EXPECT_EQ(call.subresource, 0u);
            if (call.what == "map") {
                EXPECT_EQ(call.first, frame->pStagingTexture);
                // What the CPU writes back goes through a map for writing.
                EXPECT_EQ(call.mapType, static_cast<UINT>((c.intent & MEMTYPE_WRITE_BACK) ? D3D11_MAP_READ_WRITE
                                                                                           : D3D11_MAP_READ));
                // With this flag Map returns "still drawing" at once instead of blocking, which is
                // what makes a retry with a time limit possible.
                EXPECT_EQ(call.mapFlags, static_cast<UINT>(D3D11_MAP_FLAG_DO_NOT_WAIT));
            } else if (call.what == "unmap") {
                EXPECT_EQ(call.first, frame->pStagingTexture);
            } else {
                // A download comes before the map and an upload after the unmap, so a copy is a
                // download exactly when it is the first call. The loop binds by reference, which
                // makes comparing addresses valid.
                const bool download = &call == &world.context.calls.front();
                // The first resource of a copy is the destination and the second the source, so
                // the two swap roles between download and upload.
                EXPECT_EQ(call.first, download ? static_cast<ID3D11Resource*>(frame->pStagingTexture)
                                               : frame->pVideoResource);
                EXPECT_EQ(call.second, download ? frame->pVideoResource
                                                : static_cast<ID3D11Resource*>(frame->pStagingTexture));
                EXPECT_EQ(call.dstX + call.dstY + call.dstZ, 0u);
                EXPECT_EQ(call.srcSubresource, 0u);
                EXPECT_TRUE(call.wholeSource);
            }
        }
        EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
    }
}

// A staging texture the GPU still draws is asked again after 1 ms on the
// retry clock, as every retry of the plug-in is; any other failure ends the
// Lock at once.
TEST_F(D3D11Fake, LockRetriesAStillDrawingMapEveryMillisecondAndFailsOnAnyOtherResult) {
    // Takes the place of the retry clock: the sleeps are recorded and the test doesn't wait for
    // real.
    FakeRetryClock clock;
    CreateDevice();
    mfxFrameAllocRequest request = Request(MFX_FOURCC_RGB4, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPIN | MEMTYPE_WRITE_BACK), 1);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    mfxFrameData data{};

    // Two busy answers and then success make three maps with a 1 ms sleep between each two, thus
    // the two sleeps expected below.
    world.context.mapResults = {DXGI_ERROR_WAS_STILL_DRAWING, DXGI_ERROR_WAS_STILL_DRAWING, S_OK};
    EXPECT_EQ(allocator.Lock(nullptr, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(world.context.mapCalls, 3);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1, 1}));
    EXPECT_NE(data.B, nullptr);
    EXPECT_EQ(allocator.Unlock(nullptr, response.mids[0], &data), MFX_ERR_NONE);

    // S_FALSE counts as success for the SUCCEEDED macro, yet it must fail here: only S_OK is taken
    // as a mapped texture.
    for (HRESULT result : {E_FAIL, S_FALSE, DXGI_ERROR_DEVICE_REMOVED}) {
        world.context.mapResults = {result};
        world.context.mapCalls = 0;
        clock.ClearSleeps();
        // Starts zeroed, so a null B afterwards shows that a failed Lock wrote no plane pointer.
        // The earlier data object would prove less.
        mfxFrameData fresh{};
        EXPECT_EQ(allocator.Lock(nullptr, response.mids[0], &fresh), MFX_ERR_LOCK_MEMORY) << std::hex << result;
        EXPECT_EQ(fresh.B, nullptr);
        EXPECT_EQ(world.context.mapCalls, 1);
        EXPECT_TRUE(clock.Sleeps().empty());
    }
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

// A texture that is never done being drawn: Lock gives up once the budget
// of a minute is spent (one try after each 1 ms sleep, and a last one when
// it runs out), and the next Lock starts a budget of its own.
TEST_F(D3D11Fake, LockOfATextureThatStaysDrawnGivesUpAfterTheBudget) {
    FakeRetryClock clock;
    CreateDevice();
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPOUT), 1);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    // Answers each Map once the list of prepared results is empty; as the list is empty here, the
    // texture stays busy for good.
    world.context.mapResultOnceUsedUp = DXGI_ERROR_WAS_STILL_DRAWING;
    mfxFrameData data{};
    EXPECT_EQ(allocator.Lock(nullptr, response.mids[0], &data), MFX_ERR_LOCK_MEMORY);
    EXPECT_EQ(data.Y, nullptr);
    // One try at the start and one after each of the 60000 sleeps of 1 ms: 60001 maps.
    EXPECT_EQ(world.context.mapCalls, 60001);
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(60000, 1));

    // A sleep that oversleeps: the budget is time, not a count of tries.
    clock.ClearSleeps();
    // Each sleep now moves the clock by 1000 ms, though 1 ms is still asked for. The minute is
    // gone after 60 sleeps, which gives 61 maps.
    clock.SetSleepStep(1000);
    world.context.mapCalls = 0;
    EXPECT_EQ(allocator.Lock(nullptr, response.mids[0], &data), MFX_ERR_LOCK_MEMORY);
    EXPECT_EQ(world.context.mapCalls, 61);
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(60, 1));

    // The failed attempts must leave the frame usable: once the texture is free, the same id locks
    // normally.
    world.context.mapResultOnceUsedUp = S_OK;
    EXPECT_EQ(allocator.Lock(nullptr, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(allocator.Unlock(nullptr, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

// A format with the pitch and height of its mapped memory, and the offsets at which Lock must
// place the pointers.
struct PlaneCase {
    const char* name;
    mfxU32 fourcc;
    mfxU16 height;
    UINT rowPitch;
    long y, u, v, a;  // offsets from pData; -1: null
};

class D3D11Lock : public D3D11Fake, public ::testing::WithParamInterface<PlaneCase> {};

TEST_P(D3D11Lock, FillsPitchAndPlanesAndUnlockClearsThem) {
    CreateDevice();
    const PlaneCase& c = GetParam();
    mfxFrameAllocRequest request = Request(c.fourcc, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPOUT), 1, 640, c.height);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    // One frame makes two textures, and index 0 is the video texture.
    FakeStorage& storage = world.device.textures[1]->storage;  // the staging texture
    storage.rowPitch = c.rowPitch;
    // Done before Lock, since resizing can move the bytes and leave pointers already handed out
    // dangling. Twice the height leaves room for the chroma rows that NV12 keeps below the luma.
    storage.bytes.resize(static_cast<size_t>(c.rowPitch) * c.height * 2);

    mfxFrameData data{};
    ASSERT_EQ(allocator.Lock(nullptr, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Pitch, static_cast<mfxU16>(c.rowPitch));
    // Turns a pointer into its distance from the start of the mapping, with -1 for null, so one
    // comparison covers both cases.
    auto offset = [&](const mfxU8* p) { return p ? static_cast<long>(p - storage.bytes.data()) : -1L; };
    EXPECT_EQ(offset(data.Y), c.y);
    EXPECT_EQ(offset(data.U), c.u);
    EXPECT_EQ(offset(data.V), c.v);
    EXPECT_EQ(offset(data.A), c.a);
    ASSERT_EQ(allocator.Unlock(nullptr, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Pitch, 0);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(data.U, nullptr);
    EXPECT_EQ(data.V, nullptr);
    EXPECT_EQ(data.A, nullptr);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

// For NV12 the chroma starts after pitch times height, 2048 * 1088 = 2228224, with V one byte
// after U. In RGB4 the fields Y, U and V share storage with R, G and B, and the bytes lie as B, G,
// R, A, hence 2, 1, 0 and 3. YUY2 packs Y, U, Y, V, hence 0, 1 and 3.
INSTANTIATE_TEST_SUITE_P(Formats, D3D11Lock,
                         ::testing::Values(PlaneCase{"Nv12", MFX_FOURCC_NV12, 1088, 2048, 0, 2228224, 2228225, -1},
                                           PlaneCase{"Rgb4", MFX_FOURCC_RGB4, 480, 2560, 2, 1, 0, 3},
                                           PlaneCase{"Yuy2", MFX_FOURCC_YUY2, 480, 1280, 0, 1, 3, -1},
                                           PlaneCase{"P8MB", kFourCCP8MB, 480, 640, 0, -1, -1, -1}),
                         [](const ::testing::TestParamInfo<PlaneCase>& p) { return p.param.name; });

TEST_F(D3D11Fake, GetHDLGivesTheVideoTextureAndSubresourceZero) {
    CreateDevice();
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPOUT), 1);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    // Both halves start as non-null markers. The null expected in second is thus really written by
    // GetHDL; it stands for subresource index 0.
    mfxHDLPair pair{reinterpret_cast<mfxHDL>(1), reinterpret_cast<mfxHDL>(1)};
    EXPECT_EQ(allocator.GetHDL(nullptr, response.mids[0], reinterpret_cast<mfxHDL*>(&pair)), MFX_ERR_NONE);
    EXPECT_EQ(pair.first, static_cast<ID3D11Resource*>(world.device.textures[0].get()));
    EXPECT_EQ(pair.second, nullptr);
    EXPECT_EQ(allocator.GetHDL(nullptr, response.mids[0], nullptr), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
}

TEST_F(D3D11Fake, FreeReleasesEveryTextureOnceAndAcceptsRepeats) {
    CreateDevice();
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, Bits(kProcessor | MFX_MEMTYPE_FROM_VPPOUT), 3);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);
    for (const auto& t : world.device.textures) EXPECT_EQ(t->refs(), 1u);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
    EXPECT_EQ(response.mids, nullptr);
    // The count stays at 3 while mids is null, so the repeated Free below must go by mids; walking
    // the array by the count would dereference null.
    EXPECT_EQ(response.NumFrameActual, 3);
    for (const auto& t : world.device.textures) EXPECT_EQ(t->refs(), 0u);
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
    EXPECT_EQ(allocator.Free(nullptr, nullptr), MFX_ERR_NULL_PTR);
}

}  // namespace
