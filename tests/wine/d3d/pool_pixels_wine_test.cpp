// The plug-in's pools on Wine's real Direct3D, their pixels checked against
// the Direct3D object itself rather than against the allocator's own Lock:
// what the CPU writes through Lock and Unlock is what the surface or texture
// holds (so a GPU runtime, which never calls Lock, reads it), and what the
// object holds is what Lock shows when the frame is read back. A plane
// offset or pitch that is wrong but the same in every Lock shows here.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_request.h"
#include "fake_clock/fake_clock.h"
#include "fake_mfx/fake_mfx.h"
#include "video_memory/d3d_devices.h"
#include "video_memory/frame_allocator.h"
#include "video_memory/win32/d3d11_objects.h"
#include "video_memory/win32/d3d9_objects.h"

namespace {

constexpr mfxU16 kWidth = 352;
constexpr mfxU16 kHeight = 288;

// The bytes of a frame that carry pixels, plane after plane: kHeight rows of
// 4 bytes per pixel for RGB4; kHeight luma rows, then kHeight / 2 rows of
// interleaved chroma for NV12.
struct Layout {
    mfxU32 bytesPerRow;
    mfxU32 rows;       // in all planes
    mfxU32 lumaRows;   // rows of the first plane
};

Layout LayoutOf(mfxU32 fourcc) {
    if (fourcc == MFX_FOURCC_RGB4) return {kWidth * 4u, kHeight, kHeight};
    return {kWidth, kHeight * 3u / 2u, kHeight};
}

mfxU8 Pattern(mfxU32 seed, mfxU32 row, mfxU32 byte) { return static_cast<mfxU8>(seed * 29 + row * 7 + byte * 3); }

// Row r of the pixel bytes in a frame whose planes follow the object's own
// layout: the chroma plane starts after all rows of the object, allocated.
mfxU8* ObjectRow(mfxU8* base, size_t pitch, mfxU32 objectRows, const Layout& layout, mfxU32 r) {
    return base + (r < layout.lumaRows ? r : objectRows + (r - layout.lumaRows)) * pitch;
}

// Row r as Lock gives it: from the plane pointers the allocator set.
mfxU8* LockedRow(const mfxFrameData& data, mfxU32 fourcc, const Layout& layout, mfxU32 r) {
    if (fourcc == MFX_FOURCC_RGB4) return data.B + static_cast<size_t>(r) * data.Pitch;
    if (r < layout.lumaRows) return data.Y + static_cast<size_t>(r) * data.Pitch;
    return data.UV + static_cast<size_t>(r - layout.lumaRows) * data.Pitch;
}

// Writes (or, with check, counts the bytes that differ from) the pattern
// through the allocator's Lock and Unlock.
int ThroughLock(const mfxFrameAllocator& allocator, mfxMemId mid, mfxU32 fourcc, mfxU32 seed, bool check) {
    const Layout layout = LayoutOf(fourcc);
    mfxFrameData data{};
    EXPECT_EQ(allocator.Lock(nullptr, mid, &data), MFX_ERR_NONE);
    if (data.Pitch == 0) return -1;
    int differing = 0;
    for (mfxU32 r = 0; r < layout.rows; ++r) {
        mfxU8* row = LockedRow(data, fourcc, layout, r);
        for (mfxU32 b = 0; b < layout.bytesPerRow; ++b) {
            if (!check) row[b] = Pattern(seed, r, b);
            else differing += row[b] != Pattern(seed, r, b);
        }
    }
    EXPECT_EQ(allocator.Unlock(nullptr, mid, &data), MFX_ERR_NONE);
    return differing;
}

// The same past the allocator, on the object from GetHDL: LockRect of the
// Direct3D 9 surface; for a Direct3D 11 texture a staging texture made
// here, copied from (to check) or into (to write) the texture.
int ThroughObject(bool d3d11, const mfxFrameAllocator& allocator, mfxMemId mid, mfxU32 fourcc, mfxU32 seed,
                  bool check) {
    const Layout layout = LayoutOf(fourcc);
    mfxHDLPair pair{};
    EXPECT_EQ(allocator.GetHDL(nullptr, mid, &pair.first), MFX_ERR_NONE);
    if (pair.first == nullptr) return -1;
    auto visit = [&](mfxU8* base, size_t pitch, mfxU32 objectRows) {
        int differing = 0;
        for (mfxU32 r = 0; r < layout.rows; ++r) {
            mfxU8* row = ObjectRow(base, pitch, objectRows, layout, r);
            for (mfxU32 b = 0; b < layout.bytesPerRow; ++b) {
                if (!check) row[b] = Pattern(seed, r, b);
                else differing += row[b] != Pattern(seed, r, b);
            }
        }
        return differing;
    };
    if (!d3d11) {
        auto* surface = static_cast<IDirect3DSurface9*>(pair.first);
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&locked, nullptr, check ? D3DLOCK_READONLY : 0)))
            return -1;
        const int differing = visit(static_cast<mfxU8*>(locked.pBits), locked.Pitch, desc.Height);
        surface->UnlockRect();
        return differing;
    }
    auto* texture = static_cast<ID3D11Texture2D*>(pair.first);
    EXPECT_EQ(pair.second, nullptr);  // subresource 0
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(g_d3d11.pDevice->CreateTexture2D(&desc, nullptr, &staging))) return -1;
    ID3D11DeviceContext* context = g_d3d11.pDeviceContext;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Wine copies NV12 into a staging texture only once that has been mapped.
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) context->Unmap(staging, 0);
    if (check) context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
    int differing = -1;
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ_WRITE, 0, &mapped))) {
        differing = visit(static_cast<mfxU8*>(mapped.pData), mapped.RowPitch, desc.Height);
        context->Unmap(staging, 0);
    }
    if (!check) context->CopySubresourceRegion(texture, 0, 0, 0, 0, staging, 0, nullptr);
    staging->Release();
    return differing;
}

struct PoolCase {
    const char* name;
    bool d3d11;
    mfxU32 fourcc;
    mfxU16 type;
    bool writesBack;  // Unlock puts what the CPU wrote into the object
    bool readsBack;   // Lock shows what the object holds now
};

class PoolPixelsOnWine : public ::testing::TestWithParam<PoolCase> {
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

TEST_P(PoolPixelsOnWine, WhatLockWritesTheObjectHoldsAndBack) {
    const PoolCase& c = GetParam();
    mfxHDL handle = nullptr;
    ASSERT_EQ(c.d3d11 ? CreateD3D11Device(session, &handle) : CreateD3D9Device(session, &handle), MFX_ERR_NONE);
    mfxFrameAllocator allocator{};
    if (c.d3d11) GetD3D11Allocator(&allocator);
    else GetD3D9Allocator(&allocator);
    mfxFrameAllocRequest request = AllocRequest(c.fourcc, c.type, 2, kWidth, kHeight);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(nullptr, &request, &response), MFX_ERR_NONE);

    for (mfxU16 f = 0; f < response.NumFrameActual; ++f) {
        SCOPED_TRACE(f);
        const mfxMemId mid = response.mids[f];
        ThroughLock(allocator, mid, c.fourcc, 1 + f, false);
        // A pool the CPU never writes (the GPU's own) costs no upload.
        const int notUploaded = ThroughObject(c.d3d11, allocator, mid, c.fourcc, 1 + f, true);
        if (c.writesBack) EXPECT_EQ(notUploaded, 0);
        else EXPECT_GT(notUploaded, 0);
        ThroughObject(c.d3d11, allocator, mid, c.fourcc, 10 + f, false);
        // Read back, Lock shows the object; otherwise the staging copy it
        // last wrote, with no download.
        EXPECT_EQ(ThroughLock(allocator, mid, c.fourcc, c.readsBack ? 10 + f : 1 + f, true), 0);
    }
    EXPECT_EQ(allocator.Free(nullptr, &response), MFX_ERR_NONE);
    if (c.d3d11) ReleaseD3D11Device();
    else ReleaseD3D9Device();
}

constexpr mfxU16 kVppIn = MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_EXTERNAL_FRAME;
constexpr mfxU16 kEncodeIn = MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_EXTERNAL_FRAME;

const PoolCase kPools[] = {
    // Direct3D 9: both pools are processor targets on Wine (its DXVA2 makes no decoder targets).
    {"D3D9Rgb4", false, MFX_FOURCC_RGB4, kVppIn, true, true},
    {"D3D9Nv12", false, MFX_FOURCC_NV12, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | kEncodeIn, true, true},
    // Direct3D 11: the VPP input pool as session start asks for it (written
    // back only), and with read-back too; NV12 with the decoder binding, the
    // one Wine makes for NV12, written back only: Wine copies NV12 into a
    // staging texture only once that has been mapped, and one copied into
    // before never passes on what the CPU writes, so the first read-back
    // Lock would spoil the frame.
    {"D3D11Rgb4WriteBack", true, MFX_FOURCC_RGB4, static_cast<mfxU16>(kVppIn | MEMTYPE_WRITE_BACK), true, false},
    {"D3D11Rgb4WriteAndReadBack", true, MFX_FOURCC_RGB4,
     static_cast<mfxU16>(kVppIn | MEMTYPE_WRITE_BACK | MEMTYPE_READ_BACK), true, true},
    {"D3D11Nv12WriteBack", true, MFX_FOURCC_NV12,
     static_cast<mfxU16>(MFX_MEMTYPE_DXVA2_DECODER_TARGET | kEncodeIn | MEMTYPE_WRITE_BACK), true, false},
};

// The rest of D3D mode 2's pools, which need NV12 render targets or NV12
// copies both ways: DXVK makes them, wined3d does not, so they are a test
// program of their own for the DXVK environment. The encoder input pool as
// session start asks for it (VPP's output too: render targets the CPU
// neither writes nor reads), and the reconstructed pictures' frames as the
// encoder asks for them (internal decoder targets with the encoder's
// binding bit, which in an internal request is the SDK's and no read-back).
const PoolCase kNv12RenderPools[] = {
    {"D3D11Nv12EncodeIn", true, MFX_FOURCC_NV12,
     static_cast<mfxU16>(MFX_MEMTYPE_DXVA2_DECODER_TARGET | kEncodeIn | MFX_MEMTYPE_FROM_VPPOUT), false, false},
    {"D3D11Nv12Reconstruct", true, MFX_FOURCC_NV12,
     static_cast<mfxU16>(MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_INTERNAL_FRAME |
                         MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET),
     false, false},
};

#ifdef ZAV_NV12_RENDER_POOLS
INSTANTIATE_TEST_SUITE_P(Pools, PoolPixelsOnWine, ::testing::ValuesIn(kNv12RenderPools),
                         [](const ::testing::TestParamInfo<PoolCase>& param) { return std::string(param.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(Pools, PoolPixelsOnWine, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<PoolCase>& param) { return std::string(param.param.name); });
#endif

}  // namespace
