// ENCODE of the stand-in: lossless H.264 from NV12 surfaces reached through
// the allocator. An IDR picture every GopPicSize frames, P pictures between.
// Unless the application asks for low latency (GopRefDist 1) it keeps one
// frame back, as an encoder with lookahead does, so MFX_ERR_MORE_DATA and
// the drain with no surface run for real. EncodeFrameAsync only takes the
// frame: each surface stays locked (Data.Locked) from submission until the
// task of its picture has run on the session's queue, which is when its
// pixels are read and the picture's bytes reach the bitstream.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "encode_params.h"
#include "pcm_h264_writer.h"
#include "reconstruct_frames.h"
#include "runtime_script.h"
#include "task_queue.h"

namespace winrt {

class Session;

// CorrectEncodeParams, and the memory the IO pattern needs reachable
// through the session (at Init also its allocator).
mfxStatus CheckEncodeParams(const Session& session, EncodeCall call, const mfxVideoParam* par, mfxVideoParam* corrected);

class EncodeStage {
public:
    // par as CheckEncodeParams corrected it.
    EncodeStage(Session& session, const mfxVideoParam& par);
    EncodeStage(const EncodeStage&) = delete;
    EncodeStage& operator=(const EncodeStage&) = delete;
    ~EncodeStage();

    // Init's own allocations: the reconstructed pictures' frames in
    // Direct3D 11 video memory.
    mfxStatus Start();
    mfxStatus EncodeFrame(mfxFrameSurface1* surface, mfxBitstream* bs, mfxSyncPoint* syncp);
    mfxStatus GetVideoParam(mfxVideoParam* par) const;

private:
    struct Frame {
        mfxFrameSurface1* surface = nullptr;
        std::uint64_t timeStamp = 0;
        std::uint32_t index = 0;           // in submission order
        TaskQueue::TaskId producer = 0;    // the VPP task that wrote the surface
    };

    // The task's work: codes the frame into bs and gives its surface back.
    mfxStatus Deliver(const Frame& frame, mfxBitstream* bs);
    mfxStatus Code(const Frame& frame, std::vector<std::uint8_t>* bytes);
    mfxU16 FrameTypeOf(std::uint32_t index) const;
    bool Holds(const mfxFrameSurface1* surface) const { return m_held.count(surface) != 0; }
    void Release(const Frame& frame);

    Session& m_session;
    mfxVideoParam m_par;  // extension buffers not kept
    StreamShape m_shape;
    int m_gop;
    std::size_t m_delay;
    // The room a picture needs under small-buffer (0: the advertised size
    // is enough).
    std::uint32_t m_pictureBytes = 0;
    std::uint32_t m_submitted = 0;
    std::uint32_t m_tasksIssued = 0;
    BurstCounter m_calls;
    // A failure the stage keeps until it is closed, as Intel's encoder does.
    mfxStatus m_failed = MFX_ERR_NONE;
    std::uint32_t m_resetsAtInit = 0;
    std::deque<Frame> m_waiting;               // taken, not yet in a task
    std::multiset<const mfxFrameSurface1*> m_held;  // surfaces taken and not given back
    std::set<const mfxBitstream*> m_bitstreams;     // bitstreams of tasks not yet run
    std::unique_ptr<ReconstructFrames> m_reconstruct;  // Direct3D 11 video memory only
};

}  // namespace winrt
