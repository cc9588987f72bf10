// A small system-memory frame allocator of the test's own, as an
// application gives one to the SDK. It counts Lock/Unlock calls so that the
// tests can see the runtime reached the pixels only through it.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <memory>
#include <vector>

class TestAllocator {
public:
    TestAllocator();
    mfxFrameAllocator* Table() { return &m_table; }

    int Locks() const { return m_locks; }
    int Unlocks() const { return m_unlocks; }
    std::size_t Frames() const { return m_frames.size(); }

private:
    struct Frame {
        mfxFrameInfo info{};
        std::uint32_t pitch = 0;
        std::vector<std::uint8_t> bytes;
    };

    static mfxStatus MFX_CDECL Alloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response);
    static mfxStatus MFX_CDECL Lock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data);
    static mfxStatus MFX_CDECL Unlock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data);
    static mfxStatus MFX_CDECL GetHDL(mfxHDL pthis, mfxMemId mid, mfxHDL* handle);
    static mfxStatus MFX_CDECL Free(mfxHDL pthis, mfxFrameAllocResponse* response);

    mfxFrameAllocator m_table{};
    std::vector<std::unique_ptr<Frame>> m_frames;
    std::vector<std::vector<mfxMemId>> m_midLists;
    int m_locks = 0;
    int m_unlocks = 0;
};
