// Parent side: runs the dialog in a copy of this test program that Wine
// reports a chosen Windows version to, and reads back what it saw.
#ifndef ZAV_TESTS_WINE_DIALOG_CHILD_H
#define ZAV_TESTS_WINE_DIALOG_CHILD_H

#include <string>
#include <vector>

#include "dialog_report.h"

// How the child opens the dialog.
enum class DialogHost {
    kCore,              // RunConfigurationDialog() of the linked core
    kExport,            // Init(settings file), Configure(0), Uninit of Zav.dll
    kExportOtherIndex,  // the same with Configure(1)
};

// wineVersion is a Wine version name ("winxp", "win7", "win10").
DialogReport RunDialogInChild(const std::string& wineVersion, DialogHost host, const std::string& settingsPath,
                              const std::vector<std::string>& steps);

// The child's entry: argv as given to main, after "--dialog-child".
int DialogChildMain(int argc, char** argv);

// A file in the artifacts folder beside this program, created on demand.
std::string ArtifactPath(const std::string& name);

bool FileExists(const std::string& path);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

#endif
