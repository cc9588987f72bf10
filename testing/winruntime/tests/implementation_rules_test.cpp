// Which requests the stand-in runtime takes, by the name it was loaded under
// and the adapter table of the test.
#include <gtest/gtest.h>

#include "implementation_rules.h"

namespace {

using winrt::LibraryKind;

TEST(ImplementationRules, KindFollowsTheFileNameWhateverItsFolderAndCase) {
    EXPECT_EQ(winrt::KindOfModuleFile("Z:\\stage\\LIBMFXSW32.DLL"), LibraryKind::Software);
    EXPECT_EQ(winrt::KindOfModuleFile("C:/x/libmfxhw32.dll"), LibraryKind::Hardware);
    EXPECT_EQ(winrt::KindOfModuleFile("libmfx32-gen.dll"), LibraryKind::Hardware);
    EXPECT_EQ(winrt::KindOfModuleFile("C:\\libmfxsw32.dll\\other.dll"), LibraryKind::Unknown);
    EXPECT_EQ(winrt::KindOfModuleFile(""), LibraryKind::Unknown);
}

// Each entry is a decimal adapter number and a hexadecimal vendor id, in either letter case.
TEST(ImplementationRules, AdapterTableText) {
    std::map<int, unsigned> table;
    ASSERT_TRUE(winrt::ParseAdapterTable("0:8086,2:10DE", &table));
    EXPECT_EQ(table, (std::map<int, unsigned>{{0, 0x8086}, {2, 0x10de}}));
    // The table still holds two adapters from the parse above, so this also shows that old entries
    // are cleared. Empty text is a valid table without adapters.
    EXPECT_TRUE(winrt::ParseAdapterTable("", &table));
    EXPECT_TRUE(table.empty());
    // In order: a trailing comma, no colon, no vendor, no adapter, a repeated adapter, a number
    // that is not decimal, five hex digits, and letters outside hex.
    for (const char* bad : {"0:8086,", "8086", "0:", ":8086", "0:8086,0:8086", "x:8086", "0:80861", "0:zz"}) {
        EXPECT_FALSE(winrt::ParseAdapterTable(bad, &table)) << bad;
    }
}

// In rows that expect a refusal, concrete is just a filler and is not compared.
struct Case {
    LibraryKind kind;
    mfxIMPL requested;
    const char* adapters;
    mfxStatus status;
    mfxIMPL concrete;
};

TEST(ImplementationRules, RequestsByLibraryAndAdapter) {
    const mfxIMPL d3d9 = MFX_IMPL_VIA_D3D9, d3d11 = MFX_IMPL_VIA_D3D11;
    // HARDWARE stands for adapter 0, HARDWARE2 for 1 and HARDWARE4 for 3, so HARDWARE3 finds
    // nothing in a table of adapters 0 and 1. A request must come back concrete: HARDWARE_ANY
    // becomes HARDWARE, VIA_ANY becomes D3D11, and a request without an interface becomes D3D9.
    const Case cases[] = {
        {LibraryKind::Software, MFX_IMPL_SOFTWARE, "", MFX_ERR_NONE, MFX_IMPL_SOFTWARE},
        {LibraryKind::Software, MFX_IMPL_HARDWARE | d3d9, "0:8086", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Software, MFX_IMPL_AUTO, "", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Hardware, MFX_IMPL_SOFTWARE, "0:8086", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE_ANY | d3d9, "0:8086", MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d9},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE | d3d11, "0:8086", MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d11},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE2 | d3d9, "0:10de,1:8086", MFX_ERR_NONE, MFX_IMPL_HARDWARE2 | d3d9},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE4 | d3d11, "3:8086", MFX_ERR_NONE, MFX_IMPL_HARDWARE4 | d3d11},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE | MFX_IMPL_VIA_ANY, "0:8086", MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d11},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE, "0:8086", MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d9},
        // Adapter 0 is not Intel: HARDWARE_ANY does not look further.
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE_ANY | d3d9, "0:10de,1:8086", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE3 | d3d9, "0:8086,1:8086", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE | d3d9, "", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Hardware, MFX_IMPL_AUTO_ANY | d3d9, "0:8086", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE | MFX_IMPL_VIA_VAAPI, "0:8086", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Hardware, MFX_IMPL_HARDWARE | d3d9 | MFX_IMPL_AUDIO, "0:8086", MFX_ERR_UNSUPPORTED, 0},
        {LibraryKind::Unknown, MFX_IMPL_SOFTWARE, "0:8086", MFX_ERR_UNSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        std::map<int, unsigned> table;
        // An assertion, because the expectations below mean nothing without the row's table.
        ASSERT_TRUE(winrt::ParseAdapterTable(c.adapters, &table));
        // A value no row expects, so a success that leaves the output unwritten fails the
        // comparison.
        mfxIMPL concrete = 0xdead;
        EXPECT_EQ(winrt::ChooseImplementation(c.kind, c.requested, table, &concrete), c.status)
            << std::hex << c.requested << " on " << c.adapters;
        if (c.status == MFX_ERR_NONE) {
            EXPECT_EQ(concrete, c.concrete) << std::hex << c.requested;
        }
    }
}

// mfxVersion lists Minor before Major, so {35, 1} is 1.35. The accepted range ends there: 1.36 and
// 2.0 are both refused.
TEST(ImplementationRules, ApiVersions) {
    EXPECT_TRUE(winrt::VersionSupported(mfxVersion{{0, 1}}));
    EXPECT_TRUE(winrt::VersionSupported(mfxVersion{{35, 1}}));
    EXPECT_FALSE(winrt::VersionSupported(mfxVersion{{36, 1}}));
    EXPECT_FALSE(winrt::VersionSupported(mfxVersion{{0, 2}}));
}

}  // namespace
