// Child side: opens the settings dialog on this thread and drives it from a
// second one by window messages, as a user would.
#ifndef ZAV_TESTS_WINE_DIALOG_DRIVER_H
#define ZAV_TESTS_WINE_DIALOG_DRIVER_H

#include <functional>
#include <string>
#include <vector>

#include "dialog_report.h"

// Steps, in order: "select=I" (list entry I), "usage=P" and "bitrate=P"
// (slider positions, as a drag to P), "shot=FILE" (screenshot as BMP), and
// a way out: "ok", "cancel", "escape" or "close". An "ok" that cannot save
// brings up the message box instead, and the steps go on: "box-shot=FILE"
// takes its screenshot, "box-ok" dismisses it. `show` opens the dialog and
// returns once it closes, with a text for the report's result. Paths and
// texts are UTF-8.
DialogReport DriveDialog(const std::vector<std::string>& steps, const std::function<std::string()>& show);

#endif
