// Beside this test program lies a libmfxsw32.dll without MFXVideoENCODE_Init:
// the binding must refuse it and leave nothing of it loaded.
#include <gtest/gtest.h>

#include "binding_test_support.h"

namespace {

TEST(IncompleteRuntimeBinding, LibraryWithoutAFunctionThePlugInNeedsIsUnsupported) {
    mfxSession session = nullptr;
    EXPECT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(GetModuleHandleA("libmfxsw32.dll"), nullptr);
}

}  // namespace
