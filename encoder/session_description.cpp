/*
 * Builds a one-line account of an encoding session in the caller's buffer. The implementation and
 * async depth come first, then a clause for each setting whose reported value differs from the
 * requested one. Each piece is added behind the text already there, so the buffer must hold a
 * terminated string before the first piece, and a full buffer drops later ones.
 */
#include "encoder/session_description.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Any interface bits other than D3D11's, none included, give Direct3D9.
const char* InterfaceName(mfxIMPL impl) {
    return (impl & 0xFF00) == MFX_IMPL_VIA_D3D11 ? "Direct3D11" : "Direct3D9";
}

// The low byte alone selects the wording, so interface bits don't disturb the match. A value
// outside the listed kinds is printed whole in hex.
void DescribeImplementation(mfxIMPL impl, char* text, size_t size) {
    const mfxIMPL kind = impl & 0xFF;
    int adapter = 0;
    switch (kind) {
        case MFX_IMPL_HARDWARE: adapter = 1; break;
        case MFX_IMPL_HARDWARE2: adapter = 2; break;
        case MFX_IMPL_HARDWARE3: adapter = 3; break;
        case MFX_IMPL_HARDWARE4: adapter = 4; break;
        default: break;
    }
    if (kind == MFX_IMPL_SOFTWARE) {
        std::snprintf(text, size, "software emulation");
    } else if (adapter != 0) {
        std::snprintf(text, size, "hardware accelerated via %s on adapter %d", InterfaceName(impl), adapter);
    } else {
        std::snprintf(text, size, "unknown implementation %08Xh", static_cast<unsigned>(impl));
    }
}

// The rates are TargetKbps in units of the multiplier (0 counts as 1); two
// 16-bit factors always fit 32 bits.
unsigned Kbps(const mfxInfoMFX& mfx) {
    // For example, TargetKbps 35000 with multiplier 2 gives 70000.
    return static_cast<unsigned>(mfx.TargetKbps) * (mfx.BRCParamMultiplier == 0 ? 1u : mfx.BRCParamMultiplier);
}

// Appends printf-style text at the end of out, bounded by size.
__attribute__((format(printf, 3, 4))) void Append(char* out, size_t size, const char* format, ...) {
    const size_t used = std::strlen(out);
    // With only the terminator's byte left, nothing more can be added.
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    // Overlong text is cut and still terminated; on a formatting error the terminator goes back to
    // where the piece began, leaving the earlier text intact.
    if (std::vsnprintf(out + used, size - used, format, args) < 0) out[used] = '\0';
    va_end(args);
}

}  // namespace

void DescribeSession(mfxIMPL impl, int32_t asyncDepth, const mfxInfoMFX& asked, const mfxInfoMFX& got, char* out,
                     size_t size) {
    if (out == nullptr || size == 0) return;
    // Append measures the existing text with strlen, so this must come before the first call.
    out[0] = '\0';
    char text[260];
    DescribeImplementation(impl, text, sizeof(text));
    Append(out, size, "Intel QuickSync H.264 %s, async depth %d", text, static_cast<int>(asyncDepth));

    const unsigned askedKbps = Kbps(asked);
    const unsigned gotKbps = Kbps(got);
    // Comparing the products means 1000 x 2 and 2000 x 1 count as the same rate.
    if (askedKbps != 0 && gotKbps != 0 && askedKbps != gotKbps)
        Append(out, size, ", target %u kbit/s (asked %u)", gotKbps, askedKbps);

    const mfxFrameInfo& a = asked.FrameInfo;
    const mfxFrameInfo& g = got.FrameInfo;
    // One changed dimension is enough to print both sizes.
    if (g.CropW != 0 && g.CropH != 0 && (a.CropW != g.CropW || a.CropH != g.CropH))
        Append(out, size, ", size %ux%u (asked %ux%u)", static_cast<unsigned>(g.CropW), static_cast<unsigned>(g.CropH),
               static_cast<unsigned>(a.CropW), static_cast<unsigned>(a.CropH));

    // N/D against N'/D', compared as fractions.
    if (a.FrameRateExtN != 0 && a.FrameRateExtD != 0 && g.FrameRateExtN != 0 && g.FrameRateExtD != 0 &&
        static_cast<uint64_t>(a.FrameRateExtN) * g.FrameRateExtD !=
            static_cast<uint64_t>(g.FrameRateExtN) * a.FrameRateExtD)
        Append(out, size, ", %u/%u fps (asked %u/%u)", static_cast<unsigned>(g.FrameRateExtN),
               static_cast<unsigned>(g.FrameRateExtD), static_cast<unsigned>(a.FrameRateExtN),
               static_cast<unsigned>(a.FrameRateExtD));

    if (asked.TargetUsage != 0 && got.TargetUsage != 0 && asked.TargetUsage != got.TargetUsage)
        Append(out, size, ", target usage %u (asked %u)", static_cast<unsigned>(got.TargetUsage),
               static_cast<unsigned>(asked.TargetUsage));

    // StartEncoder requests the frame rate as GOP length, so at 30 fps asked is 30.
    if (asked.GopPicSize != 0 && got.GopPicSize != 0 && asked.GopPicSize != got.GopPicSize)
        Append(out, size, ", GOP %u frames (asked %u)", static_cast<unsigned>(got.GopPicSize),
               static_cast<unsigned>(asked.GopPicSize));
}
