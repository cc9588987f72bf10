// The frames GetFrame handed to the host and ReleaseFrame has not taken back
// yet, so that a stale or foreign handle is refused instead of freed.
#ifndef ZAV_PLUGIN_HANDED_OUT_FRAMES_H
#define ZAV_PLUGIN_HANDED_OUT_FRAMES_H

#include "encoder/encoded_frame.h"

// Makes room for one more frame; may throw std::bad_alloc, before anything
// has changed, so GetFrame can refuse without losing a frame.
void ReserveHandOut();
// Records a frame as the host's; needs a ReserveHandOut before it. Never throws.
void MarkHandedOut(ZAV_ENCODED_FRAME* frame) noexcept;
// Forgets the handle and returns the frame when it is one the host holds;
// null for anything else.
ZAV_ENCODED_FRAME* TakeBack(const void* handle) noexcept;

#endif
