// The status name table the host reads through GetEncoderStat type 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include <mfxdefs.h>

#include "plugin/module_state.h"
#include "plugin/status_names.h"
#include "zav/zav.h"

namespace {

// The whole table, by value, as the host reads it through GetEncoderStat
// type 1 and as GetStatusName gives it.
TEST(StatusNames, NamesAreTheSdkIdentifiersOfTheirValues) {
    struct Case {
        int32_t status;
        const char* name;
    };
    const Case cases[] = {
        {0, "MFX_ERR_NONE"},
        {-1, "MFX_ERR_UNKNOWN"},
        {-2, "MFX_ERR_NULL_PTR"},
        {-3, "MFX_ERR_UNSUPPORTED"},
        {-4, "MFX_ERR_MEMORY_ALLOC"},
        {-5, "MFX_ERR_NOT_ENOUGH_BUFFER"},
        {-6, "MFX_ERR_INVALID_HANDLE"},
        {-7, "MFX_ERR_LOCK_MEMORY"},
        {-8, "MFX_ERR_NOT_INITIALIZED"},
        {-9, "MFX_ERR_NOT_FOUND"},
        {-10, "MFX_ERR_MORE_DATA"},
        {-11, "MFX_ERR_MORE_SURFACE"},
        {-12, "MFX_ERR_ABORTED"},
        {-13, "MFX_ERR_DEVICE_LOST"},
        {-14, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
        {-15, "MFX_ERR_INVALID_VIDEO_PARAM"},
        {-16, "MFX_ERR_UNDEFINED_BEHAVIOR"},
        {-17, "MFX_ERR_DEVICE_FAILED"},
        {-18, "MFX_ERR_MORE_BITSTREAM"},
        {-21, "MFX_ERR_GPU_HANG"},
        {1, "MFX_WRN_IN_EXECUTION"},
        {2, "MFX_WRN_DEVICE_BUSY"},
        {3, "MFX_WRN_VIDEO_PARAM_CHANGED"},
        {4, "MFX_WRN_PARTIAL_ACCELERATION"},
        {5, "MFX_WRN_INCOMPATIBLE_VIDEO_PARAM"},
        {6, "MFX_WRN_VALUE_NOT_CHANGED"},
        {7, "MFX_WRN_OUT_OF_RANGE"},
        {10, "MFX_WRN_FILTER_SKIPPED"},
        {8, "UNKNOWN"},
        {9, "UNKNOWN"},
        {11, "UNKNOWN"},
        {-19, "UNKNOWN"},
    };
    ASSERT_EQ(Init(""), S_OK);
    for (const Case& c : cases) {
        EXPECT_STREQ(GetStatusName(c.status), c.name) << c.status;
        g_nLastStatus = c.status;
        char text[ZAV_TEXT_SIZE] = {};
        ENCODER_STAT stat{};
        stat.dwType = 1;
        stat.lpBuffer = text;
        stat.dwBufferSize = sizeof text;
        EXPECT_EQ(GetEncoderStat(0, &stat), S_OK);
        EXPECT_STREQ(text, c.name) << c.status;
    }
    g_nLastStatus = 0;
    Uninit();
}

TEST(StatusNames, EveryListedValueHasItsOwnNameOfItsKind) {
    std::set<std::string> names;
    size_t longest = 0;
    // The range holds 29 values; without 8 and 9, 27 names are checked.
    for (int32_t status = -18; status <= 10; ++status) {
        if (status == 8 || status == 9) {
            continue;
        }
        std::string name = GetStatusName(status);
        SCOPED_TRACE(name);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        // Status 0 belongs to the MFX_ERR_ names.
        EXPECT_EQ(name.rfind(status > 0 ? "MFX_WRN_" : "MFX_ERR_", 0), 0u) << status;
        EXPECT_TRUE(names.insert(name).second) << "name used twice: " << status;
        longest = std::max(longest, name.size());
    }
    // MFX_ERR_INCOMPATIBLE_VIDEO_PARAM and its MFX_WRN_ twin have 32 characters. The terminator is
    // not counted, so a buffer needs 33 bytes to hold them whole.
    EXPECT_EQ(longest, 32u) << "the host's buffers are sized for 32 characters";
}

TEST(StatusNames, UnlistedValuesAreUnknown) {
    // INT_MIN is included because it has no positive counterpart in 32 bits, so a lookup that
    // negates the status would overflow on it.
    for (int32_t status : {8, 9, 11, 100, -19, -1000, INT_MIN, INT_MAX}) {
        EXPECT_STREQ(GetStatusName(status), "UNKNOWN") << status;
    }
}

}  // namespace
