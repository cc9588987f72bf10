#ifndef ZAV_ENCODER_ENCODER_TASK_H
#define ZAV_ENCODER_ENCODER_TASK_H

#include <cstdint>

#include <mfxvideo.h>

// One submitted encode operation: its sync points and its output bitstream,
// whose buffer the task owns.
class CZavEncoderTask {
public:
    CZavEncoderTask();
    ~CZavEncoderTask();
    CZavEncoderTask(const CZavEncoderTask&) = delete;
    CZavEncoderTask& operator=(const CZavEncoderTask&) = delete;

    // Releases any buffer, zeroes the bitstream and gives it a new buffer of
    // size bytes (contents not initialised). Returns the buffer, or null when
    // it cannot be allocated (the bitstream then has none).
    mfxU8* AllocBitstream(mfxU32 size);
    void FreeBitstream();

    void SetVppSyncPoint(mfxSyncPoint syncp) { m_syncpVpp = syncp; }
    void SetEncodeSyncPoint(mfxSyncPoint syncp) { m_syncpEncode = syncp; }
    mfxSyncPoint GetVppSyncPoint() const { return m_syncpVpp; }
    mfxSyncPoint GetEncodeSyncPoint() const { return m_syncpEncode; }
    mfxBitstream* GetBitstream() { return &m_bitstream; }
    // A control that makes the frame an IDR picture. It lives in the task,
    // as long as the operation it was given to.
    mfxEncodeCtrl* KeyFrameControl();

private:
    mfxSyncPoint m_syncpVpp;
    mfxSyncPoint m_syncpEncode;
    mfxBitstream m_bitstream;
    mfxEncodeCtrl m_ctrl;
};

#endif
