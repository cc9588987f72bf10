/*
 * Packs values bit by bit into a payload, then wraps the payload as a NAL unit. Bits gathers into
 * m_pending and moves each full byte to m_bytes, and the other bit writers build on it;
 * TrailingBits has to come last, since an unfinished byte is not in Bytes() yet.
 */
#include "rbsp_writer.h"

namespace winrt {

void RbspWriter::Bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        m_pending = (m_pending << 1) | ((value >> i) & 1u);
        if (++m_bitCount == 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(m_pending));
            m_pending = 0;
            m_bitCount = 0;
        }
    }
}

void RbspWriter::Ue(std::uint32_t value) {
    // Value 3 gives code 4, binary 100, so length is 2 and the output 00100. 64 bits hold the code
    // even for the largest value.
    const std::uint64_t code = static_cast<std::uint64_t>(value) + 1;
    int length = 0;
    while ((code >> (length + 1)) != 0) ++length;
    Bits(0, length);
    // length + 1 bits of code, at most 33: write the top bit separately.
    Bits(1, 1);
    Bits(static_cast<std::uint32_t>(code & ((std::uint64_t{1} << length) - 1)), length);
}

void RbspWriter::Se(std::int32_t value) {
    // Maps 1, -1, 2, -2 to 1, 2, 3, 4, and 0 to 0.
    Ue(value > 0 ? static_cast<std::uint32_t>(2 * static_cast<std::int64_t>(value) - 1)
                 : static_cast<std::uint32_t>(-2 * static_cast<std::int64_t>(value)));
}

void RbspWriter::AlignWithZeros() {
    if (m_bitCount != 0) Bits(0, 8 - m_bitCount);
}

// Bypasses m_pending: with bits pending, this byte would land ahead of them.
void RbspWriter::Byte(std::uint8_t value) { m_bytes.push_back(value); }

void RbspWriter::TrailingBits() {
    // On a byte boundary this still adds a whole byte, 0x80.
    Bits(1, 1);
    AlignWithZeros();
}

void AppendNalUnit(int refIdc, int type, const std::vector<std::uint8_t>& rbsp, std::vector<std::uint8_t>* out) {
    out->reserve(out->size() + rbsp.size() + rbsp.size() / 64 + 8);
    out->insert(out->end(), {0, 0, 0, 1, static_cast<std::uint8_t>((refIdc << 5) | type)});
    int zeros = 0;
    for (std::uint8_t b : rbsp) {
        // 00 00 01 becomes 00 00 03 01.
        if (zeros == 2 && b <= 3) {
            out->push_back(3);
            zeros = 0;
        }
        out->push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    // A payload may not end in a zero byte: only trailing bits end one.
    if (!rbsp.empty() && rbsp.back() == 0) out->push_back(3);
}

}  // namespace winrt
