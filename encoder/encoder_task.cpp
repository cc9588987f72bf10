#include "encoder/encoder_task.h"

#include <cstring>
#include <new>

CZavEncoderTask::CZavEncoderTask() : m_syncpVpp(nullptr), m_syncpEncode(nullptr) {
    std::memset(&m_bitstream, 0, sizeof(m_bitstream));
    std::memset(&m_ctrl, 0, sizeof(m_ctrl));
}

CZavEncoderTask::~CZavEncoderTask() { FreeBitstream(); }

mfxU8* CZavEncoderTask::AllocBitstream(mfxU32 size) {
    FreeBitstream();
    std::memset(&m_bitstream, 0, sizeof(m_bitstream));
    // Callers report a null buffer as an allocation failure; nothing may throw
    // out of the encoder.
    mfxU8* buffer = new (std::nothrow) mfxU8[size];
    if (buffer == nullptr) {
        return nullptr;
    }
    m_bitstream.Data = buffer;
    m_bitstream.MaxLength = size;
    return buffer;
}

void CZavEncoderTask::FreeBitstream() {
    delete[] m_bitstream.Data;
    m_bitstream.Data = nullptr;
}

mfxEncodeCtrl* CZavEncoderTask::KeyFrameControl() {
    std::memset(&m_ctrl, 0, sizeof(m_ctrl));
    m_ctrl.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_REF;
    return &m_ctrl;
}
