// The fault script is read once at driver start: what it accepts, and that
// anything else is refused rather than taken for "no fault".
#include <gtest/gtest.h>

#include <stdexcept>

#include "fault_script.h"

namespace {

using zavva::FaultScript;
using zavva::ParseFaultScript;

struct Good {
    const char* text;
    FaultScript::Kind kind;
    unsigned count;
};

TEST(FaultScript, ReadsEachKind) {
    const Good cases[] = {
        {"", FaultScript::Kind::None, 0},        {"late:3", FaultScript::Kind::Late, 3},
        {"late:0", FaultScript::Kind::Late, 0},  {"never", FaultScript::Kind::Never, 0},
        {"hang:5", FaultScript::Kind::Hang, 5},  {"busy:2", FaultScript::Kind::Busy, 2},
        {"fail:10", FaultScript::Kind::Fail, 10},
    };
    for (const Good& c : cases) {
        const FaultScript s = ParseFaultScript(c.text);
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.count, c.count) << c.text;
    }
}

TEST(FaultScript, RefusesTyposAndMissingCounts) {
    for (const char* text : {"hang", "late:", "hang:0", "fail:x", "lat:3", "never:2", "fail:-1", "fail:10000000",
                             "hang:3 ", " late:1"}) {
        EXPECT_THROW(ParseFaultScript(text), std::invalid_argument) << text;
    }
}

}  // namespace
