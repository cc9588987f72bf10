/*
 * Runs one scripted session against the settings dialog of a given module and turns what was seen
 * into an exit code. The command line becomes a ProbeOptions, which yields the list of steps;
 * DriveDialog plays them while a callback opens the dialog, and Verdict maps the DialogReport to a
 * code. The report is printed together with that code, so a failed run can be read from its
 * output.
 */
#include "dialog_probe.h"

#include <cstdio>
#include <string>
#include <vector>

#include "dialog_child.h"
#include "dialog_driver.h"

namespace {

struct ProbeOptions {
    std::string module;
    // Stays in force when neither --init nor --init-null is given.
    DialogHost host = DialogHost::kExportBeforeInit;
    std::string settings;
    std::string bitrate;
    std::string expectFile;
    std::string shot;
    std::string boxShot;
};

bool ParseOptions(const std::vector<std::string>& arguments, ProbeOptions* options) {
    // arguments[0] is "--configure", arguments[1] the module.
    if (arguments.size() < 2) return false;
    options->module = arguments[1];
    for (size_t i = 2; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--init-null") {
            options->host = DialogHost::kExportNullInit;
            continue;
        }
        if (i + 1 >= arguments.size()) return false;
        // The value is taken as it stands: "--init --shot" makes "--shot" the settings file.
        const std::string& value = arguments[++i];
        if (name == "--init") {
            options->host = DialogHost::kExport;
            options->settings = value;
        } else if (name == "--bitrate") {
            options->bitrate = value;
        } else if (name == "--expect-file") {
            options->expectFile = value;
        } else if (name == "--shot") {
            options->shot = value;
        } else if (name == "--box-shot") {
            options->boxShot = value;
        } else {
            return false;
        }
    }
    return true;
}

int Verdict(const ProbeOptions& options, const DialogReport& report) {
    // The checks run from the earliest failure on. A module that did not load shows no dialog
    // either, so testing bFound first would hide the cause.
    if (report.result == "load failed" || report.result == "missing export") return kProbeNoModule;
    if (!report.bFound) return kProbeNoDialog;
    if (report.result != "0x00000000") return kProbeBadResult;
    if (report.bBoxShown) {
        // Without --expect-file, any box text passes.
        const bool namesFile = options.expectFile.empty() || report.boxText.find(options.expectFile) != std::string::npos;
        if (!report.bBoxOwnedByDialog || !namesFile || !report.bOpenAfterBox) return kProbeBadBox;
        return report.bClosed ? kProbeRefusedWithBox : kProbeNotClosed;
    }
    // A save also needs at least one bitrate label in the report; a dialog that closed without one
    // gets kProbeNotClosed.
    return report.bClosed && report.labels.size() >= 1 ? kProbeSaved : kProbeNotClosed;
}

}  // namespace

int ConfigureProbeMain() {
    ProbeOptions options;
    if (!ParseOptions(CommandLineArguments(), &options)) {
        std::fprintf(stderr,
                     "usage: --configure MODULE [--init FILE | --init-null] [--bitrate N] [--expect-file FILE] "
                     "[--shot FILE] [--box-shot FILE]\n");
        return kProbeUsage;
    }
    std::vector<std::string> steps;
    if (!options.bitrate.empty()) steps.push_back("bitrate=" + options.bitrate);
    // Comes after the bitrate step, so the picture shows the moved slider.
    if (!options.shot.empty()) steps.push_back("shot=" + options.shot);
    // An OK that saves ends here; one that cannot goes on with its box.
    steps.push_back("ok");
    if (!options.boxShot.empty()) steps.push_back("box-shot=" + options.boxShot);
    steps.push_back("box-ok");
    steps.push_back("cancel");
    const DialogReport report =
        DriveDialog(steps, [&] { return ShowThroughExport(options.module, options.host, options.settings); });
    const int verdict = Verdict(options, report);
    const std::string text = FormatReport(report) + "verdict=" + std::to_string(verdict) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return verdict;
}
