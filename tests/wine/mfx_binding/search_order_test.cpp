// The order in which the binding tries libraries and folders.
#include <gtest/gtest.h>

#include "platform/win32/mfx_binding_search.h"

namespace zav::mfx_binding {
namespace {

std::vector<std::string> Paths(const std::vector<LoadCandidate>& candidates) {
    std::vector<std::string> paths;
    for (const auto& c : candidates) paths.push_back(c.path);
    return paths;
}

TEST(LibrarySearch, LibrariesForEachImplementation) {
    struct Case {
        mfxIMPL requested;
        std::vector<std::pair<std::string, mfxIMPL>> expected;
    };
    const Case cases[] = {
        {MFX_IMPL_SOFTWARE, {{"libmfxsw32.dll", MFX_IMPL_SOFTWARE}}},
        {MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9,
         {{"libmfxhw32.dll", MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9},
          {"libmfx32-gen.dll", MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9}}},
        {MFX_IMPL_HARDWARE2, {{"libmfxhw32.dll", MFX_IMPL_HARDWARE2}, {"libmfx32-gen.dll", MFX_IMPL_HARDWARE2}}},
        {MFX_IMPL_AUTO | MFX_IMPL_VIA_D3D11,
         {{"libmfxhw32.dll", MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11},
          {"libmfx32-gen.dll", MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11},
          {"libmfxsw32.dll", MFX_IMPL_SOFTWARE | MFX_IMPL_VIA_D3D11}}},
        {MFX_IMPL_AUTO_ANY,
         {{"libmfxhw32.dll", MFX_IMPL_HARDWARE_ANY},
          {"libmfx32-gen.dll", MFX_IMPL_HARDWARE_ANY},
          {"libmfxsw32.dll", MFX_IMPL_SOFTWARE}}},
        {MFX_IMPL_RUNTIME, {}},
        {0x00ff, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        std::vector<std::pair<std::string, mfxIMPL>> actual;
        for (const auto& library : LibrariesFor(c.requested)) actual.emplace_back(library.fileName, library.impl);
        EXPECT_EQ(actual, c.expected);
    }
}

TEST(LibrarySearch, FoldersInOrderThenTheStandardSearchPath) {
    const std::vector<LibraryChoice> libraries = {{"a.dll", 1}, {"b.dll", 2}};
    SearchFolders folders;
    folders.moduleFolder = "C:\\Plugins";
    folders.dispatchFolders = {"D:\\Registered\\", "c:\\plugins\\"};  // the second is the module's own again
    folders.driverFolders = {"", "E:\\Driver"};
    const std::vector<LoadCandidate> candidates = BuildCandidates(libraries, folders);
    EXPECT_EQ(Paths(candidates), (std::vector<std::string>{"C:\\Plugins\\a.dll", "C:\\Plugins\\b.dll",
                                                           "D:\\Registered\\a.dll", "D:\\Registered\\b.dll",
                                                           "E:\\Driver\\a.dll", "E:\\Driver\\b.dll", "a.dll",
                                                           "b.dll"}));
    ASSERT_EQ(candidates.size(), 8u);
    EXPECT_EQ(candidates[0].impl, 1);
    EXPECT_EQ(candidates[7].impl, 2);
}

TEST(LibrarySearch, NoFoldersLeavesOnlyTheStandardSearchPath) {
    EXPECT_EQ(Paths(BuildCandidates({{"a.dll", 1}}, SearchFolders{})), std::vector<std::string>{"a.dll"});
}

TEST(LibrarySearch, FolderOfARegisteredLocation) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Intel\\libmfxsw32.dll", "C:\\Program Files\\Intel"},
        {"C:\\Runtime\\LIBMFXHW32.DLL", "C:\\Runtime"},
        {"C:\\libmfxsw32.dll", "C:\\"},
        {"C:\\Runtime", "C:\\Runtime"},
        {"C:\\Runtime\\", "C:\\Runtime\\"},
        {"libmfxsw32.dll", ""},
        {"", ""},
    };
    for (const auto& [value, folder] : cases) EXPECT_EQ(FolderOfRegisteredPath(value), folder) << value;
}

}  // namespace
}  // namespace zav::mfx_binding
