#include "dialog_report.h"

#include <cstdlib>
#include <sstream>

std::string FormatReport(const DialogReport& r) {
    std::ostringstream out;
    out << "os=" << r.osVersion << "\n";
    out << "found=" << (r.bFound ? 1 : 0) << "\n";
    for (const auto& entry : r.entries) out << "entry=" << entry.second << ":" << entry.first << "\n";
    out << "selected=" << r.nSelected << "\n";
    out << "usage=" << r.nUsageMin << "," << r.nUsageMax << "," << r.nUsagePos << "\n";
    out << "bitrate=" << r.nBitrateMin << "," << r.nBitrateMax << "," << r.nBitratePos << "\n";
    for (const auto& label : r.labels) out << "label=" << label << "\n";
    out << "closed=" << (r.bClosed ? 1 : 0) << "\n";
    out << "result=" << r.result << "\n";
    out << "screenshot=" << r.nScreenshotColours << "," << r.nScreenshotDarkPixels << "\n";
    out << "box=" << (r.bBoxShown ? 1 : 0) << "\n";
    out << "box-owned=" << (r.bBoxOwnedByDialog ? 1 : 0) << "\n";
    out << "box-caption=" << r.boxCaption << "\n";
    out << "box-text=" << r.boxText << "\n";
    out << "open-after-box=" << (r.bOpenAfterBox ? 1 : 0) << "\n";
    out << "write-refusal-set=" << (r.bWriteRefusalSet ? 1 : 0) << "\n";
    out << "box-screenshot=" << r.nBoxScreenshotColours << "," << r.nBoxScreenshotDarkPixels << "\n";
    return out.str();
}

namespace {

// Reads "1,7,4" as 1, 7 and 4. The separators are read but not compared, and after a number that
// fails the later ones stay as they were.
void ParseTriple(const std::string& value, int* a, int* b, int* c) {
    std::istringstream in(value);
    char comma = 0;
    in >> *a >> comma >> *b >> comma >> *c;
}

}  // namespace

DialogReport ParseReport(const std::string& text) {
    DialogReport r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "os") {
            r.osVersion = value;
        } else if (key == "found") {
            r.bFound = value == "1";
        } else if (key == "entry") {
            const auto colon = value.find(':');
            r.entries.emplace_back(value.substr(colon + 1), std::atoi(value.substr(0, colon).c_str()));
        } else if (key == "selected") {
            r.nSelected = std::atoi(value.c_str());
        } else if (key == "usage") {
            ParseTriple(value, &r.nUsageMin, &r.nUsageMax, &r.nUsagePos);
        } else if (key == "bitrate") {
            ParseTriple(value, &r.nBitrateMin, &r.nBitrateMax, &r.nBitratePos);
        } else if (key == "label") {
            r.labels.push_back(value);
        } else if (key == "closed") {
            r.bClosed = value == "1";
        } else if (key == "result") {
            r.result = value;
        } else if (key == "screenshot") {
            std::istringstream pair(value);
            char comma = 0;
            pair >> r.nScreenshotColours >> comma >> r.nScreenshotDarkPixels;
        } else if (key == "box") {
            r.bBoxShown = value == "1";
        } else if (key == "box-owned") {
            r.bBoxOwnedByDialog = value == "1";
        } else if (key == "box-caption") {
            r.boxCaption = value;
        } else if (key == "box-text") {
            r.boxText = value;
        } else if (key == "open-after-box") {
            r.bOpenAfterBox = value == "1";
        } else if (key == "write-refusal-set") {
            r.bWriteRefusalSet = value == "1";
        } else if (key == "box-screenshot") {
            std::istringstream pair(value);
            char comma = 0;
            pair >> r.nBoxScreenshotColours >> comma >> r.nBoxScreenshotDarkPixels;
        }
    }
    return r;
}
