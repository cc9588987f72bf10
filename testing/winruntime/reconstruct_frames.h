// The encoder's reconstructed pictures in Direct3D 11 video memory, in
// frames it asks of the application's allocator itself, as Intel's runtime
// does: internal NV12 decoder targets that the video encoder also binds,
// reached only through their textures. Each coded picture goes into the
// next frame in turn, and every frame written before must still hold its
// picture when the next one is stored: two memory ids of one texture, or a
// texture that loses what was copied into it, shows as a failed task.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <vector>

#include "device_binding.h"

namespace winrt {

// What the encoder asks for: Intel's runtime adds the encoder binding
// unless its look-ahead rate control runs.
constexpr mfxU16 kReconstructType = MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_ENCODE |
                                    MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET;

class ReconstructFrames {
public:
    ReconstructFrames(const DeviceBinding& device, const mfxFrameAllocator& allocator)
        : m_device(device), m_allocator(allocator) {}
    ReconstructFrames(const ReconstructFrames&) = delete;
    ReconstructFrames& operator=(const ReconstructFrames&) = delete;
    ~ReconstructFrames() { Free(); }

    // count frames of info's size through the allocator's Alloc. Its own
    // failure is passed on; too few frames, a frame that is no NV12 texture
    // of the device bound for decoder and video encoder, or two frames on
    // one texture: MFX_ERR_MEMORY_ALLOC.
    mfxStatus Alloc(const mfxFrameInfo& info, mfxU16 count);
    // Gives the frames back through the allocator's Free; the device must
    // still be there, so a stage's close does it.
    void Free();

    // Stores the picture (NV12 planes of info's crop) in the next frame,
    // after checking that each frame written before still holds its own.
    // MFX_ERR_DEVICE_FAILED when one does not, MFX_ERR_LOCK_MEMORY when a
    // texture cannot be reached.
    mfxStatus Store(const mfxFrameData& picture);

private:
    mfxStatus Hash(const mfxFrameSurface1& frame, std::uint64_t* hash) const;

    const DeviceBinding& m_device;
    const mfxFrameAllocator& m_allocator;
    mfxFrameAllocResponse m_response{};
    bool m_allocated = false;
    std::vector<mfxFrameSurface1> m_frames;
    std::vector<std::uint64_t> m_hashes;  // of what each frame was given
    std::vector<bool> m_written;
    std::size_t m_next = 0;
};

}  // namespace winrt
