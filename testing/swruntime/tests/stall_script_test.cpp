// The native stand-in's scripted GPU trouble: what the script reads and
// refuses, and what the waits and the stages answer.
#include <gtest/gtest.h>

#include "stall_script.h"
#include "sw_session.h"

namespace {

using swrt::Stage;

TEST(StallScript, ReadsEveryEntryAndRefusesTheRest) {
    swrt::StallScript s;
    ASSERT_TRUE(swrt::ParseStallScript("late=encode:5:2,hang=vpp:3:4,device-fail=encode:9", &s));
    EXPECT_EQ(s.lateStage, Stage::Encode);
    EXPECT_EQ(s.lateTask, 5u);
    EXPECT_EQ(s.lateWaits, 2u);
    EXPECT_EQ(s.hangStage, Stage::Vpp);
    EXPECT_EQ(s.hangTask, 3u);
    EXPECT_EQ(s.hangWaits, 4u);
    EXPECT_EQ(s.failStage, Stage::Encode);
    EXPECT_EQ(s.failAfter, 9u);
    ASSERT_TRUE(swrt::ParseStallScript("hang=encode:1", &s));
    EXPECT_EQ(s.hangWaits, 0u) << "hung for ever";
    EXPECT_EQ(s.lateStage, Stage::None);
    ASSERT_TRUE(swrt::ParseStallScript("", &s));
    for (const char* bad : {"late=encode:5", "late=encode:5:0", "late=gpu:1:1", "hang=vpp:0", "hang=vpp:1:2:3",
                            "device-fail=encode", "device-fail=encode:1:1", "late=encode:1:1,late=encode:2:1",
                            "speed=3", "hang", "late=encode:1:1,"}) {
        EXPECT_FALSE(swrt::ParseStallScript(bad, &s)) << bad;
    }
}

// A late task answers in execution to the waits that reach it, a later
// one waits behind it, then both finish; a hang with an end fails its task
// with MFX_ERR_GPU_HANG and every stage keeps failing until reopened.
TEST(StallScript, WaitsAndStagesAnswerAsScripted) {
    swrt::StallScript script;
    ASSERT_TRUE(swrt::ParseStallScript("late=encode:2:2,hang=encode:4:2", &script));
    swrt::Session s(MFX_IMPL_SOFTWARE);
    s.SetScript(script);
    s.StageOpened(Stage::Vpp);
    s.StageOpened(Stage::Encode);
    const mfxSyncPoint first = s.NewSyncPoint(Stage::Encode);
    const mfxSyncPoint late = s.NewSyncPoint(Stage::Encode);
    const mfxSyncPoint after = s.NewSyncPoint(Stage::Encode);
    EXPECT_EQ(s.Wait(first), MFX_ERR_NONE);
    EXPECT_EQ(s.Wait(after), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(s.Wait(late), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(s.Wait(late), MFX_ERR_NONE);
    EXPECT_EQ(s.Wait(after), MFX_ERR_NONE);

    const mfxSyncPoint hung = s.NewSyncPoint(Stage::Encode);
    EXPECT_EQ(s.Wait(hung), MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(s.StageFailure(Stage::Vpp), MFX_ERR_NONE);
    EXPECT_EQ(s.Wait(hung), MFX_ERR_GPU_HANG);
    EXPECT_EQ(s.Wait(hung), MFX_ERR_GPU_HANG) << "it answers again as it ended";
    EXPECT_EQ(s.StageFailure(Stage::Vpp), MFX_ERR_GPU_HANG);
    EXPECT_EQ(s.StageFailure(Stage::Encode), MFX_ERR_GPU_HANG);
    s.StageOpened(Stage::Encode);
    EXPECT_EQ(s.StageFailure(Stage::Encode), MFX_ERR_NONE) << "closed and opened again";
    EXPECT_EQ(s.StageFailure(Stage::Vpp), MFX_ERR_GPU_HANG);
    EXPECT_EQ(s.Wait(reinterpret_cast<mfxSyncPoint>(std::uintptr_t{99})), MFX_ERR_INVALID_HANDLE);
}

TEST(StallScript, AStageFailsForGoodOnceItTookItsFrames) {
    swrt::StallScript script;
    ASSERT_TRUE(swrt::ParseStallScript("device-fail=vpp:2", &script));
    swrt::Session s(MFX_IMPL_SOFTWARE);
    s.SetScript(script);
    s.StageOpened(Stage::Vpp);
    s.StageOpened(Stage::Encode);
    const mfxSyncPoint taken = s.NewSyncPoint(Stage::Vpp);
    s.StageTook(Stage::Vpp);
    EXPECT_EQ(s.StageFailure(Stage::Vpp), MFX_ERR_NONE);
    s.StageTook(Stage::Vpp);
    EXPECT_EQ(s.StageFailure(Stage::Vpp), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(s.StageFailure(Stage::Vpp), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(s.StageFailure(Stage::Encode), MFX_ERR_NONE);
    EXPECT_EQ(s.Wait(taken), MFX_ERR_NONE) << "a task accepted before still completes";
    s.StageOpened(Stage::Vpp);
    EXPECT_EQ(s.StageFailure(Stage::Vpp), MFX_ERR_NONE);
}

}  // namespace
