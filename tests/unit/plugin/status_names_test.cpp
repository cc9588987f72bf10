// The status name table the host reads through GetEncoderStat type 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include <mfxdefs.h>

#include "plugin/status_names.h"

namespace {

TEST(StatusNames, NamesAreTheSdkIdentifiersOfTheirValues) {
    struct Case {
        int32_t status;
        const char* name;
    };
    const Case cases[] = {
        {MFX_ERR_NONE, "MFX_ERR_NONE"},
        {MFX_ERR_UNKNOWN, "MFX_ERR_UNKNOWN"},
        {MFX_ERR_UNSUPPORTED, "MFX_ERR_UNSUPPORTED"},
        {MFX_ERR_MEMORY_ALLOC, "MFX_ERR_MEMORY_ALLOC"},
        {MFX_ERR_NOT_ENOUGH_BUFFER, "MFX_ERR_NOT_ENOUGH_BUFFER"},
        {MFX_ERR_MORE_DATA, "MFX_ERR_MORE_DATA"},
        {MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
        {MFX_ERR_MORE_BITSTREAM, "MFX_ERR_MORE_BITSTREAM"},
        {MFX_WRN_IN_EXECUTION, "MFX_WRN_IN_EXECUTION"},
        {MFX_WRN_OUT_OF_RANGE, "MFX_WRN_OUT_OF_RANGE"},
        {MFX_WRN_FILTER_SKIPPED, "MFX_WRN_FILTER_SKIPPED"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetStatusName(c.status), c.name) << c.status;
    }
}

TEST(StatusNames, EveryListedValueHasItsOwnNameOfItsKind) {
    std::set<std::string> names;
    size_t longest = 0;
    for (int32_t status = -18; status <= 10; ++status) {
        if (status == 8 || status == 9) {
            continue;
        }
        std::string name = GetStatusName(status);
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind(status > 0 ? "MFX_WRN_" : "MFX_ERR_", 0), 0u) << status;
        EXPECT_TRUE(names.insert(name).second) << "name used twice: " << status;
        longest = std::max(longest, name.size());
    }
    EXPECT_EQ(longest, 32u) << "the host's buffers are sized for 32 characters";
}

TEST(StatusNames, UnlistedValuesAreUnknown) {
    for (int32_t status : {8, 9, 11, 100, -19, -1000, INT_MIN, INT_MAX}) {
        EXPECT_STREQ(GetStatusName(status), "UNKNOWN") << status;
    }
}

}  // namespace
