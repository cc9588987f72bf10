// A scripted fake of the Media SDK's C functions, linked into unit tests in
// place of the real SDK. It models a session with a VPP stage and an ENCODE
// stage, each of which may hold frames back, answers with statuses that a
// test scripts per function, and records every call. Calls on a session that
// is not open answer MFX_ERR_INVALID_HANDLE, stage calls before Init
// MFX_ERR_NOT_INITIALIZED, and the SDK functions the plug-in never uses
// MFX_ERR_UNSUPPORTED.
//
// Use: call fake_mfx::Reset() at the start of each test, fill
// fake_mfx::GetScript(), drive the code under test, then read
// fake_mfx::Calls() / CallsOf() / GetState().
//
// Behaviour when nothing is scripted:
// - MFXInit opens a session; MFXQueryIMPL reports the implementation asked
//   for (or Script::queryImpl when set).
// - QueryIOSurf fills the requests from Script::encodeSurfaces,
//   vppInSurfaces and vppOutSurfaces, with the frame info of the parameters.
// - GetVideoParam writes Script::sps / pps (each behind a 4-byte start code)
//   into an attached mfxExtCodingOptionSPSPPS and reports
//   Script::bufferSizeInKB. VPP's reports what its Init was given.
// - RunFrameVPPAsync locks its input through the registered allocator,
//   records the input's top-left CropW x CropH RGB4 pixels, unlocks it,
//   and keeps up to Script::vppDelay inputs (Data.Locked + 1) before it
//   carries the oldest one's time stamp to the output surface and returns a
//   sync point. Without an input it hands out what it holds, then answers
//   MFX_ERR_MORE_DATA.
// - EncodeFrameAsync takes the surface (Data.Locked + 1) and keeps up to
//   Script::encodeDelay surfaces; once more are held it writes the oldest
//   one's frame into the bitstream and releases it (Data.Locked - 1).
//   Without enough free room in the bitstream it answers
//   MFX_ERR_NOT_ENOUGH_BUFFER and takes nothing. Without a surface it
//   drains the held frames, then answers MFX_ERR_MORE_DATA.
// - SyncOperation succeeds for every sync point the fake handed out on that
//   session and not yet closed; others answer MFX_ERR_NULL_PTR.
// - A bitstream that ENCODE accepted with a sync point stays the runtime's
//   until a wait for that point ends (an error ends it too, in execution
//   does not) or its session closes; closing writes to every bitstream still
//   pending, as a runtime that finishes late would.
// - VPP QueryIOSurf and Init refuse a signal description as Intel's VPP
//   does: a transfer matrix or nominal range it does not know, or one that
//   the do-not-use list names too (MFX_ERR_INVALID_VIDEO_PARAM).
// - A wait that answers MFX_WRN_IN_EXECUTION takes the whole wait on the
//   retry clock, as the runtime's does.
// - EncodeFrameAsync with a control asking for an IDR picture writes that
//   frame as an IDR picture (MFX_FRAMETYPE_I | IDR | REF, NAL unit type 5).
// A scripted reply (Script::Push) overrides the model for one call: a
// negative status, or a positive one without a sync point, is returned with
// no effect; MFX_ERR_NONE or a positive status with a sync point runs the
// model and then returns the scripted status (unless the model fails).
#ifndef ZAV_TESTING_FAKE_MFX_FAKE_MFX_H
#define ZAV_TESTING_FAKE_MFX_FAKE_MFX_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <mfxvideo.h>

namespace fake_mfx {

enum class Fn {
    Init,
    Close,
    QueryIMPL,
    SetHandle,
    SetFrameAllocator,
    SyncOperation,
    EncodeQueryIOSurf,
    EncodeInit,
    EncodeGetVideoParam,
    EncodeFrameAsync,
    EncodeClose,
    VppQueryIOSurf,
    VppInit,
    VppRunFrameAsync,
    VppClose,
    VppGetVideoParam,
    Other,  // any other SDK function: answers MFX_ERR_UNSUPPORTED
};

// One scripted answer.
struct Reply {
    mfxStatus status = MFX_ERR_NONE;
    bool syncPoint = true;  // for positive statuses of the two async calls
};

// An mfxVideoParam copied with its extension buffers.
struct ParamCopy {
    mfxVideoParam par{};                       // ExtParam cleared; NumExtParam kept
    std::vector<std::vector<uint8_t>> ext;     // bytes of each extension buffer
    std::vector<mfxU32> doNotUse;              // AlgList of an mfxExtVPPDoNotUse
    // The extension buffer of this id, or null.
    const mfxExtBuffer* FindExt(mfxU32 id) const;
    template <typename T>
    const T* Ext(mfxU32 id) const { return reinterpret_cast<const T*>(FindExt(id)); }
};

// What ENCODE writes for one output frame; unset fields take defaults.
struct OutputFrame {
    std::vector<uint8_t> bytes;  // empty: DefaultFrameBytes(output index)
    bool hasFrameType = false;
    mfxU16 frameType = 0;        // default: MFX_FRAMETYPE_I|IDR for the first, P after
    bool hasTimeStamp = false;
    mfxU64 timeStamp = 0;        // default: the input surface's Data.TimeStamp
};

struct SurfaceCount {
    mfxU16 min;
    mfxU16 suggested;
};

struct Script {
    std::map<Fn, std::deque<Reply>> replies;
    void Push(Fn fn, mfxStatus status, bool syncPoint = true) { replies[fn].push_back({status, syncPoint}); }
    // The same status for the next n calls of fn.
    void Repeat(Fn fn, mfxStatus status, int n, bool syncPoint = true) {
        for (int i = 0; i < n; ++i) Push(fn, status, syncPoint);
    }

    bool hasQueryImpl = false;
    mfxIMPL queryImpl = 0;
    void SetQueryImpl(mfxIMPL impl) { hasQueryImpl = true; queryImpl = impl; }

    SurfaceCount encodeSurfaces{3, 3};
    SurfaceCount vppInSurfaces{2, 2};
    SurfaceCount vppOutSurfaces{2, 2};
    // Memory types the requests report; 0 keeps the type that the
    // parameters' IOPattern implies.
    mfxU16 encodeType = 0;
    mfxU16 vppInType = 0;

    std::vector<uint8_t> sps{0x00, 0x00, 0x00, 0x01, 0x67, 0x4D, 0x40, 0x28, 0x95, 0xA0};
    std::vector<uint8_t> pps{0x00, 0x00, 0x00, 0x01, 0x68, 0xEE, 0x3C, 0x80};
    mfxU16 bufferSizeInKB = 300;
    // A runtime that answers the parameter-set query without writing the
    // buffers or their lengths (as an agreeable stand-in does).
    bool parameterSetsUnwritten = false;

    int encodeDelay = 0;                 // frames ENCODE holds before output
    std::vector<OutputFrame> outputs;    // by output index; missing ones default
    int vppDelay = 0;                    // frames VPP holds before output (MFX_ERR_MORE_DATA)
    bool vppKeepsInputLocked = false;    // VPP never releases its inputs (pool runs dry)
    // False: VPP still locks and unlocks its input through the allocator but
    // keeps no copy of the pixels, so that a benchmark times the plug-in and
    // not the fake.
    bool recordVppPixels = true;

    // Called after each call is recorded, before it returns.
    std::function<void(Fn)> onCall;

    // The answer of every call of fn once its pushed replies are used up,
    // e.g. a runtime that stays busy or a close that is always refused.
    std::map<Fn, Reply> always;
    void Always(Fn fn, mfxStatus status, bool syncPoint = true) { always[fn] = {status, syncPoint}; }
    // ENCODE keeps each input surface locked until the wait for its frame
    // ends, as a hardware encoder reads it until then.
    bool encodeLocksUntilSync = false;
    // VPP keeps each input surface locked until a wait ends for its own sync
    // point or a later one of the session, as a GPU that lags behind runs
    // its tasks in order and only once they are waited for.
    bool vppLocksUntilSync = false;
    // Called when a call comes in, before the fake does anything.
    std::function<void(Fn)> onEnter;
    // ENCODE Init checks and adjusts the parameters as Intel's hardware H.264
    // encoder does: more than 172 fps, a Width or Height that is not a
    // multiple of 16 or is exactly 16, a TargetUsage above 7, an unknown
    // rate control or VBR without a bitrate answer
    // MFX_ERR_INVALID_VIDEO_PARAM; an odd CropW or CropH is cut to even and a
    // bitrate below 12 x Width x Height x fps / 700000 kbit/s is raised to
    // it, with MFX_WRN_INCOMPATIBLE_VIDEO_PARAM. GetVideoParam then reports
    // the adjusted values. Off by default: most tests use a 16 x 16 picture.
    bool hardwareRules = false;
    // Changes what VPP's GetVideoParam reports, which is otherwise what its
    // Init was given; null reports that unchanged.
    std::function<void(mfxVideoParam&)> vppReport;
    // The same for ENCODE's GetVideoParam, after the hardware rules.
    std::function<void(mfxVideoParam&)> encodeReport;

    // A task that is late: ENCODE's output `task` (from 1) answers
    // MFX_WRN_IN_EXECUTION to its first `waits` waits, then ends with
    // `end` (MFX_ERR_NONE: it finished; MFX_ERR_GPU_HANG: Windows reset the
    // hung engine, and ENCODE keeps failing until it is closed). The GPU runs
    // in order: a later task is in execution while it is.
    struct LateTask {
        int task = 0;
        int waits = 0;
        mfxStatus end = MFX_ERR_NONE;
    } late;
    // A device that fails: once `frames` frames were taken by the stage, every
    // later call of it answers `status` until the stage is closed, while the
    // tasks it accepted before still complete. -1: never.
    struct DeviceFailure {
        int frames = -1;
        mfxStatus status = MFX_ERR_DEVICE_FAILED;
    } encodeFailure, vppFailure;
};

// The least bitrate in kbit/s the hardware encoder runs with for a picture
// of width x height (as in FrameInfo, aligned) at frameRateN / frameRateD.
mfxU32 HardwareMinimumKbps(mfxU32 width, mfxU32 height, mfxU32 frameRateN, mfxU32 frameRateD);

struct Call {
    Fn fn = Fn::Other;
    std::string name;                 // SDK function name
    mfxStatus result = MFX_ERR_NONE;
    mfxSession session = nullptr;
    mfxIMPL impl = 0;                 // Init
    mfxVersion version{};             // Init
    mfxHandleType handleType{};       // SetHandle
    mfxHDL handle = nullptr;          // SetHandle
    mfxFrameAllocator allocator{};    // SetFrameAllocator (copy)
    mfxSyncPoint syncp = nullptr;     // SyncOperation: the point waited for; async calls: the one written
    mfxU32 wait = 0;                  // SyncOperation
    bool hasParam = false;
    ParamCopy param;                  // QueryIOSurf, Init, GetVideoParam (as passed in)
    std::vector<mfxFrameAllocRequest> requests;  // QueryIOSurf (as written)
    mfxFrameSurface1* surfaceIn = nullptr;   // VPP input / ENCODE surface
    mfxFrameSurface1* surfaceOut = nullptr;  // VPP output
    mfxU64 surfaceTimeStamp = 0;             // input surface's Data.TimeStamp at the call
    std::vector<uint8_t> pixels;             // VPP: the input's top-down RGB4 pixels
    mfxBitstream* bitstream = nullptr;
    mfxU32 bitstreamMaxLength = 0;
    bool hasCtrl = false;             // EncodeFrameAsync: a control was given
    mfxU16 ctrlFrameType = 0;         // its FrameType
};

struct State {
    int openSessions = 0;
    int pendingBitstreams = 0;  // accepted by ENCODE, not yet ended by a wait or a close
    int lateWrites = 0;         // pending bitstreams a close wrote to
    bool encodeInitialized = false;
    bool vppInitialized = false;
    int framesHeld = 0;     // inside ENCODE
    int vppFramesHeld = 0;  // inside VPP
    int framesOut = 0;      // written by ENCODE so far
    int encodeTaken = 0;    // surfaces ENCODE took since its Init
    int vppTaken = 0;       // inputs VPP took since its Init
    mfxStatus encodeFailed = MFX_ERR_NONE;  // kept until ENCODE is closed
    mfxStatus vppFailed = MFX_ERR_NONE;     // kept until VPP is closed
    const mfxFrameAllocator* allocator = nullptr;
};

void Reset();
Script& GetScript();
const State& GetState();
const std::vector<Call>& Calls();
// Forgets the calls recorded so far; the session and its state stay.
void ClearCalls();
std::vector<const Call*> CallsOf(Fn fn);
size_t CountOf(Fn fn);
// The calls' functions in order, e.g. to compare call sequences.
std::vector<Fn> Sequence();
const char* FnName(Fn fn);

// The default bytes ENCODE writes for output index n: 00 00 00 01, then a
// 4-byte NAL unit 65 (IDR, n = 0) or 41, A0 | (n >> 8 & 0x0F), n & 0xFF, 80.
std::vector<uint8_t> DefaultFrameBytes(int n);

}  // namespace fake_mfx

#endif
