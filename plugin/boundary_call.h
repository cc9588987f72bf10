// How the exports meet the encoder: no C++ exception leaves the module, and
// an encoder status becomes the last status and the host's result.
#ifndef ZAV_PLUGIN_BOUNDARY_CALL_H
#define ZAV_PLUGIN_BOUNDARY_CALL_H

#include <new>

#include <mfxdefs.h>

#include "plugin/module_state.h"
#include "zav/zav.h"

// Runs an encoder operation that returns a status, keeps that status in
// g_nLastStatus and answers S_OK for 0, E_FAIL for anything else. An escaping
// exception counts as a failed status.
template <typename Operation>
HRESULT RunEncoderOperation(Operation&& operation) noexcept {
    mfxStatus status;
    try {
        status = operation();
    } catch (const std::bad_alloc&) {
        status = MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        status = MFX_ERR_UNKNOWN;
    }
    g_nLastStatus = status;
    return status == MFX_ERR_NONE ? S_OK : E_FAIL;
}

#endif
