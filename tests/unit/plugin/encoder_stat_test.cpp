// GetEncoderStat: which text it copies, and that it never writes past the
// host's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/module_state.h"
#include "zav/zav.h"

namespace {

// Each row of the table sets the last status by hand, asks GetEncoderStat for a text and then
// accounts for all bytes of an oversized buffer. Bytes up to the terminator must match the
// expected text, and the rest must still hold the fill character. The record and the last status
// must come back unchanged too.
constexpr char kUntouched = '#';
// Larger than the biggest size passed, 260, so at least 40 bytes behind the stated end can be
// checked.
constexpr size_t kBufferBytes = 300;

class EncoderStat : public ::testing::Test {
protected:
    // The call answers E_UNEXPECTED without an encoder, so one has to exist.
    void SetUp() override { ASSERT_EQ(Init(""), S_OK); }
    void TearDown() override { Uninit(); }
};

TEST_F(EncoderStat, CopiesTheTextCutToTheBufferAndAlwaysTerminated) {
    struct Case {
        uint32_t type;
        int32_t lastStatus;
        uint32_t bufferSize;
        const char* expected;  // null: nothing written
    };
    // "MFX_ERR_NONE" has 12 characters: size 13 holds it whole, while size 12 leaves 11 characters
    // and the terminator. Size 1 holds just the terminator, and size 0 allows no write at all.
    const Case cases[] = {
        {1, 0, 260, "MFX_ERR_NONE"},
        {1, -4, 260, "MFX_ERR_MEMORY_ALLOC"},
        {1, 8, 260, "UNKNOWN"},
        {1, 0, 13, "MFX_ERR_NONE"},
        {1, 0, 12, "MFX_ERR_NON"},
        {1, -4, 5, "MFX_"},
        {1, 0, 1, ""},
        {1, 0, 0, nullptr},
        {0, 0, 260, ""},
        {0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", status " << c.lastStatus << ", size "
                                        << c.bufferSize);
        char buffer[kBufferBytes];
        std::memset(buffer, kUntouched, sizeof(buffer));
        ENCODER_STAT stat;
        std::memset(&stat, 0x5A, sizeof(stat));
        stat.dwType = c.type;
        stat.lpBuffer = buffer;
        stat.dwBufferSize = c.bufferSize;
        g_nLastStatus = c.lastStatus;

        ASSERT_EQ(GetEncoderStat(0, &stat), S_OK);
        EXPECT_EQ(stat.dwReserved0, 0x5A5A5A5Au);
        EXPECT_EQ(stat.lpBuffer, buffer);
        EXPECT_EQ(stat.dwBufferSize, c.bufferSize);
        // Stays 0 when nothing may be written, so the loop below then covers the whole buffer.
        size_t written = 0;
        if (c.expected != nullptr) {
            EXPECT_STREQ(buffer, c.expected);
            written = std::strlen(c.expected) + 1;
        }
        ASSERT_LE(written, c.bufferSize);
        for (size_t i = written; i < sizeof(buffer); ++i) {
            ASSERT_EQ(buffer[i], kUntouched) << "byte " << i << " written";
        }
        EXPECT_EQ(g_nLastStatus, c.lastStatus);
    }
}

}  // namespace
