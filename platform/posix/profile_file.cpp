// The settings file on Linux: a profile file read and written the way the
// Windows profile functions treat it. Names match without regard to case, an
// integer is read as GetPrivateProfileInt reads it, and a write edits one line
// in place, so every other line stays as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zav::platform {

namespace {

// GetPrivateProfileInt reads the value into a buffer of 30 characters.
constexpr size_t kIntegerTextLimit = 29;

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" for a last line without one
};

enum class LineKind { kSection, kEntry };

struct LineMeaning {
    LineKind kind;
    std::string name;
    bool hasValue;
    std::string value;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (ToLower(a[i]) != ToLower(b[i])) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

LineMeaning Interpret(const std::string& text) {
    std::string trimmed = Trim(text);
    if (!trimmed.empty() && trimmed[0] == '[') {
        size_t close = trimmed.rfind(']');
        if (close != std::string::npos) {
            return {LineKind::kSection, Trim(trimmed.substr(1, close - 1)), false, std::string()};
        }
    }
    size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
        return {LineKind::kEntry, trimmed, false, std::string()};
    }
    return {LineKind::kEntry, Trim(trimmed.substr(0, equals)), true, Trim(trimmed.substr(equals + 1))};
}

// False for a file that is not there or cannot be read; *error then holds
// errno's value.
bool ReadFile(const char* path, std::string* content, bool* exists, int* error) {
    content->clear();
    *exists = false;
    *error = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = errno;
        *exists = *error != ENOENT;
        return false;
    }
    *exists = true;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        content->append(chunk, got);
    }
    bool ok = std::ferror(file) == 0;
    if (!ok) {
        *error = errno != 0 ? errno : EIO;
    }
    std::fclose(file);
    return ok;
}

// A file that starts with UTF-16's byte-order mark is UTF-16 (Notepad's
// "Unicode"): Windows reads it as such and writes it back in kind. Other
// files are bytes, a UTF-8 mark included, which stays part of line one.
bool IsUtf16(const std::string& content) {
    return content.size() >= 2 && content[0] == '\xff' && content[1] == '\xfe';
}

void AppendUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xc0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xe0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        *out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        *out += static_cast<char>(0xf0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        *out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// The text after the mark as UTF-8; a surrogate without its pair becomes
// U+FFFD, and an odd last byte is dropped.
std::string Utf8FromUtf16(const std::string& bytes) {
    const auto unit = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    std::string text;
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        uint32_t code = unit(at);
        if (code >= 0xd800 && code <= 0xdbff && at + 3 < bytes.size() && unit(at + 2) >= 0xdc00 &&
            unit(at + 2) <= 0xdfff) {
            code = 0x10000 + ((code - 0xd800) << 10) + (unit(at + 2) - 0xdc00);
            at += 2;
        } else if (code >= 0xd800 && code <= 0xdfff) {
            code = 0xfffd;
        }
        AppendUtf8(&text, code);
    }
    return text;
}

// UTF-8 text as UTF-16 with its mark; a byte that starts no valid sequence
// becomes U+FFFD.
std::string Utf16FromUtf8(const std::string& text) {
    std::string bytes = "\xff\xfe";
    const auto put = [&](uint32_t unit) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    };
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
        bool valid = length != 0 && at + length <= text.size();
        for (size_t i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            valid = (next & 0xc0) == 0x80;
            code = code << 6 | (next & 0x3f);
        }
        if (!valid) {
            put(0xfffd);
            ++at;
            continue;
        }
        at += length;
        if (code >= 0x10000) {
            put(0xd800 + ((code - 0x10000) >> 10));
            put(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            put(code);
        }
    }
    return bytes;
}

std::vector<Line> SplitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back({content.substr(start), std::string()});
            break;
        }
        size_t textEnd = newline > start && content[newline - 1] == '\r' ? newline - 1 : newline;
        lines.push_back({content.substr(start, textEnd - start), content.substr(textEnd, newline + 1 - textEnd)});
        start = newline + 1;
    }
    return lines;
}

// Where a key lives: the first section of that name, and the key's line in it.
struct Location {
    bool sectionFound = false;
    size_t sectionEnd = 0;  // one past the section's last non-blank line
    bool keyFound = false;
    size_t keyLine = 0;
    LineMeaning key{LineKind::kEntry, std::string(), false, std::string()};
};

Location Locate(const std::vector<Line>& lines, const char* section, const char* key) {
    Location where;
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        LineMeaning meaning = Interpret(lines[i].text);
        if (meaning.kind == LineKind::kSection && SameName(meaning.name, section)) {
            break;
        }
    }
    if (i == lines.size()) {
        return where;
    }
    where.sectionFound = true;
    where.sectionEnd = i + 1;
    for (++i; i < lines.size(); ++i) {
        LineMeaning meaning = Interpret(lines[i].text);
        if (meaning.kind == LineKind::kSection) {
            break;
        }
        if (!Trim(lines[i].text).empty()) {
            where.sectionEnd = i + 1;
        }
        if (!where.keyFound && SameName(meaning.name, key)) {
            where.keyFound = true;
            where.keyLine = i;
            where.key = meaning;
        }
    }
    return where;
}

// A value in matching single or double quotes is read without them.
std::string Unquote(const std::string& value) {
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Leading blanks and a sign, then a 0x, 0o or 0b prefix or decimal digits,
// up to the first character that is not a digit; wraps at 32 bits.
int32_t ParseProfileInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        if (text[i + 1] == 'x') {
            base = 16;
        } else if (text[i + 1] == 'o') {
            base = 8;
        } else if (text[i + 1] == 'b') {
            base = 2;
        }
        if (base != 10) {
            i += 2;
        }
    }
    uint32_t total = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'z') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'Z') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        if (digit >= base) {
            break;
        }
        total = total * base + digit;
    }
    return static_cast<int32_t>(negative ? 0u - total : total);
}

// Writes the lines back whole; 0, or errno's reason.
// Writes the lines back in the file's own encoding: UTF-16 where it was read so.
uint32_t WriteLines(const std::vector<Line>& lines, const char* path, bool utf16);

}  // namespace

int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    try {
        std::string content;
        bool exists;
        int error;
        if (!ReadFile(path, &content, &exists, &error)) {
            return defaultValue;
        }
        if (IsUtf16(content)) {
            content = Utf8FromUtf16(content);
        }
        Location where = Locate(SplitLines(content), section, key);
        if (!where.keyFound || !where.key.hasValue) {
            return defaultValue;
        }
        std::string value = Unquote(where.key.value).substr(0, kIntegerTextLimit);
        if (value.empty()) {
            return defaultValue;
        }
        return ParseProfileInteger(value);
    } catch (...) {
        return defaultValue;
    }
}

uint32_t WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr || path[0] == '\0') {
        return EINVAL;
    }
    try {
        std::string content;
        bool exists;
        int error;
        // A file that is there but cannot be read is left alone rather than
        // replaced by a file holding this one key.
        if (!ReadFile(path, &content, &exists, &error) && exists) {
            return static_cast<uint32_t>(error);
        }
        const bool utf16 = IsUtf16(content);
        if (utf16) {
            content = Utf8FromUtf16(content);
        }
        std::vector<Line> lines = SplitLines(content);
        std::string end = "\r\n";
        if (!lines.empty() && content.find("\r\n") == std::string::npos && content.find('\n') != std::string::npos) {
            end = "\n";
        }
        Location where = Locate(lines, section, key);
        if (where.keyFound) {
            lines[where.keyLine].text = where.key.name + "=" + value;
        } else {
            size_t at = where.sectionFound ? where.sectionEnd : lines.size();
            if (at > 0 && lines[at - 1].end.empty()) {
                lines[at - 1].end = end;
            }
            std::vector<Line> added;
            if (!where.sectionFound) {
                added.push_back({"[" + std::string(section) + "]", end});
            }
            added.push_back({std::string(key) + "=" + value, end});
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        }
        return WriteLines(lines, path, utf16);
    } catch (...) {
        return ENOMEM;
    }
}

bool ReadProfileString(const char* section, const char* key, char* out, size_t size, const char* path) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return false;
    try {
        std::string content;
        bool exists;
        int error;
        if (!ReadFile(path, &content, &exists, &error)) return false;
        if (IsUtf16(content)) content = Utf8FromUtf16(content);
        const Location where = Locate(SplitLines(content), section, key);
        if (!where.keyFound) return false;
        std::snprintf(out, size, "%s", Unquote(where.key.value).c_str());
        return true;
    } catch (...) {
        return false;
    }
}

uint32_t DeleteProfileKey(const char* section, const char* key, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return EINVAL;
    try {
        std::string content;
        bool exists;
        int error;
        if (!ReadFile(path, &content, &exists, &error)) return exists ? static_cast<uint32_t>(error) : 0;
        const bool utf16 = IsUtf16(content);
        if (utf16) content = Utf8FromUtf16(content);
        std::vector<Line> lines = SplitLines(content);
        const Location where = Locate(lines, section, key);
        if (!where.keyFound) return 0;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(where.keyLine));
        return WriteLines(lines, path, utf16);
    } catch (...) {
        return ENOMEM;
    }
}

namespace {

uint32_t WriteLines(const std::vector<Line>& lines, const char* path, bool utf16) {
    {
        std::string updated;
        for (const Line& line : lines) {
            updated += line.text;
            updated += line.end;
        }
        if (utf16) {
            updated = Utf16FromUtf8(updated);
        }
        FILE* file = std::fopen(path, "wb");
        if (file == nullptr) {
            return static_cast<uint32_t>(errno != 0 ? errno : EIO);
        }
        const bool written = std::fwrite(updated.data(), 1, updated.size(), file) == updated.size();
        int writeError = written ? 0 : (errno != 0 ? errno : EIO);
        // A full disk may only show when the buffer is flushed at close.
        if (std::fclose(file) != 0 && writeError == 0) {
            writeError = errno != 0 ? errno : EIO;
        }
        return static_cast<uint32_t>(writeError);
    }
}

}  // namespace

void DescribeSystemError(uint32_t code, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    out[0] = '\0';
    char text[256] = {};
    // The GNU strerror_r may hand back its own string instead of filling text.
    const char* message = strerror_r(static_cast<int>(code), text, sizeof(text));
    if (message == nullptr) {
        return;
    }
    std::snprintf(out, size, "%s", message);
}

}  // namespace zav::platform
