// Init, Uninit and GetEncodersNum: the encoder's life at the boundary.
#include "encoder/zav_encoder.h"
#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "zav/zav.h"

HRESULT ZAV_API Init(const char* lpszConfigPath) {
    try {
        // A path that does not fit is refused before anything changes.
        if (!SetConfigPath(lpszConfigPath)) {
            return E_INVALIDARG;
        }
        if (g_pEncoder != nullptr) {
            return S_FALSE;
        }
        g_pEncoder = new CZavEncoder();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ZAV_API Uninit(void) {
    if (g_pEncoder == nullptr) {
        return S_FALSE;
    }
    CZavEncoder* encoder = g_pEncoder;
    g_pEncoder = nullptr;
    delete encoder;  // the destructor lets nothing escape
    return S_OK;
}

int32_t ZAV_API GetEncodersNum(void) { return 1; }
