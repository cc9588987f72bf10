// The order in which the binding tries libraries and folders.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/win32/mfx_binding_search.h"

namespace zav::mfx_binding {
namespace {

// Drops the implementation values, so a test that compares through this checks the paths and their
// order alone. Rendered keeps both.
std::vector<std::string> Paths(const std::vector<LoadCandidate>& candidates) {
    std::vector<std::string> paths;
    for (const auto& c : candidates) paths.push_back(c.path);
    return paths;
}

// Each entry pairs a library with the implementation it is to be opened as. The vectors compare by
// length and order too, so an extra library or a swapped pair fails as well.
TEST(LibrarySearch, LibrariesForEachImplementation) {
    struct Case {
        mfxIMPL requested;
        std::vector<std::pair<std::string, mfxIMPL>> expected;
    };
    // Automatic requests are resolved into definite types, hardware files before the software one,
    // and the interface bits are carried along. MFX_IMPL_AUTO with D3D11 becomes 0x0302 for both
    // hardware files and then 0x0301 for libmfxsw32.dll. MFX_IMPL_AUTO_ANY turns into
    // MFX_IMPL_HARDWARE_ANY instead of MFX_IMPL_HARDWARE. A type that is not served gives an empty
    // list, not a default library.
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
        // Copied into pairs because std::pair brings the comparison and the printing that
        // EXPECT_EQ uses.
        for (const auto& library : LibrariesFor(c.requested)) actual.emplace_back(library.fileName, library.impl);
        EXPECT_EQ(actual, c.expected);
    }
}

// One line of text per candidate, such as "0302 C:\Plugins\libmfxhw32.dll", so a failure shows a
// wrong path and a wrong implementation in the same listing.
std::vector<std::string> Rendered(const std::vector<LoadCandidate>& candidates) {
    std::vector<std::string> lines;
    char impl[16];
    for (const auto& c : candidates) {
        // The cast matches %x, which takes an unsigned value. Even a full 32-bit value needs only
        // eight digits, the space and the terminator, ten of the sixteen bytes.
        std::snprintf(impl, sizeof(impl), "%04x ", static_cast<unsigned>(c.impl));
        lines.push_back(impl + c.path);
    }
    return lines;
}

// Folders, then the registered files by merit, as named and once for each
// implementation, then the drivers' folders, then the standard search.
TEST(LibrarySearch, FoldersAndRegisteredFilesInOrderThenTheStandardSearchPath) {
    // The differing implementations 1 and 2 show the pairing: in a folder each library keeps its
    // own value, while a registered file is tried with both.
    const std::vector<LibraryChoice> libraries = {{"a.dll", 1}, {"b.dll", 2}};
    SearchFolders folders;
    folders.moduleFolder = "C:\\Plugins";
    // By merit the usable entries come out as x.dll (4), A.DLL (2), r.dll (1) and e.dll (1); u.dll
    // and n.dll drop out. A.DLL appears only with 0002, because C:\Plugins\a.dll with 0001 is
    // already in the list and paths are matched without regard to case. A repeat is therefore
    // dropped only when both path and implementation agree.
    folders.dispatchEntries = {
        {"D:\\Registered\\r.dll", true, 0x8086, 0x5912, 1},
        {"D:\\Unmerited\\u.dll", true, 0x8086, 0x5912, 0},
        {"D:\\NoIds\\n.dll", false, 0, 0, 9},
        {"D:\\Better\\x.dll", true, 0x10de, 0x1b80, 4},  // ids not compared here
        {"c:\\plugins\\A.DLL", true, 0x8086, 0x5912, 2},  // a file of the module's folder
        {"D:\\Equal\\e.dll", true, 0x8086, 0x5912, 1},   // after the earlier one of equal merit
    };
    // The empty folder name must add nothing: the bare names appear once, at the very end, and not
    // between the registered files and E:\Driver.
    folders.displayDevices = {{"PCI\\VEN_8086&DEV_5912", {"", "E:\\Driver"}}};
    EXPECT_EQ(Rendered(BuildCandidates(libraries, folders)),
              (std::vector<std::string>{"0001 C:\\Plugins\\a.dll", "0002 C:\\Plugins\\b.dll",
                                        "0001 D:\\Better\\x.dll", "0002 D:\\Better\\x.dll",
                                        "0002 c:\\plugins\\A.DLL", "0001 D:\\Registered\\r.dll",
                                        "0002 D:\\Registered\\r.dll", "0001 D:\\Equal\\e.dll",
                                        "0002 D:\\Equal\\e.dll", "0001 E:\\Driver\\a.dll",
                                        "0002 E:\\Driver\\b.dll", "0001 a.dll", "0002 b.dll"}));
}

// A default SearchFolders contributes no path of its own, so the bare name remains, which leaves
// the search to the system's loader.
TEST(LibrarySearch, NoFoldersLeavesOnlyTheStandardSearchPath) {
    EXPECT_EQ(Paths(BuildCandidates({{"a.dll", 1}}, SearchFolders{})), std::vector<std::string>{"a.dll"});
}

TEST(LibrarySearch, ARegisteredEntryNeedsAllThreeNumbersAndMerit) {
    // The flag after the path, not the numbers themselves, tells whether all three were present: a
    // device id of 0 passes with the flag set, while complete ids fail without it. A merit of 0 or
    // an empty path rules the entry out in either case.
    const std::pair<DispatchEntry, bool> cases[] = {
        {{"C:\\R\\libmfxsw32.dll", true, 0x8086, 0, 1}, true},
        {{"C:\\R\\libmfxsw32.dll", true, 0x8086, 0x5912, 0}, false},
        {{"C:\\R\\libmfxsw32.dll", false, 0x8086, 0x5912, 1}, false},
        {{"", true, 0x8086, 0x5912, 1}, false},
    };
    for (const auto& [entry, usable] : cases) EXPECT_EQ(IsUsable(entry), usable) << entry.path << " " << entry.merit;
}

// The adapter lists of the machines the hardware search must serve.
const AdapterIds kKabyLake{0x8086, 0x5912};
// The folders for this adapter hold a registered file inside the module's own folder, which is
// what exercises the removal of repeats in the hardware search.
const AdapterIds kCoffeeLake{0x8086, 0x3e92};
const AdapterIds kHaswell{0x8086, 0x0412};
const AdapterIds kGeForce{0x10de, 0x1b80};
const AdapterIds kBasicRender{0x1414, 0x008c};
const AdapterList kIntelFirst{kKabyLake};
// The position in the list picks the implementation type: here the Intel adapter is second, so it
// is served as MFX_IMPL_HARDWARE2, and a request for MFX_IMPL_HARDWARE finds no Intel adapter.
const AdapterList kIntelSecond{kGeForce, kKabyLake};
const AdapterList kTwoIntel{kKabyLake, kCoffeeLake};
const AdapterList kNoIntel{kBasicRender, kGeForce};
// No device or registered entry in MachineFolders carries this id, so only the module's folder and
// the standard search are left for it.
const AdapterList kUnlistedIntel{{0x8086, 0x0166}};
const AdapterList kUnreadableIntel{kHaswell};

// Runtimes where a machine with those adapters may hold them.
SearchFolders MachineFolders() {
    SearchFolders folders;
    folders.moduleFolder = "C:\\Plugins";
    // Three devices share the id 5912. A search for that adapter passes over the first, takes both
    // folders of the second and leaves out C:\KabyTwin; a search not tied to an adapter goes
    // through every folder listed here.
    folders.displayDevices = {
        {"PCI\\VEN_10DE&DEV_1B80&SUBSYS_00000000&REV_A1\\4&1", {"C:\\NvStore"}},
        {"PCI\\VEN_8086&DEV_5912&SUBSYS_00000000&REV_04\\3&1", {}},  // its key could not be read
        {"PCI\\VEN_8086&DEV_5912&SUBSYS_00000000&REV_04\\3&2", {"C:\\Kaby\\Vpl", "C:\\Kaby\\Msdk"}},
        {"PCI\\VEN_8086&DEV_5912&SUBSYS_00000000&REV_04\\3&9", {"C:\\KabyTwin"}},  // the first readable one counts
        {"PCI\\VEN_8086&DEV_3E92&SUBSYS_00000000&REV_00\\3&3", {"C:\\Coffee"}},
        {"PCI\\VEN_8086&DEV_0412&SUBSYS_00000000&REV_06\\3&4", {}},  // unreadable, and the only one
    };
    // The order here differs from the order of merit on purpose: Low stands before High but must
    // be tried after it. Other and Nv share merit 9 and keep the order in which they are listed.
    folders.dispatchEntries = {
        {"D:\\Low\\libmfxhw32.dll", true, 0x8086, 0x5912, 1},
        {"D:\\High\\mfxruntime.dll", true, 0x8086, 0x5912, 5},  // loaded as named
        {"D:\\Off\\libmfxhw32.dll", true, 0x8086, 0x5912, 0},   // merit 0: never
        {"D:\\Other\\libmfxhw32.dll", true, 0x8086, 0x0412, 9},
        {"D:\\Nv\\libmfxhw32.dll", true, 0x10de, 0x1b80, 9},
        {"D:\\Plain\\libmfxhw32.dll"},  // not all three numbers
        {"D:\\Soft\\libmfxsw32.dll", true, 0x8086, 0, 2},
        {"c:\\plugins\\libmfxhw32.dll", true, 0x8086, 0x3e92, 3},  // a file of the module's own folder
    };
    return folders;
}

using Lines = std::vector<std::string>;

// Each library in the folder, or by bare name for "".
Lines In(const std::string& folder, const std::vector<const char*>& libraries) {
    Lines paths;
    // An empty folder must not get the backslash, since "\name.dll" would mean the root of the
    // current drive and not the standard search.
    for (const char* library : libraries) paths.push_back(folder.empty() ? library : folder + "\\" + library);
    return paths;
}

// The order of the two constants is the order of the attempts within one folder.
Lines Hw(const std::string& folder) { return In(folder, {kHardwareLibrary, kNewHardwareLibrary}); }
Lines Sw(const std::string& folder) { return In(folder, {kSoftwareLibrary}); }

// Repeats are kept, so an expected list has to leave out by hand whatever the search itself drops.
Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The attempts, each path with the implementation it is handed.
Lines Attempts(mfxIMPL impl, const Lines& paths) {
    // Goes through Rendered so that the expected and the actual lines are formatted by the same
    // code.
    std::vector<LoadCandidate> candidates;
    for (const auto& path : paths) candidates.push_back({path, impl});
    return Rendered(candidates);
}

// One Intel adapter: its readable driver store, its registered files by
// merit, the module's folder, the standard search.
const Lines kKabyAttempts = Join({Hw("C:\\Kaby\\Vpl"), Hw("C:\\Kaby\\Msdk"),
                                  {"D:\\High\\mfxruntime.dll", "D:\\Low\\libmfxhw32.dll"}, Hw("C:\\Plugins"), Hw("")});
// The registered file comes before the module's folder and is the same file as
// C:\Plugins\libmfxhw32.dll in other letter case. The module's folder therefore adds only
// libmfx32-gen.dll.
const Lines kCoffeeAttempts = Join({Hw("C:\\Coffee"), {"c:\\plugins\\libmfxhw32.dll"},
                                    {"C:\\Plugins\\libmfx32-gen.dll"}, Hw("")});
// No device of its id could be read: the registered files come first.
const Lines kHaswellAttempts = Join({{"D:\\Other\\libmfxhw32.dll"}, Hw("C:\\Plugins"), Hw("")});

// Software keeps its order: module, every usable Dispatch entry by merit
// with its ids not compared, every driver, the standard search.
const Lines kSoftwareAttempts =
    Join({Sw("C:\\Plugins"),
          {"D:\\Other\\libmfxhw32.dll", "D:\\Nv\\libmfxhw32.dll", "D:\\High\\mfxruntime.dll",
           "c:\\plugins\\libmfxhw32.dll", "D:\\Soft\\libmfxsw32.dll", "D:\\Low\\libmfxhw32.dll"},
          Sw("C:\\NvStore"), Sw("C:\\Kaby\\Vpl"), Sw("C:\\Kaby\\Msdk"), Sw("C:\\KabyTwin"), Sw("C:\\Coffee"), Sw("")});

TEST(AdapterSearch, EachHardwareTypeOnItsOwnIntelAdapterWhereTheDispatcherLooks) {
    struct Case {
        const char* name;
        // Null means that there is no list, which differs from a list without an Intel adapter.
        // For MFX_IMPL_HARDWARE_ANY, null still tries every library, while kNoIntel gives no
        // attempt at all.
        const AdapterList* adapters;
        mfxIMPL requested;
        std::vector<std::string> expected;
    };
    const mfxIMPL d3d9 = MFX_IMPL_VIA_D3D9, d3d11 = MFX_IMPL_VIA_D3D11;
    // With a list, a request for any hardware is narrowed to the adapter's own type. On
    // kIntelSecond 0x0304 becomes 0x0305, and on kTwoIntel 0x0204 gives all attempts as 0x0202 for
    // the first adapter before those as 0x0205 for the second. Software attempts follow the
    // hardware ones for automatic requests, and stand alone when no Intel adapter is listed.
    const Case cases[] = {
        {"intel first, any", &kIntelFirst, MFX_IMPL_HARDWARE_ANY | d3d11,
         Attempts(MFX_IMPL_HARDWARE | d3d11, kKabyAttempts)},
        {"intel second, any", &kIntelSecond, MFX_IMPL_HARDWARE_ANY | d3d11,
         Attempts(MFX_IMPL_HARDWARE2 | d3d11, kKabyAttempts)},
        {"intel second, first adapter", &kIntelSecond, MFX_IMPL_HARDWARE | d3d9, {}},
        {"intel second, second adapter", &kIntelSecond, MFX_IMPL_HARDWARE2 | d3d9,
         Attempts(MFX_IMPL_HARDWARE2 | d3d9, kKabyAttempts)},
        {"two intel, any", &kTwoIntel, MFX_IMPL_HARDWARE_ANY | d3d9,
         Join({Attempts(MFX_IMPL_HARDWARE | d3d9, kKabyAttempts),
               Attempts(MFX_IMPL_HARDWARE2 | d3d9, kCoffeeAttempts)})},
        {"two intel, third adapter", &kTwoIntel, MFX_IMPL_HARDWARE3, {}},
        {"intel first, fourth adapter", &kIntelFirst, MFX_IMPL_HARDWARE4 | d3d11, {}},
        {"no intel, any", &kNoIntel, MFX_IMPL_HARDWARE_ANY | d3d11, {}},
        {"intel without runtime folders", &kUnlistedIntel, MFX_IMPL_HARDWARE,
         Attempts(MFX_IMPL_HARDWARE, Join({Hw("C:\\Plugins"), Hw("")}))},
        {"intel whose device key cannot be read", &kUnreadableIntel, MFX_IMPL_HARDWARE,
         Attempts(MFX_IMPL_HARDWARE, kHaswellAttempts)},
        {"intel second, auto any", &kIntelSecond, MFX_IMPL_AUTO_ANY | d3d11,
         Join({Attempts(MFX_IMPL_HARDWARE2 | d3d11, kKabyAttempts),
               Attempts(MFX_IMPL_SOFTWARE | d3d11, kSoftwareAttempts)})},
        {"no intel, auto", &kNoIntel, MFX_IMPL_AUTO, Attempts(MFX_IMPL_SOFTWARE, kSoftwareAttempts)},
        {"intel first, software", &kIntelFirst, MFX_IMPL_SOFTWARE, Attempts(MFX_IMPL_SOFTWARE, kSoftwareAttempts)},
        {"no list, software", nullptr, MFX_IMPL_SOFTWARE, Attempts(MFX_IMPL_SOFTWARE, kSoftwareAttempts)},
        // Without a list the request goes to every library unchanged, and
        // the registered files are not matched to an adapter.
        {"no list, any", nullptr, MFX_IMPL_HARDWARE_ANY | d3d11,
         Attempts(MFX_IMPL_HARDWARE_ANY | d3d11,
                  Join({Hw("C:\\Plugins"),
                        {"D:\\Other\\libmfxhw32.dll", "D:\\Nv\\libmfxhw32.dll", "D:\\High\\mfxruntime.dll",
                         "D:\\Soft\\libmfxsw32.dll", "D:\\Low\\libmfxhw32.dll"},
                        Hw("C:\\NvStore"), Hw("C:\\Kaby\\Vpl"), Hw("C:\\Kaby\\Msdk"), Hw("C:\\KabyTwin"),
                        Hw("C:\\Coffee"), Hw("")}))},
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
    // Only an explicit MFX_IMPL_VIA_D3D9 selects the Direct3D 9 numbering here, whatever the
    // hardware type. MFX_IMPL_VIA_ANY is treated like a request that names no interface.
    const std::pair<mfxIMPL, AdapterNumbering> cases[] = {
        {MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9, AdapterNumbering::Direct3D9},
        {MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D9, AdapterNumbering::Direct3D9},
        {MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11, AdapterNumbering::Dxgi},
        {MFX_IMPL_HARDWARE_ANY, AdapterNumbering::Dxgi},  // no interface named
        {MFX_IMPL_AUTO_ANY | MFX_IMPL_VIA_ANY, AdapterNumbering::Dxgi},
    };
    for (const auto& [impl, numbering] : cases) EXPECT_EQ(NumberingFor(impl), numbering) << std::hex << impl;
    // The interface bits do not count: a software request stays one even when it names Direct3D 9.
    EXPECT_FALSE(WantsHardware(MFX_IMPL_SOFTWARE | MFX_IMPL_VIA_D3D9));
    // MFX_IMPL_AUTO has the value 0, so a mere test for set bits would miss it.
    EXPECT_TRUE(WantsHardware(MFX_IMPL_AUTO));
}

TEST(AdapterSearch, IntelDeviceIdOfADisplayInstance) {
    // The expected value -1 stands for "no Intel id" and cannot clash with a real one, as a
    // four-digit id is at most 0xffff. Letter case is ignored, and DEV_ without digits counts as
    // no id.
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
        // The device value is looked at only after success, so the test demands nothing of it when
        // the function returns false.
        EXPECT_EQ(found ? static_cast<int>(device) : -1, expected) << id;
    }
}

}  // namespace
}  // namespace zav::mfx_binding
