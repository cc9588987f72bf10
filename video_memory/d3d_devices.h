// The Direct3D devices of the two hardware modes. Bound on first use: where
// Direct3D is missing (or on Linux) creation fails with the status that a
// failed Direct3D creation gives, and the module still loads.
#ifndef ZAV_VIDEO_MEMORY_D3D_DEVICES_H
#define ZAV_VIDEO_MEMORY_D3D_DEVICES_H

#include <mfxvideo.h>

// On success *deviceManager is the IDirect3DDeviceManager9 for
// MFX_HANDLE_D3D9_DEVICE_MANAGER.
mfxStatus CreateD3D9Device(mfxSession session, mfxHDL* deviceManager);
// Releases whatever the last mode-1 session created; harmless when repeated.
void ReleaseD3D9Device();
// Forgets the mode-1 objects without releasing them, for a session that the
// runtime refused to close and that still uses them; the next creation
// makes new ones and no later release reaches these.
void AbandonD3D9Device();

// On success *device is the ID3D11Device for MFX_HANDLE_D3D11_DEVICE.
mfxStatus CreateD3D11Device(mfxSession session, mfxHDL* device);
void ReleaseD3D11Device();
// As AbandonD3D9Device, for mode 2.
void AbandonD3D11Device();

#endif
