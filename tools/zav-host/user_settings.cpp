#include "user_settings.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>

namespace zavhost {
namespace {

constexpr const char* kSection = "AVC";
// The order is shared with the defaults array in InspectSettings and becomes the order of the
// report's values. A new key needs a default at the same index and a larger loop bound there.
constexpr const char* kKeys[] = {"D3DMode", "TargetUsage", "TargetBitrate", "AsyncDepth"};

// \r counts as a blank, so a line that ends in \r\n loses its \r in Trim after the scan has split
// at \n.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Narrows the half-open range from first to last. Text of blanks alone leaves both equal, and the
// result is empty.
std::string Trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Folds A to Z and leaves other bytes alone, so name matching does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Takes off one pair of equal quotes and keeps the blanks inside. The size test leaves a lone
// quote character as it is, since it would otherwise match itself as both ends.
std::string Unquote(const std::string& value) {
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Digits with at most a leading minus: what the plug-in and its dialog write.
bool IsPlainDecimal(const std::string& text, long long* value) {
    // The minus is skipped only when something follows it, so "-" alone is then rejected as a
    // non-digit. Empty text fails the next test.
    std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i >= text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would make a good number fail. A number beyond 64 bits returns false.
    errno = 0;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}

// Returns the first match, or null. The pointer goes into the caller's vector and holds only while
// that vector lives and does not grow.
const SettingsEntry* FindEntry(const std::vector<SettingsEntry>& entries, const char* section, const char* key) {
    for (const SettingsEntry& e : entries)
        if (SameName(e.section, section) && SameName(e.key, key)) return &e;
    return nullptr;
}

void Fix(SettingsReport* r, const std::string& what, const std::string& change) {
    r->flags.push_back({Severity::kFix, what, change});
}

void Note(SettingsReport* r, const std::string& what) { r->flags.push_back({Severity::kNote, what, ""}); }

// Prefers the text as written; the number stands in when the scan found no text for the key.
std::string Setting(const SettingValue& v) { return v.key + "=" + (v.text.empty() ? std::to_string(v.value) : v.text); }

// Example values with their unit, for the fix lines: the user who wrote
// "3 Mbit/s" meant 3000.
std::string BitrateExample(const SettingValue& bitrate) {
    const int32_t mbits = bitrate.value > 0 && bitrate.value < 1000 ? bitrate.value : 5;
    return std::to_string(mbits * 1000) + " for " + std::to_string(mbits) + " Mbit/s";
}

void CheckRanges(const SettingsReport& in, const RecordedShape& shape, SettingsReport* r) {
    const SettingValue& mode = in.Value("D3DMode");
    if (mode.fromFile && (mode.value < 0 || mode.value > 2))
        Fix(r, Setting(mode) + " is no mode: every start fails with MFX_ERR_UNSUPPORTED",
            "set D3DMode to 0 (software), 1 (Direct3D 9) or 2 (Direct3D 11)");

    const SettingValue& usage = in.Value("TargetUsage");
    if (usage.fromFile) {
        if (usage.value < 0 || usage.value > 7)
            Fix(r, Setting(usage) + " is outside 1 to 7: the runtime refuses it (MFX_ERR_INVALID_VIDEO_PARAM)",
                "set TargetUsage to 1 (best quality) up to 7 (best speed); 4 is balanced");
        else if (usage.value == 0)
            Note(r, Setting(usage) + " leaves the choice to the runtime; the dialog offers 1 to 7");
    }

    const SettingValue& bitrate = in.Value("TargetBitrate");
    if (bitrate.fromFile) {
        if (bitrate.value == 0) {
            Fix(r, Setting(bitrate) + ": the runtime refuses a bitrate of 0 (MFX_ERR_INVALID_VIDEO_PARAM)",
                "set TargetBitrate to the bitrate in kbit/s, e.g. " + BitrateExample(bitrate));
        } else if (bitrate.value < 0) {
            Fix(r,
                Setting(bitrate) + ": the plug-in hands the runtime " +
                    std::to_string(static_cast<std::uint32_t>(bitrate.value)) + " kbit/s (a negative number read "
                    "without its sign)",
                "set TargetBitrate to the bitrate in kbit/s, e.g. " + BitrateExample(bitrate));
        } else if (bitrate.value < 1000 || bitrate.value > 50000 || bitrate.value % 1000 != 0) {
            Note(r, Setting(bitrate) + " is not among the dialog's choices (1000 to 50000 in steps of 1000): "
                                       "its OK replaces it");
        }
    }
    // The default of 5000 can be below it too, at large sizes.
    const int32_t minimum = MinimumBitrate(shape.width, shape.height, shape.fps);
    if (bitrate.value > 0 && bitrate.value < minimum)
        Note(r, "TargetBitrate " + std::to_string(bitrate.value) + " is below the hardware encoder's minimum of " +
                    std::to_string(minimum) + " kbit/s at " + std::to_string(shape.width) + "x" +
                    std::to_string(shape.height) + ", " + std::to_string(shape.fps) +
                    " fps: in modes 1 and 2 the runtime raises it to that");

    const SettingValue& depth = in.Value("AsyncDepth");
    if (depth.fromFile) {
        if (depth.value < 0 || depth.value > 65535)
            Fix(r,
                Setting(depth) + " does not fit the runtime's 16-bit field: it arrives there as " +
                    std::to_string(static_cast<std::uint16_t>(depth.value)),
                "set AsyncDepth to a small number of frames: 1 for low latency, 4 (the default)");
        else if (depth.value == 0)
            Note(r, Setting(depth) + " lets the runtime choose the depth; the encoder's description names the one "
                                     "it chose");
    }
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

// UTF-16 after its mark; a unit that pairs with nothing becomes U+FFFD.
std::string FromUtf16(const std::string& bytes, bool bigEndian) {
    std::string text;
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? static_cast<uint32_t>(first << 8 | second) : static_cast<uint32_t>(second << 8 | first);
    };
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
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

}  // namespace

std::string DecodeSettingsText(const std::string& content, SettingsEncoding* encoding) {
    *encoding = SettingsEncoding::kPlain;
    if (content.compare(0, 2, "\xff\xfe") == 0) {
        *encoding = SettingsEncoding::kUtf16;
        return FromUtf16(content, false);
    }
    if (content.compare(0, 2, "\xfe\xff") == 0) {
        *encoding = SettingsEncoding::kUtf16BigEndian;
        return FromUtf16(content, true);
    }
    if (content.compare(0, 3, "\xef\xbb\xbf") == 0) {
        *encoding = SettingsEncoding::kUtf8Mark;
        return content.substr(3);
    }
    return content;
}

// Walks the text line by line and gives each entry the section header last seen. Entries keep file
// order and duplicates; sections may be null when the caller does not need the headers.
std::vector<SettingsEntry> ScanSettingsText(const std::string& content, std::vector<std::string>* sections) {
    std::vector<SettingsEntry> entries;
    std::string section;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        // The last line may lack a newline. Its end is then the text's size, and end + 1 stops the
        // loop.
        if (end == std::string::npos) end = content.size();
        const std::string line = Trim(content.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (line[0] == '[') {
            // The last bracket closes the name, and text after it is dropped. A line that opens a
            // bracket without closing it falls through and is tried as an entry.
            const std::size_t close = line.rfind(']');
            if (close != std::string::npos) {
                section = Trim(line.substr(1, close - 1));
                // Headers are recorded apart from entries so that a section without keys still
                // counts as found.
                if (sections) sections->push_back(section);
                continue;
            }
        }
        // The first equals sign splits the line, so "a=b=c" gives the key "a" and the text "b=c".
        // Trimming comes before Unquote, which needs the quotes at the very ends.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        entries.push_back({section, Trim(line.substr(0, equals)), Unquote(Trim(line.substr(equals + 1)))});
    }
    return entries;
}

bool SettingsReport::NeedsFix() const {
    for (const SettingFlag& f : flags)
        if (f.severity == Severity::kFix) return true;
    return false;
}

// Compares the key exactly, unlike SameName. An unknown key yields a shared empty value with
// fromFile false, so callers need no null check.
const SettingValue& SettingsReport::Value(const std::string& key) const {
    for (const SettingValue& v : values)
        if (v.key == key) return v;
    static const SettingValue none;
    return none;
}

// Adding 15 before dividing by 16 rounds up: 1080 becomes 1088. The product needs 64 bits, as
// 3840x2160 at 60 fps reaches 5971968000 before the division brings it to 8531.
int32_t MinimumBitrate(int width, int height, int fps) {
    const long long w = (static_cast<long long>(width) + 15) / 16 * 16;
    const long long h = (static_cast<long long>(height) + 15) / 16 * 16;
    return static_cast<int32_t>(12 * w * h * fps / 700000);
}

SettingsReport InspectSettings(const std::string& shownPath, bool fileFound, const std::string& content,
                               const std::string& readerPath, ProfileIntReader read, int32_t defaultD3DMode,
                               const RecordedShape& shape) {
    SettingsReport r;
    r.path = shownPath;
    r.fileFound = fileFound;
    std::vector<std::string> sections;
    const std::string text = DecodeSettingsText(content, &r.encoding);
    const std::vector<SettingsEntry> entries = ScanSettingsText(text, &sections);
    for (const std::string& s : sections) r.sectionFound = r.sectionFound || SameName(s, kSection);
    const int32_t defaults[] = {defaultD3DMode, 4, 5000, 4};
    for (int i = 0; i < 4; ++i) {
        SettingValue v;
        v.key = kKeys[i];
        // The reader answers its default only when the key gives no value,
        // so two different defaults tell a value from the file apart.
        const int32_t low = read(kSection, kKeys[i], INT32_MIN, readerPath.c_str());
        const int32_t high = read(kSection, kKeys[i], INT32_MAX, readerPath.c_str());
        v.fromFile = low == high;
        v.value = v.fromFile ? low : defaults[i];
        if (v.fromFile) {
            if (const SettingsEntry* e = FindEntry(entries, kSection, kKeys[i])) v.text = e->text;
        }
        r.values.push_back(v);
    }

    if (fileFound && !r.sectionFound) {
        Note(&r, "the file has no [AVC] section: every setting has its default");
    }
    // Windows' profile functions know UTF-16's mark alone: the UTF-8 one
    // stays part of the first line, and a section header there is lost.
    // Wine skips it, so the same file reads differently on the two.
    if (r.encoding == SettingsEncoding::kUtf8Mark) {
        std::vector<std::string> firstSection;
        ScanSettingsText(text.substr(0, text.find('\n')), &firstSection);
        if (!firstSection.empty())
            Fix(&r,
                "the file starts with a UTF-8 byte-order mark on the line [" + firstSection[0] +
                    "]: Windows reads the mark as part of that line, so the section is not seen there and its "
                    "settings have their defaults (Wine skips the mark and reads them)",
                "save the file as ANSI (Notepad: Save As, Encoding ANSI), or leave its first line empty");
    }
    if (r.encoding == SettingsEncoding::kUtf16BigEndian)
        Fix(&r,
            "the file is UTF-16 big-endian: Windows' profile functions read only the little-endian form (Wine "
            "reads both)",
            "save the file as ANSI or as Notepad's \"Unicode\" (UTF-16 little-endian)");
    for (const SettingsEntry& e : entries) {
        bool known = false;
        for (const char* key : kKeys) known = known || SameName(e.key, key);
        if (SameName(e.section, kSection)) {
            if (!known) Note(&r, e.key + " in [AVC] is no setting of the plug-in's: it is ignored");
            continue;
        }
        if (!known) continue;
        const std::string where = e.section.empty() ? "before any section" : "under [" + e.section + "]";
        if (r.Value(e.key).fromFile || FindEntry(entries, kSection, e.key.c_str()))
            Note(&r, e.key + " " + where + " is ignored: the plug-in reads the one under [AVC]");
        else
            Fix(&r, e.key + "=" + e.text + " stands " + where + ", where the plug-in never looks: the default applies",
                "put " + e.key + " under a line [AVC]");
    }

    for (const SettingValue& v : r.values) {
        long long plain = 0;
        if (!v.fromFile || v.text.empty()) continue;
        if (!IsPlainDecimal(v.text, &plain))
            Fix(&r, v.key + "=" + v.text + " is not a plain decimal number: the plug-in reads it as " +
                        std::to_string(v.value),
                "write " + v.key + " as digits only" +
                    (v.key == "TargetBitrate" ? ", in kbit/s: " + BitrateExample(v) : std::string()));
        else if (plain != v.value)
            Fix(&r, v.key + "=" + v.text + " does not fit 32 bits: the plug-in reads it as " + std::to_string(v.value),
                "write a smaller " + v.key);
    }
    CheckRanges(r, shape, &r);
    return r;
}

std::string FormatSettingsReport(const SettingsReport& r) {
    std::string text = "settings:   " + r.path;
    const char* encodings[] = {"", "UTF-8 with a byte-order mark, ", "UTF-16, ", "UTF-16 big-endian, "};
    if (!r.fileFound) text += " (no such file: every setting has its default)";
    else text += std::string(" (") + encodings[static_cast<int>(r.encoding)] +
                 (r.sectionFound ? "section [AVC] found)" : "no section [AVC])");
    if (r.readOnly) text += ", read-only";
    text += "\n";
    char line[160];
    for (const SettingValue& v : r.values) {
        std::snprintf(line, sizeof(line), "  %-14s %11d  %s\n", v.key.c_str(), static_cast<int>(v.value),
                      v.fromFile ? "file" : "default");
        text += line;
    }
    for (const SettingFlag& f : r.flags) {
        text += f.severity == Severity::kFix ? "  fix:  " : "  note: ";
        text += f.what + (f.change.empty() ? "" : ". To do: " + f.change) + ".\n";
    }
    return text;
}

}  // namespace zavhost
