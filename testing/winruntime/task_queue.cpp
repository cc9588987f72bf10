#include "task_queue.h"

#include <utility>

namespace winrt {

TaskQueue::TaskId TaskQueue::Submit(Work work, std::uint32_t workMs, const Trouble& trouble, TaskId after) {
    const TaskId id = ++m_issued;
    m_pending.push_back(Task{id, std::move(work), workMs, trouble, after});
    // A hung or late task holds up everything after it, as one engine does.
    while (m_pending.size() > m_behind && !m_pending.front().trouble.hangs && m_pending.front().trouble.lateWaits == 0)
        RunFront();
    return id;
}

bool TaskQueue::Pending(TaskId id) const {
    for (const Task& task : m_pending)
        if (task.id == id) return true;
    return false;
}

mfxStatus TaskQueue::StatusOf(TaskId id) const {
    const auto failed = m_failed.find(id);
    return failed == m_failed.end() ? MFX_ERR_NONE : failed->second;
}

// An older `after` task has already left the queue here, so its status is final. One still pending
// would read as MFX_ERR_NONE.
void TaskQueue::RunFront() {
    Task task = std::move(m_pending.front());
    m_pending.pop_front();
    mfxStatus status;
    if (task.after != 0 && StatusOf(task.after) < MFX_ERR_NONE) {
        task.work.drop();
        status = MFX_ERR_ABORTED;
    } else {
        status = task.work.run();
    }
    // A positive status is not kept, so Wait reports such a task as MFX_ERR_NONE.
    if (status < MFX_ERR_NONE) m_failed[task.id] = status;
}

mfxStatus TaskQueue::Wait(TaskId id, std::uint32_t waitMs) {
    if (!Issued(id)) return MFX_ERR_UNDEFINED_BEHAVIOR;
    std::uint32_t budget = waitMs;
    // In order, as one engine works through them.
    while (!m_pending.empty() && m_pending.front().id <= id) {
        Task& front = m_pending.front();
        if (front.trouble.lateWaits > 0) {
            // Its work is done meanwhile, so the next wait finds it finished.
            if (--front.trouble.lateWaits == 0) front.remainingMs = 0;
            return MFX_WRN_IN_EXECUTION;
        }
        if (front.trouble.hangs) {
            if (front.trouble.hangWaits == 0 || --front.trouble.hangWaits > 0) return MFX_WRN_IN_EXECUTION;
            // The engine is reset: the hung task ends in an error.
            Task task = std::move(front);
            m_pending.pop_front();
            task.work.drop();
            m_failed[task.id] = MFX_ERR_GPU_HANG;
            ++m_resets;
            continue;
        }
        if (front.remainingMs > budget) {
            front.remainingMs -= budget;
            return MFX_WRN_IN_EXECUTION;
        }
        budget -= front.remainingMs;
        front.remainingMs = 0;
        RunFront();
    }
    return StatusOf(id);
}

void TaskQueue::Finish() {
    while (!m_pending.empty()) {
        if (m_pending.front().trouble.hangs) {
            Task task = std::move(m_pending.front());
            m_pending.pop_front();
            task.work.drop();
            m_failed[task.id] = MFX_ERR_ABORTED;
            continue;
        }
        RunFront();
    }
}

void TaskQueue::DropAll() {
    while (!m_pending.empty()) {
        Task task = std::move(m_pending.front());
        m_pending.pop_front();
        task.work.drop();
        m_failed[task.id] = MFX_ERR_ABORTED;
    }
}

}  // namespace winrt
