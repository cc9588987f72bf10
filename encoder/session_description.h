// The description text GetEncoderStat gives for a session: which
// implementation runs it, its async depth, and what the runtime changed of
// the values the plug-in asked for.
#ifndef ZAV_ENCODER_SESSION_DESCRIPTION_H
#define ZAV_ENCODER_SESSION_DESCRIPTION_H

#include <cstddef>
#include <cstdint>

#include <mfxvideo.h>

// What the start asked of ENCODE and VPP and what their GetVideoParam
// reported; vppGot is null when VPP reported nothing.
struct SessionFacts {
    mfxIMPL impl;
    int32_t asyncDepth;  // as the settings gave it
    const mfxVideoParam* encodeAsked;
    const mfxVideoParam* encodeGot;
    mfxStatus encodeInit;
    const mfxVideoParam* vppAsked;
    const mfxVideoParam* vppGot;
    mfxStatus vppInit;
};

// "Intel QuickSync H.264 <implementation>, async depth <n>", where n is the
// depth ENCODE reports when it chose another ("async depth 6 (asked 0)"),
// then one ", <what> <got> (asked <asked>)" for each other value that a
// GetVideoParam reported differently (VPP's prefixed "VPP"). A value the
// plug-in left to the runtime (0), or one the runtime did not report (0),
// is not compared. An Init warning that no value shows is named
// (", VPP Init MFX_WRN_..."). The text is cut only between items, and then
// ends in ", ..."; only a buffer too small for the first item cuts inside it.
void DescribeSession(const SessionFacts& facts, char* out, size_t size);

#endif
