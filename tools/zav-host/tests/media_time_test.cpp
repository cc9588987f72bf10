#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "media_time.h"

namespace {

using zavhost::Rational;

struct RateCase {
    const char* text;
    std::int64_t num, den;
    int whole;
};

class FrameRate : public ::testing::TestWithParam<RateCase> {};

INSTANTIATE_TEST_SUITE_P(
    Written, FrameRate,
    ::testing::Values(RateCase{"30", 30, 1, 30}, RateCase{"240", 240, 1, 240}, RateCase{"1", 1, 1, 1},
                      RateCase{"30000/1001", 30000, 1001, 30}, RateCase{"24000/1001", 24000, 1001, 24},
                      RateCase{"50/2", 25, 1, 25}, RateCase{"29.97", 30000, 1001, 30},
                      RateCase{"23.976", 24000, 1001, 24}, RateCase{"59.94", 60000, 1001, 60},
                      // Not a broadcast rate to the digits given: taken as written.
                      RateCase{"29.9", 299, 10, 30}, RateCase{"12.5", 25, 2, 13}, RateCase{"30.00", 30, 1, 30},
                      RateCase{"29.970", 30000, 1001, 30}, RateCase{"29.971", 29971, 1000, 30},
                      RateCase{"15/2", 15, 2, 8}),
    [](const ::testing::TestParamInfo<RateCase>& param) {
        std::string name = param.param.text;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_P(FrameRate, IsTheFractionMeantAndItsNearestWholeRate) {
    Rational r;
    ASSERT_TRUE(zavhost::ParseFrameRate(GetParam().text, &r)) << GetParam().text;
    EXPECT_EQ(GetParam().num, r.num) << GetParam().text;
    EXPECT_EQ(GetParam().den, r.den) << GetParam().text;
    EXPECT_EQ(GetParam().whole, zavhost::WholeFrameRate(r)) << GetParam().text;
}

TEST(FrameRate, RefusesWhatIsNoRateFromOneTo240) {
    for (const char* text : {"", "0", "241", "0/1", "1/2", "30/0", "481/2", "/30", "30/", "0.99", "240.01", "-30",
                             " 30", "30 ", "3e1", "29.97.1", "30000/1001x", "1.0000001", "1234567890"}) {
        Rational r{7, 7};
        EXPECT_FALSE(zavhost::ParseFrameRate(text, &r)) << text;
        EXPECT_EQ(7, r.num) << text;
    }
}

TEST(MediaTime, TicksBecomeMicrosecondsToTheNearest) {
    const Rational ntsc{1001, 30000};
    EXPECT_EQ(0, zavhost::TicksToMicroseconds(0, ntsc));
    EXPECT_EQ(33367, zavhost::TicksToMicroseconds(1, ntsc));  // 33366.67
    EXPECT_EQ(3003000, zavhost::TicksToMicroseconds(90, ntsc));
    // Ten hours of frames, where a product of ticks and a million would not fit.
    EXPECT_EQ(36000000000LL + 36000000, zavhost::TicksToMicroseconds(1080000, ntsc));
    EXPECT_EQ(1080000, zavhost::MicrosecondsToTicks(36036000000LL, ntsc));
    EXPECT_EQ(-33367, zavhost::TicksToMicroseconds(-1, ntsc));
    const Rational ninety{1, 90000};
    EXPECT_EQ(11, zavhost::TicksToMicroseconds(1, ninety));
    EXPECT_EQ(1, zavhost::MicrosecondsToTicks(11, ninety));
    EXPECT_EQ(3003, zavhost::TicksPerFrame(Rational{30000, 1001}, ninety));
    EXPECT_EQ(1, zavhost::TicksPerFrame(Rational{30000, 1001}, ntsc));
    EXPECT_EQ(33, zavhost::TicksPerFrame(Rational{30, 1}, Rational{1, 1000}));
}

// The plug-in's round trip through its 90 kHz clock, truncating both ways.
std::int64_t ThroughThePlugin(std::int64_t us) { return us * 90000 / 1000000 * 1000000 / 90000; }

TEST(ReturnedTimes, EachFrameGetsBackTheExactTicksItWasSentWith) {
    struct Source {
        Rational timeBase;
        std::int64_t step;  // ticks between frames
    };
    for (const Source& s : {Source{{1001, 30000}, 1}, Source{{1, 90000}, 3003}, Source{{1, 1000}, 33},
                            Source{{1, 1000000}, 16683}, Source{{1, 30}, 1}}) {
        zavhost::ReturnedTimes returned(s.timeBase);
        const int frames = 20000;
        for (int i = 0; i < frames; ++i) {
            const std::int64_t ticks = i * s.step;
            returned.Sent(zavhost::TicksToMicroseconds(ticks, s.timeBase), ticks);
        }
        // Handed back out of order, as B-frames come out.
        for (int i = 0; i < frames; i += 3) {
            for (int j : {i + 2, i, i + 1}) {
                if (j >= frames) continue;
                const std::int64_t ticks = j * s.step;
                const std::int64_t back = ThroughThePlugin(zavhost::TicksToMicroseconds(ticks, s.timeBase));
                ASSERT_EQ(ticks, returned.Ticks(back)) << s.timeBase.num << "/" << s.timeBase.den << " frame " << j;
            }
        }
        EXPECT_EQ(0u, returned.Waiting());
    }
}

TEST(ReturnedTimes, ATimeNeverSentIsConvertedAsItStands) {
    zavhost::ReturnedTimes returned(Rational{1, 1000});
    returned.Sent(1000000, 1000);
    // Above the frame sent: no frame rounds up through the plug-in's clock.
    EXPECT_EQ(1000, returned.Ticks(1000001 + zavhost::ReturnedTimes::kSlack));
    EXPECT_EQ(1u, returned.Waiting());
    // Further below it than the round trip can lose.
    EXPECT_EQ(1000, returned.Ticks(1000000 - zavhost::ReturnedTimes::kSlack - 1));
    EXPECT_EQ(1u, returned.Waiting());
    EXPECT_EQ(1000, returned.Ticks(1000000 - 11));
    EXPECT_EQ(0u, returned.Waiting());
    EXPECT_EQ(2000, returned.Ticks(2000000));
}

}  // namespace
