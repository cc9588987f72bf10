// StartEncoding, Encode, StopEncoding and the stream header: the exports that
// drive the encoder's session.
#include "encoder/zav_encoder.h"
#include "plugin/boundary_call.h"
#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "zav/zav.h"

HRESULT ZAV_API StartEncoding(int32_t index, const ENCODER_START_PARAMS* params) {
    if (const HRESULT checked = CheckEncoderCall(params != nullptr, index); checked != S_OK) {
        return checked;
    }
    return RunEncoderOperation([params] {
        // Read at every start, so a change made through Configure applies now.
        int32_t d3dMode = ReadSetting(kSettingsSection, kKeyD3DMode, GetDefaultD3DMode());
        int32_t targetUsage = ReadSetting(kSettingsSection, kKeyTargetUsage, kDefaultTargetUsage);
        int32_t targetBitrate = ReadSetting(kSettingsSection, kKeyTargetBitrate, kDefaultTargetBitrate);
        int32_t asyncDepth = ReadSetting(kSettingsSection, kKeyAsyncDepth, kDefaultAsyncDepth);
        return g_pEncoder->StartEncoder(params->dwSrcWidth, params->dwSrcHeight, params->dwDstWidth,
                                        params->dwDstHeight, params->dwFrameRate,
                                        static_cast<uint32_t>(d3dMode), static_cast<uint32_t>(targetUsage),
                                        static_cast<uint32_t>(targetBitrate), 0, 0, asyncDepth);
    });
}

HRESULT ZAV_API Encode(int32_t index, const ENCODER_INPUT_FRAME* frame) {
    if (const HRESULT checked = CheckEncoderCall(frame != nullptr, index); checked != S_OK) {
        return checked;
    }
    int32_t bitsPerPixel;
    if (frame->dwFourCC == ZAV_FOURCC_RGB3) {
        bitsPerPixel = 24;
    } else if (frame->dwFourCC == ZAV_FOURCC_RGB4) {
        bitsPerPixel = 32;
    } else {
        return E_INVALIDARG;
    }
    // Pixels without rows to read would be read through a null pointer. The
    // encoder is not reached, so the last status stays as it was.
    if (frame->lpData == nullptr && frame->dwWidth > 0 && frame->dwHeight > 0) {
        return E_POINTER;
    }
    return RunEncoderOperation([frame, bitsPerPixel] {
        return g_pEncoder->EncodeFrame(frame->dwWidth, frame->dwHeight, bitsPerPixel, frame->lpData,
                                       frame->qwTimestamp);
    });
}

HRESULT ZAV_API StopEncoding(int32_t index) {
    if (const HRESULT checked = CheckEncoderCall(true, index); checked != S_OK) {
        return checked;
    }
    return RunEncoderOperation([] { return g_pEncoder->StopEncoder(); });
}

const uint8_t* ZAV_API GetHeader(int32_t index) {
    if (g_pEncoder == nullptr || index != 0) {
        return nullptr;
    }
    return g_pEncoder->GetStreamHeader();
}

uint32_t ZAV_API GetHeaderSize(int32_t index) {
    if (g_pEncoder == nullptr || index != 0) {
        return 0;
    }
    return g_pEncoder->GetStreamHeaderSize();
}
