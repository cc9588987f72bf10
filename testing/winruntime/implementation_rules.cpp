/*
 * Decides whether a session request can be met, from the name of the module file, a text table of
 * adapters and the requested API version. The library kind and the parsed table feed
 * ChooseImplementation, which turns a request into one concrete implementation value or refuses
 * it. Nothing is kept between calls, so the caller carries each result to the next step.
 */
#include "implementation_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace winrt {

LibraryKind KindOfModuleFile(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "libmfxsw32.dll") return LibraryKind::Software;
    if (name == "libmfxhw32.dll" || name == "libmfx32-gen.dll") return LibraryKind::Hardware;
    return LibraryKind::Unknown;
}

bool ParseAdapterTable(const std::string& text, std::map<int, unsigned>* vendors) {
    vendors->clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(at, end - at);
        const std::size_t colon = entry.find(':');
        // An empty entry, as in "0:8086,,1:10de", has no colon and fails here too. On failure the
        // map keeps the entries read so far, so a caller must discard it.
        if (colon == std::string::npos || colon == 0 || colon + 1 == entry.size()) return false;
        const std::string index = entry.substr(0, colon);
        const std::string vendor = entry.substr(colon + 1);
        // The length limits hold the index to 0..99 and the vendor to 0..0xFFFF, so the
        // conversions below cannot overflow. A second colon lands in the vendor part and fails the
        // hexadecimal test.
        if (!std::all_of(index.begin(), index.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            !std::all_of(vendor.begin(), vendor.end(), [](unsigned char c) { return std::isxdigit(c); }) ||
            index.size() > 2 || vendor.size() > 4)
            return false;
        const int i = std::atoi(index.c_str());
        // Compared as numbers: "0:8086,00:10de" names adapter 0 twice and is refused.
        if (vendors->count(i) != 0) return false;
        (*vendors)[i] = static_cast<unsigned>(std::strtoul(vendor.c_str(), nullptr, 16));
        at = end + 1;
        // In "0:8086," the comma is at 6 and the size is 7; without this test the loop would just
        // end and accept it.
        if (end + 1 == text.size()) return false;  // a trailing comma
    }
    return true;
}

mfxStatus ChooseImplementation(LibraryKind kind, mfxIMPL requested, const std::map<int, unsigned>& adapters,
                               mfxIMPL* concrete) {
    const mfxIMPL base = MFX_IMPL_BASETYPE(requested);
    const mfxIMPL via = requested & kViaBits;
    if ((requested & ~static_cast<mfxIMPL>(0xFF | kViaBits)) != 0) return MFX_ERR_UNSUPPORTED;
    if (via != 0 && via != MFX_IMPL_VIA_D3D9 && via != MFX_IMPL_VIA_D3D11 && via != MFX_IMPL_VIA_ANY)
        return MFX_ERR_UNSUPPORTED;
    if (kind == LibraryKind::Software) {
        // VIA bits that passed the checks above are dropped here: the result is plain
        // MFX_IMPL_SOFTWARE.
        if (base != MFX_IMPL_SOFTWARE) return MFX_ERR_UNSUPPORTED;
        *concrete = MFX_IMPL_SOFTWARE;
        return MFX_ERR_NONE;
    }
    if (kind != LibraryKind::Hardware) return MFX_ERR_UNSUPPORTED;
    int adapter = -1;
    mfxIMPL type = MFX_IMPL_HARDWARE;
    switch (base) {
    case MFX_IMPL_HARDWARE:
    case MFX_IMPL_HARDWARE_ANY: adapter = 0, type = MFX_IMPL_HARDWARE; break;
    case MFX_IMPL_HARDWARE2: adapter = 1, type = MFX_IMPL_HARDWARE2; break;
    case MFX_IMPL_HARDWARE3: adapter = 2, type = MFX_IMPL_HARDWARE3; break;
    case MFX_IMPL_HARDWARE4: adapter = 3, type = MFX_IMPL_HARDWARE4; break;
    default: return MFX_ERR_UNSUPPORTED;
    }
    const auto found = adapters.find(adapter);
    // A missing adapter and one of another vendor get the same answer, and *concrete stays
    // unwritten.
    if (found == adapters.end() || found->second != 0x8086) return MFX_ERR_UNSUPPORTED;
    const mfxIMPL usedVia = via == MFX_IMPL_VIA_D3D9 || via == 0 ? MFX_IMPL_VIA_D3D9 : MFX_IMPL_VIA_D3D11;
    *concrete = type | usedVia;
    return MFX_ERR_NONE;
}

bool VersionSupported(const mfxVersion& requested) {
    return requested.Major == kApiMajor && requested.Minor <= kApiMinor;
}

}  // namespace winrt
