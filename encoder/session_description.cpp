#include "encoder/session_description.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* InterfaceName(mfxIMPL impl) {
    switch (impl & 0xFF00) {
        case MFX_IMPL_VIA_D3D11: return "Direct3D11";
        // Intel's Linux runtime, which the native build's tests run on.
        case MFX_IMPL_VIA_VAAPI: return "VA-API";
        default: return "Direct3D9";
    }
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

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(text);
}

// The SDK's warnings by name; the status table of the exports is a floor up.
std::string WarningName(mfxStatus sts) {
    switch (sts) {
        case MFX_WRN_IN_EXECUTION: return "MFX_WRN_IN_EXECUTION";
        case MFX_WRN_DEVICE_BUSY: return "MFX_WRN_DEVICE_BUSY";
        case MFX_WRN_VIDEO_PARAM_CHANGED: return "MFX_WRN_VIDEO_PARAM_CHANGED";
        case MFX_WRN_PARTIAL_ACCELERATION: return "MFX_WRN_PARTIAL_ACCELERATION";
        case MFX_WRN_INCOMPATIBLE_VIDEO_PARAM: return "MFX_WRN_INCOMPATIBLE_VIDEO_PARAM";
        case MFX_WRN_VALUE_NOT_CHANGED: return "MFX_WRN_VALUE_NOT_CHANGED";
        case MFX_WRN_OUT_OF_RANGE: return "MFX_WRN_OUT_OF_RANGE";
        case MFX_WRN_FILTER_SKIPPED: return "MFX_WRN_FILTER_SKIPPED";
        default: return Format("warning %d", static_cast<int>(sts));
    }
}

// The items of one stage's changes, each ", <what> <got> (asked <asked>)".
class Changes {
public:
    Changes(std::vector<std::string>* items, const char* stage) : m_items(items), m_stage(stage) {}
    bool Any() const { return m_count > 0; }

    void Value(const std::string& what, uint64_t asked, uint64_t got, const char* unit = "") {
        if (asked == 0 || got == 0 || asked == got) return;
        Add(Format("%s %llu%s (asked %llu)", what.c_str(), static_cast<unsigned long long>(got), unit,
                   static_cast<unsigned long long>(asked)));
    }
    // Codes and bit sets, in hexadecimal.
    void Code(const std::string& what, uint64_t asked, uint64_t got) {
        if (asked == 0 || got == 0 || asked == got) return;
        Add(Format("%s 0x%llX (asked 0x%llX)", what.c_str(), static_cast<unsigned long long>(got),
                   static_cast<unsigned long long>(asked)));
    }
    void Size(const std::string& what, mfxU16 askedW, mfxU16 askedH, mfxU16 gotW, mfxU16 gotH) {
        if (gotW == 0 || gotH == 0 || (askedW == gotW && askedH == gotH)) return;
        Add(Format("%s %ux%u (asked %ux%u)", what.c_str(), unsigned{gotW}, unsigned{gotH}, unsigned{askedW},
                   unsigned{askedH}));
    }
    // N/D against N'/D', compared as fractions.
    void FrameRate(const mfxFrameInfo& a, const mfxFrameInfo& g) {
        if (a.FrameRateExtN == 0 || a.FrameRateExtD == 0 || g.FrameRateExtN == 0 || g.FrameRateExtD == 0) return;
        if (static_cast<uint64_t>(a.FrameRateExtN) * g.FrameRateExtD ==
            static_cast<uint64_t>(g.FrameRateExtN) * a.FrameRateExtD)
            return;
        Add(Format("%u/%u fps (asked %u/%u)", unsigned{g.FrameRateExtN}, unsigned{g.FrameRateExtD},
                   unsigned{a.FrameRateExtN}, unsigned{a.FrameRateExtD}));
    }
    // What a frame info holds beyond its rate: the picture, its crop, its
    // format. side names it ("size", "VPP input size").
    void Picture(const char* side, const mfxFrameInfo& a, const mfxFrameInfo& g) {
        const std::string prefix = side[0] ? std::string(side) + " " : std::string();
        Size(prefix + "size", a.CropW, a.CropH, g.CropW, g.CropH);
        // Moved off the corner; a crop asked at 0,0 and reported elsewhere.
        if ((g.CropX != 0 || g.CropY != 0) && (a.CropX != g.CropX || a.CropY != g.CropY))
            Add(Format("%scrop at %u,%u (asked %u,%u)", prefix.c_str(), unsigned{g.CropX}, unsigned{g.CropY},
                       unsigned{a.CropX}, unsigned{a.CropY}));
        Size(prefix + "surface", a.Width, a.Height, g.Width, g.Height);
        Code(prefix + "FourCC", a.FourCC, g.FourCC);
        Value(prefix + "chroma format", a.ChromaFormat, g.ChromaFormat);
        Value(prefix + "picture structure", a.PicStruct, g.PicStruct);
        FrameRate(a, g);
    }

private:
    void Add(const std::string& text) {
        m_items->push_back(", " + (m_stage[0] ? std::string(m_stage) + " " : std::string()) + text);
        ++m_count;
    }
    std::vector<std::string>* m_items;
    const char* m_stage;
    int m_count = 0;
};

// The rates are TargetKbps in units of the multiplier (0 counts as 1); two
// 16-bit factors always fit 32 bits.
uint64_t Kbps(mfxU16 kbps, const mfxInfoMFX& mfx) {
    return static_cast<uint64_t>(kbps) * (mfx.BRCParamMultiplier == 0 ? 1u : mfx.BRCParamMultiplier);
}

void EncodeChanges(const mfxVideoParam& asked, const mfxVideoParam& got, Changes* c) {
    const mfxInfoMFX& a = asked.mfx;
    const mfxInfoMFX& g = got.mfx;
    c->Value("target", Kbps(a.TargetKbps, a), Kbps(g.TargetKbps, g), " kbit/s");
    c->Value("peak", Kbps(a.MaxKbps, a), Kbps(g.MaxKbps, g), " kbit/s");
    c->Picture("", a.FrameInfo, g.FrameInfo);
    c->Value("target usage", a.TargetUsage, g.TargetUsage);
    c->Value("GOP", a.GopPicSize, g.GopPicSize, " frames");
    c->Value("GOP reference distance", a.GopRefDist, g.GopRefDist);
    c->Value("reference frames", a.NumRefFrame, g.NumRefFrame);
    c->Value("profile", a.CodecProfile, g.CodecProfile);
    c->Value("level", a.CodecLevel, g.CodecLevel);
    c->Value("rate control", a.RateControlMethod, g.RateControlMethod);
    c->Code("codec", a.CodecId, g.CodecId);
    c->Code("IO pattern", asked.IOPattern, got.IOPattern);
}

void VppChanges(const mfxVideoParam& asked, const mfxVideoParam& got, Changes* c) {
    c->Picture("input", asked.vpp.In, got.vpp.In);
    c->Picture("output", asked.vpp.Out, got.vpp.Out);
    c->Value("async depth", asked.AsyncDepth, got.AsyncDepth);
    c->Code("IO pattern", asked.IOPattern, got.IOPattern);
}

}  // namespace

void DescribeSession(const SessionFacts& facts, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    char text[260];
    DescribeImplementation(facts.impl, text, sizeof(text));
    std::string head = Format("Intel QuickSync H.264 %s, async depth ", text);
    // A depth of 0 (or one the runtime did not take) runs at the depth
    // ENCODE reports.
    const mfxU16 askedDepth =
        facts.encodeAsked != nullptr ? facts.encodeAsked->AsyncDepth : static_cast<mfxU16>(facts.asyncDepth);
    const mfxU16 gotDepth = facts.encodeGot != nullptr ? facts.encodeGot->AsyncDepth : 0;
    const bool depthChanged = gotDepth != 0 && gotDepth != askedDepth;
    head += depthChanged ? Format("%u (asked %d)", unsigned{gotDepth}, static_cast<int>(facts.asyncDepth))
                         : Format("%d", static_cast<int>(facts.asyncDepth));

    std::vector<std::string> items;
    Changes encode(&items, "");
    if (facts.encodeAsked != nullptr && facts.encodeGot != nullptr)
        EncodeChanges(*facts.encodeAsked, *facts.encodeGot, &encode);
    if (facts.encodeInit > MFX_ERR_NONE && !encode.Any() && !depthChanged)
        items.push_back(", ENCODE Init " + WarningName(facts.encodeInit));
    Changes vpp(&items, "VPP");
    if (facts.vppAsked != nullptr && facts.vppGot != nullptr) VppChanges(*facts.vppAsked, *facts.vppGot, &vpp);
    if (facts.vppInit > MFX_ERR_NONE && !vpp.Any()) items.push_back(", VPP Init " + WarningName(facts.vppInit));

    // Whole items only; when one does not fit, the mark says the text goes on.
    static const char kCutMark[] = ", ...";
    const size_t limit = size - 1;
    std::string result = head.substr(0, limit);
    const size_t count = result.size() == head.size() ? items.size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == items.size();
        const size_t reserve = last ? 0 : sizeof(kCutMark) - 1;
        if (result.size() + items[i].size() + reserve <= limit) {
            result += items[i];
        } else {
            if (result.size() + sizeof(kCutMark) - 1 <= limit) result += kCutMark;
            break;
        }
    }
    std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
}
