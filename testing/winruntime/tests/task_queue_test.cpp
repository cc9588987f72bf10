// The stand-in's task queue: work runs only on the work clock of the waits,
// in order, once; a failed stage aborts the task after it; a hung task
// never completes and is dropped when the stage closes.
#include <gtest/gtest.h>

#include <string>

#include "task_queue.h"

namespace {

using winrt::TaskQueue;

// Records what the queue did with each task, in order.
struct Log {
    std::string text;
    TaskQueue::Work Task(char name, mfxStatus answer = MFX_ERR_NONE) {
        TaskQueue::Work work;
        work.run = [this, name, answer] {
            text += name;
            return answer;
        };
        work.drop = [this, name] { text += std::string("-") + name; };
        return work;
    }
};

TEST(TaskQueue, AWaitShorterThanTheWorkLeftAnswersInExecutionAndTheClockAddsUp) {
    Log log;
    TaskQueue queue(100);
    const auto a = queue.Submit(log.Task('a'), 5, false, 0);
    EXPECT_EQ(log.text, "");  // nothing runs by itself
    EXPECT_EQ(queue.Wait(a, 0), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(queue.Wait(a, 4), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(log.text, "");
    EXPECT_EQ(queue.Wait(a, 1), MFX_ERR_NONE);  // 4 + 1 of 5
    EXPECT_EQ(log.text, "a");
    // A sync point that already completed answers again, and runs nothing.
    EXPECT_EQ(queue.Wait(a, 0), MFX_ERR_NONE);
    EXPECT_EQ(log.text, "a");
    EXPECT_FALSE(queue.Pending(a));
}

TEST(TaskQueue, TasksRunInSubmissionOrderOnOneClock) {
    Log log;
    TaskQueue queue(100);
    const auto a = queue.Submit(log.Task('a'), 3, false, 0);
    const auto b = queue.Submit(log.Task('b'), 3, false, 0);
    const auto c = queue.Submit(log.Task('c'), 3, false, 0);
    // Waiting for b needs a's work too: 5 of 6 runs a only.
    EXPECT_EQ(queue.Wait(b, 5), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(log.text, "a");
    EXPECT_TRUE(queue.Pending(b));
    EXPECT_EQ(queue.Wait(b, 1), MFX_ERR_NONE);
    EXPECT_EQ(log.text, "ab");
    EXPECT_TRUE(queue.Pending(c));
    EXPECT_EQ(queue.Wait(a, 60000), MFX_ERR_NONE);
    EXPECT_EQ(log.text, "ab");
    EXPECT_EQ(queue.PendingCount(), 1u);
}

TEST(TaskQueue, AFailedStageAbortsTheTaskThatDependsOnIt) {
    Log log;
    TaskQueue queue(100);
    const auto vpp = queue.Submit(log.Task('v', MFX_ERR_DEVICE_FAILED), 1, false, 0);
    const auto encode = queue.Submit(log.Task('e'), 1, false, vpp);
    const auto next = queue.Submit(log.Task('n'), 1, false, 0);
    EXPECT_EQ(queue.Wait(encode, 60000), MFX_ERR_ABORTED);
    EXPECT_EQ(log.text, "v-e");  // the encode task gave back what it held
    EXPECT_EQ(queue.Wait(vpp, 0), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(queue.Wait(encode, 0), MFX_ERR_ABORTED);
    EXPECT_EQ(queue.Wait(next, 60000), MFX_ERR_NONE);
}

TEST(TaskQueue, AHungTaskNeverCompletesAndIsDroppedWhenTheStageCloses) {
    Log log;
    TaskQueue queue(100);
    queue.Submit(log.Task('a'), 1, false, 0);
    const auto hung = queue.Submit(log.Task('h'), 1, true, 0);
    const auto after = queue.Submit(log.Task('b'), 1, false, 0);
    EXPECT_EQ(queue.Wait(after, 0xFFFFFFFFu), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(log.text, "a");
    EXPECT_EQ(queue.Wait(hung, 60000), MFX_WRN_IN_EXECUTION);
    queue.Finish();
    EXPECT_EQ(log.text, "a-hb");
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_EQ(queue.Wait(after, 0), MFX_ERR_NONE);
}

TEST(TaskQueue, UnknownIdsAreRefusedAndDroppedTasksGiveBackWhatTheyHold) {
    Log log;
    {
        TaskQueue queue(100);
        EXPECT_EQ(queue.Wait(1, 60000), MFX_ERR_UNDEFINED_BEHAVIOR);
        const auto a = queue.Submit(log.Task('a'), 1, false, 0);
        EXPECT_EQ(queue.Wait(0, 60000), MFX_ERR_UNDEFINED_BEHAVIOR);
        EXPECT_EQ(queue.Wait(a + 1, 60000), MFX_ERR_UNDEFINED_BEHAVIOR);
        queue.Submit(log.Task('b'), 1, false, 0);
    }
    EXPECT_EQ(log.text, "-a-b");
}

TEST(TaskQueue, TasksThatFellTooFarBehindCompleteByThemselves) {
    Log log;
    TaskQueue queue(2);
    const auto a = queue.Submit(log.Task('a'), 1000, false, 0);
    queue.Submit(log.Task('b'), 1000, false, 0);
    EXPECT_EQ(log.text, "");
    queue.Submit(log.Task('c'), 1000, false, 0);
    EXPECT_EQ(log.text, "a");
    EXPECT_EQ(queue.Wait(a, 0), MFX_ERR_NONE);
    const auto hung = queue.Submit(log.Task('h'), 1, true, 0);
    queue.Submit(log.Task('d'), 1, false, 0);
    queue.Submit(log.Task('e'), 1, false, 0);
    EXPECT_EQ(log.text, "abc");  // nothing passes a hung task
    EXPECT_EQ(queue.Wait(hung, 60000), MFX_WRN_IN_EXECUTION);
    // Behind by none: a task runs inside the call that hands it out.
    TaskQueue at_once(0);
    at_once.Submit(log.Task('x'), 1000, false, 0);
    EXPECT_EQ(log.text, "abcx");
}

// A late task answers in execution to its first waits, however long, and
// holds up the tasks after it; then it runs, and its sync point still
// answers. A hang with an end: the engine is reset after the scripted
// waits, the task fails MFX_ERR_GPU_HANG, and the reset is counted.
TEST(TaskQueue, LateTasksCatchUpAndAHangEndsInAReset) {
    Log log;
    TaskQueue queue(1);
    TaskQueue::Trouble late;
    late.lateWaits = 2;
    const auto a = queue.Submit(log.Task('a'), 1, late, 0);
    const auto b = queue.Submit(log.Task('b'), 1, false, 0);
    queue.Submit(log.Task('c'), 1, false, 0);
    EXPECT_EQ(log.text, "") << "nothing passes a late task";
    EXPECT_EQ(queue.Wait(b, 60000), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(queue.Wait(a, 0), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(queue.Wait(a, 0), MFX_ERR_NONE);
    EXPECT_EQ(log.text, "a");
    EXPECT_EQ(queue.Wait(b, 1), MFX_ERR_NONE);
    EXPECT_EQ(queue.Resets(), 0u);

    TaskQueue::Trouble hang;
    hang.hangs = true;
    hang.hangWaits = 2;
    const auto h = queue.Submit(log.Task('h'), 1, hang, 0);
    const auto d = queue.Submit(log.Task('d'), 1, false, 0);
    EXPECT_EQ(queue.Wait(d, 60000), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(queue.Wait(h, 60000), MFX_ERR_GPU_HANG);
    EXPECT_EQ(log.text, "abc-h");
    EXPECT_EQ(queue.Resets(), 1u);
    EXPECT_EQ(queue.Wait(h, 0), MFX_ERR_GPU_HANG) << "it answers again as it ended";
    EXPECT_EQ(queue.Wait(d, 1), MFX_ERR_NONE);
}

}  // namespace
