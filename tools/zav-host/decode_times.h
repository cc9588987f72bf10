// The plug-in hands out frames in decode order with presentation times
// only. A valid MP4 also needs decode times: the i-th decode time is the
// (i - delay)-th smallest presentation time, where the delay is the deepest
// reordering seen. Frames are held back in a short window until that is
// known, so a long recording needs no more memory than the window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <vector>

namespace zavhost {

struct TimedPacket {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;  // ticks of the stream's time base
    std::int64_t dts = 0;
    bool key = false;
};

class DecodeTimes {
public:
    using Sink = std::function<bool(TimedPacket&)>;
    // frameDuration: ticks between frames, for the decode times
    // ahead of the first presentation time.
    DecodeTimes(std::int64_t frameDuration, Sink sink, std::size_t window = 32)
        : m_duration(frameDuration), m_window(window), m_sink(std::move(sink)) {}

    bool Add(TimedPacket packet);
    bool Finish();
    int Delay() const { return m_delay; }

private:
    bool Emit();
    void FixDelay();

    std::int64_t m_duration;
    std::size_t m_window;
    Sink m_sink;
    std::deque<TimedPacket> m_pending;
    std::multiset<std::int64_t> m_unused;  // presentation times not yet used as decode times
    std::int64_t m_first = 0;              // smallest presentation time of the opening window
    std::int64_t m_emitted = 0;
    int m_delay = -1;
};

}  // namespace zavhost
