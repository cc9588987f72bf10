#include "encoder/start_code_scan.h"

#include <cstring>

#include "encoder/start_code_scan_kernels.h"

uint32_t FindStartCodePrefixPlain(const uint8_t* data, uint32_t count, uint32_t from) {
    for (uint32_t i = from; i <= count - 4; ++i) {
        if (data[i] == 0 && data[i + 1] == 0) {
            if (data[i + 2] == 0 && data[i + 3] == 1) {
                return i + 1;
            }
            if (data[i + 2] == 1) {
                return i;
            }
        }
    }
    return kNoStartCode;
}

uint32_t FindStartCodePrefixTail(const uint8_t* data, uint32_t count, uint32_t q) {
    // The first 00 00 01 at or after q is the answer if the four-byte window
    // at its position fits; in the last three bytes only a 00 just before it
    // (the four-byte form seen from count-4) makes the scan stop there.
    for (uint32_t p = q; p + 3 <= count; ++p) {
        if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1) {
            if (p + 4 <= count) {
                return p;
            }
            return data[p - 1] == 0 ? p : kNoStartCode;
        }
    }
    return kNoStartCode;
}

bool IsStartCodeScanVariantSupported(StartCodeScanVariant variant) {
    switch (variant) {
    case StartCodeScanVariant::kPlain:
        return true;
    case StartCodeScanVariant::kSse2:
        return GetCpuFeatures().sse2;
    case StartCodeScanVariant::kAvx2:
        return GetCpuFeatures().avx2;
    }
    return false;
}

const char* StartCodeScanVariantName(StartCodeScanVariant variant) {
    switch (variant) {
    case StartCodeScanVariant::kPlain:
        return "plain";
    case StartCodeScanVariant::kSse2:
        return "sse2";
    case StartCodeScanVariant::kAvx2:
        return "avx2";
    }
    return "unknown";
}

StartCodeScanVariant BestStartCodeScanVariant() {
    static const StartCodeScanVariant best = GetCpuFeatures().avx2   ? StartCodeScanVariant::kAvx2
                                             : GetCpuFeatures().sse2 ? StartCodeScanVariant::kSse2
                                                                     : StartCodeScanVariant::kPlain;
    return best;
}

namespace {

// The kernel of a variant; one the CPU lacks falls back to the byte loop.
uint32_t (*KernelOf(StartCodeScanVariant variant))(const uint8_t*, uint32_t, uint32_t) {
    if (!IsStartCodeScanVariantSupported(variant)) {
        return FindStartCodePrefixPlain;
    }
    switch (variant) {
#ifdef ZAV_CPU_X86
    case StartCodeScanVariant::kSse2:
        return FindStartCodePrefixSse2;
    case StartCodeScanVariant::kAvx2:
        return FindStartCodePrefixAvx2;
#endif
    default:
        return FindStartCodePrefixPlain;
    }
}

}  // namespace

uint32_t FindStartCodePrefixWith(StartCodeScanVariant variant, const uint8_t* data, uint32_t count,
                                 uint32_t from) {
    if (count < 4 || from > count - 4) {
        return kNoStartCode;
    }
    return KernelOf(variant)(data, count, from);
}

CAnnexBScan::CAnnexBScan(const uint8_t* data, uint32_t count)
    : CAnnexBScan(data, count, BestStartCodeScanVariant()) {}

CAnnexBScan::CAnnexBScan(const uint8_t* data, uint32_t count, StartCodeScanVariant variant)
    : m_pData(data), m_dwCount(count), m_pfnFind(KernelOf(variant)), m_dwUnits(0), m_qwPayloadSize(0),
      m_prefixes() {
    uint32_t prefix = Find(0);
    while (prefix != kNoStartCode) {
        if (m_dwUnits < kRememberedPrefixes) {
            m_prefixes[m_dwUnits] = prefix;
        }
        ++m_dwUnits;
        // A prefix lies at most at count-3, so the unit's start is in range.
        const uint32_t start = prefix + 3;
        const uint32_t next = Find(start);
        const uint32_t end = next == kNoStartCode ? count : next;
        m_qwPayloadSize += 4 + uint64_t{end - start};
        prefix = next;
    }
}

uint32_t CAnnexBScan::Find(uint32_t from) const {
    if (m_dwCount < 4 || from > m_dwCount - 4) {
        return kNoStartCode;
    }
    return m_pfnFind(m_pData, m_dwCount, from);
}

uint64_t CAnnexBScan::Write(uint8_t* out) const {
    uint8_t* const begin = out;
    // Past the remembered prefixes the next one is found again by scanning
    // on from the unit's start, as the first pass did.
    uint32_t prefix = m_dwUnits == 0 ? kNoStartCode : m_prefixes[0];
    for (uint32_t unit = 0; prefix != kNoStartCode; ++unit) {
        const uint32_t start = prefix + 3;
        uint32_t next;
        if (unit + 1 >= m_dwUnits) {
            next = kNoStartCode;
        } else if (unit + 1 < kRememberedPrefixes) {
            next = m_prefixes[unit + 1];
        } else {
            next = Find(start);
        }
        const uint32_t end = next == kNoStartCode ? m_dwCount : next;
        const uint32_t length = end - start;
        out[0] = static_cast<uint8_t>(length >> 24);
        out[1] = static_cast<uint8_t>(length >> 16);
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        std::memcpy(out + 4, m_pData + start, length);
        out += 4 + size_t{length};
        prefix = next;
    }
    return static_cast<uint64_t>(out - begin);
}
