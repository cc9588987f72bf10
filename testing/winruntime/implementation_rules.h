// Which implementation requests the stand-in takes, as a real runtime
// decides them: by the file name it was loaded under and the adapters of
// the machine, here a table that the test provides.
#pragma once

#include <mfxcommon.h>

#include <map>
#include <string>

namespace winrt {

// The interface bits of an mfxIMPL (MFX_IMPL_VIA_D3D9, _D3D11, _ANY).
constexpr mfxIMPL kViaBits = 0x0F00;

enum class LibraryKind { Software, Hardware, Unknown };

// libmfxsw32.dll is the software implementation, libmfxhw32.dll and
// libmfx32-gen.dll the hardware ones; case and folder do not matter.
LibraryKind KindOfModuleFile(const std::string& path);

// "INDEX:VENDOR,..." with a decimal index and a hexadecimal vendor id, for
// example "0:8086,1:10de". False for anything else; an empty text is an
// empty table (no adapter at all).
bool ParseAdapterTable(const std::string& text, std::map<int, unsigned>* vendors);

// MFX_ERR_NONE and the concrete implementation a session would run as, or
// MFX_ERR_UNSUPPORTED. Software takes MFX_IMPL_SOFTWARE only; hardware takes
// HARDWARE and HARDWARE_ANY (adapter 0) and HARDWARE2..4 (adapters 1..3) on
// an Intel (0x8086) adapter; AUTO is the dispatcher's to resolve and never
// reaches a library. The VIA bits: D3D9 or D3D11 kept, ANY becomes D3D11,
// none D3D9.
mfxStatus ChooseImplementation(LibraryKind kind, mfxIMPL requested, const std::map<int, unsigned>& adapters,
                               mfxIMPL* concrete);

// The API this runtime implements; later versions are refused.
constexpr mfxU16 kApiMajor = 1;
constexpr mfxU16 kApiMinor = 35;
bool VersionSupported(const mfxVersion& requested);

}  // namespace winrt
