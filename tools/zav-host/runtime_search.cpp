/*
 * Picks the first existing file in each mode's ordered list of places and turns the lists into
 * report text. The lookups arrive already checked for files, so nothing here touches the disk.
 */
#include "runtime_search.h"

namespace zavhost {
namespace {

const char* ModeTitle(int mode) {
    switch (mode) {
        case 0: return "D3DMode=0 (software)";
        case 1: return "D3DMode=1 (Direct3D 9)";
        case 2: return "D3DMode=2 (Direct3D 11)";
        default: return "D3DMode=?";
    }
}

}  // namespace

// The pointer aims into the lookup's own vector, so it is valid only while that lookup lives
// unchanged.
const RuntimePlace* FirstFound(const RuntimeLookup& lookup) {
    for (const RuntimePlace& place : lookup.places)
        if (place.exists) return &place;
    return nullptr;
}

std::string FormatRuntimeLookups(const std::vector<RuntimeLookup>& lookups) {
    std::string text;
    for (const RuntimeLookup& lookup : lookups) {
        const RuntimePlace* found = FirstFound(lookup);
        text += std::string(ModeTitle(lookup.mode)) + ": " +
                (found ? "found " + found->path : std::string("no runtime file found")) + "\n";
        std::vector<std::string> shown;
        for (const RuntimePlace& place : lookup.places) {
            bool seen = false;
            for (const std::string& s : shown) seen = seen || s == place.path;
            if (seen) continue;
            shown.push_back(place.path);
            // Comparing addresses rather than paths marks one entry as "found"; later files that
            // also exist show as "there", since an earlier place wins.
            text += std::string("  ") + (&place == found ? "found  " : place.exists ? "there  " : "-      ") +
                    place.path + "  (" + place.where + ")\n";
        }
        if (lookup.places.empty()) text += "  nowhere: no adapter this mode can use was listed\n";
        if (!lookup.note.empty()) text += "  " + lookup.note + "\n";
    }
    return text;
}

}  // namespace zavhost
