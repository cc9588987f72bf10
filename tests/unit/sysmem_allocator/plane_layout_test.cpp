// The plane rule shared by all three allocators, one row per layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "video_memory/frame_allocator.h"

namespace {

// Real offsets are never negative, so these two values can share the offset fields: one expects a
// null slot, the other a slot that still holds what it held before the call.
constexpr ptrdiff_t kNull = -1;
constexpr ptrdiff_t kUntouched = -2;

struct LayoutCase {
    const char* name;
    ZavPlaneLayout layout;
    mfxU16 pitch;
    mfxU32 rows;
    ptrdiff_t y, u, v, a;  // offsets from base of the Y/R, U/G, V/B and A slots
};

// gtest prints a case by its name.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PlaneRule : public ::testing::TestWithParam<LayoutCase> {};

void ExpectSlot(const mfxU8* slot, const mfxU8* base, const mfxU8* sentinel, ptrdiff_t offset, const char* what) {
    if (offset == kNull) {
        EXPECT_EQ(slot, nullptr) << what;
    } else if (offset == kUntouched) {
        EXPECT_EQ(slot, sentinel) << what;
    } else {
        EXPECT_EQ(slot - base, offset) << what;
    }
}

TEST_P(PlaneRule, PointsEachSlot) {
    const LayoutCase& c = GetParam();
    // Twice pitch times rows covers the largest offset in the table, so every expected pointer
    // lies inside this one array and the subtraction in ExpectSlot is valid.
    std::vector<mfxU8> pixels(static_cast<size_t>(c.rows) * c.pitch * 2);
    uint8_t marker = 0;
    mfxFrameData data{};
    data.Pitch = c.pitch;
    // All four slots start at a known address outside the buffer, which tells a slot that was
    // skipped from one that was set to null.
    data.Y = data.U = data.V = data.A = &marker;
    mfxU8* base = pixels.data();
    SetPlanePointers(&data, c.layout, base, c.rows);
    EXPECT_EQ(data.Pitch, c.pitch);
    ExpectSlot(data.Y, base, &marker, c.y, "Y/R");
    ExpectSlot(data.U, base, &marker, c.u, "U/G");
    ExpectSlot(data.V, base, &marker, c.v, "V/B");
    ExpectSlot(data.A, base, &marker, c.a, "A");

    // Clearing must reset A as well, even for layouts where the call above left it at the marker.
    ClearPlanePointers(&data);
    EXPECT_EQ(data.Pitch, 0);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(data.U, nullptr);
    EXPECT_EQ(data.V, nullptr);
    EXPECT_EQ(data.A, nullptr);
}

// For Yv12 the V plane follows 640 * 480 = 307200 bytes of Y, and U comes a quarter of that
// (76800) later, at 384000. Nv12 interleaves U and V after 2048 * 1088 = 2228224 bytes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PlaneRule,
    ::testing::Values(LayoutCase{"Nv12", ZavPlaneLayout::NV12, 2048, 1088, 0, 2228224, 2228225, kUntouched},
                      LayoutCase{"Rgb4", ZavPlaneLayout::RGB4, 5504, 768, 2, 1, 0, 3},
                      LayoutCase{"Yuy2", ZavPlaneLayout::YUY2, 1280, 480, 0, 1, 3, kUntouched},
                      LayoutCase{"Yv12", ZavPlaneLayout::YV12, 640, 480, 0, 384000, 307200, kUntouched},
                      LayoutCase{"P8", ZavPlaneLayout::P8, 1024, 16, 0, kNull, kNull, kUntouched}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return param.param.name; });

}  // namespace
