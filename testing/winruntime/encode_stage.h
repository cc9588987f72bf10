// ENCODE of the stand-in: lossless H.264 from NV12 surfaces reached through
// the allocator. An IDR picture every GopPicSize frames, P pictures between.
// Unless the application asks for low latency (GopRefDist 1) it keeps one
// frame back, as an encoder with lookahead does, so MFX_ERR_MORE_DATA and
// the drain with no surface run for real. Each surface stays locked
// (Data.Locked) from submission until the sync point of its picture is
// synced, and the picture's bytes reach the application's bitstream only
// then.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "pcm_h264_writer.h"

namespace winrt {

class Session;

mfxStatus CheckEncodeParams(const Session& session, const mfxVideoParam* par, bool init);
// Processor targets in video memory: Wine's Direct3D 9 makes NV12 surfaces
// of that kind (decoder targets it does not).
void EncodeRequest(const mfxVideoParam& par, mfxFrameAllocRequest* request);

class EncodeStage {
public:
    EncodeStage(Session& session, const mfxVideoParam& par);
    EncodeStage(const EncodeStage&) = delete;
    EncodeStage& operator=(const EncodeStage&) = delete;
    ~EncodeStage();

    mfxStatus EncodeFrame(mfxFrameSurface1* surface, mfxBitstream* bs, mfxSyncPoint* syncp);
    // Delivers the picture of an ENCODE sync point into its bitstream.
    mfxStatus Complete(mfxSyncPoint syncp);
    mfxStatus GetVideoParam(mfxVideoParam* par) const;

private:
    struct Frame {
        mfxFrameSurface1* surface = nullptr;
        std::uint64_t timeStamp = 0;
        std::uint32_t index = 0;  // in submission order
        bool coded = false;
        std::vector<std::uint8_t> bytes;
    };
    struct Task {
        mfxSyncPoint sync;
        mfxBitstream* bs;
        Frame frame;
    };

    mfxStatus Code(Frame* frame);
    mfxU16 FrameTypeOf(std::uint32_t index) const;
    void Release(Frame& frame);

    Session& m_session;
    mfxVideoParam m_par;  // extension buffers not kept
    StreamShape m_shape;
    int m_gop;
    std::size_t m_delay;
    std::uint32_t m_submitted = 0;
    std::deque<Frame> m_waiting;  // taken, not yet coded into a task
    std::vector<Task> m_tasks;    // handed out, not yet synced
};

}  // namespace winrt
