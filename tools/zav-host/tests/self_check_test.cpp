#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_platform.h"
#include "self_check.h"

namespace {

using zavhost::ModeOutcome;

// A mode that passes: it started, no error is set, and all 90 frames that went in came out. The
// 0.5 seconds make 90 / 0.5 = 180 fps in the table test. Other tests start from this and spoil a
// field or two.
ModeOutcome Worked(int mode, const char* description) {
    ModeOutcome o;
    o.mode = mode;
    o.description = description;
    o.result.started = true;
    o.result.startStatus = "MFX_ERR_NONE";
    o.result.framesIn = o.result.framesOut = 90;
    o.result.keyFrames = 3;
    o.result.seconds = 0.5;
    return o;
}

// A mode that StartEncoding turned down. It has no description, and its status decides which
// reason the verdict gives.
ModeOutcome Refused(int mode, const char* status) {
    ModeOutcome o;
    o.mode = mode;
    o.result.startStatus = status;
    o.result.startResult = E_FAIL;
    o.result.error = std::string("StartEncoding failed: ") + status;
    return o;
}

// As Worked, but for the count of frames that came out, which alone must make the mode fail.
ModeOutcome Lost(int mode, long out) {
    ModeOutcome o = Worked(mode, "Intel QuickSync H.264 software emulation, async depth 4");
    o.result.framesOut = out;
    return o;
}

const char* const kSoftware = "Intel QuickSync H.264 software emulation, async depth 4";
const char* const kD3d9 = "Intel QuickSync H.264 hardware accelerated via Direct3D9 on adapter 1, async depth 4";
const char* const kD3d11 = "Intel QuickSync H.264 hardware accelerated via Direct3D11 on adapter 2, async depth 4";

struct VerdictCase {
    const char* name;
    std::vector<ModeOutcome> outcomes;
    bool works;
    // Empty skips the comparison of the text, while works is still checked. nothing_found uses
    // this, and NoRuntimeNamesTheSoftwareLibrary looks at its sentence.
    std::string verdict;
};

// Shares its name with the function under test, which is why the calls below name the zavhost
// namespace.
class CheckVerdict : public ::testing::TestWithParam<VerdictCase> {};

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CheckVerdict,
    ::testing::Values(
        VerdictCase{"direct3d11_preferred",
                    {Worked(0, kSoftware), Worked(1, kD3d9), Worked(2, kD3d11)},
                    true,
                    std::string("Use D3DMode=2 (Direct3D 11): ") + kD3d11 + "."},
        VerdictCase{"direct3d9_when_11_has_no_surfaces",
                    {Worked(0, kSoftware), Worked(1, kD3d9), Refused(2, "MFX_ERR_MEMORY_ALLOC")},
                    true,
                    std::string("Use D3DMode=1 (Direct3D 9): ") + kD3d9 + "."},
        VerdictCase{"software_without_intel_adapter",
                    {Worked(0, kSoftware), Refused(1, "MFX_ERR_UNSUPPORTED"), Refused(2, "MFX_ERR_UNSUPPORTED")},
                    true,
                    "Use D3DMode=0 (software): no hardware mode works (D3DMode=1, 2: no Intel adapter with a working "
                    "Media SDK driver was found)."},
        VerdictCase{"software_without_direct3d",
                    {Worked(0, kSoftware), Refused(1, "MFX_ERR_DEVICE_FAILED"), Refused(2, "MFX_ERR_NULL_PTR")},
                    true,
                    "Use D3DMode=0 (software): no hardware mode works (D3DMode=1: Direct3D 9 is unavailable "
                    "(MFX_ERR_DEVICE_FAILED); D3DMode=2: Direct3D 11 is unavailable (MFX_ERR_NULL_PTR))."},
        VerdictCase{"software_alone_native", {Worked(0, kSoftware)}, true,
                    std::string("Use D3DMode=0 (software): ") + kSoftware + "."},
        VerdictCase{"nothing_found",
                    {Refused(0, "MFX_ERR_UNSUPPORTED"), Refused(1, "MFX_ERR_UNSUPPORTED"),
                     Refused(2, "MFX_ERR_UNSUPPORTED")},
                    false, ""},
        VerdictCase{"frames_lost_and_refused_parameters",
                    {Lost(0, 0), Refused(1, "MFX_ERR_INVALID_VIDEO_PARAM"), Refused(2, "MFX_WRN_PARTIAL_ACCELERATION")},
                    false,
                    "No mode works: D3DMode=0: 0 of 90 frames came out; D3DMode=1: the runtime refused the "
                    "session (MFX_ERR_INVALID_VIDEO_PARAM); D3DMode=2: the runtime refused the session "
                    "(MFX_WRN_PARTIAL_ACCELERATION)."}),
    [](const ::testing::TestParamInfo<VerdictCase>& param) { return std::string(param.param.name); });

TEST_P(CheckVerdict, NamesTheModeToUseOrWhatIsMissing) {
    const VerdictCase& c = GetParam();
    bool works = false;
    for (const ModeOutcome& o : c.outcomes) works = works || zavhost::ModeWorks(o);
    EXPECT_EQ(c.works, works);
    const std::string verdict = zavhost::CheckVerdict(c.outcomes);
    if (!c.verdict.empty()) {
        EXPECT_EQ(c.verdict, verdict);
    }
    EXPECT_EQ(std::string::npos, verdict.find('\n')) << "one sentence on one line";
}

TEST(CheckVerdict, NoRuntimeNamesTheSoftwareLibrary) {
    const std::string verdict = zavhost::CheckVerdict(
        {Refused(0, "MFX_ERR_UNSUPPORTED"), Refused(1, "MFX_ERR_UNSUPPORTED"), Refused(2, "MFX_ERR_UNSUPPORTED")});
    EXPECT_EQ(0u, verdict.rfind("No mode works: D3DMode=0: no working Media SDK software runtime was found (libmfxsw", 0))
        << verdict;
    EXPECT_NE(verdict.find("; D3DMode=1, 2: no Intel adapter with a working Media SDK driver was found."), std::string::npos)
        << verdict;
}

TEST(CheckVerdict, AFailureAfterTheStartIsNamed) {
    // All 90 frames came out, yet an error recorded on the way must still make the mode fail.
    ModeOutcome broken = Worked(0, kSoftware);
    broken.result.error = "Encode failed: MFX_ERR_DEVICE_LOST";
    EXPECT_FALSE(zavhost::ModeWorks(broken));
    EXPECT_EQ("No mode works: D3DMode=0: encoding failed: Encode failed: MFX_ERR_DEVICE_LOST.",
              zavhost::CheckVerdict({broken}));
    // A start that handed nothing in proves nothing.
    ModeOutcome empty = Worked(0, kSoftware);
    empty.result.framesIn = empty.result.framesOut = 0;
    EXPECT_FALSE(zavhost::ModeWorks(empty));
}

TEST(CheckVerdict, NoFramesAskedForTheStartIsTheTest) {
    ModeOutcome started = Worked(0, kSoftware);
    started.result.framesIn = started.result.framesOut = 0;
    // startOnly lifts the demand for frames: the same zero counts fail in the test above. It does
    // not excuse a refused start, as the last check shows.
    started.startOnly = true;
    EXPECT_TRUE(zavhost::ModeWorks(started));
    EXPECT_EQ(std::string("Use D3DMode=0 (software): ") + kSoftware + ".", zavhost::CheckVerdict({started}));
    ModeOutcome refused = Refused(0, "MFX_ERR_UNSUPPORTED");
    refused.startOnly = true;
    EXPECT_FALSE(zavhost::ModeWorks(refused));
}

// Settings in which D3DMode alone is flagged true and has a text. The other three carry 4, 5000
// and 4, the numbers that the advice to go back to the defaults repeats.
zavhost::SettingsReport Settings(int mode) {
    zavhost::SettingsReport r;
    r.path = "C:\\Server\\Zav.cfg";
    r.fileFound = r.sectionFound = true;
    r.values = {{"D3DMode", mode, true, std::to_string(mode)}, {"TargetUsage", 4, false, ""},
                {"TargetBitrate", 5000, false, ""}, {"AsyncDepth", 4, false, ""}};
    return r;
}

// user is the recording with the user's own settings, outcomes are the modes tried with the other
// settings at their defaults. The two may disagree on the same mode, and mode_works_with_defaults
// is about that.
struct AdviceCase {
    const char* name;
    zavhost::SettingsReport settings;
    ModeOutcome user;
    std::vector<ModeOutcome> outcomes;
    std::string advice;
};

class CheckAdvice : public ::testing::TestWithParam<AdviceCase> {};

// Adds a note and two fixes. The advice must list what the two fixes ask for in this order, joined
// by a semicolon, and leave the note out.
zavhost::SettingsReport WithFixes(zavhost::SettingsReport r) {
    r.flags.push_back({zavhost::Severity::kNote, "a note", ""});
    r.flags.push_back({zavhost::Severity::kFix, "TargetUsage=9 is outside 1 to 7", "set TargetUsage to 1 up to 7"});
    r.flags.push_back({zavhost::Severity::kFix, "AsyncDepth=-1", "set AsyncDepth to 4"});
    return r;
}

zavhost::SettingsReport ReadOnly(zavhost::SettingsReport r) {
    r.readOnly = true;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CheckAdvice,
    ::testing::Values(
        // Fixes come first, even when the recording worked here.
        AdviceCase{"fixes_first", WithFixes(Settings(0)), Worked(0, kSoftware), {Worked(0, kSoftware)},
                   "Change C:\\Server\\Zav.cfg: set TargetUsage to 1 up to 7; set AsyncDepth to 4."},
        AdviceCase{"works", Settings(1), Worked(1, kD3d9), {Worked(0, kSoftware), Worked(1, kD3d9)},
                   std::string("Nothing to change: your settings work (") + kD3d9 + ")."},
        AdviceCase{"software_where_hardware_works", Settings(0), Worked(0, kSoftware),
                   {Worked(0, kSoftware), Worked(1, kD3d9), Refused(2, "MFX_ERR_MEMORY_ALLOC")},
                   "Your settings work in software; D3DMode=1 (Direct3D 9) works too and uses the hardware: choose it "
                   "in the dialog or set it in C:\\Server\\Zav.cfg."},
        AdviceCase{"mode_fails_another_works", Settings(2), Refused(2, "MFX_ERR_UNSUPPORTED"),
                   {Worked(0, kSoftware), Refused(1, "MFX_ERR_UNSUPPORTED"), Refused(2, "MFX_ERR_UNSUPPORTED")},
                   "Set D3DMode=0 (software) in the dialog or in C:\\Server\\Zav.cfg: your D3DMode=2 fails (no Intel "
                   "adapter with a working Media SDK driver was found)."},
        // A read-only file: the dialog's OK would fail, so it is not the advice.
        AdviceCase{"software_where_hardware_works_read_only", ReadOnly(Settings(0)), Worked(0, kSoftware),
                   {Worked(0, kSoftware), Worked(1, kD3d9)},
                   "Your settings work in software; D3DMode=1 (Direct3D 9) works too and uses the hardware: set it in "
                   "C:\\Server\\Zav.cfg once it can be written: it is read-only, so the dialog's OK cannot save it "
                   "(clear Read-only in the file's Properties)."},
        AdviceCase{"mode_fails_read_only", ReadOnly(Settings(2)), Refused(2, "MFX_ERR_UNSUPPORTED"),
                   {Worked(0, kSoftware), Refused(2, "MFX_ERR_UNSUPPORTED")},
                   "Set D3DMode=0 (software) in C:\\Server\\Zav.cfg once it can be written: it is read-only, so the "
                   "dialog's OK cannot save it (clear Read-only in the file's Properties): your D3DMode=2 fails (no "
                   "Intel adapter with a working Media SDK driver was found)."},
        AdviceCase{"mode_works_with_defaults", Settings(0), Refused(0, "MFX_ERR_INVALID_VIDEO_PARAM"),
                   {Worked(0, kSoftware)},
                   "Your settings fail (the runtime refused the session (MFX_ERR_INVALID_VIDEO_PARAM)) although "
                   "D3DMode=0 works with the other settings at their defaults: set TargetUsage, TargetBitrate and "
                   "AsyncDepth in C:\\Server\\Zav.cfg back to 4, 5000 and 4, then change one at a time."},
        AdviceCase{"nothing_works", Settings(0), Refused(0, "MFX_ERR_UNSUPPORTED"),
                   {Refused(0, "MFX_ERR_UNSUPPORTED")},
                   "No mode works: D3DMode=0: no working Media SDK software runtime was found (" +
                       std::string(zavhost::SoftwareRuntimeName()) + ")."}),
    [](const ::testing::TestParamInfo<AdviceCase>& param) { return std::string(param.param.name); });

TEST_P(CheckAdvice, OneSentenceOnWhatToChange) {
    const AdviceCase& c = GetParam();
    const std::string advice = zavhost::CheckAdvice(c.settings, c.user, c.outcomes);
    EXPECT_EQ(c.advice, advice);
    EXPECT_EQ(std::string::npos, advice.find('\n'));
}

TEST(CheckTable, OneRowPerModeWithItsFigures) {
    // A start refused before the encoder existed, and a mode whose settings
    // file could not be made, so that StartEncoding never ran.
    ModeOutcome early = Refused(2, "MFX_ERR_NONE");
    early.result.startResult = E_UNEXPECTED;
    // A result the plug-in is not known to give is shown as its bits.
    ModeOutcome odd = Refused(1, "MFX_ERR_UNKNOWN");
    odd.result.startResult = static_cast<HRESULT>(0x80070005u);
    // Sets mode and error and no more, so both the start and the status column show a dash, while
    // early has a result and a status to show.
    ModeOutcome never;
    never.mode = 2;
    never.result.error = "cannot create a temporary file";
    const std::string table = zavhost::FormatCheckTable(
        {Worked(0, kSoftware), Refused(1, "MFX_ERR_UNSUPPORTED"), early, odd, never});
    // The spaces are part of the check, as the columns must line up. Speed is frames over seconds,
    // with a dash where no frames went through, and the encoder column has a dash where there is
    // no description.
    const std::vector<std::string> expected = {
        "mode  start         last status                          in    out   key        speed  encoder\n",
        "0     S_OK          MFX_ERR_NONE                         90     90     3    180.0 fps  " +
            std::string(kSoftware) + "\n",
        "1     E_FAIL        MFX_ERR_UNSUPPORTED                   0      0     0            -  -\n",
        "2     E_UNEXPECTED  MFX_ERR_NONE                          0      0     0            -  -\n",
        "1     80070005      MFX_ERR_UNKNOWN                       0      0     0            -  -\n",
        "2     -             -                                     0      0     0            -  -\n"};
    // Joined into one text, so that a missing, extra or misplaced row fails too.
    std::string all;
    for (const std::string& line : expected) all += line;
    EXPECT_EQ(all, table);
}

}  // namespace
