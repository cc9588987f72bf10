// Parent side: runs the dialog in a copy of this test program that Wine
// reports a chosen Windows version to, and reads back what it saw. Paths
// and texts are UTF-8 throughout, so that any folder name can be tried.
#ifndef ZAV_TESTS_WINE_DIALOG_CHILD_H
#define ZAV_TESTS_WINE_DIALOG_CHILD_H

#include <string>
#include <vector>

#include "dialog_report.h"

// How the child opens the dialog.
enum class DialogHost {
    kCore,                        // RunConfigurationDialog() of the linked core
    kExport,                      // Init(settings file), Configure(0), Uninit of Zav.dll
    kExportOtherIndex,            // the same with Configure(1)
    kExportBeforeInit,            // Configure(0) of Zav.dll with no Init at all
    kExportBeforeInitOtherIndex,  // the same with Configure(1)
    kExportNullInit,              // Init(NULL), Configure(0), Uninit
};

struct DialogRun {
    std::string wineVersion = "win10";  // a Wine version name ("winxp", "win7", "win10")
    DialogHost host = DialogHost::kCore;
    std::string settingsPath;           // given to Init (as the host's ANSI text) or to the core
    std::string modulePath;             // the Zav.dll to load; empty for the built one
    std::vector<std::string> steps;
};

DialogReport RunDialogInChild(const DialogRun& run);
DialogReport RunDialogInChild(const std::string& wineVersion, DialogHost host, const std::string& settingsPath,
                              const std::vector<std::string>& steps);

// Opens the dialog through the exports of the module at modulePath as host
// does, and answers Configure's result as "0x%08X", or what went wrong
// before it could be called.
std::string ShowThroughExport(const std::string& modulePath, DialogHost host, const std::string& settingsPath);

// The child's entry, reading its own wide command line.
int DialogChildMain();

// A file in the artifacts folder beside this program, created on demand.
std::string ArtifactPath(const std::string& name);

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// The program's command line, UTF-8, without the program itself.
std::vector<std::string> CommandLineArguments();

bool FileExists(const std::string& path);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

#endif
