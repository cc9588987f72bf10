// How the exports meet the encoder: no C++ exception leaves the module, and
// an encoder status becomes the last status and the host's result.
#ifndef ZAV_PLUGIN_BOUNDARY_CALL_H
#define ZAV_PLUGIN_BOUNDARY_CALL_H

#include <new>

#include <mfxdefs.h>

#include "plugin/module_state.h"
#include "zav/zav.h"

// The checks that every export driving the encoder starts with, in this
// order: the encoder exists (E_UNEXPECTED), its record pointers are given
// (E_POINTER), the index is 0 (E_INVALIDARG). S_OK when all pass.
inline HRESULT CheckEncoderCall(bool recordsGiven, int32_t index) {
    if (g_pEncoder == nullptr) {
        return E_UNEXPECTED;
    }
    if (!recordsGiven) {
        return E_POINTER;
    }
    if (index != 0) {
        return E_INVALIDARG;
    }
    return S_OK;
}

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
