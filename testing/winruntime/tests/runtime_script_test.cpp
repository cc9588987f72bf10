// The script a test gives the stand-in's timing: what it reads, what it
// refuses, and the busy and warning answers it makes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime_script.h"

namespace {

using winrt::RuntimeScript;

TEST(RuntimeScript, ReadsEveryEntry) {
    RuntimeScript s;
    ASSERT_TRUE(winrt::ParseRuntimeScript(
        "work=7,behind=9,vpp-busy=3:2,encode-busy=5:4,encode-warn=6:5,vpp-warn=9:10,hang=encode:12,fail=vpp:4", &s));
    EXPECT_EQ(s.workMs, 7u);
    EXPECT_EQ(s.behind, 9u);
    EXPECT_EQ(s.vppBusy.every, 3u);
    EXPECT_EQ(s.vppBusy.count, 2u);
    EXPECT_EQ(s.vppBusy.status, MFX_WRN_DEVICE_BUSY);
    EXPECT_EQ(s.encodeBusy.every, 5u);
    EXPECT_EQ(s.encodeBusy.count, 4u);
    EXPECT_EQ(s.encodeWarn.every, 6u);
    EXPECT_EQ(s.encodeWarn.status, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    EXPECT_EQ(s.vppWarn.status, MFX_WRN_FILTER_SKIPPED);
    EXPECT_EQ(s.hang.encode, 12u);
    EXPECT_EQ(s.hang.vpp, 0u);
    EXPECT_EQ(s.fail.vpp, 4u);
    EXPECT_EQ(s.smallBufferKB, 0u);
    ASSERT_TRUE(winrt::ParseRuntimeScript("small-buffer=3", &s));
    EXPECT_EQ(s.smallBufferKB, 3u);
    EXPECT_EQ(s.hangWaits, 0u);  // hung for ever
    ASSERT_TRUE(winrt::ParseRuntimeScript("hang=vpp:3:7,late=encode:2:5,device-fail=encode:10", &s));
    EXPECT_EQ(s.hang.vpp, 3u);
    EXPECT_EQ(s.hangWaits, 7u);
    EXPECT_EQ(s.late.encode, 2u);
    EXPECT_EQ(s.late.vpp, 0u);
    EXPECT_EQ(s.lateWaits, 5u);
    EXPECT_EQ(s.deviceFail.encode, 10u);
    EXPECT_EQ(s.deviceFail.vpp, 0u);
    ASSERT_TRUE(winrt::ParseRuntimeScript("", &s));
    EXPECT_EQ(s.workMs, 1u);  // a GPU always takes time
    EXPECT_EQ(s.behind, 2u);
    EXPECT_EQ(s.vppBusy.every, 0u);
}

TEST(RuntimeScript, RefusesWhatItCannotRead) {
    RuntimeScript s;
    for (const char* bad : {"work", "work=", "work=x", "work=1,work=2", "work=1,", "speed=3", "vpp-busy=3",
                            "vpp-busy=0:2", "vpp-busy=3:0", "encode-warn=2:0", "encode-warn=2:-5", "hang=dec:3",
                            "hang=vpp:0", "fail=encode", "work=99999999999", "behind=-1", "small-buffer=0",
                            "small-buffer=65536", "small-buffer", "hang=vpp:3:0", "hang=vpp:3:", "late=encode:2",
                            "late=encode:2:0", "late=gpu:2:1", "device-fail=encode:0", "device-fail=encode:1:2"}) {
        EXPECT_FALSE(winrt::ParseRuntimeScript(bad, &s)) << bad;
    }
}

// The answers of calls 1..n, "." for a call that goes on (and is served).
std::string Answers(winrt::BurstCounter counter, int calls) {
    std::string text;
    for (int i = 0; i < calls; ++i) {
        const mfxStatus status = counter.Next();
        if (status == MFX_ERR_NONE) {
            counter.Taken();
            text += '.';
        } else {
            text += std::to_string(status);
        }
    }
    return text;
}

TEST(RuntimeScript, BurstsComeBeforeEveryNthServedCall) {
    winrt::Burst busy{3, 2, MFX_WRN_DEVICE_BUSY};
    winrt::Burst warn{2, 1, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM};
    EXPECT_EQ(Answers(winrt::BurstCounter(busy, {}), 9), "..22...22");
    EXPECT_EQ(Answers(winrt::BurstCounter({}, warn), 7), ".5..5..");
    // Both due on the sixth served call: the busy answers first.
    EXPECT_EQ(Answers(winrt::BurstCounter(busy, warn), 14), ".5.22.5..225..");
    EXPECT_EQ(Answers(winrt::BurstCounter(), 3), "...");
}

}  // namespace
