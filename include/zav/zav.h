/*
 * Zav: the Intel QuickSync H.264 encoder plug-in, as seen by a host.
 *
 * The host loads Zav.dll (32-bit) and finds the thirteen functions below by
 * their plain names. All of them use the C calling convention (cdecl). The
 * host defines and allocates every record; the plug-in reads or writes only
 * the fields listed here and leaves the reserved bytes as the host set them.
 *
 * Calling order, per recording:
 *   StartEncoding, GetHeader, GetHeaderSize;
 *   for each frame: Encode, then GetFrame/ReleaseFrame until GetFrame
 *   answers S_FALSE;
 *   StopEncoding, then GetFrame/ReleaseFrame until S_FALSE.
 * Init comes first and Uninit last; GetEncodersNum, GetEncoderCaps and
 * Configure also work without Init. Every call returns only when its work is
 * done, and all calls must come from one thread, one at a time.
 */
#ifndef ZAV_ZAV_H
#define ZAV_ZAV_H

#include <stddef.h>
#include <stdint.h>

/* C++ includers build with -Wold-style-cast. */
#ifdef __cplusplus
#define ZAV_CAST(type, value) (static_cast<type>(value))
#else
#define ZAV_CAST(type, value) ((type)(value))
#endif

#ifdef _WIN32
#include <windows.h>
#define ZAV_API __cdecl
#else
typedef int32_t HRESULT;
#define ZAV_API
#ifndef S_OK
#define S_OK ZAV_CAST(HRESULT, 0)
#define S_FALSE ZAV_CAST(HRESULT, 1)
#define E_FAIL ZAV_CAST(HRESULT, 0x80004005u)
#define E_POINTER ZAV_CAST(HRESULT, 0x80004003u)
#define E_INVALIDARG ZAV_CAST(HRESULT, 0x80070057u)
#define E_UNEXPECTED ZAV_CAST(HRESULT, 0x8000FFFFu)
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Four ASCII characters, the first in the lowest byte. */
#define ZAV_FOURCC(a, b, c, d) \
    (ZAV_CAST(uint32_t, ZAV_CAST(uint8_t, a)) | (ZAV_CAST(uint32_t, ZAV_CAST(uint8_t, b)) << 8) | \
     (ZAV_CAST(uint32_t, ZAV_CAST(uint8_t, c)) << 16) | (ZAV_CAST(uint32_t, ZAV_CAST(uint8_t, d)) << 24))
#define ZAV_FOURCC_RGB3 ZAV_FOURCC('R', 'G', 'B', '3') /* 24-bit, 3 bytes a pixel */
#define ZAV_FOURCC_RGB4 ZAV_FOURCC('R', 'G', 'B', '4') /* 32-bit, 4 bytes a pixel */
#define ZAV_FOURCC_AVC ZAV_FOURCC('A', 'V', 'C', ' ')  /* H.264 */

#define ZAV_TEXT_SIZE 260 /* every text buffer of the plug-in, MAX_PATH */

/* Filled by GetEncoderCaps. */
typedef struct ENCODER_CAPS {
    uint32_t dwReserved0;         /* not touched */
    uint32_t dwFlags;             /* 5 or 13 */
    uint32_t dwInputFormatCount;  /* 2 */
    uint32_t dwInputFormat1;      /* "RGB3" */
    uint32_t dwInputFormat2;      /* "RGB4" */
    uint32_t dwReserved1[2];      /* not touched */
    uint32_t dwOutputFormat;      /* "AVC " */
    char szName[ZAV_TEXT_SIZE];   /* "Intel QuickSync H.264" */
} ENCODER_CAPS;

/* Read by GetEncoderStat; the host supplies the text buffer. */
typedef struct ENCODER_STAT {
    uint32_t dwReserved0;  /* not touched */
    uint32_t dwType;       /* 0: session description, 1: name of the last status */
    char* lpBuffer;        /* receives a zero-terminated ANSI text */
    uint32_t dwBufferSize; /* size of lpBuffer in bytes, terminator included */
} ENCODER_STAT;

/* Read by StartEncoding. */
typedef struct ENCODER_START_PARAMS {
    uint32_t dwReserved0[5]; /* not touched */
    uint32_t dwSrcWidth;     /* width of the frames Encode will receive */
    uint32_t dwSrcHeight;    /* their height */
    uint32_t dwDstWidth;     /* width of the encoded picture (scaled) */
    uint32_t dwDstHeight;    /* its height */
    uint32_t dwFrameRate;    /* whole frames per second */
} ENCODER_START_PARAMS;

/* Read by Encode. */
typedef struct ENCODER_INPUT_FRAME {
    uint32_t dwReserved0[2]; /* not touched */
    uint64_t qwTimestamp;    /* presentation time in microseconds */
    uint32_t dwFourCC;       /* "RGB3" or "RGB4" */
    int32_t dwWidth;         /* pixels; at most the dwSrcWidth given to StartEncoding */
    int32_t dwHeight;        /* rows; at most the dwSrcHeight given to StartEncoding */
    uint32_t dwReserved1[4]; /* not touched */
    const uint8_t* lpData;   /* bottom-up rows, each padded to a multiple of 4 bytes */
} ENCODER_INPUT_FRAME;

/* Filled by GetFrame, cleared by ReleaseFrame. */
typedef struct ENCODER_OUTPUT_FRAME {
    uint32_t dwReserved0; /* not touched */
    uint32_t bKeyFrame;   /* 1 for a key frame (I bit of the frame type) */
    uint64_t qwTimestamp; /* microseconds, truncated through a 90 kHz clock */
    uint8_t* lpData;      /* NAL units, each behind a 4-byte big-endian length */
    uint32_t dwDataSize;  /* payload size in bytes */
    void* hFrame;         /* opaque; hand it back through ReleaseFrame */
} ENCODER_OUTPUT_FRAME;

#if defined(_WIN32) && !defined(_WIN64)
/* The host fixes these layouts: check every offset on the 32-bit build. */
#ifdef __cplusplus
#define ZAV_CHECK_OFFSET(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field)
#else
#define ZAV_CHECK_OFFSET(type, field, offset) \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field)
#endif
ZAV_CHECK_OFFSET(ENCODER_CAPS, dwFlags, 0x04);
ZAV_CHECK_OFFSET(ENCODER_CAPS, dwInputFormatCount, 0x08);
ZAV_CHECK_OFFSET(ENCODER_CAPS, dwInputFormat1, 0x0C);
ZAV_CHECK_OFFSET(ENCODER_CAPS, dwInputFormat2, 0x10);
ZAV_CHECK_OFFSET(ENCODER_CAPS, dwReserved1, 0x14);
ZAV_CHECK_OFFSET(ENCODER_CAPS, dwOutputFormat, 0x1C);
ZAV_CHECK_OFFSET(ENCODER_CAPS, szName, 0x20);
ZAV_CHECK_OFFSET(ENCODER_STAT, dwType, 0x04);
ZAV_CHECK_OFFSET(ENCODER_STAT, lpBuffer, 0x08);
ZAV_CHECK_OFFSET(ENCODER_STAT, dwBufferSize, 0x0C);
ZAV_CHECK_OFFSET(ENCODER_START_PARAMS, dwSrcWidth, 0x14);
ZAV_CHECK_OFFSET(ENCODER_START_PARAMS, dwSrcHeight, 0x18);
ZAV_CHECK_OFFSET(ENCODER_START_PARAMS, dwDstWidth, 0x1C);
ZAV_CHECK_OFFSET(ENCODER_START_PARAMS, dwDstHeight, 0x20);
ZAV_CHECK_OFFSET(ENCODER_START_PARAMS, dwFrameRate, 0x24);
ZAV_CHECK_OFFSET(ENCODER_INPUT_FRAME, qwTimestamp, 0x08);
ZAV_CHECK_OFFSET(ENCODER_INPUT_FRAME, dwFourCC, 0x10);
ZAV_CHECK_OFFSET(ENCODER_INPUT_FRAME, dwWidth, 0x14);
ZAV_CHECK_OFFSET(ENCODER_INPUT_FRAME, dwHeight, 0x18);
ZAV_CHECK_OFFSET(ENCODER_INPUT_FRAME, dwReserved1, 0x1C);
ZAV_CHECK_OFFSET(ENCODER_INPUT_FRAME, lpData, 0x2C);
ZAV_CHECK_OFFSET(ENCODER_OUTPUT_FRAME, bKeyFrame, 0x04);
ZAV_CHECK_OFFSET(ENCODER_OUTPUT_FRAME, qwTimestamp, 0x08);
ZAV_CHECK_OFFSET(ENCODER_OUTPUT_FRAME, lpData, 0x10);
ZAV_CHECK_OFFSET(ENCODER_OUTPUT_FRAME, dwDataSize, 0x14);
ZAV_CHECK_OFFSET(ENCODER_OUTPUT_FRAME, hFrame, 0x18);
#undef ZAV_CHECK_OFFSET
#endif

/*
 * Result codes: S_OK, S_FALSE (1), E_FAIL, E_POINTER, E_INVALIDARG,
 * E_UNEXPECTED. Every function that takes an encoder index accepts only 0.
 * Functions that need the encoder check, in this order: that Init ran
 * (E_UNEXPECTED), that their record is not null (E_POINTER), that the index
 * is 0 (E_INVALIDARG). StartEncoding, Encode and StopEncoding answer E_FAIL
 * for any encoder status other than 0; GetEncoderStat type 1 names it.
 * No function lets a failure escape as anything but its result: an internal
 * failure, such as memory running out, answers E_FAIL (for the three
 * encoding functions with a failed last status).
 */

/* Sets the settings path (null: the module's path with its extension
 * replaced by ".cfg") and creates the encoder. S_FALSE when the encoder
 * already exists; the path is set all the same. A path of 260 bytes or
 * more does not fit and is refused with E_INVALIDARG, changing nothing (no
 * path, no encoder). With an empty path, or a module path too long to take
 * ".cfg" (or one that already ends in ".cfg"), settings read as their
 * defaults and are never written. The path is read in the system's ANSI
 * code page; Init(NULL) finds the module's folder whatever its name,
 * through the wide-character functions. The settings are read again at
 * every StartEncoding.
 * E_FAIL when the encoder cannot be made. */
HRESULT ZAV_API Init(const char* lpszConfigPath);
/* Stops any recording and frees every queued frame. S_FALSE without Init.
 * Frames already handed out by GetFrame stay the host's: release them first. */
HRESULT ZAV_API Uninit(void);
/* Always 1. */
int32_t ZAV_API GetEncodersNum(void);
HRESULT ZAV_API GetEncoderCaps(int32_t index, ENCODER_CAPS* caps);
/* Copies the text into lpBuffer. A text longer than dwBufferSize - 1
 * characters is truncated and always zero-terminated; nothing is ever written
 * past dwBufferSize bytes, and a dwBufferSize of 0 writes nothing. 260 bytes
 * always hold the whole text. */
HRESULT ZAV_API GetEncoderStat(int32_t index, ENCODER_STAT* stat);
/* A start the runtime adjusted is a start: when Intel's runtime raises a
 * value or cuts it to what it supports (answering a warning), StartEncoding
 * answers S_OK, GetEncoderStat type 1 names MFX_ERR_NONE as after any good
 * start, and the description (type 0) ends with what changed, e.g.
 * "..., async depth 4, target 1074 kbit/s (asked 1000)" or
 * ", size 852x480 (asked 853x481)": every value that ENCODE's or VPP's
 * GetVideoParam reports other than asked (VPP's marked "VPP"), and the name
 * of an Init warning that no value shows (", VPP Init MFX_WRN_..."). Too
 * many changes for 259 characters end in ", ..." after the last whole one.
 * What the runtime refuses fails the start (E_FAIL), and GetEncoderStat
 * type 1 names the runtime's own status.
 *
 * AsyncDepth 0 leaves the depth to the runtime; the description gives the
 * one ENCODE reports, e.g. "async depth 6 (asked 0)". A depth below 0 or
 * above 65535 (the SDK's field has 16 bits) fails the start before the
 * runtime is reached: E_FAIL, MFX_ERR_INVALID_VIDEO_PARAM.
 *
 * Limits of Intel's hardware H.264 encoder (D3D modes 1 and 2):
 * - more than 172 frames a second: refused; Query and QueryIOSurf answer
 *   MFX_ERR_UNSUPPORTED (Init MFX_ERR_INVALID_VIDEO_PARAM);
 * - an encoded width or height of 16 or less (16 once rounded up to a
 *   multiple of 16): refused as above, MFX_ERR_UNSUPPORTED;
 * - an odd encoded width or height: cut to even;
 * - a bitrate below 12 x W x H x fps / 700000 kbit/s, with W and H the
 *   encoded size rounded up to multiples of 16 (whole kbit/s, rounded
 *   down): raised to it. The least bitrates of common sizes, kbit/s:
 *
 *     size          25 fps  30 fps  50 fps  60 fps
 *     640 x 480       131     157     263     315
 *     854 x 480       177     213     355     426
 *     1280 x 720      394     473     789     947
 *     1920 x 1080     895    1074    1790    2148   (encoded as 1088 rows)
 *     2560 x 1440    1579    1895    3159    3791
 *     3840 x 2160    3554    4265    7109    8531
 */
HRESULT ZAV_API StartEncoding(int32_t index, const ENCODER_START_PARAMS* params);
/* A frame wider or taller than the source size given to StartEncoding is
 * refused with E_FAIL (last status MFX_ERR_INCOMPATIBLE_VIDEO_PARAM); one
 * with a null lpData while it has pixels is refused with E_POINTER before the
 * encoder is reached, so the last status stays as it was. Either way the
 * session stays open. A texture still being drawn after 60 s fails the
 * call (MFX_ERR_LOCK_MEMORY).
 *
 * Frames reach the host in the order Encode took them, each once. Encode
 * answers S_OK exactly when the encoder took the frame; a frame refused
 * with E_FAIL is never delivered, so a host may send it again. A frame
 * still in execution after the 60 s wait is kept and delivered in its place
 * once the GPU finishes it; the frames after it wait for it. Until then the
 * session is stalled: each Encode asks that frame once, without waiting,
 * and while it still runs answers E_FAIL at once (last status
 * MFX_WRN_IN_EXECUTION), taking nothing. A stage busy for 60 s stalls the
 * session the same way (MFX_WRN_DEVICE_BUSY, or the warning it gave): each
 * later Encode tries it once. A frame that is lost (its operation failed,
 * memory ran out, or the stop gave it up) is never delivered later, nor is
 * any frame that refers to it: the next frame is encoded as an IDR
 * picture, so the stream the host holds always decodes. StopEncoding
 * reports the loss.
 *
 * How long one Encode can block, beyond the time the runtime's own calls
 * take to return: 25 sleeps of 1 ms looking for a free input surface
 * (about 0.4 s at Windows' default 15.6 ms timer, which each sleep rounds
 * up to), then for each
 * wait or run of busy retries it makes, as long as the GPU takes to answer,
 * up to 60 s; the first that reaches 60 s stalls the session and ends the
 * call. While stalled, Encode returns within milliseconds. When no input
 * surface is free, the oldest queued frames are waited for first (each goes
 * to the output queue). A GPU that stops costs one Encode one minute, once
 * for each stall; in D3D mode 2 a texture still being drawn adds one more.
 * A retry sleeps 1 ms between tries; nothing else sleeps. */
HRESULT ZAV_API Encode(int32_t index, const ENCODER_INPUT_FRAME* frame);
/* Delivers every frame the pipeline still holds, frames larger than the
 * encoder's own buffer figure included (the buffer grows, up to 256 MiB),
 * a frame whose wait ran out in Encode first. When a stage fails, or the
 * GPU is still stalled once the budget is spent, every frame that had
 * finished is still delivered, in order, and the session is released: the
 * next StartEncoding makes a new device. E_FAIL exactly when a frame that
 * Encode took (S_OK) is not delivered; the last status names the first
 * loss. When memory runs out the session stays open instead, and the next
 * StopEncoding, StartEncoding or Uninit drains what is left.
 *
 * How long it can block, beyond the time the runtime's own calls take: all
 * the waits and busy retries of a session's drains share one budget of
 * 60 s, so StopEncoding, the drain StartEncoding makes of an open session
 * and Uninit's together wait at most one minute. A capture server's worst
 * case for a GPU that stops mid-recording is therefore one minute in one
 * Encode and one minute at the stop; every other call returns within
 * milliseconds. The other functions never wait. */
HRESULT ZAV_API StopEncoding(int32_t index);
/* S_FALSE, with bKeyFrame through hFrame zero, when no frame is waiting.
 * E_FAIL, with the frame kept queued, when there is no memory to note that
 * the host holds it. */
HRESULT ZAV_API GetFrame(int32_t index, ENCODER_OUTPUT_FRAME* frame);
/* Frees a frame that GetFrame handed out and clears lpData, dwDataSize and
 * hFrame. hFrame is a serial number, not an address, and no two frames
 * handed out get the same one (short of 2^32 frames): a copy of a record
 * already released is refused with E_INVALIDARG and frees nothing, even when
 * a newer frame took the old frame's memory; so is a handle that is not one
 * the host holds now. A second release of the same record answers
 * E_POINTER. */
HRESULT ZAV_API ReleaseFrame(int32_t index, ENCODER_OUTPUT_FRAME* frame);
/* The AVC decoder configuration record (avcC) of the last successful start;
 * the address stays valid until Uninit. Null without Init or for index != 0. */
const uint8_t* ZAV_API GetHeader(int32_t index);
uint32_t ZAV_API GetHeaderSize(int32_t index);
/* Shows the settings dialog modally for the settings file Init set, or,
 * before any Init, for the file Init(NULL) would set (beside the module),
 * reading and writing that one file. OK writes D3DMode, TargetUsage and
 * TargetBitrate; Cancel writes nothing. When OK cannot write the file, a
 * message box "Settings not saved" owned by the dialog names the file and
 * the system's reason with its error number, and the dialog stays open for
 * another OK or Cancel; with no settings file at all (Init(""), or a module
 * path that cannot take ".cfg") the box says that nothing can be saved.
 * S_OK however it closes, also when it cannot be shown; E_INVALIDARG for an
 * index other than 0. It returns when the dialog closes. */
HRESULT ZAV_API Configure(int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* ZAV_ZAV_H */
