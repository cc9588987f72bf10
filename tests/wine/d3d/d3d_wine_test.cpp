// Both hardware modes on Wine's own Direct3D, on the test run's display:
// the pools session start asks for are made, written, read back, freed and
// released with no reference left.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_request.h"
#include "fake_clock/fake_clock.h"
#include "fake_mfx/fake_mfx.h"
#include "video_memory/d3d_devices.h"
#include "video_memory/frame_allocator.h"
#include "video_memory/win32/d3d11_objects.h"
#include "video_memory/win32/d3d9_objects.h"
#include "wine_d3d11.h"

namespace {

constexpr mfxU16 kWidth = 320;
constexpr mfxU16 kHeight = 240;

mfxFrameAllocRequest Request(mfxU32 fourcc, mfxU16 type, mfxU16 frames) {
    return AllocRequest(fourcc, type, frames, kWidth, kHeight);
}

mfxU8 Pattern(mfxU32 frame, mfxU32 row, mfxU32 byte) { return static_cast<mfxU8>(frame * 31 + row * 7 + byte); }

// The bytes the encoder's copy and VPP touch: 4 per pixel from B for RGB4,
// the luma rows and the interleaved chroma rows for NV12.
struct Plane {
    mfxU8* start;
    mfxU32 rows, bytesPerRow;
};

std::vector<Plane> PlanesOf(mfxU32 fourcc, const mfxFrameData& data) {
    if (fourcc == MFX_FOURCC_RGB4) return {{data.B, kHeight, kWidth * 4u}};
    return {{data.Y, kHeight, kWidth}, {data.UV, kHeight / 2u, kWidth}};
}

// Writes a pattern into each frame, then locks every frame again and reads it back.
void WriteAndReadBack(const mfxFrameAllocator& allocator, const mfxFrameAllocResponse& response, mfxU32 fourcc) {
    for (int pass = 0; pass < 2; ++pass) {
        for (mfxU16 f = 0; f < response.NumFrameActual; ++f) {
            mfxFrameData data{};
            ASSERT_EQ(allocator.Lock(nullptr, response.mids[f], &data), MFX_ERR_NONE);
            ASSERT_GE(data.Pitch, fourcc == MFX_FOURCC_RGB4 ? kWidth * 4u : kWidth);
            int mismatches = 0;
            for (const Plane& plane : PlanesOf(fourcc, data)) {
                ASSERT_NE(plane.start, nullptr);
                for (mfxU32 r = 0; r < plane.rows; ++r) {
                    mfxU8* row = plane.start + static_cast<size_t>(r) * data.Pitch;
                    for (mfxU32 b = 0; b < plane.bytesPerRow; ++b) {
                        if (pass == 0)
                            row[b] = Pattern(f, r, b);
                        else if (row[b] != Pattern(f, r, b))
                            ++mismatches;
                    }
                }
            }
            EXPECT_EQ(mismatches, 0) << "frame " << f;
            ASSERT_EQ(allocator.Unlock(nullptr, response.mids[f], &data), MFX_ERR_NONE);
            EXPECT_EQ(data.Pitch, 0);
            EXPECT_EQ(data.Y, nullptr);
        }
    }
}

class WineDirect3D : public ::testing::Test {
protected:
    void SetUp() override {
        fake_mfx::Reset();
        ZavSetD3DEntryPoints(nullptr);
        mfxVersion version{{0, 1}};
        ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE_ANY, &version, &session), MFX_ERR_NONE);
    }
    void TearDown() override { MFXClose(session); }
    mfxSession session = nullptr;
    MachineRetryClock realDevice;  // the GPU may really still be drawing
};

TEST_F(WineDirect3D, Mode1MakesWritesReadsAndReleasesBothPools) {
    mfxHDL manager = nullptr;
    ASSERT_EQ(CreateD3D9Device(session, &manager), MFX_ERR_NONE);
    ASSERT_NE(manager, nullptr);
    // An extra reference on the device shows whether anything still holds it.
    IDirect3DDevice9Ex* device = g_d3d9.pDevice;
    device->AddRef();
    // The test prefix reports an Intel adapter, the only vendor hardware runs on.
    D3DADAPTER_IDENTIFIER9 identifier{};
    ASSERT_EQ(g_d3d9.pDirect3D->GetAdapterIdentifier(0, 0, &identifier), S_OK);
    EXPECT_EQ(identifier.VendorId, 0x8086u);

    mfxFrameAllocator allocator{};
    GetD3D9Allocator(&allocator);
    mfxFrameAllocRequest vppIn =
        Request(MFX_FOURCC_RGB4, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_EXTERNAL_FRAME, 3);
    // Wine's DXVA2 makes no decoder targets (CreateSurface answers E_NOTIMPL):
    // the encoder's own request fails cleanly; NV12 processor targets work.
    const mfxU16 encoderType = MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPOUT;
    mfxFrameAllocRequest decoderTargets = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_DECODER_TARGET | encoderType, 2);
    mfxFrameAllocResponse refused{};
    EXPECT_EQ(allocator.Alloc(nullptr, &decoderTargets, &refused), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(refused.mids, nullptr);
    EXPECT_EQ(refused.NumFrameActual, 0);

    mfxFrameAllocRequest encodeIn = Request(MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | encoderType, 2);
    mfxFrameAllocResponse vppResponse{}, encodeResponse{};
    ASSERT_EQ(allocator.Alloc(nullptr, &vppIn, &vppResponse), MFX_ERR_NONE);
    ASSERT_EQ(allocator.Alloc(nullptr, &encodeIn, &encodeResponse), MFX_ERR_NONE);
    EXPECT_EQ(vppResponse.NumFrameActual, 3);
    EXPECT_EQ(encodeResponse.NumFrameActual, 2);

    WriteAndReadBack(allocator, vppResponse, MFX_FOURCC_RGB4);
    WriteAndReadBack(allocator, encodeResponse, MFX_FOURCC_NV12);
    mfxHDL handle = nullptr;
    EXPECT_EQ(allocator.GetHDL(nullptr, encodeResponse.mids[0], &handle), MFX_ERR_NONE);
    EXPECT_EQ(handle, encodeResponse.mids[0]);

    EXPECT_EQ(allocator.Free(nullptr, &vppResponse), MFX_ERR_NONE);
    EXPECT_EQ(allocator.Free(nullptr, &encodeResponse), MFX_ERR_NONE);
    ReleaseD3D9Device();
    EXPECT_EQ(g_d3d9.pDirect3D, nullptr);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(WineDirect3D, Mode2MakesWritesReadsAndReleasesTheVppInputPool) {
    mfxHDL handle = nullptr;
    ASSERT_EQ(CreateD3D11Device(session, &handle), MFX_ERR_NONE);
    ASSERT_NE(handle, nullptr);
    ID3D11Device* device = g_d3d11.pDevice;
    device->AddRef();
    DXGI_ADAPTER_DESC adapterDesc{};
    ASSERT_EQ(g_d3d11.pAdapter->GetDesc(&adapterDesc), S_OK);
    EXPECT_EQ(adapterDesc.VendorId, 0x8086u);

    mfxFrameAllocator allocator{};
    GetD3D11Allocator(&allocator);
    mfxFrameAllocRequest vppIn = Request(
        MFX_FOURCC_RGB4, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_EXTERNAL_FRAME |
                             MEMTYPE_WRITE_BACK,
        3);
    mfxFrameAllocResponse vppResponse{};
    ASSERT_EQ(allocator.Alloc(nullptr, &vppIn, &vppResponse), MFX_ERR_NONE);
    EXPECT_EQ(vppIn.Type & MEMTYPE_WRITE_BACK, 0);
    WriteAndReadBack(allocator, vppResponse, MFX_FOURCC_RGB4);

    // What the CPU wrote reaches the video texture: read it back through a second
    // staging texture made here.
    auto* frame = static_cast<ZAV_TEXTURE_FRAME*>(vppResponse.mids[1]);
    D3D11_TEXTURE2D_DESC desc{};
    frame->pStagingTexture->GetDesc(&desc);
    ID3D11Texture2D* check = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &check), S_OK);
    g_d3d11.pDeviceContext->CopySubresourceRegion(check, 0, 0, 0, 0, frame->pVideoResource, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(g_d3d11.pDeviceContext->Map(check, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* pixels = static_cast<const mfxU8*>(mapped.pData);
    EXPECT_EQ(pixels[0], Pattern(1, 0, 0));
    EXPECT_EQ(pixels[static_cast<size_t>(kHeight - 1) * mapped.RowPitch + 5], Pattern(1, kHeight - 1, 5));
    g_d3d11.pDeviceContext->Unmap(check, 0);
    check->Release();

    // The encoder input pool as session start asks for it: NV12 render
    // targets. A fact of wined3d: it makes none, and the pool fails cleanly.
    // DXVK makes them, and the frames hold what the CPU writes.
    mfxFrameAllocRequest encodeIn = Request(MFX_FOURCC_NV12,
                                            MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_ENCODE |
                                                MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPOUT,
                                            2);
    mfxFrameAllocResponse encodeResponse{};
    if (WineD3D11IsDxvk()) {
        ASSERT_EQ(allocator.Alloc(nullptr, &encodeIn, &encodeResponse), MFX_ERR_NONE);
        ASSERT_EQ(encodeResponse.NumFrameActual, 2);
        auto* nv12 = static_cast<ZAV_TEXTURE_FRAME*>(encodeResponse.mids[0]);
        D3D11_TEXTURE2D_DESC nv12Desc{};
        static_cast<ID3D11Texture2D*>(nv12->pVideoResource)->GetDesc(&nv12Desc);
        EXPECT_EQ(nv12Desc.Format, DXGI_FORMAT_NV12);
        EXPECT_EQ(nv12Desc.BindFlags, static_cast<UINT>(D3D11_BIND_RENDER_TARGET));
        WriteAndReadBack(allocator, encodeResponse, MFX_FOURCC_NV12);
    } else {
        EXPECT_EQ(allocator.Alloc(nullptr, &encodeIn, &encodeResponse), MFX_ERR_MEMORY_ALLOC);
        EXPECT_EQ(encodeResponse.mids, nullptr);
        EXPECT_EQ(encodeResponse.NumFrameActual, 0);
    }

    EXPECT_EQ(allocator.Free(nullptr, &vppResponse), MFX_ERR_NONE);
    EXPECT_EQ(allocator.Free(nullptr, &encodeResponse), MFX_ERR_NONE);
    ReleaseD3D11Device();
    EXPECT_EQ(g_d3d11.pFactory, nullptr);
    EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
