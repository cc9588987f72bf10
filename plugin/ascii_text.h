// Small bounded text helpers of the boundary (ANSI strings, ASCII case rules).
#ifndef ZAV_PLUGIN_ASCII_TEXT_H
#define ZAV_PLUGIN_ASCII_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

inline bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ToLowerAscii(*a) != ToLowerAscii(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// Copies text into a buffer of size bytes, cut to fit and always
// zero-terminated; a size of 0 writes nothing. At most textLimit characters
// of text are read, for texts kept in fixed arrays.
inline void CopyTextTruncated(char* buffer, size_t size, const char* text, size_t textLimit = SIZE_MAX) {
    if (size == 0) {
        return;
    }
    size_t length = strnlen(text, size - 1 < textLimit ? size - 1 : textLimit);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

#endif
