// The plug-in's one encoder: a Media SDK session with VPP (RGB4 to NV12,
// scaling) and ENCODE (H.264), its surface pools, the task queue of submitted
// operations and, as the object itself, the output queue of finished frames.
#ifndef ZAV_ENCODER_ZAV_ENCODER_H
#define ZAV_ENCODER_ZAV_ENCODER_H

#include <cstdint>
#include <memory>

#include <mfxvideo++.h>

#include "encoder/encoded_frame.h"
#include "encoder/encoder_task.h"
#include "encoder/retry_budget.h"
#include "encoder/zav_queue.h"

constexpr uint32_t kZavHeaderCapacity = 256;
constexpr uint32_t kZavDescriptionSize = 260;

class CZavEncoder : public CZavQueue<ZAV_ENCODED_FRAME*> {
public:
    CZavEncoder();
    ~CZavEncoder() override;
    CZavEncoder(const CZavEncoder&) = delete;
    CZavEncoder& operator=(const CZavEncoder&) = delete;

    // Session start: drains and releases any open session, then opens one.
    mfxStatus StartEncoder(uint32_t dwSrcWidth, uint32_t dwSrcHeight, uint32_t dwDstWidth,
                           uint32_t dwDstHeight, uint32_t dwFrameRate, uint32_t dwD3DMode,
                           uint32_t dwTargetUsage, uint32_t dwTargetKbps, uint32_t dwCodecProfile,
                           uint32_t dwCodecLevel, int32_t nAsyncDepth);
    // Submits one bottom-up host frame (24 or 32 bits a pixel).
    mfxStatus EncodeFrame(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* data,
                          uint64_t timestampUs);
    // Flushes VPP, ENCODE and the task queue into the output queue, then
    // releases the session.
    mfxStatus StopEncoder();
    // Closes the stages and the session, frees pools, allocations and device.
    void ReleaseSession();

    // Turns a completed bitstream into a frame at the tail of the output queue;
    // MFX_ERR_MEMORY_ALLOC when memory ran out and the frame is lost.
    mfxStatus PackageBitstream(mfxBitstream* bitstream);

    // The async-depth rule: the task to complete now, or null.
    CZavEncoderTask* PushTask(CZavEncoderTask* task);
    ZAV_ENCODED_FRAME* PopFrame();
    void FreeAllFrames();
    static int32_t FindFreeSurface(mfxFrameSurface1** surfaces, mfxU16 count);

    const uint8_t* GetStreamHeader() const { return m_header; }
    uint32_t GetStreamHeaderSize() const { return m_dwHeaderSize; }
    const char* GetDescription() const { return m_szDescription; }

private:
    // Helpers of the pipeline, private to its sources.
    // A too-small bitstream is grown and the call tried again, for frames
    // submitted and for the final flush alike, up to the size cap.
    mfxStatus SubmitToEncoder(mfxFrameSurface1* surface, CZavEncoderTask* task, mfxSyncPoint* syncp);
    // Waits for the oldest task and delivers its frame. A wait that runs out
    // makes it the stalled task, still delivered in its place once the GPU
    // finishes it; an error loses its frame.
    mfxStatus CompleteTask(CZavEncoderTask* task);
    // MFX_ERR_NONE when the operation finished; a wait that ran out while it
    // was still in execution is a failure like an error.
    mfxStatus WaitFor(mfxSyncPoint syncp, mfxU32 waitMs);
    // Puts a finished task's frame on the output queue, unless it follows a
    // lost frame and is no IDR picture: it could not be decoded.
    mfxStatus Deliver(CZavEncoderTask* task);
    // A frame that entered the encoder is lost: the stream goes on from a
    // new IDR picture.
    void GiveUp(mfxStatus why);
    // The stall, if any, checked without waiting: MFX_ERR_NONE when the
    // session may go on (a late frame that finished is delivered).
    mfxStatus CheckStall();
    void SetStall(mfxStatus why, mfxSyncPoint syncp, CZavEncoderTask* task);
    void ClearStall();
    // The drain's own steps; the first failure ends them.
    mfxStatus Drain();
    // After a failed drain: every task that has finished, oldest first,
    // each asked without waiting; the others are given up.
    void CollectFinished();
    void CollectWithoutWaiting(CZavEncoderTask* task);
    // What a released session answers: MFX_ERR_NONE exactly when every
    // frame Encode took was delivered.
    mfxStatus SessionResult(mfxStatus drainStatus) const;
    // How long a wait or a run of retries may take now: a drain's waits and
    // retries share one budget, whatever earlier drains of the session used.
    mfxU32 WaitBudgetMs() const;
    uint32_t RetryBudgetMs() const;
    // A task with a bitstream buffer of the current size and room in the task
    // queue, so that queueing it cannot fail once ENCODE has accepted it;
    // null when memory runs out.
    std::unique_ptr<CZavEncoderTask> NewTask();
    // Closes the session; when the runtime refuses, leaves it everything it
    // may still use: what the rest of the release would free is gone from
    // the object, kept alive on purpose.
    void CloseSession();
    // Queues an accepted task by the async-depth rule and completes the one
    // handed back, if any.
    mfxStatus QueueTask(std::unique_ptr<CZavEncoderTask> task, mfxSyncPoint syncpVpp, mfxSyncPoint syncpEncode);
    // Bitstream sizing: a usable first size even when the encoder reports
    // none, and a doubling that stops at a cap instead of wrapping.
    static constexpr uint32_t kMaxBitstreamSize = 256u << 20;
    static uint32_t InitialBitstreamSize(const mfxInfoMFX& mfx, const mfxFrameInfo& picture);
    mfxStatus GrowBitstream(CZavEncoderTask* task);
    mfxStatus RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* syncp);
    // A free surface of the pool in *index. Queued tasks hold surfaces until
    // they complete, and a GPU that lags completes nothing by itself: when
    // none is free, the oldest queued task is completed (its frame joins the
    // output queue in order) and the pool searched again. Only with no task
    // left does the pool get up to `retries` more searches, 1 ms apart
    // (within the retry budget), before MFX_ERR_MEMORY_ALLOC; a failed
    // completion ends it with its status.
    mfxStatus FindSurfaceCompletingTasks(mfxFrameSurface1** surfaces, mfxU16 count, int retries, int32_t* index);

    uint32_t m_dwD3DMode;
    int32_t m_nAsyncDepth;
    CZavQueue<CZavEncoderTask*> m_taskQueue;
    // Tasks given up while still in execution: the runtime may still write
    // their bitstreams until the session is closed.
    CZavQueue<CZavEncoderTask*> m_hungTasks;
    MFXVideoSession m_session;
    MFXVideoENCODE* m_pEncode;
    MFXVideoVPP* m_pVpp;
    mfxFrameAllocator m_allocator;
    mfxExtVPPDoNotUse m_vppDoNotUse;
    mfxFrameAllocResponse m_vppInResponse;
    mfxFrameAllocResponse m_encInResponse;
    mfxU16 m_wVppInSurfaces;
    mfxU16 m_wEncInSurfaces;
    mfxFrameSurface1** m_ppVppInSurfaces;
    mfxFrameSurface1** m_ppEncInSurfaces;
    mfxExtCodingOption m_codingOption;
    uint8_t m_header[kZavHeaderCapacity];
    uint32_t m_dwHeaderSize;
    uint32_t m_dwBitstreamSize;
    char m_szDescription[kZavDescriptionSize];
    // A stall: a wait that ran out (its sync point, and its task when it was
    // ENCODE's), or a stage busy for the whole budget (no sync point).
    // MFX_ERR_NONE: none.
    mfxStatus m_stallStatus;
    mfxSyncPoint m_stalledSync;
    CZavEncoderTask* m_stalledTask;
    // A busy stall lets the next call try each stage once, without retries.
    bool m_retryOnce;
    // After a lost frame: the next frame submitted is an IDR picture, and
    // what comes out before one is not delivered.
    bool m_forceIdr;
    bool m_dropUntilIdr;
    // Frames of this session that Encode took, and those delivered; the
    // first loss's status.
    uint32_t m_framesTaken;
    uint32_t m_framesDelivered;
    mfxStatus m_lossStatus;
    // The drain budget of this session: spent by earlier drains, and the
    // start of the one running.
    bool m_draining;
    uint32_t m_drainStartMs;
    uint32_t m_drainSpentMs;
};

#endif
