// What a child process saw of the settings dialog, written by the driver
// and read back by the tests.
#ifndef ZAV_TESTS_WINE_DIALOG_REPORT_H
#define ZAV_TESTS_WINE_DIALOG_REPORT_H

#include <string>
#include <utility>
#include <vector>

struct DialogReport {
    std::string osVersion;                            // "major.minor" as the child saw it
    bool bFound = false;                              // the dialog appeared
    std::vector<std::pair<std::string, int>> entries; // text and item data of each list entry
    int nSelected = -1;                               // index of the selected entry
    int nUsageMin = 0, nUsageMax = 0, nUsagePos = 0;
    int nBitrateMin = 0, nBitrateMax = 0, nBitratePos = 0;
    std::vector<std::string> labels;                  // bitrate label at open, then after each step
    bool bClosed = false;                             // the dialog went away after the last step
    std::string result;                               // what the showing call returned, if anything
    long nScreenshotColours = 0;
    long nScreenshotDarkPixels = 0;
    // The message box an OK that could not save shows.
    bool bBoxShown = false;
    bool bBoxOwnedByDialog = false;                   // its owner window is the dialog
    std::string boxCaption;                           // UTF-8
    std::string boxText;                              // UTF-8, lines joined by "\n"
    bool bOpenAfterBox = false;                       // the dialog still open and usable once it went
    long nBoxScreenshotColours = 0;
    long nBoxScreenshotDarkPixels = 0;
    bool bWriteRefusalSet = false;                    // a "refuse-write" step took effect
};

// One "key=value" line per fact; labels repeat.
std::string FormatReport(const DialogReport& report);
DialogReport ParseReport(const std::string& text);

#endif
