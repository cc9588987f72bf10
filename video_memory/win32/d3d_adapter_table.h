// Which adapter a hardware session runs on, from the implementation that
// the Media SDK reports for it. Shared by both Direct3D modes.
#ifndef ZAV_VIDEO_MEMORY_WIN32_D3D_ADAPTER_TABLE_H
#define ZAV_VIDEO_MEMORY_WIN32_D3D_ADAPTER_TABLE_H

#include <mfxvideo.h>

// Adapter ordinal 0 to 3 for the base implementation (low eight bits).
unsigned AdapterForImplementation(mfxIMPL impl);
// The same for a session, asked with MFXQueryIMPL; a failed query gives 0.
unsigned GetAdapterIndex(mfxSession session);

#endif
