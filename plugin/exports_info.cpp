// GetEncoderCaps, GetEncoderStat and Configure: what the host learns about
// the encoder, and its settings dialog.
#include "encoder/zav_encoder.h"
#include "plugin/ascii_text.h"
#include "plugin/boundary_call.h"
#include "plugin/capabilities.h"
#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "plugin/status_names.h"
#include "ui/configuration_dialog.h"
#include "zav/zav.h"

namespace {

constexpr char kEncoderName[] = "Intel QuickSync H.264";
constexpr uint32_t kStatDescription = 0;
constexpr uint32_t kStatLastStatusName = 1;

}  // namespace

HRESULT ZAV_API GetEncoderCaps(int32_t index, ENCODER_CAPS* caps) {
    if (caps == nullptr) {
        return E_POINTER;
    }
    if (index != 0) {
        return E_INVALIDARG;
    }
    try {
        caps->dwFlags = GetCapabilityFlags();
        caps->dwInputFormatCount = 2;
        caps->dwInputFormat1 = ZAV_FOURCC_RGB3;
        caps->dwInputFormat2 = ZAV_FOURCC_RGB4;
        caps->dwOutputFormat = ZAV_FOURCC_AVC;
        CopyTextTruncated(caps->szName, sizeof(caps->szName), kEncoderName);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ZAV_API GetEncoderStat(int32_t index, ENCODER_STAT* stat) {
    const bool recordsGiven = stat != nullptr && stat->lpBuffer != nullptr;
    if (const HRESULT checked = CheckEncoderCall(recordsGiven, index); checked != S_OK) {
        return checked;
    }
    const char* text;
    size_t textLimit = SIZE_MAX;
    switch (stat->dwType) {
        case kStatDescription:
            text = g_pEncoder->GetDescription();
            textLimit = kZavDescriptionSize - 1;  // never read past its array
            break;
        case kStatLastStatusName:
            text = GetStatusName(g_nLastStatus);
            break;
        default:
            return E_INVALIDARG;
    }
    CopyTextTruncated(stat->lpBuffer, stat->dwBufferSize, text, textLimit);
    return S_OK;
}

HRESULT ZAV_API Configure(int32_t index) {
    if (index != 0) {
        return E_INVALIDARG;
    }
    // The host gets S_OK however the dialog ends, also when it cannot be shown.
    try {
        // Before any Init the dialog still edits the file beside the module.
        char settingsPath[zav::platform::kPathBufferSize];
        GetDialogSettingsPath(settingsPath, sizeof(settingsPath));
        RunConfigurationDialog(settingsPath);
    } catch (...) {
    }
    return S_OK;
}
