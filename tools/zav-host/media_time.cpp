#include "media_time.h"

#include <cctype>
#include <cstdio>
#include <numeric>

namespace zavhost {
namespace {

Rational Reduced(std::int64_t num, std::int64_t den) {
    const std::int64_t g = std::gcd(num, den);
    return g > 0 ? Rational{num / g, den / g} : Rational{num, den};
}

// Digits only, at most 9 of them, so that later products stay in range.
bool ParseDigits(const std::string& text, std::int64_t* value) {
    if (text.empty() || text.size() > 9) return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

std::int64_t RescaleRounded(std::int64_t value, std::int64_t mul, std::int64_t div) {
    // value = q * div + r: q * mul is exact, and r * mul is small.
    const std::int64_t q = value / div;
    const std::int64_t r = value % div;
    return q * mul + (r * mul + div / 2) / div;
}

std::int64_t TicksToMicroseconds(std::int64_t ticks, Rational timeBase) {
    const bool negative = ticks < 0;
    const std::int64_t us = RescaleRounded(negative ? -ticks : ticks, timeBase.num * 1000000, timeBase.den);
    return negative ? -us : us;
}

std::int64_t MicrosecondsToTicks(std::int64_t us, Rational timeBase) {
    const bool negative = us < 0;
    const std::int64_t ticks = RescaleRounded(negative ? -us : us, timeBase.den, timeBase.num * 1000000);
    return negative ? -ticks : ticks;
}

std::int64_t TicksPerFrame(Rational rate, Rational timeBase) {
    if (!Known(rate) || !Known(timeBase)) return 1;
    const std::int64_t ticks = RescaleRounded(rate.den, timeBase.den, rate.num * timeBase.num);
    return ticks > 0 ? ticks : 1;
}

int WholeFrameRate(Rational rate) {
    if (!Known(rate)) return 0;
    const std::int64_t whole = RescaleRounded(rate.num, 1, rate.den);
    return whole < 1 ? 1 : static_cast<int>(whole);
}

bool ParseFrameRate(const std::string& text, Rational* rate) {
    Rational r;
    const auto slash = text.find('/');
    const auto dot = text.find('.');
    if (slash != std::string::npos) {
        if (!ParseDigits(text.substr(0, slash), &r.num) || !ParseDigits(text.substr(slash + 1), &r.den) || r.den == 0)
            return false;
        r = Reduced(r.num, r.den);
    } else if (dot != std::string::npos) {
        std::int64_t whole = 0, fraction = 0;
        const std::string digits = text.substr(dot + 1);
        if (!ParseDigits(text.substr(0, dot), &whole) || !ParseDigits(digits, &fraction) || digits.size() > 6)
            return false;
        std::int64_t scale = 1;
        for (std::size_t i = 0; i < digits.size(); ++i) scale *= 10;
        const std::int64_t written = whole * scale + fraction;
        r = Reduced(written, scale);
        // 29.97 is how 30000/1001 is written: take the fraction when the
        // decimal is that fraction rounded to the digits given.
        const std::int64_t nominal = RescaleRounded(written * 1001, 1, scale * 1000);
        if (digits.size() >= 2 && nominal > 0 && RescaleRounded(nominal * 1000 * scale, 1, 1001) == written)
            r = Reduced(nominal * 1000, 1001);
    } else {
        if (!ParseDigits(text, &r.num)) return false;
    }
    // 1 to 240 frames a second.
    if (r.num < r.den || r.num > 240 * r.den) return false;
    *rate = r;
    return true;
}

std::string FrameRateText(Rational rate) {
    char text[64];
    if (rate.den == 1) std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(rate.num));
    else
        std::snprintf(text, sizeof(text), "%lld/%lld (%.3f)", static_cast<long long>(rate.num),
                      static_cast<long long>(rate.den), static_cast<double>(rate.num) / static_cast<double>(rate.den));
    return text;
}

std::int64_t ReturnedTimes::Ticks(std::int64_t us) {
    const auto it = m_sent.lower_bound(us);
    if (it != m_sent.end() && it->first - us <= kSlack) {
        const std::int64_t ticks = it->second;
        m_sent.erase(it);
        return ticks;
    }
    return MicrosecondsToTicks(us, m_timeBase);
}

}  // namespace zavhost
