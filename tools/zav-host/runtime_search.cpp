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

// The first word of a place's line: the state, or "used" for the file used.
const char* Mark(const RuntimePlace& place, bool used) {
    if (used) return "used     ";
    switch (place.state) {
        case RuntimeState::kAbsent: return "-        ";
        case RuntimeState::kBroken: return "broken   ";
        case RuntimeState::kRefused: return "refused  ";
        case RuntimeState::kOpens: return "works    ";  // a later one: the used file comes first
    }
    return "?        ";
}

}  // namespace

const RuntimePlace* UsedPlace(const RuntimeLookup& lookup) {
    for (const RuntimePlace& place : lookup.places)
        if (place.state == RuntimeState::kOpens) return &place;
    return nullptr;
}

std::string FormatRuntimeLookups(const std::vector<RuntimeLookup>& lookups) {
    std::string text;
    for (const RuntimeLookup& lookup : lookups) {
        const RuntimePlace* used = UsedPlace(lookup);
        // The search can meet a file more than once (a folder registered and
        // also the module's): the plug-in tries it the first time only.
        std::vector<const RuntimePlace*> places;
        for (const RuntimePlace& place : lookup.places) {
            bool seen = false;
            for (const RuntimePlace* s : places) seen = seen || s->path == place.path;
            if (!seen) places.push_back(&place);
        }
        int present = 0;
        for (const RuntimePlace* place : places) present += place->state != RuntimeState::kAbsent;
        text += std::string(ModeTitle(lookup.mode)) + ": ";
        if (used) text += "uses " + used->path + "\n";
        else if (present) text += "no runtime file works (" + std::to_string(present) + " found, none starts a session)\n";
        else text += "no runtime file found\n";
        for (const RuntimePlace* place : places)
            text += std::string("  ") + Mark(*place, place == used) + place->path + "  (" + place->where + ")" +
                    (place->detail.empty() ? "" : ": " + place->detail) + "\n";
        if (lookup.places.empty()) text += "  nowhere: no adapter this mode can use was listed\n";
        if (!lookup.note.empty()) text += "  " + lookup.note + "\n";
    }
    return text;
}

std::string FormatDispatchLines(const std::vector<DispatchLine>& lines) {
    std::string text;
    for (const DispatchLine& line : lines)
        text += std::string("  ") + (line.counts ? "counts   " : "skipped  ") + line.key + "  (" + line.view + "): " +
                line.why + "\n";
    if (lines.empty()) text += "  none\n";
    return text;
}

}  // namespace zavhost
