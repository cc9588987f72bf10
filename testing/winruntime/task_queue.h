// The session's GPU: the VPP and ENCODE tasks handed out, in submission
// order, each with the virtual time it still needs. A task runs when the
// application waits for it, or for a later one, long enough on the work
// clock; when the stage closes; or by itself once `behind` newer tasks were
// handed out, as a GPU keeps up with its queue. So its surfaces stay locked
// until then, its pixels are read then, and a test decides by what it
// calls, never by how fast the machine is.
// Plain C++, so the native tests drive it too.
#pragma once

#include <mfxdefs.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

namespace winrt {

class TaskQueue {
public:
    using TaskId = std::uint64_t;

    struct Work {
        // Does the task and gives back what it holds, whatever it answers.
        std::function<mfxStatus()> run;
        // Gives back what it holds without doing the task.
        std::function<void()> drop;
    };

    explicit TaskQueue(std::uint32_t behind) : m_behind(behind) {}
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    ~TaskQueue() { DropAll(); }

    // What may go wrong with a task: it answers in execution to its first
    // `lateWaits` waits (and is finished by the next one), or it hangs (for ever, or until `hangWaits` waits
    // reached it, when the engine is reset and it fails MFX_ERR_GPU_HANG).
    struct Trouble {
        bool hangs = false;
        std::uint32_t hangWaits = 0;
        std::uint32_t lateWaits = 0;
    };

    // A task that needs `workMs` on the clock (never completes when
    // `hangs`); it is aborted, not run, when task `after` (0: none) failed.
    // Older tasks that fell too far behind run first.
    TaskId Submit(Work work, std::uint32_t workMs, bool hangs, TaskId after) {
        Trouble trouble;
        trouble.hangs = hangs;
        return Submit(std::move(work), workMs, trouble, after);
    }
    TaskId Submit(Work work, std::uint32_t workMs, const Trouble& trouble, TaskId after);
    // How many times a hung engine was reset: every stage fails from then on.
    std::uint32_t Resets() const { return m_resets; }

    // Lets the work clock run for up to `waitMs` on the tasks up to `id`:
    // the task's own status once it ran (MFX_ERR_ABORTED when an earlier
    // stage of it failed), MFX_WRN_IN_EXECUTION when the wait ends first,
    // MFX_ERR_UNDEFINED_BEHAVIOR for an id never handed out. A task that
    // already ran answers again as it did.
    mfxStatus Wait(TaskId id, std::uint32_t waitMs);

    // Runs every task that can complete, in order, and drops the ones that
    // never would: a stage that closes waits for its work.
    void Finish();
    // Drops every task still pending.
    void DropAll();

    bool Issued(TaskId id) const { return id != 0 && id <= m_issued; }
    bool Pending(TaskId id) const;
    std::size_t PendingCount() const { return m_pending.size(); }

private:
    struct Task {
        TaskId id;
        Work work;
        std::uint32_t remainingMs;
        Trouble trouble;
        TaskId after;
    };

    void RunFront();
    mfxStatus StatusOf(TaskId id) const;

    std::uint32_t m_behind;
    TaskId m_issued = 0;
    std::deque<Task> m_pending;
    std::map<TaskId, mfxStatus> m_failed;  // the tasks that did not succeed
    std::uint32_t m_resets = 0;
};

}  // namespace winrt
