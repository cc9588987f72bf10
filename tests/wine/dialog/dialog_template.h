// Reads an extended dialog template out of a module's resources, so the
// tests can hold it against the fixed layout.
#ifndef ZAV_TESTS_WINE_DIALOG_TEMPLATE_H
#define ZAV_TESTS_WINE_DIALOG_TEMPLATE_H

#include <windows.h>

#include <string>
#include <vector>

struct DialogItem {
    int nId;                // -1 for none
    std::string className;  // lower case; predefined classes by name
    std::string text;
    DWORD dwStyle;
    short x, y, cx, cy;
};

struct DialogLayout {
    bool bFound = false;
    DWORD dwStyle = 0;
    std::string caption;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD wPointSize = 0;
    WORD wWeight = 0;
    BYTE bItalic = 0;
    std::string font;
    std::vector<DialogItem> items;
};

DialogLayout ReadDialogLayout(HMODULE hModule, int id);

#endif
