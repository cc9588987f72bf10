// The order in which the binding tries libraries and folders.
#include <gtest/gtest.h>

#include <cstdio>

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
    // The second entry is the module's own folder again.
    folders.dispatchEntries = {{"D:\\Registered\\"}, {"c:\\plugins\\"}};
    folders.displayDevices = {{"PCI\\VEN_8086&DEV_5912", {"", "E:\\Driver"}}};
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

// The adapter lists of the machines the hardware search must serve.
const AdapterIds kKabyLake{0x8086, 0x5912};
const AdapterIds kCoffeeLake{0x8086, 0x3e92};
const AdapterIds kGeForce{0x10de, 0x1b80};
const AdapterIds kBasicRender{0x1414, 0x008c};
const AdapterList kIntelFirst{kKabyLake};
const AdapterList kIntelSecond{kGeForce, kKabyLake};
const AdapterList kTwoIntel{kKabyLake, kCoffeeLake};
const AdapterList kNoIntel{kBasicRender, kGeForce};
const AdapterList kUnlistedIntel{{0x8086, 0x0166}};

// Runtimes where a machine with those adapters may hold them.
SearchFolders MachineFolders() {
    SearchFolders folders;
    folders.moduleFolder = "C:\\Plugins";
    folders.displayDevices = {
        {"PCI\\VEN_10DE&DEV_1B80&SUBSYS_00000000&REV_A1\\4&1", {"C:\\NvStore"}},
        {"PCI\\VEN_8086&DEV_5912&SUBSYS_00000000&REV_04\\3&2", {"C:\\Kaby\\Vpl", "C:\\Kaby\\Msdk"}},
        {"PCI\\VEN_8086&DEV_5912&SUBSYS_00000000&REV_04\\3&9", {"C:\\KabyTwin"}},  // the first one counts
        {"PCI\\VEN_8086&DEV_3E92&SUBSYS_00000000&REV_00\\3&3", {"C:\\Coffee"}},
    };
    folders.dispatchEntries = {
        {"D:\\Low", true, 0x8086, 0x5912, 1},
        {"D:\\High", true, 0x8086, 0x5912, 5},
        {"D:\\Off", true, 0x8086, 0x5912, 0},    // merit 0: never for hardware
        {"D:\\Other", true, 0x8086, 0x0412, 9},  // another Intel GPU
        {"D:\\Nv", true, 0x10de, 0x1b80, 9},
        {"D:\\Plain"},                             // no ids
        {"c:\\plugins\\", true, 0x8086, 0x3e92, 3},  // the module's own folder
    };
    return folders;
}

std::vector<std::string> Rendered(const std::vector<LoadCandidate>& candidates) {
    std::vector<std::string> lines;
    char impl[16];
    for (const auto& c : candidates) {
        std::snprintf(impl, sizeof(impl), "%04x ", static_cast<unsigned>(c.impl));
        lines.push_back(impl + c.path);
    }
    return lines;
}

// The candidates of one pass over the folders: each library in each folder,
// then each by bare name.
std::vector<std::string> Pass(mfxIMPL impl, std::vector<const char*> libraries, std::vector<std::string> folders) {
    std::vector<LoadCandidate> candidates;
    folders.push_back("");
    for (const auto& folder : folders)
        for (const char* library : libraries)
            candidates.push_back({folder.empty()          ? std::string(library)
                                  : folder.back() == '\\' ? folder + library
                                                           : folder + "\\" + library,
                                  impl});
    return Rendered(candidates);
}

std::vector<std::string> Hardware(mfxIMPL impl, std::vector<std::string> folders) {
    return Pass(impl, {kHardwareLibrary, kNewHardwareLibrary}, std::move(folders));
}

// Software keeps its order: module, every Dispatch entry, every driver.
std::vector<std::string> Software(mfxIMPL impl) {
    return Pass(impl, {kSoftwareLibrary},
                {"C:\\Plugins", "D:\\Low", "D:\\High", "D:\\Off", "D:\\Other", "D:\\Nv", "D:\\Plain",
                 "C:\\NvStore", "C:\\Kaby\\Vpl", "C:\\Kaby\\Msdk", "C:\\KabyTwin", "C:\\Coffee"});
}

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const std::vector<std::string> kKabyFolders{"C:\\Kaby\\Vpl", "C:\\Kaby\\Msdk", "D:\\High", "D:\\Low",
                                            "C:\\Plugins"};
const std::vector<std::string> kCoffeeFolders{"C:\\Coffee", "c:\\plugins\\"};

TEST(AdapterSearch, EachHardwareTypeOnItsOwnIntelAdapterWhereTheDispatcherLooks) {
    struct Case {
        const char* name;
        const AdapterList* adapters;
        mfxIMPL requested;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"intel first, any", &kIntelFirst, MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11,
         Hardware(MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11, kKabyFolders)},
        {"intel second, any", &kIntelSecond, MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11,
         Hardware(MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11, kKabyFolders)},
        {"intel second, first adapter", &kIntelSecond, MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9, {}},
        {"intel second, second adapter", &kIntelSecond, MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D9,
         Hardware(MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D9, kKabyFolders)},
        {"two intel, any", &kTwoIntel, MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9,
         Then(Hardware(MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9, kKabyFolders),
              Hardware(MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D9, kCoffeeFolders))},
        {"two intel, third adapter", &kTwoIntel, MFX_IMPL_HARDWARE3, {}},
        {"intel first, fourth adapter", &kIntelFirst, MFX_IMPL_HARDWARE4 | MFX_IMPL_VIA_D3D11, {}},
        {"no intel, any", &kNoIntel, MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11, {}},
        {"intel without runtime folders", &kUnlistedIntel, MFX_IMPL_HARDWARE,
         Hardware(MFX_IMPL_HARDWARE, {"C:\\Plugins"})},
        {"intel second, auto any", &kIntelSecond, MFX_IMPL_AUTO_ANY | MFX_IMPL_VIA_D3D11,
         Then(Hardware(MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11, kKabyFolders),
              Software(MFX_IMPL_SOFTWARE | MFX_IMPL_VIA_D3D11))},
        {"no intel, auto", &kNoIntel, MFX_IMPL_AUTO, Software(MFX_IMPL_SOFTWARE)},
        {"intel first, software", &kIntelFirst, MFX_IMPL_SOFTWARE, Software(MFX_IMPL_SOFTWARE)},
        {"no list, software", nullptr, MFX_IMPL_SOFTWARE, Software(MFX_IMPL_SOFTWARE)},
        // Without a list the request goes to every library unchanged.
        {"no list, any", nullptr, MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11,
         Hardware(MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11,
                  {"C:\\Plugins", "D:\\Low", "D:\\High", "D:\\Off", "D:\\Other", "D:\\Nv", "D:\\Plain",
                   "C:\\NvStore", "C:\\Kaby\\Vpl", "C:\\Kaby\\Msdk", "C:\\KabyTwin", "C:\\Coffee"})},
        {"no list, unserved type", nullptr, MFX_IMPL_RUNTIME, {}},
        {"intel first, unserved type", &kIntelFirst, MFX_IMPL_RUNTIME, {}},
    };
    const SearchFolders folders = MachineFolders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rendered(CandidatesFor(c.requested, c.adapters, folders)), c.expected);
    }
}

TEST(AdapterSearch, TheInterfaceChoosesTheNumbering) {
    const std::pair<mfxIMPL, AdapterNumbering> cases[] = {
        {MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9, AdapterNumbering::Direct3D9},
        {MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D9, AdapterNumbering::Direct3D9},
        {MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11, AdapterNumbering::Dxgi},
        {MFX_IMPL_HARDWARE_ANY, AdapterNumbering::Dxgi},  // no interface named
        {MFX_IMPL_AUTO_ANY | MFX_IMPL_VIA_ANY, AdapterNumbering::Dxgi},
    };
    for (const auto& [impl, numbering] : cases) EXPECT_EQ(NumberingFor(impl), numbering) << std::hex << impl;
    EXPECT_FALSE(WantsHardware(MFX_IMPL_SOFTWARE | MFX_IMPL_VIA_D3D9));
    EXPECT_TRUE(WantsHardware(MFX_IMPL_AUTO));
}

TEST(AdapterSearch, IntelDeviceIdOfADisplayInstance) {
    const std::pair<const char*, int> cases[] = {
        {"PCI\\VEN_8086&DEV_5912&SUBSYS_86941043&REV_04\\3&11583659&0&10", 0x5912},
        {"pci\\ven_8086&dev_3e9b&subsys_0", 0x3e9b},
        {"PCI\\VEN_10DE&DEV_1B80&SUBSYS_0", -1},
        {"PCI\\VEN_1414&DEV_008C", -1},
        {"PCI\\VEN_8086&SUBSYS_0", -1},
        {"PCI\\VEN_8086&DEV_&SUBSYS_0", -1},
        {"", -1},
    };
    for (const auto& [id, expected] : cases) {
        unsigned device = 0;
        const bool found = IntelDeviceIdOf(id, &device);
        EXPECT_EQ(found ? static_cast<int>(device) : -1, expected) << id;
    }
}

}  // namespace
}  // namespace zav::mfx_binding
