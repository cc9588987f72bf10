#include "decode_times.h"

#include <algorithm>

namespace zavhost {

void DecodeTimes::FixDelay() {
    // Rank of each waiting frame among the waiting frames: a frame that is
    // k places later in decode order than in presentation order needs a
    // decoder delay of k.
    std::vector<std::int64_t> sorted;
    for (const auto& p : m_pending) sorted.push_back(p.pts);
    std::sort(sorted.begin(), sorted.end());
    int delay = 0;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const auto rank = std::lower_bound(sorted.begin(), sorted.end(), m_pending[i].pts) - sorted.begin();
        delay = std::max(delay, static_cast<int>(static_cast<std::ptrdiff_t>(i) - rank));
    }
    m_delay = delay;
    m_first = sorted.empty() ? 0 : sorted.front();
}

bool DecodeTimes::Emit() {
    TimedPacket packet = std::move(m_pending.front());
    m_pending.pop_front();
    if (m_emitted < m_delay) {
        packet.dts = m_first - (m_delay - m_emitted) * m_duration;
    } else {
        packet.dts = *m_unused.begin();
        m_unused.erase(m_unused.begin());
    }
    ++m_emitted;
    return m_sink(packet);
}

bool DecodeTimes::Add(TimedPacket packet) {
    m_unused.insert(packet.pts);
    m_pending.push_back(std::move(packet));
    if (m_pending.size() <= m_window) return true;
    if (m_delay < 0) FixDelay();
    return Emit();
}

bool DecodeTimes::Finish() {
    if (m_delay < 0) FixDelay();
    while (!m_pending.empty())
        if (!Emit()) return false;
    return true;
}

}  // namespace zavhost
