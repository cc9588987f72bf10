// The check's list of runtime files: each file once, as the plug-in tries it
// the first time only, and which one is used.
#include <gtest/gtest.h>

#include <string>

#include "runtime_search.h"

namespace {

using zavhost::RuntimeLookup;
using zavhost::RuntimePlace;
using zavhost::RuntimeState;

TEST(RuntimeList, EachFileOnceAndTheFirstThatStartsIsUsed) {
    struct Case {
        const char* name;
        std::vector<RuntimePlace> places;
        std::string text;
    };
    const RuntimePlace absent{"C:\\a\\libmfxsw32.dll", "the plug-in's folder", RuntimeState::kAbsent, ""};
    const RuntimePlace broken{"C:\\b\\libmfxsw32.dll", "registered", RuntimeState::kBroken, "not loading: not a DLL"};
    const RuntimePlace refused{"C:\\c\\libmfxhw32.dll", "registered", RuntimeState::kRefused, "starts no session"};
    const RuntimePlace opens{"C:\\d\\libmfxsw32.dll", "the system folder", RuntimeState::kOpens, ""};
    const RuntimePlace later{"C:\\e\\libmfxsw32.dll", "the system folder", RuntimeState::kOpens, ""};
    const Case cases[] = {
        // A file met again later in the search, not only right after itself.
        {"met twice", {absent, broken, absent},
         "D3DMode=0 (software): no runtime file works (1 found, none starts a session)\n"
         "  -        C:\\a\\libmfxsw32.dll  (the plug-in's folder)\n"
         "  broken   C:\\b\\libmfxsw32.dll  (registered): not loading: not a DLL\n"},
        {"used after a refusal", {refused, opens, later, refused},
         "D3DMode=0 (software): uses C:\\d\\libmfxsw32.dll\n"
         "  refused  C:\\c\\libmfxhw32.dll  (registered): starts no session\n"
         "  used     C:\\d\\libmfxsw32.dll  (the system folder)\n"
         "  works    C:\\e\\libmfxsw32.dll  (the system folder)\n"},
        {"nothing there", {absent},
         "D3DMode=0 (software): no runtime file found\n"
         "  -        C:\\a\\libmfxsw32.dll  (the plug-in's folder)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeLookup lookup;
        lookup.places = c.places;
        EXPECT_EQ(zavhost::FormatRuntimeLookups({lookup}), c.text);
    }
}

}  // namespace
