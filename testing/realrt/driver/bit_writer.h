// Bits of an H.264 payload, most significant first, and the escaping that
// turns a payload into the bytes of a NAL unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavva {

class BitWriter {
public:
    void Bit(unsigned value);
    void Bits(std::uint32_t value, int count);  // count <= 32
    void Ue(std::uint32_t value);
    void AlignWith(unsigned bit);
    bool Aligned() const { return m_count == 0; }
    std::size_t BitLength() const { return m_bytes.size() * 8 + static_cast<std::size_t>(m_count); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }  // whole bytes only

private:
    std::vector<std::uint8_t> m_bytes;
    unsigned m_pending = 0;
    int m_count = 0;
};

// Appends the payload with an emulation-prevention byte wherever two zeros
// would be followed by a byte of 0..3. Slice payloads end in their stop bit,
// never in a zero byte.
void AppendEscaped(const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>* out);

// The reverse, for payloads that arrive escaped already.
std::vector<std::uint8_t> Unescape(const std::uint8_t* data, std::size_t size);

}  // namespace zavva
