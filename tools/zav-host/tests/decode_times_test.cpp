/*
 * Feeds packets in decode order to DecodeTimes and checks the decode times it gives them through
 * the sink callback. Presentation times are frame numbers times a fixed duration, so the right
 * answer can be worked out by sorting them. Finish follows the last Add, since packets may still
 * be held back until then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "decode_times.h"

namespace {

using zavhost::DecodeTimes;
using zavhost::TimedPacket;

struct OrderCase {
    const char* name;
    std::vector<int> frames;  // presentation index of each packet, in decode order
    int delay;
    std::size_t window;
};

class DecodeTimesOrder : public ::testing::TestWithParam<OrderCase> {};

INSTANTIATE_TEST_SUITE_P(
    Orders, DecodeTimesOrder,
    ::testing::Values(OrderCase{"in_order", {0, 1, 2, 3, 4, 5}, 0, 32},
                      OrderCase{"b_frames", {0, 3, 1, 2, 6, 4, 5, 9, 7, 8}, 1, 32},
                      OrderCase{"pyramid", {0, 4, 2, 1, 3, 8, 6, 5, 7}, 2, 32},
                      // Longer than the window: decode times are handed out while frames still arrive.
                      OrderCase{"streamed", {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11, 15, 13, 14}, 1, 4}),
    [](const ::testing::TestParamInfo<OrderCase>& param) { return std::string(param.param.name); });

TEST_P(DecodeTimesOrder, DecodeTimesRiseAndNeverPassPresentation) {
    const OrderCase& c = GetParam();
    const std::int64_t d = 33333;
    std::vector<TimedPacket> out;
    DecodeTimes times(d, [&](TimedPacket& p) { out.push_back(p); return true; }, c.window);
    for (int f : c.frames) {
        TimedPacket p;
        p.pts = f * d;
        // Tags the packet, so that the order coming out can be checked.
        p.data.push_back(static_cast<std::uint8_t>(f));
        ASSERT_TRUE(times.Add(std::move(p)));
    }
    ASSERT_TRUE(times.Finish());
    EXPECT_EQ(c.delay, times.Delay());
    ASSERT_EQ(c.frames.size(), out.size());
    std::vector<std::int64_t> sorted;
    for (int f : c.frames) sorted.push_back(f * d);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(c.frames[i], out[i].data[0]) << "decode order kept";
        EXPECT_LE(out[i].dts, out[i].pts) << "packet " << i;
        if (i > 0) {
            EXPECT_GT(out[i].dts, out[i - 1].dts) << "packet " << i;
        }
        // Each packet takes the presentation time delay places back in sorted order; the first
        // ones count down from the earliest. In pyramid, with delay 2, the first four get -2, -1,
        // 0 and 1 frame durations.
        const std::int64_t expected =
            static_cast<int>(i) >= c.delay ? sorted[i - c.delay] : sorted[0] - (c.delay - static_cast<int>(i)) * d;
        EXPECT_EQ(expected, out[i].dts) << "packet " << i;
    }
}

TEST(DecodeTimes, StopsWhenTheSinkFails) {
    int calls = 0;
    // The sink accepts one packet and refuses the second. With a window of 1 the second is handed
    // out during the third Add, which must pass the refusal on.
    DecodeTimes times(1000, [&](TimedPacket&) { return ++calls < 2; }, 1);
    EXPECT_TRUE(times.Add(TimedPacket{}));
    TimedPacket second;
    second.pts = 1000;
    EXPECT_TRUE(times.Add(std::move(second)));  // first one goes out
    TimedPacket third;
    third.pts = 2000;
    EXPECT_FALSE(times.Add(std::move(third)));
}

}  // namespace
