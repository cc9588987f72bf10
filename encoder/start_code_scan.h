// The Annex B scan of payload packaging, fast. From position `from` the scan
// looks at four bytes at a time: 00 00 00 01 puts the three-byte prefix at
// i+1, 00 00 01 puts it at i; it runs while i <= count-4, so a prefix that
// only fits in the last three bytes is found only behind a 00 at count-4.
// Every variant answers exactly as that byte loop does.
#ifndef ZAV_ENCODER_START_CODE_SCAN_H
#define ZAV_ENCODER_START_CODE_SCAN_H

#include <cstdint>

constexpr uint32_t kNoStartCode = 0xFFFFFFFFu;

enum class StartCodeScanVariant {
    kPlain,  // the byte loop itself
    kSse2,   // 16-byte vectors
    kAvx2,   // 32-byte vectors
};

bool IsStartCodeScanVariantSupported(StartCodeScanVariant variant);
const char* StartCodeScanVariantName(StartCodeScanVariant variant);
// The fastest variant this CPU has, chosen once.
StartCodeScanVariant BestStartCodeScanVariant();

// Position of the next 00 00 01 prefix the scan stops at, or kNoStartCode.
uint32_t FindStartCodePrefixWith(StartCodeScanVariant variant, const uint8_t* data, uint32_t count,
                                 uint32_t from);

// One scan over an Annex B frame that remembers where its units lie, so the
// length-prefixed payload can be sized exactly, allocated once and written
// in a second, copy-only pass. Units: bytes after each prefix up to the next
// prefix found, the last one up to the end; bytes before the first prefix
// are dropped (the leading 00 of a four-byte start code stays with the unit
// before it). The data must stay unchanged until Write.
class CAnnexBScan {
public:
    CAnnexBScan(const uint8_t* data, uint32_t count);
    CAnnexBScan(const uint8_t* data, uint32_t count, StartCodeScanVariant variant);

    uint32_t UnitCount() const { return m_dwUnits; }
    // Bytes of the payload: a 4-byte big-endian length and the bytes of
    // each unit. 0 when the data holds no unit.
    uint64_t PayloadSize() const { return m_qwPayloadSize; }
    // Writes the payload to out, which holds PayloadSize() bytes; returns
    // the number of bytes written (PayloadSize()).
    uint64_t Write(uint8_t* out) const;

private:
    // Prefix positions kept from the first pass; frames with more units
    // rescan the rest while writing.
    static constexpr uint32_t kRememberedPrefixes = 512;

    using FindFn = uint32_t (*)(const uint8_t* data, uint32_t count, uint32_t from);

    uint32_t Find(uint32_t from) const;

    const uint8_t* m_pData;
    uint32_t m_dwCount;
    // Resolved once: a frame of many units calls it once per unit.
    FindFn m_pfnFind;
    uint32_t m_dwUnits;
    uint64_t m_qwPayloadSize;
    uint32_t m_prefixes[kRememberedPrefixes];
};

#endif
