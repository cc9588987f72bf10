// The description text GetEncoderStat gives for a session: which
// implementation runs it, its async depth, and what the runtime changed of
// the values the plug-in asked for.
#ifndef ZAV_ENCODER_SESSION_DESCRIPTION_H
#define ZAV_ENCODER_SESSION_DESCRIPTION_H

#include <cstddef>
#include <cstdint>

#include <mfxvideo.h>

// "Intel QuickSync H.264 <implementation>, async depth <n>", then one
// ", <what> <got> (asked <asked>)" for each value the runtime changed:
// bitrate, encoded size, frame rate, target usage, GOP length. asked is what
// ENCODE was initialised with, got what GetVideoParam reported; a value the
// plug-in left to the encoder (0), or one the runtime did not report (0), is
// not compared. Cut at size - 1 characters.
void DescribeSession(mfxIMPL impl, int32_t asyncDepth, const mfxInfoMFX& asked, const mfxInfoMFX& got, char* out,
                     size_t size);

#endif
