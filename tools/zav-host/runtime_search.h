// Where the plug-in will look for the Media SDK's implementation library in
// each D3D mode, and what each file there does when the plug-in tries it:
// the same search as the plug-in's own, run from the host, each file loaded
// and started as the plug-in would.
#pragma once

#include <string>
#include <vector>

namespace zavhost {

enum class RuntimeState {
    kAbsent,   // no file there
    kBroken,   // there, but it does not load or lacks a function the plug-in needs
    kRefused,  // loads, but its session does not start in this mode
    kOpens,    // loads and starts a session
};

struct RuntimePlace {
    std::string path;   // a full file path, UTF-8
    std::string where;  // what the place is, e.g. "the plug-in's folder"
    RuntimeState state = RuntimeState::kAbsent;
    std::string detail;  // why it is broken or refused; "" otherwise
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
// file each mode uses and why every other file there is not used.
std::string FormatRuntimeLookups(const std::vector<RuntimeLookup>& lookups);

// The place whose file the plug-in uses: the first that starts a session;
// null when none does.
const RuntimePlace* UsedPlace(const RuntimeLookup& lookup);

// One registered runtime (a subkey of Software\Intel\MediaSDK\Dispatch) as
// the plug-in reads it, or would not.
struct DispatchLine {
    std::string key;   // the key's full name, e.g. HKLM\Software\WOW6432Node\Intel\MediaSDK\Dispatch\x
    std::string view;  // "HKCU", "HKLM 32-bit view", "HKLM 64-bit view"
    bool counts = false;
    std::string why;   // what makes it count, or be skipped
};

// Every entry under the current user's and the machine's Dispatch keys, in
// the views a 32-bit program can open; false where there is no registry.
bool ReadDispatchLines(std::vector<DispatchLine>* lines);

std::string FormatDispatchLines(const std::vector<DispatchLine>& lines);

}  // namespace zavhost
