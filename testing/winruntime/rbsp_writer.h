// Bits of an H.264 raw byte sequence payload, and the NAL unit made of it.
#pragma once

#include <cstdint>
#include <vector>

namespace winrt {

class RbspWriter {
public:
    void Bits(std::uint32_t value, int count);  // most significant first, count <= 32
    void Flag(bool value) { Bits(value ? 1u : 0u, 1); }
    void Ue(std::uint32_t value);  // Exp-Golomb, unsigned
    void Se(std::int32_t value);   // Exp-Golomb, signed
    void AlignWithZeros();
    void Byte(std::uint8_t value);  // byte-aligned only
    void TrailingBits();            // stop bit, then zeros to the byte
    bool Aligned() const { return m_bitCount == 0; }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_pending = 0;
    int m_bitCount = 0;
};

// Appends 00 00 00 01, the NAL header byte and the payload with an
// emulation-prevention byte after every two zeros that a byte of 0..3
// would follow.
void AppendNalUnit(int refIdc, int type, const std::vector<std::uint8_t>& rbsp, std::vector<std::uint8_t>* out);

}  // namespace winrt
