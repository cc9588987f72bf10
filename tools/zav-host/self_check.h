// The self-check: one short recording of the built-in pattern in each D3D
// mode, each with a settings file of its own, and a verdict on which mode
// to use or what is missing.
#pragma once

#include <string>
#include <vector>

#include "host_options.h"
#include "recording.h"

namespace zavhost {

struct ModeOutcome {
    int mode = 0;
    std::string description;  // GetEncoderStat type 0 after the recording
    RecordingResult result;
};

// A mode works when it started, and every frame handed in came out.
bool ModeWorks(const ModeOutcome& outcome);

std::string FormatCheckTable(const std::vector<ModeOutcome>& outcomes);

// One plain sentence: the mode to use, or what is missing.
std::string CheckVerdict(const std::vector<ModeOutcome>& outcomes);

// Runs the check and prints the table and the verdict; the exit code is 0
// when some mode works.
int RunSelfCheck(const HostOptions& options, const std::string& module);

}  // namespace zavhost
