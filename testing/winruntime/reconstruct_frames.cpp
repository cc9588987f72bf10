#include "reconstruct_frames.h"

#include <windows.h>
#include <d3d11.h>

#include <cstring>

#include "video_surface_access.h"

namespace winrt {
namespace {

// FNV-1a over the crop's luma rows, then its interleaved chroma rows.
std::uint64_t PlanesHash(const mfxFrameData& data, const mfxFrameInfo& info) {
    std::uint64_t hash = 1469598103934665603ull;
    auto rows = [&](const mfxU8* plane, unsigned count) {
        for (unsigned r = 0; r < count; ++r) {
            const mfxU8* row = plane + static_cast<std::size_t>(r) * data.Pitch;
            for (unsigned b = 0; b < info.CropW; ++b) hash = (hash ^ row[b]) * 1099511628211ull;
        }
    };
    rows(data.Y, info.CropH);
    rows(data.UV, (info.CropH + 1u) / 2u);
    return hash;
}

}  // namespace

mfxStatus ReconstructFrames::Alloc(const mfxFrameInfo& info, mfxU16 count) {
    if (m_allocated || m_allocator.Alloc == nullptr) return MFX_ERR_MEMORY_ALLOC;
    mfxFrameAllocRequest request{};
    request.Info = info;
    request.Type = kReconstructType;
    request.NumFrameMin = count;
    request.NumFrameSuggested = count;
    mfxFrameAllocResponse response{};
    const mfxStatus status = m_allocator.Alloc(m_allocator.pthis, &request, &response);
    if (status < MFX_ERR_NONE) return status;
    m_response = response;
    m_allocated = true;
    if (response.NumFrameActual < count || response.mids == nullptr) {
        Free();
        return MFX_ERR_MEMORY_ALLOC;
    }
    m_frames.assign(count, mfxFrameSurface1{});
    std::vector<NativeSurface> natives;
    for (mfxU16 i = 0; i < count; ++i) {
        m_frames[i].Info = info;
        m_frames[i].Data.MemId = response.mids[i];
        // The encoder writes its reconstruction into the texture: it must be
        // bound for the video encoder as well as the decoder.
        constexpr unsigned kBinding = D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER;
        NativeSurface native;
        if (m_device.NativeSurfaceOf(m_allocator, m_frames[i], &native) != MFX_ERR_NONE ||
            (native.bindFlags & kBinding) != kBinding) {
            Free();
            return MFX_ERR_MEMORY_ALLOC;
        }
        // Each picture needs a texture (or array slice) of its own.
        for (const NativeSurface& earlier : natives) {
            if (earlier.object == native.object && earlier.subresource == native.subresource) {
                Free();
                return MFX_ERR_MEMORY_ALLOC;
            }
        }
        natives.push_back(native);
    }
    m_hashes.assign(count, 0);
    m_written.assign(count, false);
    return MFX_ERR_NONE;
}

void ReconstructFrames::Free() {
    if (m_allocated && m_allocator.Free != nullptr) m_allocator.Free(m_allocator.pthis, &m_response);
    m_allocated = false;
    m_response = mfxFrameAllocResponse{};
    m_frames.clear();
    m_hashes.clear();
    m_written.clear();
    m_next = 0;
}

mfxStatus ReconstructFrames::Hash(const mfxFrameSurface1& frame, std::uint64_t* hash) const {
    NativeSurface native;
    if (m_device.NativeSurfaceOf(m_allocator, frame, &native) != MFX_ERR_NONE) return MFX_ERR_LOCK_MEMORY;
    VideoSurfaceMapping mapping;
    mfxFrameData data{};
    if (mapping.Map(m_device, native, MFX_FOURCC_NV12, FrameUse::Read, &data) != MFX_ERR_NONE)
        return MFX_ERR_LOCK_MEMORY;
    *hash = PlanesHash(data, frame.Info);
    return mapping.Unmap();
}

mfxStatus ReconstructFrames::Store(const mfxFrameData& picture) {
    if (m_frames.empty()) return MFX_ERR_NOT_INITIALIZED;
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        if (!m_written[i]) continue;
        std::uint64_t hash = 0;
        const mfxStatus status = Hash(m_frames[i], &hash);
        if (status != MFX_ERR_NONE) return status;
        if (hash != m_hashes[i]) return MFX_ERR_DEVICE_FAILED;
    }
    mfxFrameSurface1& frame = m_frames[m_next];
    const mfxFrameInfo& info = frame.Info;
    NativeSurface native;
    if (m_device.NativeSurfaceOf(m_allocator, frame, &native) != MFX_ERR_NONE) return MFX_ERR_LOCK_MEMORY;
    VideoSurfaceMapping mapping;
    mfxFrameData data{};
    if (mapping.Map(m_device, native, MFX_FOURCC_NV12, FrameUse::Write, &data) != MFX_ERR_NONE)
        return MFX_ERR_LOCK_MEMORY;
    for (unsigned r = 0; r < info.CropH; ++r)
        std::memcpy(data.Y + static_cast<std::size_t>(r) * data.Pitch,
                    picture.Y + static_cast<std::size_t>(r) * picture.Pitch, info.CropW);
    for (unsigned r = 0; r < (info.CropH + 1u) / 2u; ++r)
        std::memcpy(data.UV + static_cast<std::size_t>(r) * data.Pitch,
                    picture.UV + static_cast<std::size_t>(r) * picture.Pitch, info.CropW);
    m_hashes[m_next] = PlanesHash(data, info);
    const mfxStatus status = mapping.Unmap();
    if (status != MFX_ERR_NONE) return status;
    m_written[m_next] = true;
    m_next = (m_next + 1) % m_frames.size();
    return MFX_ERR_NONE;
}

}  // namespace winrt
