/*
 * Turns a session's reported implementation into an adapter ordinal, with 0 as the fallback.
 */
#include "video_memory/win32/d3d_adapter_table.h"

unsigned AdapterForImplementation(mfxIMPL impl) {
    // The mask drops flags above the base value: MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11 still
    // gives 1.
    switch (impl & 0xFF) {
        case MFX_IMPL_HARDWARE2: return 1;
        case MFX_IMPL_HARDWARE3: return 2;
        case MFX_IMPL_HARDWARE4: return 3;
        default: return 0;  // MFX_IMPL_HARDWARE and anything else
    }
}

unsigned GetAdapterIndex(mfxSession session) {
    mfxIMPL impl = 0;
    if (MFXQueryIMPL(session, &impl) != MFX_ERR_NONE) return 0;
    return AdapterForImplementation(impl);
}
