/*
 * Rewrites H.264 NAL units from length-prefixed forms to start codes and writes the result to a
 * file. Both converters clear the output first and check each length against the bytes left before
 * copying. On false, units found earlier remain in the output, so callers must test the result
 * before writing it.
 */
#include "annexb_file.h"

namespace e2ehost {
namespace {

void AppendUnit(const std::uint8_t* unit, std::uint32_t size, std::vector<std::uint8_t>* out) {
    out->insert(out->end(), {0, 0, 0, 1});
    out->insert(out->end(), unit, unit + size);
}

}  // namespace

bool AnnexBFromAvcC(const std::uint8_t* record, std::uint32_t size, std::vector<std::uint8_t>* out) {
    out->clear();
    if (record == nullptr || size < 7 || record[0] != 1) return false;
    // Byte 5 holds the count of sequence parameter sets in its low five bits, so 0xE1 means one;
    // the count of picture parameter sets after them is a whole byte.
    std::uint32_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= size) return false;
        const int count = kind == 0 ? record[at] & 0x1F : record[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > size) return false;
            const std::uint32_t n = (std::uint32_t{record[at]} << 8) | record[at + 1];
            at += 2;
            if (n > size - at) return false;
            AppendUnit(record + at, n, out);
            at += n;
        }
    }
    return true;
}

bool AnnexBFromLengthPrefixed(const std::uint8_t* payload, std::uint32_t size, std::vector<std::uint8_t>* out) {
    out->clear();
    for (std::uint32_t at = 0; at < size;) {
        if (size - at < 4) return false;
        const std::uint32_t n = (std::uint32_t{payload[at]} << 24) | (std::uint32_t{payload[at + 1]} << 16) |
                                (std::uint32_t{payload[at + 2]} << 8) | payload[at + 3];
        at += 4;
        // With a 32-bit length at + n could wrap around, so n is held against what is left.
        if (n > size - at) return false;
        AppendUnit(payload + at, n, out);
        at += n;
    }
    return true;
}

AnnexBFile::~AnnexBFile() { Close(); }

bool AnnexBFile::Open(const std::string& path) {
    Close();
    m_file = std::fopen(path.c_str(), "wb");
    return m_file != nullptr;
}

bool AnnexBFile::Write(const std::vector<std::uint8_t>& bytes) {
    return m_file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
}

bool AnnexBFile::Close() {
    // Nothing open counts as success, so Open and the destructor can call this in either state.
    if (m_file == nullptr) return true;
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok;
}

}  // namespace e2ehost
