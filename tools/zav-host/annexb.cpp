/*
 * Turns length-prefixed H.264 data into Annex B. ParseAvcConfig comes first: it yields the prefix
 * size that both frame functions need and the parameter sets that AppendParameterSets writes.
 * DropEmptyLastUnit and AppendAnnexBFrame walk a frame the same way, prefix then payload, but the
 * first only trims its end while the second copies the units and refuses bad lengths. No state is
 * kept between calls, and output goes after whatever the caller's buffer already holds.
 */
#include "annexb.h"

namespace zavhost {
namespace {

constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

void AppendNal(const std::uint8_t* nal, std::size_t size, std::vector<std::uint8_t>* out) {
    out->insert(out->end(), kStartCode, kStartCode + sizeof(kStartCode));
    out->insert(out->end(), nal, nal + size);
}

// Reads `count` parameter sets of 16-bit length each, from `*at` on.
bool ReadSets(const std::uint8_t* data, std::size_t size, std::size_t* at, int count, const char* what,
              std::vector<std::vector<std::uint8_t>>* sets, std::string* error) {
    for (int i = 0; i < count; ++i) {
        // The comma operator stores the message and then makes the whole expression false, a form
        // used throughout this file.
        if (*at + 2 > size) return *error = std::string("the stream header ends inside its ") + what, false;
        // Lengths are big-endian: bytes 0x01 0x02 give 258.
        const std::size_t length = static_cast<std::size_t>(data[*at]) << 8 | data[*at + 1];
        *at += 2;
        if (length == 0 || *at + length > size)
            return *error = std::string("the stream header has a ") + what + " of bad length", false;
        sets->emplace_back(data + *at, data + *at + length);
        *at += length;
    }
    return true;
}

}  // namespace

bool ParseAvcConfig(const std::uint8_t* data, std::size_t size, AvcConfig* config, std::string* error) {
    *config = AvcConfig{};
    if (!data || size < 7) return *error = "the stream header is too short for an avcC record", false;
    if (data[0] != 1) return *error = "the stream header is not an avcC record (version " + std::to_string(data[0]) + ")", false;
    // The low two bits hold the prefix size less one, so 0xFF gives 4 and the result stays within
    // 1 to 4.
    config->lengthSize = (data[4] & 3) + 1;
    std::size_t at = 6;
    // Only the low five bits count the SPS units: 0xE1 means one.
    if (!ReadSets(data, size, &at, data[5] & 0x1F, "SPS", &config->sps, error)) return false;
    // A record that stops right after its SPS units must fail here, before data[at] is read.
    if (at >= size) return *error = "the stream header ends before its PPS count", false;
    const int ppsCount = data[at++];
    if (!ReadSets(data, size, &at, ppsCount, "PPS", &config->pps, error)) return false;
    if (config->sps.empty() || config->pps.empty())
        return *error = "the stream header lacks an SPS or a PPS", false;
    // The record repeats the first SPS's profile, compatibility and level
    // bytes; a player that trusts the record must get what the stream is.
    const std::vector<std::uint8_t>& sps = config->sps.front();
    if (sps.size() >= 4 && (data[1] != sps[1] || data[2] != sps[2] || data[3] != sps[3]))
        return *error = "the stream header's profile, compatibility or level differs from its SPS", false;
    // Bytes after the PPS (the High profile's chroma fields) carry nothing
    // an elementary stream needs.
    return true;
}

void AppendParameterSets(const AvcConfig& config, std::vector<std::uint8_t>* out) {
    for (const auto& sps : config.sps) AppendNal(sps.data(), sps.size(), out);
    for (const auto& pps : config.pps) AppendNal(pps.data(), pps.size(), out);
}

// With 4-byte prefixes, 00 00 00 01 65 00 00 00 00 steps over the first unit to offset 5, finds a
// zero length that ends the frame, and is cut to 5 bytes. An empty unit further forward is stepped
// over and stays.
bool DropEmptyLastUnit(std::vector<std::uint8_t>* frame, int lengthSize) {
    const std::size_t size = frame->size();
    const std::size_t step = static_cast<std::size_t>(lengthSize);
    std::size_t at = 0;
    while (at + step <= size) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < step; ++i) length = length << 8 | (*frame)[at + i];
        if (length == 0 && at + step == size) {
            frame->resize(at);
            return true;
        }
        // A unit that runs past the end is the writer's to refuse.
        if (length > size - at - step) return false;
        at += step + length;
    }
    return false;
}

bool AppendAnnexBFrame(const std::uint8_t* data, std::size_t size, int lengthSize, std::vector<std::uint8_t>* out,
                       std::string* error) {
    // Remembered so that a failure halfway takes back the units already appended and leaves the
    // caller's earlier bytes.
    const std::size_t start = out->size();
    std::size_t at = 0;
    while (at < size) {
        if (at + lengthSize > size) {
            out->resize(start);
            return *error = "a frame ends inside a NAL unit's length", false;
        }
        std::size_t length = 0;
        for (int i = 0; i < lengthSize; ++i) length = length << 8 | data[at + i];
        at += lengthSize;
        // Compared with the bytes left, not as a sum with at, which a large prefix could overflow
        // where size_t has 32 bits.
        if (length == 0 || length > size - at) {
            out->resize(start);
            return *error = "a frame holds a NAL unit of bad length " + std::to_string(length), false;
        }
        AppendNal(data + at, length, out);
        at += length;
    }
    return true;
}

}  // namespace zavhost
