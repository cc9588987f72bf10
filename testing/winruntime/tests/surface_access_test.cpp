// The stand-in reaches pixels as the GPU runtime does: a video surface
// through the Direct3D object the allocator's GetHDL gives (Wine's real
// Direct3D 9 surfaces and Direct3D 11 textures here), never through the
// allocator's Lock; a system-memory surface through its own pointers, or
// Lock when it has none. So a Lock that is wrong but agrees with itself
// (every writer through it sees the same wrong layout) shows in the stream.
#include <windows.h>
#include <d3d9.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <mfxvideo.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pcm_h264_writer.h"
#include "picture_conversion.h"
#include "staged_runtime.h"
#include "video_memory/d3d_devices.h"
#include "video_memory/frame_allocator.h"
#include "video_memory/win32/d3d_entry_points.h"

namespace {

// The picture: 64x48 shown, from RGB4 surfaces of 64x96 so that a Lock which
// puts it lower or spreads it out still writes inside the surface.
constexpr mfxU16 kWidth = 64;
constexpr mfxU16 kShownHeight = 48;
constexpr mfxU16 kSurfaceHeight = 96;

mfxU8 Pattern(int x, int y, int channel) { return static_cast<mfxU8>(x * 7 + y * 13 + channel * 50); }

enum class Api { D3D9, D3D11, System };

// How the application's allocator goes wrong; None forwards to the plug-in's.
enum class Fault {
    None,
    LockRowsShifted,    // Lock's planes start one row late
    LockPitchDoubled,   // Lock reports twice the pitch
    HandlePairForD3D9,  // Direct3D 9 GetHDL writes a second word
    HandleSubresource,  // Direct3D 11 GetHDL names subresource 1 of a one-level texture
    HandleOtherDevice,  // Direct3D 11 GetHDL gives a texture of another device
    // Not a fault: Direct3D 11 GetHDL gives slice 1 of a texture array, as
    // allocators that pool frames in arrays do.
    HandleArraySlice,
    // Direct3D 11 GetHDL gives the first texture for every frame of the
    // runtime's own (internal) pool.
    InternalFramesOneTexture,
    // Direct3D 11 Alloc makes the encoder input pool, also VPP's output,
    // without its render-target binding.
    VppOutputNotRenderTarget,
};

// The plug-in's allocator of the mode, behind a table of the same operations
// that counts the calls and puts the fault in.
class WatchedAllocator {
public:
    WatchedAllocator(Api api, Fault fault) : m_fault(fault) {
        if (api == Api::D3D9) GetD3D9Allocator(&m_inner);
        else if (api == Api::D3D11) GetD3D11Allocator(&m_inner);
        else GetSysMemAllocator(&m_inner);
        table = m_inner;
        table.pthis = this;
        table.Alloc = AllocThunk;
        table.Lock = LockThunk;
        table.Unlock = UnlockThunk;
        table.GetHDL = GetHDLThunk;
    }

    mfxFrameAllocator table{};
    // HandleOtherDevice, HandleArraySlice: given for this surface alone.
    ID3D11Texture2D* otherTexture = nullptr;
    mfxMemId otherFor = nullptr;
    int locks = 0, unlocks = 0, handles = 0;
    // The runtime's own requests: their Type as it asked, and the frames made.
    std::vector<mfxU16> internalTypes;
    std::vector<mfxMemId> internalFrames;

private:
    static WatchedAllocator& Self(mfxHDL pthis) { return *static_cast<WatchedAllocator*>(pthis); }
    static mfxStatus AllocThunk(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
        WatchedAllocator& self = Self(pthis);
        const bool internal = (request->Type & MFX_MEMTYPE_INTERNAL_FRAME) != 0;
        if (internal) self.internalTypes.push_back(request->Type);
        mfxFrameAllocRequest asked = *request;
        if (self.m_fault == Fault::VppOutputNotRenderTarget && (asked.Type & MFX_MEMTYPE_FROM_VPPOUT) != 0)
            asked.Type = static_cast<mfxU16>(asked.Type & ~MFX_MEMTYPE_FROM_VPPOUT);
        const mfxStatus status = self.m_inner.Alloc(self.m_inner.pthis, &asked, response);
        request->Type = asked.Type;
        if (status == MFX_ERR_NONE && internal)
            self.internalFrames.insert(self.internalFrames.end(), response->mids,
                                       response->mids + response->NumFrameActual);
        return status;
    }
    static mfxStatus LockThunk(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
        WatchedAllocator& self = Self(pthis);
        ++self.locks;
        const mfxStatus status = self.m_inner.Lock(self.m_inner.pthis, mid, data);
        if (status != MFX_ERR_NONE) return status;
        if (self.m_fault == Fault::LockRowsShifted) {
            for (mfxU8** plane : {&data->Y, &data->UV, &data->V, &data->A})
                if (*plane != nullptr) *plane += data->Pitch;
        } else if (self.m_fault == Fault::LockPitchDoubled) {
            data->Pitch = static_cast<mfxU16>(data->Pitch * 2);
        }
        return status;
    }
    static mfxStatus UnlockThunk(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
        WatchedAllocator& self = Self(pthis);
        ++self.unlocks;
        return self.m_inner.Unlock(self.m_inner.pthis, mid, data);
    }
    static mfxStatus GetHDLThunk(mfxHDL pthis, mfxMemId mid, mfxHDL* handle) {
        WatchedAllocator& self = Self(pthis);
        ++self.handles;
        const mfxStatus status = self.m_inner.GetHDL(self.m_inner.pthis, mid, handle);
        if (status != MFX_ERR_NONE) return status;
        auto* pair = reinterpret_cast<mfxHDLPair*>(handle);
        if (self.m_fault == Fault::HandlePairForD3D9) pair->second = nullptr;
        if (self.m_fault == Fault::HandleSubresource) pair->second = reinterpret_cast<mfxHDL>(1);
        if (self.m_fault == Fault::HandleOtherDevice && mid == self.otherFor) pair->first = self.otherTexture;
        if (self.m_fault == Fault::HandleArraySlice && mid == self.otherFor) {
            pair->first = self.otherTexture;
            pair->second = reinterpret_cast<mfxHDL>(1);
        }
        if (self.m_fault == Fault::InternalFramesOneTexture && !self.internalFrames.empty() &&
            std::find(self.internalFrames.begin(), self.internalFrames.end(), mid) != self.internalFrames.end()) {
            mfxHDLPair first = {};
            self.m_inner.GetHDL(self.m_inner.pthis, self.internalFrames[0], &first.first);
            pair->first = first.first;
        }
        return status;
    }

    Fault m_fault;
    mfxFrameAllocator m_inner{};
};

mfxFrameInfo Info(mfxU32 fourcc, mfxU16 height, mfxU16 cropHeight) {
    mfxFrameInfo info = {};
    info.FourCC = fourcc;
    info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    info.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    info.Width = kWidth;
    info.Height = height;
    info.CropW = kWidth;
    info.CropH = cropHeight;
    info.FrameRateExtN = 30;
    info.FrameRateExtD = 1;
    return info;
}

mfxVideoParam VppParams(bool video) {
    mfxVideoParam par = {};
    par.AsyncDepth = 1;
    par.IOPattern = video ? MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_OUT_VIDEO_MEMORY
                          : MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    par.vpp.In = Info(MFX_FOURCC_RGB4, kSurfaceHeight, kShownHeight);
    par.vpp.Out = Info(MFX_FOURCC_NV12, kShownHeight, kShownHeight);
    return par;
}

mfxVideoParam EncodeParams(bool video) {
    mfxVideoParam par = {};
    par.AsyncDepth = 1;
    par.IOPattern = video ? MFX_IOPATTERN_IN_VIDEO_MEMORY : MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    par.mfx.CodecId = MFX_CODEC_AVC;
    par.mfx.TargetUsage = MFX_TARGETUSAGE_BALANCED;
    par.mfx.RateControlMethod = MFX_RATECONTROL_CBR;
    par.mfx.TargetKbps = 1000;
    par.mfx.GopPicSize = 30;
    par.mfx.GopRefDist = 1;
    par.mfx.NumRefFrame = 1;
    par.mfx.FrameInfo = Info(MFX_FOURCC_NV12, kShownHeight, kShownHeight);
    return par;
}

// The runtime's own conversion of the shown pattern: luma rows, then the
// interleaved chroma rows, kWidth bytes each.
std::vector<mfxU8> ExpectedNv12() {
    std::vector<mfxU8> rgb(static_cast<size_t>(kWidth) * 4 * kShownHeight);
    for (int y = 0; y < kShownHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) rgb[(static_cast<size_t>(y) * kWidth + x) * 4 + c] = Pattern(x, y, c);
    std::vector<mfxU8> luma(static_cast<size_t>(kWidth) * kShownHeight), chroma(luma.size() / 2);
    const winrt::Nv12Picture nv12{luma.data(), kWidth, chroma.data(), kWidth, kWidth, kShownHeight};
    winrt::ConvertRgb4ToNv12({rgb.data(), kWidth * 4, kWidth, kShownHeight}, nv12, {});
    luma.insert(luma.end(), chroma.begin(), chroma.end());
    return luma;
}

// The stream the runtime must give for the pattern: that conversion coded
// as the first (IDR) picture.
std::vector<mfxU8> ExpectedStream() {
    std::vector<mfxU8> planes = ExpectedNv12();
    const size_t lumaSize = static_cast<size_t>(kWidth) * kShownHeight;
    const winrt::Nv12Picture nv12{planes.data(), kWidth, planes.data() + lumaSize, kWidth, kWidth, kShownHeight};
    winrt::StreamShape shape;
    shape.width = shape.cropWidth = kWidth;
    shape.height = shape.cropHeight = kShownHeight;
    shape.fps = 30;
    winrt::PictureCoding coding;
    coding.idr = true;
    std::vector<mfxU8> stream;
    winrt::AppendPicture(shape, coding, nv12, &stream);
    return stream;
}

// The shown NV12 picture as the Direct3D object itself holds it, read past
// the runtime and the allocator: LockRect of the surface, or a staging copy
// of the texture made here.
std::vector<mfxU8> Nv12HeldBy(Api api, mfxHDL object) {
    std::vector<mfxU8> planes;
    auto take = [&](const mfxU8* base, size_t pitch, size_t rows) {
        for (int y = 0; y < kShownHeight * 3 / 2; ++y) {
            const mfxU8* row = base + (y < kShownHeight ? y : rows + (y - kShownHeight)) * pitch;
            planes.insert(planes.end(), row, row + kWidth);
        }
    };
    if (api == Api::D3D9) {
        auto* surface = static_cast<IDirect3DSurface9*>(object);
        D3DSURFACE_DESC desc = {};
        D3DLOCKED_RECT locked = {};
        if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return {};
        take(static_cast<const mfxU8*>(locked.pBits), locked.Pitch, desc.Height);
        surface->UnlockRect();
        return planes;
    }
    auto* texture = static_cast<ID3D11Texture2D*>(object);
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Device* device = nullptr;
    texture->GetDevice(&device);
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    ID3D11Texture2D* staging = nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging))) {
        // Wine copies NV12 into a staging texture only once that has been mapped.
        if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) context->Unmap(staging, 0);
        context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
        if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            take(static_cast<const mfxU8*>(mapped.pData), mapped.RowPitch, desc.Height);
            context->Unmap(staging, 0);
        }
        staging->Release();
    }
    context->Release();
    device->Release();
    return planes;
}

// An RGB4 texture array of two slices on the device: slice 1 holds the
// pattern, slice 0 its inverse.
ID3D11Texture2D* PatternInSliceOne(ID3D11Device* device) {
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = kWidth;
    desc.Height = kSurfaceHeight;
    desc.MipLevels = 1;
    desc.ArraySize = 2;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* array = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &array))) return nullptr;
    desc.ArraySize = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Texture2D* staging = nullptr;
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    if (SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging))) {
        for (UINT slice = 0; slice < 2; ++slice) {
            D3D11_MAPPED_SUBRESOURCE mapped = {};
            if (FAILED(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped))) break;
            auto* pixels = static_cast<mfxU8*>(mapped.pData);
            for (int y = 0; y < kShownHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const mfxU8 value = Pattern(x, y, c);
                        pixels[static_cast<size_t>(y) * mapped.RowPitch + x * 4 + c] =
                            slice == 1 ? value : static_cast<mfxU8>(~value);
                    }
            context->Unmap(staging, 0);
            context->CopySubresourceRegion(array, slice, 0, 0, 0, staging, 0, nullptr);
        }
        staging->Release();
    }
    context->Release();
    return array;
}

// Writes the pattern into an RGB4 surface through the allocator table, as
// the plug-in copies a host frame.
void WritePattern(const mfxFrameAllocator& allocator, mfxMemId mid) {
    mfxFrameData data = {};
    ASSERT_EQ(allocator.Lock(allocator.pthis, mid, &data), MFX_ERR_NONE);
    for (int y = 0; y < kShownHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) data.B[static_cast<size_t>(y) * data.Pitch + x * 4 + c] = Pattern(x, y, c);
    ASSERT_EQ(allocator.Unlock(allocator.pthis, mid, &data), MFX_ERR_NONE);
}

// Refused: VPP refuses the frame. InitRefused: ENCODE's Init fails.
enum class Outcome { SameStream, OtherStream, Refused, InitRefused };

struct Case {
    const char* name;
    Api api;
    Fault fault;
    Outcome outcome;
};

class SurfaceAccess : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("ZAV_WINRUNTIME_ADAPTERS", "0:8086");
        ZavSetD3DEntryPoints(nullptr);
        ASSERT_TRUE(runtime.Loaded());
    }

    StagedRuntime runtime{"libmfxhw32.dll"};
};

// One frame through VPP and ENCODE in video memory, the pools made by the
// plug-in's allocator from the runtime's own requests.
TEST_P(SurfaceAccess, OneFrameThroughVppAndEncode) {
    const Case& c = GetParam();
    const bool d3d11 = c.api == Api::D3D11;
    mfxSession session = nullptr;
    mfxVersion version = {{0, 1}};
    ASSERT_EQ(runtime.MFXInit(MFX_IMPL_HARDWARE | (d3d11 ? MFX_IMPL_VIA_D3D11 : MFX_IMPL_VIA_D3D9), &version, &session),
              MFX_ERR_NONE);
    // No session of the plug-in's binding: the devices take adapter 0.
    mfxHDL device = nullptr;
    ASSERT_EQ(d3d11 ? CreateD3D11Device(nullptr, &device) : CreateD3D9Device(nullptr, &device), MFX_ERR_NONE);
    // The device object itself; an extra reference shows at the end whether
    // the runtime gave back everything it made on it.
    IUnknown* deviceObject = nullptr;
    if (d3d11) {
        deviceObject = static_cast<IUnknown*>(device);
    } else {
        auto* manager = static_cast<IDirect3DDeviceManager9*>(device);
        HANDLE handle = nullptr;
        ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
        IDirect3DDevice9* d3d9 = nullptr;
        ASSERT_EQ(manager->LockDevice(handle, &d3d9, TRUE), S_OK);
        manager->UnlockDevice(handle, FALSE);
        manager->CloseDeviceHandle(handle);
        deviceObject = d3d9;  // the reference LockDevice gave
    }
    if (d3d11) deviceObject->AddRef();
    ASSERT_EQ(runtime.MFXVideoCORE_SetHandle(session, d3d11 ? MFX_HANDLE_D3D11_DEVICE : MFX_HANDLE_D3D9_DEVICE_MANAGER,
                                             device),
              MFX_ERR_NONE);

    WatchedAllocator allocator(c.api, c.fault);
    ID3D11Device* otherDevice = nullptr;
    if (c.fault == Fault::HandleOtherDevice) {
        ID3D11DeviceContext* otherContext = nullptr;
        ASSERT_EQ(ZavBindD3D11CreateDevice()(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                              D3D11_SDK_VERSION, &otherDevice, nullptr, &otherContext),
                  S_OK);
        otherContext->Release();
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = kWidth;
        desc.Height = kSurfaceHeight;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        ASSERT_EQ(otherDevice->CreateTexture2D(&desc, nullptr, &allocator.otherTexture), S_OK);
    }
    if (c.fault == Fault::HandleArraySlice) {
        allocator.otherTexture = PatternInSliceOne(static_cast<ID3D11Device*>(device));
        ASSERT_NE(allocator.otherTexture, nullptr);
    }
    ASSERT_EQ(runtime.MFXVideoCORE_SetFrameAllocator(session, &allocator.table), MFX_ERR_NONE);

    mfxVideoParam vppPar = VppParams(true);
    mfxVideoParam encodePar = EncodeParams(true);
    mfxFrameAllocRequest vppRequests[2] = {}, encodeRequest = {};
    ASSERT_EQ(runtime.MFXVideoVPP_QueryIOSurf(session, &vppPar, vppRequests), MFX_ERR_NONE);
    ASSERT_EQ(runtime.MFXVideoENCODE_QueryIOSurf(session, &encodePar, &encodeRequest), MFX_ERR_NONE);
    mfxFrameAllocRequest inRequest = vppRequests[0];
    inRequest.NumFrameMin = inRequest.NumFrameSuggested;
    if (d3d11) inRequest.Type |= MEMTYPE_WRITE_BACK;  // the CPU writes these, as the plug-in marks them
    mfxFrameAllocRequest nv12Request = encodeRequest;
    nv12Request.NumFrameMin = nv12Request.NumFrameSuggested;
    // As Intel's runtime asks: decoder targets in Direct3D 11, processor
    // targets (all Wine's DXVA2 makes) in Direct3D 9.
    EXPECT_EQ(nv12Request.Type & (MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET),
              d3d11 ? MFX_MEMTYPE_DXVA2_DECODER_TARGET : MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET);
    nv12Request.Type |= MFX_MEMTYPE_FROM_VPPOUT;  // shared with VPP's output, as the plug-in does
    mfxFrameAllocResponse inPool = {}, nv12Pool = {};
    ASSERT_EQ(allocator.table.Alloc(allocator.table.pthis, &inRequest, &inPool), MFX_ERR_NONE);
    ASSERT_EQ(allocator.table.Alloc(allocator.table.pthis, &nv12Request, &nv12Pool), MFX_ERR_NONE);
    ASSERT_EQ(runtime.MFXVideoVPP_Init(session, &vppPar), MFX_ERR_NONE);
    const mfxStatus encodeInit = runtime.MFXVideoENCODE_Init(session, &encodePar);
    // In Direct3D 11 the encoder's reconstructed pictures live in frames it
    // asks of the allocator at Init, one for the reference and one for the
    // picture being coded.
    if (d3d11) {
        ASSERT_EQ(allocator.internalTypes.size(), 1u);
        EXPECT_EQ(allocator.internalTypes[0], MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_ENCODE |
                                                  MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET);
        EXPECT_EQ(allocator.internalFrames.size(), 2u);
    } else {
        EXPECT_TRUE(allocator.internalTypes.empty());
    }
    if (c.outcome == Outcome::InitRefused) {
        EXPECT_EQ(encodeInit, MFX_ERR_MEMORY_ALLOC);
    } else {
        ASSERT_EQ(encodeInit, MFX_ERR_NONE);
    }

    mfxFrameSurface1 in = {}, out = {};
    in.Info = vppPar.vpp.In;
    in.Data.MemId = inPool.mids[0];
    out.Info = encodePar.mfx.FrameInfo;
    out.Data.MemId = nv12Pool.mids[0];
    allocator.otherFor = in.Data.MemId;
    WritePattern(allocator.table, in.Data.MemId);
    const int applicationLocks = allocator.locks;

    std::vector<mfxU8> buffer(64000);
    mfxBitstream bs = {};
    bs.Data = buffer.data();
    bs.MaxLength = static_cast<mfxU32>(buffer.size());
    mfxSyncPoint vppSync = nullptr, encodeSync = nullptr;
    mfxStatus status = runtime.MFXVideoVPP_RunFrameVPPAsync(session, &in, &out, nullptr, &vppSync);
    if (status == MFX_ERR_NONE) status = runtime.MFXVideoCORE_SyncOperation(session, vppSync, 60000);
    if (c.outcome == Outcome::InitRefused) {
        // Nothing more to do without an encoder.
    } else if (c.outcome == Outcome::Refused) {
        EXPECT_LT(status, MFX_ERR_NONE);
    } else {
        ASSERT_EQ(status, MFX_ERR_NONE);
        // VPP's output is in the Direct3D object, where a GPU encoder reads it.
        mfxHDLPair native = {};
        ASSERT_EQ(allocator.table.GetHDL(allocator.table.pthis, out.Data.MemId, &native.first), MFX_ERR_NONE);
        if (c.outcome == Outcome::SameStream) {
            EXPECT_EQ(Nv12HeldBy(c.api, native.first), ExpectedNv12());
        }
        ASSERT_EQ(runtime.MFXVideoENCODE_EncodeFrameAsync(session, nullptr, &out, &bs, &encodeSync), MFX_ERR_NONE);
        ASSERT_EQ(runtime.MFXVideoCORE_SyncOperation(session, encodeSync, 60000), MFX_ERR_NONE);
        const std::vector<mfxU8> stream(buffer.begin() + bs.DataOffset, buffer.begin() + bs.DataOffset + bs.DataLength);
        if (c.outcome == Outcome::SameStream)
            EXPECT_EQ(stream, ExpectedStream());
        else
            EXPECT_NE(stream, ExpectedStream());
        // Every surface was reached through its Direct3D object.
        EXPECT_GE(allocator.handles, 3);
    }
    EXPECT_EQ(allocator.locks, applicationLocks);
    EXPECT_EQ(allocator.unlocks, applicationLocks);

    EXPECT_EQ(runtime.MFXClose(session), MFX_ERR_NONE);
    EXPECT_EQ(allocator.table.Free(allocator.table.pthis, &inPool), MFX_ERR_NONE);
    EXPECT_EQ(allocator.table.Free(allocator.table.pthis, &nv12Pool), MFX_ERR_NONE);
    if (allocator.otherTexture != nullptr) allocator.otherTexture->Release();
    if (otherDevice != nullptr) otherDevice->Release();
    if (d3d11) ReleaseD3D11Device();
    else ReleaseD3D9Device();
    EXPECT_EQ(deviceObject->Release(), 0u);
}

// Direct3D 11 needs NV12 render targets, which DXVK makes and wined3d does
// not: its cases are a test program of their own, for that environment.
#ifndef ZAV_D3D11_SURFACES
const Case kCases[] = {
    {"D3D9", Api::D3D9, Fault::None, Outcome::SameStream},
    {"D3D9LockRowsShifted", Api::D3D9, Fault::LockRowsShifted, Outcome::OtherStream},
    {"D3D9LockPitchDoubled", Api::D3D9, Fault::LockPitchDoubled, Outcome::OtherStream},
    {"D3D9HandleWrittenAsPair", Api::D3D9, Fault::HandlePairForD3D9, Outcome::Refused},
};
#else
const Case kCases[] = {
    {"D3D11", Api::D3D11, Fault::None, Outcome::SameStream},
    {"D3D11LockRowsShifted", Api::D3D11, Fault::LockRowsShifted, Outcome::OtherStream},
    {"D3D11LockPitchDoubled", Api::D3D11, Fault::LockPitchDoubled, Outcome::OtherStream},
    // The encoder's own frames are the first it reaches: its Init refuses them.
    {"D3D11SubresourceBeyondTexture", Api::D3D11, Fault::HandleSubresource, Outcome::InitRefused},
    {"D3D11TextureOfAnotherDevice", Api::D3D11, Fault::HandleOtherDevice, Outcome::Refused},
    {"D3D11SliceOfATextureArray", Api::D3D11, Fault::HandleArraySlice, Outcome::SameStream},
    {"D3D11ReconstructFramesOneTexture", Api::D3D11, Fault::InternalFramesOneTexture, Outcome::InitRefused},
    {"D3D11VppOutputNotRenderTarget", Api::D3D11, Fault::VppOutputNotRenderTarget, Outcome::Refused},
};
#endif

INSTANTIATE_TEST_SUITE_P(VideoMemory, SurfaceAccess, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// System memory: a surface that carries its own pointers is read and written
// through them; one without is locked through the allocator for each use
// (VPP's input and output, ENCODE's input) and unlocked again.
#ifndef ZAV_D3D11_SURFACES
TEST(SystemMemorySurfaceAccess, OwnPointersFirstElseLock) {
    for (const bool ownPointers : {true, false}) {
        SCOPED_TRACE(ownPointers ? "own pointers" : "through Lock");
        StagedRuntime runtime("libmfxsw32.dll");
        ASSERT_TRUE(runtime.Loaded());
        mfxSession session = nullptr;
        mfxVersion version = {{0, 1}};
        ASSERT_EQ(runtime.MFXInit(MFX_IMPL_SOFTWARE, &version, &session), MFX_ERR_NONE);
        WatchedAllocator allocator(Api::System, Fault::None);
        ASSERT_EQ(runtime.MFXVideoCORE_SetFrameAllocator(session, &allocator.table), MFX_ERR_NONE);
        mfxVideoParam vppPar = VppParams(false);
        mfxVideoParam encodePar = EncodeParams(false);
        mfxFrameAllocRequest vppRequests[2] = {}, encodeRequest = {};
        ASSERT_EQ(runtime.MFXVideoVPP_QueryIOSurf(session, &vppPar, vppRequests), MFX_ERR_NONE);
        ASSERT_EQ(runtime.MFXVideoENCODE_QueryIOSurf(session, &encodePar, &encodeRequest), MFX_ERR_NONE);
        mfxFrameAllocResponse inPool = {}, nv12Pool = {};
        ASSERT_EQ(allocator.table.Alloc(allocator.table.pthis, &vppRequests[0], &inPool), MFX_ERR_NONE);
        ASSERT_EQ(allocator.table.Alloc(allocator.table.pthis, &encodeRequest, &nv12Pool), MFX_ERR_NONE);
        ASSERT_EQ(runtime.MFXVideoVPP_Init(session, &vppPar), MFX_ERR_NONE);
        ASSERT_EQ(runtime.MFXVideoENCODE_Init(session, &encodePar), MFX_ERR_NONE);

        mfxFrameSurface1 in = {}, out = {};
        in.Info = vppPar.vpp.In;
        in.Data.MemId = inPool.mids[0];
        out.Info = encodePar.mfx.FrameInfo;
        out.Data.MemId = nv12Pool.mids[0];
        WritePattern(allocator.table, in.Data.MemId);
        if (ownPointers) {
            // The system-memory allocator's frames stay where Lock points.
            for (mfxFrameSurface1* surface : {&in, &out})
                ASSERT_EQ(allocator.table.Lock(allocator.table.pthis, surface->Data.MemId, &surface->Data),
                          MFX_ERR_NONE);
        }
        const int locksBefore = allocator.locks, unlocksBefore = allocator.unlocks;

        std::vector<mfxU8> buffer(64000);
        mfxBitstream bs = {};
        bs.Data = buffer.data();
        bs.MaxLength = static_cast<mfxU32>(buffer.size());
        mfxSyncPoint sync = nullptr;
        ASSERT_EQ(runtime.MFXVideoVPP_RunFrameVPPAsync(session, &in, &out, nullptr, &sync), MFX_ERR_NONE);
        ASSERT_EQ(runtime.MFXVideoCORE_SyncOperation(session, sync, 60000), MFX_ERR_NONE);
        ASSERT_EQ(runtime.MFXVideoENCODE_EncodeFrameAsync(session, nullptr, &out, &bs, &sync), MFX_ERR_NONE);
        ASSERT_EQ(runtime.MFXVideoCORE_SyncOperation(session, sync, 60000), MFX_ERR_NONE);
        EXPECT_EQ(std::vector<mfxU8>(buffer.begin(), buffer.begin() + bs.DataLength), ExpectedStream());
        EXPECT_EQ(allocator.locks - locksBefore, ownPointers ? 0 : 3);
        EXPECT_EQ(allocator.unlocks - unlocksBefore, ownPointers ? 0 : 3);
        EXPECT_EQ(allocator.handles, 0);

        EXPECT_EQ(runtime.MFXClose(session), MFX_ERR_NONE);
        allocator.table.Free(allocator.table.pthis, &inPool);
        allocator.table.Free(allocator.table.pthis, &nv12Pool);
    }
}

#endif

}  // namespace
