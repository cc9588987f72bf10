#include "bit_writer.h"

namespace zavva {

void BitWriter::Bit(unsigned value) {
    m_pending = (m_pending << 1) | (value & 1u);
    if (++m_count == 8) {
        m_bytes.push_back(static_cast<std::uint8_t>(m_pending));
        m_pending = 0;
        m_count = 0;
    }
}

void BitWriter::Bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1u);
}

void BitWriter::Ue(std::uint32_t value) {
    const std::uint64_t code = static_cast<std::uint64_t>(value) + 1;
    int length = 0;
    while ((code >> (length + 1)) != 0) ++length;
    for (int i = 0; i < length; ++i) Bit(0);
    for (int i = length; i >= 0; --i) Bit(static_cast<unsigned>((code >> i) & 1u));
}

void BitWriter::AlignWith(unsigned bit) {
    while (m_count != 0) Bit(bit);
}

void AppendEscaped(const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>* out) {
    int zeros = 0;
    for (std::uint8_t b : payload) {
        if (zeros == 2 && b <= 3) {
            out->push_back(3);
            zeros = 0;
        }
        out->push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

std::vector<std::uint8_t> Unescape(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (zeros == 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

}  // namespace zavva
