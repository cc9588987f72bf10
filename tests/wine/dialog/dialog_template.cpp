/*
 * Decodes a binary dialog template resource into a DialogLayout that tests can compare field by
 * field. ReadDialogLayout finds the resource and walks it once with a TemplateReader, whose offset
 * moves with each read, so fields must be read in template order even when their values are
 * dropped. A read that fails clears a flag that stays cleared, and bFound takes it over at the
 * end; a layout without bFound may be partly filled.
 */
#include "dialog_template.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// A cursor over the template's words, in its little-endian layout.
class TemplateReader {
public:
    // Keeps the pointer without copying, so the data must outlive the reader.
    TemplateReader(const uint8_t* pData, size_t size) : m_pData(pData), m_size(size) {}

    bool Ok() const { return m_bOk; }

    uint16_t Word() {
        uint16_t value = 0;
        Take(&value, sizeof(value));
        return value;
    }
    uint32_t Dword() {
        uint32_t value = 0;
        Take(&value, sizeof(value));
        return value;
    }
    // Coordinates are signed: 0xFFF6 reads as -10.
    short Short() { return static_cast<short>(Word()); }
    uint8_t Byte() {
        uint8_t value = 0;
        Take(&value, sizeof(value));
        return value;
    }
    // Rounds up to a multiple of four: 18 becomes 20, and 20 stays.
    void AlignDword() { m_offset = (m_offset + 3) & ~size_t{3}; }
    void Skip(size_t bytes) {
        if (bytes > m_size - m_offset) m_bOk = false;
        else m_offset += bytes;
    }

    // A zero-terminated UTF-16 string, kept as ASCII.
    std::string String() {
        std::string text;
        for (uint16_t c = Word(); m_bOk && c != 0; c = Word()) text += c < 0x80 ? static_cast<char>(c) : '?';
        return text;
    }
    // None, an ordinal (0xFFFF then the number, shown as "#N"), or a string.
    std::string StringOrOrdinal() {
        const uint16_t first = Word();
        if (first == 0) return "";
        if (first == 0xFFFF) return "#" + std::to_string(Word());
        // The word was the string's first character, so step back and read it again.
        m_offset -= 2;
        return String();
    }

private:
    void Take(void* out, size_t bytes) {
        if (!m_bOk || bytes > m_size - m_offset) {
            m_bOk = false;
            return;
        }
        std::memcpy(out, m_pData + m_offset, bytes);
        m_offset += bytes;
    }

    const uint8_t* m_pData;
    size_t m_size;
    size_t m_offset = 0;
    bool m_bOk = true;
};

// Turns "#128" (0x80) into "button" and "#130" into "static"; the table must stay in atom order.
// Other names are lowered, because Windows compares class names without regard to case.
std::string ClassName(std::string name) {
    static const char* const predefined[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
    if (name.size() > 1 && name[0] == '#') {
        const int atom = std::stoi(name.substr(1));
        if (atom >= 0x80 && atom <= 0x85) return predefined[atom - 0x80];
    }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

DialogLayout ReadDialogLayout(HMODULE hModule, int id) {
    DialogLayout layout;
    HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
    if (hInfo == nullptr) return layout;
    HGLOBAL hData = LoadResource(hModule, hInfo);
    const auto* pData = static_cast<const uint8_t*>(LockResource(hData));
    if (pData == nullptr) return layout;
    TemplateReader reader(pData, SizeofResource(hModule, hInfo));

    // Only the extended form carries a font weight; the plain form is a fault.
    if (reader.Word() != 1 || reader.Word() != 0xFFFF) return layout;
    reader.Dword();  // help id
    reader.Dword();  // extended style
    layout.dwStyle = reader.Dword();
    const uint16_t itemCount = reader.Word();
    layout.x = reader.Short();
    layout.y = reader.Short();
    layout.cx = reader.Short();
    layout.cy = reader.Short();
    reader.StringOrOrdinal();  // menu
    reader.StringOrOrdinal();  // window class
    layout.caption = reader.String();
    // The font fields exist only when one of these bits is set; reading them otherwise would
    // consume the start of the first item.
    if (layout.dwStyle & (DS_SETFONT | DS_FIXEDSYS)) {
        layout.wPointSize = reader.Word();
        layout.wWeight = reader.Word();
        layout.bItalic = reader.Byte();
        reader.Byte();  // character set
        layout.font = reader.String();
    }
    for (uint16_t i = 0; i < itemCount && reader.Ok(); ++i) {
        // Each item starts on a four-byte boundary, while the strings and creation data before it
        // can end off one.
        reader.AlignDword();
        DialogItem item{};
        reader.Dword();  // help id
        reader.Dword();  // extended style
        item.dwStyle = reader.Dword();
        item.x = reader.Short();
        item.y = reader.Short();
        item.cx = reader.Short();
        item.cy = reader.Short();
        const uint32_t itemId = reader.Dword();
        // An id of -1 can be stored as a full doubleword or as 16 bits widened with zeros.
        item.nId = (itemId == 0xFFFFFFFFu || itemId == 0xFFFFu) ? -1 : static_cast<int>(itemId);
        item.className = ClassName(reader.StringOrOrdinal());
        item.text = reader.StringOrOrdinal();
        // The inner call reads the byte count first, then Skip passes over that many.
        reader.Skip(reader.Word());  // creation data
        layout.items.push_back(item);
    }
    layout.bFound = reader.Ok();
    return layout;
}
