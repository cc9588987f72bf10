// The frames GetFrame handed to the host and ReleaseFrame has not taken back
// yet, so that a stale or foreign handle is refused instead of freed. The
// host's handle is a serial number, not the frame's address: once a frame is
// freed, malloc may give its address to a newer frame, and a stale copy of
// the old record would then name the live one.
#ifndef ZAV_PLUGIN_HANDED_OUT_FRAMES_H
#define ZAV_PLUGIN_HANDED_OUT_FRAMES_H

#include "encoder/encoded_frame.h"

// Makes room for one more frame; may throw std::bad_alloc, before anything
// has changed, so GetFrame can refuse without losing a frame.
void ReserveHandOut();
// Records a frame as the host's and returns the handle to give it; needs a
// ReserveHandOut before it. Never throws, never returns null.
void* MarkHandedOut(ZAV_ENCODED_FRAME* frame) noexcept;
// Forgets the handle and returns its frame when it is one the host holds;
// null for anything else.
ZAV_ENCODED_FRAME* TakeBack(const void* handle) noexcept;

#endif
