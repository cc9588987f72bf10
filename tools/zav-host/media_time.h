// Time as the host counts it: each source counts in ticks of its own time
// base; the plug-in takes and hands back microseconds; the container gets
// the source's ticks again, so that its timing survives the round trip.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zavhost {

struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 1;
};

inline bool Known(Rational r) { return r.num > 0 && r.den > 0; }

// value * mul / div to the nearest whole number, without overflowing where
// value * mul would (value >= 0, mul >= 0, div > 0).
std::int64_t RescaleRounded(std::int64_t value, std::int64_t mul, std::int64_t div);

std::int64_t TicksToMicroseconds(std::int64_t ticks, Rational timeBase);
std::int64_t MicrosecondsToTicks(std::int64_t us, Rational timeBase);

// Ticks of `timeBase` a frame lasts at `rate`, at least one.
std::int64_t TicksPerFrame(Rational rate, Rational timeBase);

// The whole number of frames a second nearest to `rate`, at least 1: what
// the plug-in's dwFrameRate can hold.
int WholeFrameRate(Rational rate);

// "30", "30000/1001" or "29.97"; 1 to 240 frames a second. A decimal that
// is a whole rate divided by 1.001 to its last digit (23.976, 29.97, 59.94)
// means that exact fraction, as broadcast rates are written.
bool ParseFrameRate(const std::string& text, Rational* rate);

// "30" or "30000/1001 (29.970)".
std::string FrameRateText(Rational rate);

// The plug-in hands back each time up to 11 us low, from its 90 kHz round
// trip. Each time handed in is kept with its source ticks until the frame
// comes back, so that the exact ticks go into the container.
class ReturnedTimes {
public:
    explicit ReturnedTimes(Rational timeBase) : m_timeBase(timeBase) {}
    void Sent(std::int64_t us, std::int64_t ticks) { m_sent.emplace(us, ticks); }
    // The ticks of the frame sent at `us` or up to kSlack above it; a time
    // that matches none is converted as it stands.
    std::int64_t Ticks(std::int64_t us);
    std::size_t Waiting() const { return m_sent.size(); }

    static constexpr std::int64_t kSlack = 12;

private:
    Rational m_timeBase;
    std::multimap<std::int64_t, std::int64_t> m_sent;
};

}  // namespace zavhost
