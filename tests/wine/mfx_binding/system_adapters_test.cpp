// The adapter lists the binding reads from the system itself. The test
// prefix reports one Intel adapter (scripts/wine-env.sh); with Direct3D
// disabled for the process there is no list, and a hardware request goes to
// the runtime beside the program unchanged.
#include <gtest/gtest.h>

#include "binding_test_support.h"
#include "platform/win32/mfx_binding_system.h"

namespace {

using zav::mfx_binding::AdapterList;
using zav::mfx_binding::AdapterNumbering;

// Test names differ between the two programs: ctest sets properties by name.
#ifdef ZAV_WITHOUT_DIRECT3D
TEST(SystemAdaptersWithoutDirect3D, NoListInEitherNumbering) {
#else
TEST(SystemAdapters, BothNumberingsOfTheTestPrefix) {
#endif
    for (AdapterNumbering numbering : {AdapterNumbering::Dxgi, AdapterNumbering::Direct3D9}) {
        AdapterList adapters{{1, 2}};  // left over from an earlier caller
        const bool listed = zav::mfx_binding::ListSystemAdapters(numbering, &adapters);
#ifdef ZAV_WITHOUT_DIRECT3D
        EXPECT_FALSE(listed);
        EXPECT_TRUE(adapters.empty());
#else
        ASSERT_TRUE(listed);
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].vendorId, 0x8086u);
        EXPECT_EQ(adapters[0].deviceId, 0x5912u);
#endif
    }
}

#ifdef ZAV_WITHOUT_DIRECT3D
TEST(SystemAdaptersWithoutDirect3D, HardwareRequestGoesToTheRuntimeUnchanged) {
    SetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", nullptr);
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11, nullptr, &session), MFX_ERR_NONE);
    char trail[512] = {};
    GetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", trail, sizeof(trail));
    EXPECT_STREQ(trail, "no_direct3d\\libmfx32-gen.dll impl=0x0304 opened;");
    mfxIMPL impl = 0;
    EXPECT_EQ(MFXQueryIMPL(session, &impl), MFX_ERR_NONE);
    EXPECT_EQ(impl, MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
}
#endif

}  // namespace
