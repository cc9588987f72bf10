// The release check's probe: opens the dialog of a given Zav.dll through
// Configure, presses OK, and tells by its exit code what followed.
//
//   --configure MODULE [--init FILE | --init-null] [--bitrate N]
//               [--expect-file FILE] [--shot FILE] [--box-shot FILE]
//
// Without --init, Configure is called before any Init. --bitrate drags the
// bitrate slider to N first. --expect-file is the settings file that a
// message box must name. What the dialog showed goes to stdout (UTF-8), one
// "key=value" a line.
#ifndef ZAV_TESTS_WINE_DIALOG_PROBE_H
#define ZAV_TESTS_WINE_DIALOG_PROBE_H

// Exit codes.
constexpr int kProbeSaved = 0;            // OK closed the dialog, no message box
constexpr int kProbeUsage = 2;            // bad arguments
constexpr int kProbeNoModule = 3;         // the module did not load or lacks an export
constexpr int kProbeNoDialog = 4;         // no dialog appeared
constexpr int kProbeBadBox = 5;           // a box, but not owned by the dialog, not naming the file,
                                          // or the dialog gone or unusable after it
constexpr int kProbeNotClosed = 6;        // the dialog did not close (OK did nothing, or Cancel failed)
constexpr int kProbeBadResult = 7;        // Configure answered other than S_OK
constexpr int kProbeRefusedWithBox = 10;  // OK showed a proper box; the dialog stayed, Cancel closed it

int ConfigureProbeMain();

#endif
