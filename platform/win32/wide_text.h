// Conversions between the module's UTF-8 paths and texts and the UTF-16 that
// the wide-character Windows functions take.
#ifndef ZAV_PLATFORM_WIN32_WIDE_TEXT_H
#define ZAV_PLATFORM_WIN32_WIDE_TEXT_H

#include <cstddef>
#include <string>

namespace zav::platform {

// The UTF-16 form of a UTF-8 text; false for text that is not UTF-8 (or
// when memory runs out), with wide left empty.
bool WideFromUtf8(const char* text, std::wstring* wide);

// Writes the UTF-8 form of a UTF-16 text into out (zero-terminated). False,
// with out empty, when it does not fit in size bytes or has no exact UTF-8
// form (a lone surrogate would come back as some other name). Allocates
// nothing.
bool Utf8FromWide(const wchar_t* text, char* out, size_t size);

}  // namespace zav::platform

#endif
