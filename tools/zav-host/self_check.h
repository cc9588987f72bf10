// The self-check: the user's settings file read as the plug-in reads it, a
// short recording of the built-in pattern with those settings (on a
// temporary copy), one in each D3D mode with a settings file of its own,
// where each runtime was looked for, and one sentence on what to change.
#pragma once

#include <string>
#include <vector>

#include "host_options.h"
#include "recording.h"
#include "user_settings.h"

namespace zavhost {

struct ModeOutcome {
    int mode = 0;
    std::string description;  // GetEncoderStat type 0 after the recording
    RecordingResult result;
    bool startOnly = false;  // no frames were asked for: the start and the stop are the test
};

// A mode works when it started, and every frame handed in came out (with
// no frames asked for, when it started and stopped).
bool ModeWorks(const ModeOutcome& outcome);

std::string FormatCheckTable(const std::vector<ModeOutcome>& outcomes);

// One plain sentence: the mode to use, or what is missing.
std::string CheckVerdict(const std::vector<ModeOutcome>& outcomes);

// The one sentence that ends the check: what to change in the settings
// file, or which mode to set, or that nothing needs changing.
std::string CheckAdvice(const SettingsReport& settings, const ModeOutcome& user,
                        const std::vector<ModeOutcome>& outcomes);

// Runs the check and prints the report; the exit code is 0 when the
// recording with the user's settings works and no setting needs a fix.
int RunSelfCheck(const HostOptions& options, const std::string& module);

}  // namespace zavhost
