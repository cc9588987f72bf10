// GetFrame and ReleaseFrame: finished frames pass to the host and back.
#include "encoder/zav_encoder.h"
#include "plugin/boundary_call.h"
#include "plugin/handed_out_frames.h"
#include "plugin/module_state.h"
#include "zav/zav.h"

namespace {

constexpr uint32_t kFrameTypeI = 1;  // MFX_FRAMETYPE_I

}  // namespace

HRESULT ZAV_API GetFrame(int32_t index, ENCODER_OUTPUT_FRAME* frame) {
    if (const HRESULT checked = CheckEncoderCall(frame != nullptr, index); checked != S_OK) {
        return checked;
    }
    try {
        ReserveHandOut();
    } catch (...) {
        return E_FAIL;  // nothing left the queue
    }
    ZAV_ENCODED_FRAME* encoded = g_pEncoder->PopFrame();
    frame->bKeyFrame = 0;
    if (encoded == nullptr) {
        frame->qwTimestamp = 0;
        frame->lpData = nullptr;
        frame->dwDataSize = 0;
        frame->hFrame = nullptr;
        return S_FALSE;
    }
    void* handle = MarkHandedOut(encoded);
    frame->bKeyFrame = (encoded->dwFrameType & kFrameTypeI) != 0 ? 1 : 0;
    frame->qwTimestamp = encoded->qwTimestamp;
    frame->lpData = encoded->lpData;
    frame->dwDataSize = encoded->dwDataSize;
    frame->hFrame = handle;
    return S_OK;
}

HRESULT ZAV_API ReleaseFrame(int32_t index, ENCODER_OUTPUT_FRAME* frame) {
    const bool recordsGiven = frame != nullptr && frame->hFrame != nullptr;
    if (const HRESULT checked = CheckEncoderCall(recordsGiven, index); checked != S_OK) {
        return checked;
    }
    // Only a frame the host holds now is freed: a stale copy of a released
    // record, or a handle that never came from GetFrame, would be a double
    // or wild free, or would free a newer frame that took the old address.
    ZAV_ENCODED_FRAME* encoded = TakeBack(frame->hFrame);
    if (encoded == nullptr) {
        return E_INVALIDARG;
    }
    FreeEncodedFrame(encoded);
    frame->lpData = nullptr;
    frame->dwDataSize = 0;
    frame->hFrame = nullptr;
    return S_OK;
}
