// Where the plug-in will look for the Media SDK's implementation library in
// each D3D mode, and which file is there: the same search as the plug-in's
// own, run from the host, with each place checked for the file.
#pragma once

#include <string>
#include <vector>

namespace zavhost {

struct RuntimePlace {
    std::string path;   // a full file path, UTF-8
    std::string where;  // what the place is, e.g. "the module's folder"
    bool exists = false;
};

struct RuntimeLookup {
    int mode = 0;
    std::vector<RuntimePlace> places;  // in the order the plug-in tries them
    std::string note;                  // what the list leaves out, or ""
};

// `moduleFolder`: the folder of the plug-in module, UTF-8, with a trailing
// separator.
std::vector<RuntimeLookup> LookForRuntimes(const std::string& moduleFolder, const std::vector<int>& modes);

// The lookups as lines for the check's report, each place once, marking the
// first file found in each mode.
std::string FormatRuntimeLookups(const std::vector<RuntimeLookup>& lookups);

// The first place of a lookup where the file exists, or null.
const RuntimePlace* FirstFound(const RuntimeLookup& lookup);

}  // namespace zavhost
