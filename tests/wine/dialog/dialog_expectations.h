// Checks shared by the tests of the linked dialog and of Zav.dll.
#ifndef ZAV_TESTS_WINE_DIALOG_EXPECTATIONS_H
#define ZAV_TESTS_WINE_DIALOG_EXPECTATIONS_H

#include <string>
#include <utility>
#include <vector>

#include "dialog_template.h"

// The keys and values of one section of a profile file, in file order.
std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& fileText,
                                                                const std::string& section);

// Holds template 1000 against its fixed layout, control by control.
void ExpectConfigurationLayout(const DialogLayout& layout);

#endif
