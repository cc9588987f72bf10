// Beside this test program lie libmfxhw32.dll, which loads but finds no
// device, and the newer libmfx32-gen.dll: a hardware request goes on to the
// next library when one fails to start, and leaves the failed one unloaded.
#include <gtest/gtest.h>

#include "binding_test_support.h"

namespace {

TEST(HardwareFallback, NextLibraryServesWhenTheFirstFindsNoDevice) {
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9, nullptr, &session), MFX_ERR_NONE);
    EXPECT_EQ(GetModuleHandleA("libmfxhw32.dll"), nullptr);
    EXPECT_NE(GetModuleHandleA("libmfx32-gen.dll"), nullptr);
    mfxIMPL impl = 0;
    EXPECT_EQ(MFXQueryIMPL(session, &impl), MFX_ERR_NONE);
    EXPECT_EQ(impl, MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    EXPECT_EQ(GetModuleHandleA("libmfx32-gen.dll"), nullptr);
}

// A failure other than "not here" is what the caller hears when no library
// starts.
TEST(HardwareFallback, LastFailureIsReportedWhenNoLibraryStarts) {
    mfxVersion version = {{0, 99}};
    mfxSession session = nullptr;
    EXPECT_EQ(MFXInit(MFX_IMPL_HARDWARE, &version, &session), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(GetModuleHandleA("libmfxhw32.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("libmfx32-gen.dll"), nullptr);
}

}  // namespace
