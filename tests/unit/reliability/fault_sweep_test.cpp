// Fails each SDK and allocator call that a session start, a frame submission
// and a stop make, once, with each kind of status the encoder treats in its
// own way, in every D3D mode this platform has (on Windows the hardware modes
// run on fake Direct3D objects, whose device creation steps fail too); then carries on as a host would and checks what the host was told,
// that every frame the SDK produced reached the host or was lost for a
// reason, that nothing is left open or allocated, and that the next
// recording works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "allocator_faults.h"
#include "device_faults.h"
#include "failing_new/failing_new.h"  // counts the module's blocks; never fails here
#include "fake_clock/fake_clock.h"
#include "fake_mfx/fake_mfx.h"
#include "plugin_host.h"
#include "zav/zav.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZAV_HAVE_LSAN 1
#endif

namespace reliability {
namespace {

using fake_mfx::Fn;

enum class Op { Start, Restart, Encode, Stop, Uninit };
const char* OpName(Op op) {
    switch (op) {
        case Op::Start: return "StartEncoding";
        case Op::Restart: return "StartEncoding on an open session";
        case Op::Encode: return "Encode";
        case Op::Stop: return "StopEncoding";
        case Op::Uninit: return "Uninit with a recording open";
    }
    return "?";
}

enum class Kind {
    Error,
    Warning,
    PartialAcceleration,
    MoreData,
    DeviceBusy,
    NotEnoughBuffer,
    WarningWithoutSyncPoint,
    InExecution,
    StaysBusy,
};
struct KindInfo {
    Kind kind;
    mfxStatus status;
    bool syncPoint;        // for the two asynchronous calls: a warning that did its work
    const char* name;      // what GetEncoderStat must name it
    bool always = false;   // every later call of the operation answers the same
};
constexpr KindInfo kKinds[] = {
    {Kind::Error, MFX_ERR_DEVICE_FAILED, true, "MFX_ERR_DEVICE_FAILED"},
    {Kind::Warning, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, true, "MFX_WRN_INCOMPATIBLE_VIDEO_PARAM"},
    {Kind::PartialAcceleration, MFX_WRN_PARTIAL_ACCELERATION, true, "MFX_WRN_PARTIAL_ACCELERATION"},
    {Kind::MoreData, MFX_ERR_MORE_DATA, true, "MFX_ERR_MORE_DATA"},
    {Kind::DeviceBusy, MFX_WRN_DEVICE_BUSY, false, "MFX_WRN_DEVICE_BUSY"},
    {Kind::NotEnoughBuffer, MFX_ERR_NOT_ENOUGH_BUFFER, true, "MFX_ERR_NOT_ENOUGH_BUFFER"},
    // A warning that did nothing: ENCODE is tried again after 1 ms; VPP goes on.
    {Kind::WarningWithoutSyncPoint, MFX_WRN_VIDEO_PARAM_CHANGED, false, "MFX_WRN_VIDEO_PARAM_CHANGED"},
    // A wait that ran out with the operation still running.
    {Kind::InExecution, MFX_WRN_IN_EXECUTION, true, "MFX_WRN_IN_EXECUTION"},
    // A device that stays busy until the retry budget is spent.
    {Kind::StaysBusy, MFX_WRN_DEVICE_BUSY, false, "MFX_WRN_DEVICE_BUSY", true},
};

// A call the encoder makes: an SDK function, an allocator operation, or a
// step of creating the Direct3D device (index into DeviceSteps of the mode).
struct Target {
    bool allocator;
    Fn fn;
    AllocOp op;
    int device = -1;
    const DeviceStep* step = nullptr;
    std::string Name() const {
        if (step != nullptr) return std::string("device ") + step->name;
        return allocator ? std::string("allocator ") + AllocOpName(op) : fake_mfx::FnName(fn);
    }
};

std::vector<Target> Targets(int mode) {
    std::vector<Target> targets;
    for (Fn fn : {Fn::Init, Fn::Close, Fn::QueryIMPL, Fn::SetHandle, Fn::SetFrameAllocator, Fn::SyncOperation,
                  Fn::EncodeQueryIOSurf, Fn::EncodeInit, Fn::EncodeGetVideoParam, Fn::EncodeFrameAsync,
                  Fn::VppQueryIOSurf, Fn::VppInit, Fn::VppRunFrameAsync})
        targets.push_back({false, fn, AllocOp::Alloc});
    for (AllocOp op : {AllocOp::Alloc, AllocOp::Lock, AllocOp::Unlock, AllocOp::Free})
        targets.push_back({true, Fn::Other, op});
    const std::vector<DeviceStep>& steps = DeviceSteps(mode);
    for (size_t i = 0; i < steps.size(); ++i)
        targets.push_back({false, Fn::Other, AllocOp::Alloc, static_cast<int>(i), &steps[i]});
    return targets;
}

// The statuses that mean something different for this call.
bool KindApplies(const Target& t, Kind kind) {
    // A Direct3D call fails with an HRESULT; the step's status is fixed.
    if (t.step != nullptr) return kind == Kind::Error;
    if (t.allocator) return kind == Kind::Error || kind == Kind::Warning;
    switch (kind) {
        case Kind::Error:
        case Kind::Warning:
        case Kind::MoreData:
        case Kind::DeviceBusy: return true;
        case Kind::PartialAcceleration: return t.fn == Fn::EncodeInit || t.fn == Fn::VppInit;
        case Kind::NotEnoughBuffer: return t.fn == Fn::EncodeFrameAsync;
        case Kind::WarningWithoutSyncPoint:
        case Kind::StaysBusy: return t.fn == Fn::EncodeFrameAsync || t.fn == Fn::VppRunFrameAsync;
        case Kind::InExecution: return t.fn == Fn::SyncOperation;
    }
    return false;
}

// Later calls of the allocator's Lock and Unlock within a submission are the
// SDK's own (VPP reading its surfaces), not the encoder's.
int MaxOccurrence(const Target& t) {
    if (t.allocator && (t.op == AllocOp::Lock || t.op == AllocOp::Unlock)) return 1;
    return 3;
}

struct Case {
    Op op;
    int mode;
    int depth;
    Target target;
    int occurrence;
    KindInfo kind;
};

std::string Describe(const Case& c) {
    return std::string(OpName(c.op)) + ", D3D mode " + std::to_string(c.mode) + ", async depth " +
           std::to_string(c.depth) + ": call " + std::to_string(c.occurrence) + " of " + c.target.Name() +
           (c.target.step != nullptr ? std::string(" fails") : std::string(" answers ") + c.kind.name) +
           (c.kind.always ? " from then on" : "");
}

struct Expected {
    HRESULT hr;
    const char* statusName;
};

bool StartStep(Fn fn) {
    switch (fn) {
        case Fn::Init:
        case Fn::SetHandle:
        case Fn::SetFrameAllocator:
        case Fn::EncodeQueryIOSurf:
        case Fn::VppQueryIOSurf:
        case Fn::EncodeGetVideoParam: return true;
        default: return false;
    }
}

// What the faulted operation answers, from the failure tables of start,
// submission and drain.
Expected ExpectedResult(const Case& c) {
    const mfxStatus s = c.kind.status;
    const Expected ok{S_OK, "MFX_ERR_NONE"};
    const Expected fail{E_FAIL, c.kind.name};
    const Target& t = c.target;
    // A call that stays busy past the retry budget, or a wait that runs out
    // in execution, fails an operation that reports its drain.
    const bool neverDone = !t.allocator && (c.kind.always || c.kind.kind == Kind::InExecution);
    switch (c.op) {
        case Op::Start:
        case Op::Restart:
            if (t.step != nullptr) return {E_FAIL, t.step->statusName};
            // The drain and release ahead of a start are not reported.
            if (t.allocator) return t.op == AllocOp::Alloc && s < 0 ? fail : ok;
            // A warning from Init is a start the runtime adjusted: it goes on.
            if (t.fn == Fn::EncodeInit || t.fn == Fn::VppInit) return s < 0 ? fail : ok;
            return StartStep(t.fn) && s < 0 ? fail : ok;
        case Op::Encode:
            if (!t.allocator && t.fn == Fn::SyncOperation && !c.kind.always) {
                // At depth 1 the first wait is the VPP step's, before the
                // frame reaches ENCODE; the second is the frame's own. At
                // depth 4 the wait is for an older frame, and the call's own
                // frame is taken whatever it answers.
                const bool vppStep = c.depth == 1 && c.occurrence == 1;
                if (c.kind.kind == Kind::InExecution) return vppStep ? fail : ok;
                return s < 0 && c.depth == 1 ? fail : ok;
            }
            if (neverDone) return fail;
            if (!t.allocator && t.fn == Fn::EncodeFrameAsync)
                return s < 0 && s != MFX_ERR_MORE_DATA && s != MFX_ERR_NOT_ENOUGH_BUFFER ? fail : ok;
            return s < 0 ? fail : ok;
        case Op::Stop:
            // The stop answers E_FAIL exactly when a frame Encode took is
            // not delivered. A wait that runs out once is asked again
            // before the session ends, and the frame had finished by then.
            if (!t.allocator && t.fn == Fn::SyncOperation && c.kind.kind == Kind::InExecution && !c.kind.always)
                return ok;
            if (!t.allocator && t.fn == Fn::EncodeFrameAsync) {
                // The final flush: its first call still holds ENCODE's one
                // frame, its second finds nothing left to lose.
                if (s == MFX_ERR_NOT_ENOUGH_BUFFER) return ok;
                if (c.occurrence >= 2) return ok;
                if (s == MFX_ERR_MORE_DATA) return {E_FAIL, "MFX_ERR_ABORTED"};
            }
            if (neverDone) return fail;
            if (t.allocator || t.fn == Fn::Close) return ok;
            if (t.fn == Fn::VppRunFrameAsync) return s < 0 && s != MFX_ERR_MORE_DATA ? fail : ok;
            return s < 0 ? fail : ok;
        case Op::Uninit:
            // The destructor's drain and release report nothing.
            return ok;
    }
    return ok;
}

constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 16;
constexpr int kFirstRecordingFrames = 6;
constexpr int kFaultedFrame = 4;  // the pipeline is full by then at depth 4
constexpr int kSecondRecordingFrames = 4;

uint64_t Stamp(int frame) { return static_cast<uint64_t>(frame) * 33333; }

// One run of the host's script with at most one fault armed.
class Scenario {
public:
    // With uninitWhileOpen the second recording is never stopped: Uninit
    // ends it, as it may when a host shuts down mid-recording.
    Scenario(int mode, int depth, const Case* fault, bool uninitWhileOpen)
        : mode_(mode), depth_(depth), fault_(fault), uninitWhileOpen_(uninitWhileOpen) {}

    void Run() {
        const long blocksBefore = failing_new::LiveNothrowBlocks();
        RunScript();
        blocksKept = failing_new::LiveNothrowBlocks() - blocksBefore;
    }

    void RunScript() {
        fake_mfx::Reset();
        InstallAllocatorLayer();
        world = std::make_unique<DeviceWorld>(mode_);
        fake_mfx::GetScript().encodeDelay = 1;  // ENCODE holds a frame, so its flush has work
        host_.WriteSettings(depth_, mode_);
        ASSERT_EQ(S_OK, Init(host_.ConfigPath().c_str()));

        int frame = 0;
        Faulted(Op::Start, [&] { return host_.Start(kWidth, kHeight); });
        for (; frame < kFirstRecordingFrames; ++frame) {
            if (frame == kFaultedFrame)
                Faulted(Op::Encode, [&] { return host_.EncodeFrame(ZAV_FOURCC_RGB4, kWidth, kHeight, Stamp(frame)); });
            else
                host_.EncodeFrame(ZAV_FOURCC_RGB4, kWidth, kHeight, Stamp(frame));
            host_.FetchAll(&received_);
        }
        // A host may start again without stopping; the open session is drained.
        Faulted(Op::Restart, [&] { return host_.Start(kWidth, kHeight); });
        for (int extra = 0; extra < 2; ++extra, ++frame) {
            host_.EncodeFrame(ZAV_FOURCC_RGB4, kWidth, kHeight, Stamp(frame));
            host_.FetchAll(&received_);
        }
        Faulted(Op::Stop, [] { return StopEncoding(0); });
        host_.FetchAll(&received_);

        // The next recording must work whatever the first one met.
        secondStart_ = fake_mfx::Calls().size();
        secondResults_.push_back(host_.Start(kWidth, kHeight));
        for (int i = 0; i < kSecondRecordingFrames; ++i, ++frame) {
            secondResults_.push_back(host_.EncodeFrame(ZAV_FOURCC_RGB4, kWidth, kHeight, Stamp(frame)));
            host_.FetchAll(&received_);
        }
        headerSize_ = GetHeaderSize(0);
        if (uninitWhileOpen_) {
            uninitStart_ = fake_mfx::Calls().size();
            Faulted(Op::Uninit, [&] {
                uninit_ = Uninit();
                return uninit_;
            });
            return;
        }
        secondResults_.push_back(StopEncoding(0));
        host_.FetchAll(&received_);
        uninit_ = Uninit();
    }

    // Per-function call counts inside each operation, from a run without a fault.
    std::map<Op, std::map<std::string, int>> counts;

    HRESULT faultedResult = S_OK;
    std::string faultedStatusName;
    bool fired = false;
    size_t faultedCallIndex = 0;  // index in the fake's call list (SDK targets)
    std::vector<HostFrame> received_;
    std::vector<HRESULT> secondResults_;
    size_t secondStart_ = 0;
    size_t uninitStart_ = SIZE_MAX;  // frames drained by Uninit are freed with the encoder
    uint32_t headerSize_ = 0;
    HRESULT uninit_ = S_OK;
    std::unique_ptr<DeviceWorld> world;
    long blocksKept = 0;  // the module's blocks still alive after Uninit

private:
    template <typename Call>
    void Faulted(Op op, Call&& call) {
        const bool armed = fault_ != nullptr && fault_->op == op;
        const size_t first = fake_mfx::Calls().size();
        std::map<AllocOp, int> allocBefore;
        for (AllocOp a : {AllocOp::Alloc, AllocOp::Lock, AllocOp::Unlock, AllocOp::Free})
            allocBefore[a] = AllocatorCalls(a);
        const std::vector<DeviceStep>& steps = DeviceSteps(mode_);
        std::vector<int> deviceBefore;
        for (size_t i = 0; i < steps.size(); ++i) deviceBefore.push_back(world->Calls(i));
        if (armed) Arm();
        const HRESULT hr = call();
        if (armed) {
            faultedResult = hr;
            // After Uninit there is no encoder to ask: a fresh one names the
            // last status, which survives Uninit.
            faultedStatusName = op == Op::Uninit ? StatAfterUninit() : PluginHost::Stat(1);
            Disarm(first, deviceBefore);
        }
        if (fault_ == nullptr) {
            for (size_t i = first; i < fake_mfx::Calls().size(); ++i) counts[op][fake_mfx::FnName(fake_mfx::Calls()[i].fn)]++;
            for (AllocOp a : {AllocOp::Alloc, AllocOp::Lock, AllocOp::Unlock, AllocOp::Free})
                counts[op][std::string("allocator ") + AllocOpName(a)] = AllocatorCalls(a) - allocBefore[a];
            for (size_t i = 0; i < steps.size(); ++i)
                counts[op][std::string("device ") + steps[i].name] = world->Calls(i) - deviceBefore[i];
        }
    }

    std::string StatAfterUninit() {
        if (Init(host_.ConfigPath().c_str()) != S_OK) return "<Init failed>";
        const std::string name = PluginHost::Stat(1);
        Uninit();
        return name;
    }

    void Arm() {
        const Target& t = fault_->target;
        if (t.step != nullptr) {
            world->Fail(static_cast<size_t>(t.device));
            return;
        }
        if (t.allocator) {
            FailAllocatorCall(t.op, fault_->occurrence, fault_->kind.status);
            return;
        }
        fake_mfx::Script& script = fake_mfx::GetScript();
        for (int i = 1; i < fault_->occurrence; ++i) script.Push(t.fn, MFX_ERR_NONE);
        if (fault_->kind.always)
            script.Always(t.fn, fault_->kind.status, fault_->kind.syncPoint);
        else
            script.Push(t.fn, fault_->kind.status, fault_->kind.syncPoint);
    }

    void Disarm(size_t first, const std::vector<int>& deviceBefore) {
        const Target& t = fault_->target;
        if (t.step != nullptr) {
            fired = world->Calls(static_cast<size_t>(t.device)) > deviceBefore[static_cast<size_t>(t.device)];
            world->Heal();
            return;
        }
        if (t.allocator) {
            fired = AllocatorFaultFired();
            ClearAllocatorFault();
            return;
        }
        fake_mfx::GetScript().replies[t.fn].clear();
        fake_mfx::GetScript().always.erase(t.fn);
        int seen = 0;
        const auto& calls = fake_mfx::Calls();
        for (size_t i = first; i < calls.size(); ++i) {
            if (calls[i].fn != t.fn || ++seen != fault_->occurrence) continue;
            fired = true;
            faultedCallIndex = i;
        }
    }

    PluginHost host_;
    int mode_;
    int depth_;
    const Case* fault_;
    bool uninitWhileOpen_;
};

// Every frame the fake encoded either reached the host, once and in order,
// or was lost for a reason the failure tables give; every wait was for a
// sync point of the session it was made on.
void CheckFrames(const Case& c, const Scenario& run) {
    struct Produced {
        mfxSession session;
        size_t call;
        int frame;  // -1 for a VPP sync point
    };
    std::map<mfxSyncPoint, Produced> producers;
    std::map<int, mfxSyncPoint> frames;
    int next = 0;
    const auto& calls = fake_mfx::Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (call.syncp == nullptr || call.result < MFX_ERR_NONE) continue;
        if (call.fn == Fn::EncodeFrameAsync) {
            producers[call.syncp] = {call.session, i, next};
            frames[next++] = call.syncp;
        } else if (call.fn == Fn::VppRunFrameAsync) {
            producers[call.syncp] = {call.session, i, -1};
        }
    }
    std::set<mfxSyncPoint> waited, failed, ranOutPoints;
    std::map<mfxSyncPoint, size_t> completedAt;  // the first wait that succeeded
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (call.fn != Fn::SyncOperation) continue;
        waited.insert(call.syncp);
        const bool ranOut = call.result == MFX_WRN_IN_EXECUTION;
        if (call.result < MFX_ERR_NONE || ranOut) failed.insert(call.syncp);
        if (ranOut) ranOutPoints.insert(call.syncp);
        if (call.result >= MFX_ERR_NONE && !ranOut && !completedAt.count(call.syncp)) completedAt[call.syncp] = i;
        auto it = producers.find(call.syncp);
        ASSERT_NE(it, producers.end()) << "waited for a sync point no call produced";
        EXPECT_EQ(it->second.session, call.session) << "waited on a session for a sync point of another session";
    }

    // Host time stamps of the surfaces submitted with an IDR request (ENCODE
    // may hand the frame out in a later call).
    std::set<uint64_t> forcedStamps;
    for (const auto& call : calls)
        if (call.fn == Fn::EncodeFrameAsync && call.hasCtrl && (call.ctrlFrameType & MFX_FRAMETYPE_IDR) != 0)
            forcedStamps.insert(call.surfaceTimeStamp * 1000000 / 90000);
    std::set<int> got;
    int last = -1;
    for (const HostFrame& f : run.received_) {
        ASSERT_GE(f.index, 0) << "a payload that is none of the SDK's frames";
        EXPECT_TRUE(frames.count(f.index)) << "frame " << f.index << " was never produced";
        EXPECT_TRUE(got.insert(f.index).second) << "frame " << f.index << " delivered twice";
        // The first frame, or one the plug-in asked to be an IDR picture
        // after a lost frame.
        const bool forced = forcedStamps.count(f.timestamp) != 0;
        EXPECT_EQ(f.index == 0 || forced, f.keyFrame) << "frame " << f.index;
        // Every frame in order, a late one in its place.
        EXPECT_GT(f.index, last) << "frame " << f.index << " out of order";
        last = f.index;
    }
    // A fault in the drain ahead of a start leaves tasks that no session
    // can complete any more once that session is closed.
    const bool drainAheadOfStartFailed = c.op == Op::Restart && run.fired && !c.target.allocator &&
                                         c.target.step == nullptr && !StartStep(c.target.fn) && c.target.fn != Fn::EncodeInit &&
                                         c.target.fn != Fn::VppInit;
    for (const auto& [frame, syncp] : frames) {
        if (got.count(frame)) continue;
        const bool lostToFailedWait = failed.count(syncp) != 0;
        // A frame after a lost one of its session refers to it; it is not
        // delivered until a new IDR picture.
        bool afterLoss = false;
        for (const mfxSyncPoint lost : failed)
            if (producers[lost].frame >= 0 && producers[lost].session == producers[syncp].session &&
                producers[lost].call < producers[syncp].call)
                afterLoss = true;
        const bool lostWithClosedSession =
            drainAheadOfStartFailed && !waited.count(syncp) && producers[syncp].call < run.secondStart_;
        // Uninit frees what its drain queued and what it could not complete.
        const bool freedByUninit = run.uninitStart_ != SIZE_MAX && producers[syncp].call >= run.secondStart_ &&
                                   (!completedAt.count(syncp) || completedAt[syncp] >= run.uninitStart_);
        EXPECT_TRUE(lostToFailedWait || afterLoss || lostWithClosedSession || freedByUninit)
            << "frame " << frame << " was lost without a cause";
        EXPECT_TRUE(producers[syncp].call < run.secondStart_ || freedByUninit)
            << "a frame of the second recording was lost";
    }
}

int FailedCloses() {
    int n = 0;
    for (const auto* call : fake_mfx::CallsOf(Fn::Close))
        if (call->session != nullptr && call->result < MFX_ERR_NONE && call->result != MFX_ERR_INVALID_HANDLE) ++n;
    return n;
}

void CheckCase(const Case& c, Scenario& run) {
    SCOPED_TRACE(Describe(c));
    run.Run();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(run.fired) << "the call was not made";
    const Expected want = ExpectedResult(c);
    EXPECT_EQ(want.hr, run.faultedResult);
    EXPECT_EQ(want.statusName, run.faultedStatusName);
    CheckFrames(c, run);
    for (size_t i = 0; i < run.secondResults_.size(); ++i)
        EXPECT_EQ(S_OK, run.secondResults_[i]) << "call " << i << " of the next recording";
    int secondFrames = 0;
    const auto& calls = fake_mfx::Calls();
    for (size_t i = run.secondStart_; i < std::min(calls.size(), run.uninitStart_); ++i)
        if (calls[i].fn == Fn::EncodeFrameAsync && calls[i].result >= 0 && calls[i].syncp != nullptr) ++secondFrames;
    // Without a stop, the frame ENCODE still holds comes out only in Uninit's drain.
    EXPECT_GE(secondFrames, run.uninitStart_ == SIZE_MAX ? kSecondRecordingFrames : kSecondRecordingFrames - 1);
    EXPECT_GT(run.headerSize_, 0u);
    EXPECT_EQ(S_OK, run.uninit_);
    // A session the SDK refused to close is the SDK's; all others are closed.
    EXPECT_EQ(FailedCloses(), fake_mfx::GetState().openSessions);
    // ... and keeps its two pools: freeing them would pull memory from under it.
    EXPECT_EQ(2u * static_cast<size_t>(FailedCloses()), LivePools()) << "an allocated pool was never freed";
    // What such a session references is kept on purpose; without one, nothing is.
    if (FailedCloses() == 0) {
        EXPECT_EQ(0, run.blocksKept) << "the module kept memory after Uninit";
        EXPECT_TRUE(run.world->AllReleased()) << "a Direct3D object kept a reference, or lost one twice";
    } else if (c.mode != 0) {
        EXPECT_FALSE(run.world->AllReleased()) << "the device of a session the runtime kept open was released";
    }
#ifdef ZAV_HAVE_LSAN
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "memory leaked";
#endif
}

class FaultSweep : public ::testing::TestWithParam<std::tuple<Op, int>> {};

TEST_P(FaultSweep, EveryCallFailsOnceWithEachStatus) {
    const Op op = std::get<0>(GetParam());
    const int mode = std::get<1>(GetParam());
    // Each pause takes a second, so a call that stays busy is given up after
    // some 60 tries instead of 60000.
    FakeRetryClock clock;
    clock.SetSleepStep(1000);
    int run = 0;
    std::set<std::string> notMade;
    for (int depth : {1, 4}) {
        Scenario dry(mode, depth, nullptr, op == Op::Uninit);
        dry.Run();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(S_OK, dry.uninit_);
        ASSERT_EQ(std::vector<HRESULT>(dry.secondResults_.size(), S_OK), dry.secondResults_);
        const auto& counts = dry.counts[op];
        EXPECT_TRUE(dry.world->AllReleased());
        for (const Target& target : Targets(mode)) {
            auto it = counts.find(target.Name());
            const int made = it == counts.end() ? 0 : it->second;
            if (made == 0) notMade.insert(target.Name());
            for (int k = 1; k <= std::min(made, MaxOccurrence(target)); ++k) {
                for (const KindInfo& kind : kKinds) {
                    if (!KindApplies(target, kind.kind)) continue;
                    const Case c{op, mode, depth, target, k, kind};
                    Scenario faulted(mode, depth, &c, op == Op::Uninit);
                    CheckCase(c, faulted);
                    ++run;
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    std::string skipped;
    for (const std::string& name : notMade) skipped += (skipped.empty() ? "" : ", ") + name;
    std::printf("[ fault sweep ] %s, D3D mode %d: %d cases run; not called here: %s\n", OpName(op), mode, run,
                skipped.c_str());
    EXPECT_GT(run, 0);
}

std::string OpTestName(Op op) {
    switch (op) {
        case Op::Start: return "Start";
        case Op::Restart: return "RestartWhileOpen";
        case Op::Encode: return "Encode";
        case Op::Stop: return "Stop";
        case Op::Uninit: return "UninitWhileOpen";
    }
    return "Op";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep,
                         ::testing::Combine(::testing::Values(Op::Start, Op::Restart, Op::Encode, Op::Stop,
                                                              Op::Uninit),
                                            ::testing::ValuesIn(SweptModes())),
                         [](const ::testing::TestParamInfo<std::tuple<Op, int>>& param) {
                             const std::string op = OpTestName(std::get<0>(param.param));
                             const int mode = std::get<1>(param.param);
                             return mode == 0 ? op : op + "Mode" + std::to_string(mode);
                         });

}  // namespace
}  // namespace reliability
