/*
 * Turns the text of a settings file into an ordered list of pairs, so that a test can compare
 * content and order at once, and compares a decoded dialog template with a fixed table. Both work
 * only on the data handed to them and keep no state between calls.
 */
#include "dialog_expectations.h"

#include <commctrl.h>

#include <sstream>

#include <gtest/gtest.h>

// Names are compared exactly and nothing is trimmed. Repeated keys and repeated sections all add
// their entries, and a section that is not there gives an empty list.
std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& fileText,
                                                                const std::string& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream in(fileText);
    std::string line;
    bool bInSection = false;
    while (std::getline(in, line)) {
        // getline splits at the line feed only; a carriage return left over would spoil the
        // section comparison and end up in the values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            bInSection = line == "[" + section + "]";
            continue;
        }
        // The first equals sign splits the line: "A=b=c" gives "A" and "b=c". Lines without one
        // are skipped.
        const auto eq = line.find('=');
        if (bInSection && eq != std::string::npos) entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return entries;
}

void ExpectConfigurationLayout(const DialogLayout& layout) {
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_TRUE(layout.bFound) << "template 1000 missing or unreadable";
    EXPECT_EQ(layout.dwStyle,
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS));
    EXPECT_EQ(layout.caption, "Intel QuickSync encoder");
    EXPECT_EQ(layout.cx, 200);
    EXPECT_EQ(layout.cy, 170);
    EXPECT_EQ(layout.font, "MS Shell Dlg");
    EXPECT_EQ(layout.wPointSize, 8);
    EXPECT_EQ(layout.wWeight, FW_NORMAL);
    EXPECT_EQ(layout.bItalic, 0);

    const DWORD child = WS_CHILD | WS_VISIBLE;
    const DWORD slider = child | TBS_HORZ | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;
    // Compared by position, so the order matters as well: it is the template's order, which
    // Windows also uses for tabbing.
    const DialogItem expected[] = {
        {IDOK, "button", "OK", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 150, 50, 15},
        {IDCANCEL, "button", "Cancel", child | BS_PUSHBUTTON | WS_TABSTOP, 145, 150, 50, 15},
        {-1, "static", "Hardware acceleration mode", child | SS_LEFT | WS_GROUP, 5, 5, 190, 8},
        {1000, "combobox", "", child | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 5, 20, 190, 30},
        {-1, "static", "Target usage", child | SS_LEFT | WS_GROUP, 5, 40, 190, 8},
        {1001, "msctls_trackbar32", "", slider, 5, 55, 190, 15},
        {-1, "static", "Best speed", child | SS_LEFT | WS_GROUP, 5, 80, 45, 8},
        {-1, "static", "Best quality", child | SS_RIGHT | WS_GROUP, 150, 80, 45, 8},
        {-1, "static", "Balanced", child | SS_CENTER | WS_GROUP, 78, 80, 45, 8},
        {1002, "static", "Target bitrate", child | SS_LEFT | WS_GROUP, 5, 95, 190, 8},
        {1004, "msctls_trackbar32", "", slider, 5, 110, 190, 15},
        {-1, "static", "1 Mbps", child | SS_LEFT | WS_GROUP, 5, 135, 45, 8},
        {-1, "static", "50 Mbps", child | SS_RIGHT | WS_GROUP, 150, 135, 45, 8},
    };
    // Has to stop here on a mismatch, because the loop indexes the items by the length of the
    // table.
    ASSERT_EQ(layout.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const DialogItem& want = expected[i];
        const DialogItem& got = layout.items[i];
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + want.text + "\"");
        EXPECT_EQ(got.nId, want.nId);
        EXPECT_EQ(got.className, want.className);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.dwStyle, want.dwStyle) << std::hex << got.dwStyle << " vs " << want.dwStyle;
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
    }
}
