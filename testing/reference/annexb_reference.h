// The Annex B to length-prefixed conversion written out as plainly as
// possible, for tests and fuzzers to hold the fast code against: four bytes
// at a time, one step at a time. 00 00 00 01 puts the three-byte prefix at
// i+1, 00 00 01 at i; each prefix closes the open unit, the last unit runs to
// the end, bytes before the first prefix are dropped, and a prefix that only
// fits in the last three bytes is never seen.
#ifndef ZAV_TESTING_REFERENCE_ANNEXB_REFERENCE_H
#define ZAV_TESTING_REFERENCE_ANNEXB_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace reference {

inline std::vector<uint8_t> AnnexBPayload(const uint8_t* data, size_t count) {
    std::vector<uint8_t> out;
    if (count < 4) return out;
    std::vector<std::pair<size_t, size_t>> units;  // start, end
    size_t start = 0;  // 0: no unit open yet
    size_t i = 0;
    while (i + 4 <= count) {
        size_t prefix;
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
            prefix = i + 1;
        } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            prefix = i;
        } else {
            ++i;
            continue;
        }
        if (start != 0) units.emplace_back(start, prefix);
        start = prefix + 3;
        i = start;
    }
    if (start != 0) units.emplace_back(start, count);
    for (const auto& unit : units) {
        const size_t length = unit.second - unit.first;
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
        out.insert(out.end(), data + unit.first, data + unit.second);
    }
    return out;
}

}  // namespace reference

#endif
