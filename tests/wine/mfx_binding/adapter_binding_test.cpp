// Hardware requests on machines with several adapters. The adapter lists and
// the display devices are fakes of the binding's system operations; the
// stand-in runtimes see the same adapters through their environment and,
// as real ones, refuse a non-Intel index. Runtimes lie in three folders:
//   adapter_module   (this program's own) libmfx32-gen.dll and libmfxsw32.dll
//   adapter_store    libmfxhw32.dll, the driver store of the Intel 0x5912
//   adapter_dispatch libmfxhw32.dll, registered under the Dispatch key
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "binding_test_support.h"
#include "fake_d3d11.h"
#include "fake_d3d9.h"
#include "platform/win32/mfx_binding_system.h"
#include "video_memory/d3d_devices.h"

using binding_test::LoadedModulePath;
using binding_test::SiblingFolder;
using zav::mfx_binding::AdapterList;
using zav::mfx_binding::AdapterNumbering;
using zav::mfx_binding::BindingSystem;
using zav::mfx_binding::DisplayDevice;

namespace {

constexpr const char* kIntelFirst = "8086:5912";
constexpr const char* kIntelSecond = "10de:1b80,8086:5912";
constexpr const char* kTwoIntel = "8086:5912,8086:3e92";
constexpr const char* kNoIntel = "1414:008c,10de:1b80";

// The display devices of the Intel 0x5912.
constexpr int kNoStore = 0;          // none
constexpr int kStore = 1;            // one, naming adapter_store
constexpr int kUnreadableFirst = 2;  // one whose key cannot be read, then that one
constexpr int kOnlyUnreadable = 3;   // only one whose key cannot be read

// What the faked operations give and saw.
struct Machine {
    const char* dxgi = nullptr;  // null: no list can be had
    const char* d3d9 = nullptr;
    int storeDevice = kNoStore;  // what the display devices of the 0x5912 give
    std::vector<AdapterNumbering> asked;
};
Machine g_machine;

AdapterList Parse(const char* text) {
    AdapterList adapters;
    for (const char* at = text; at != nullptr && *at != '\0';) {
        char* end = nullptr;
        const unsigned vendor = static_cast<unsigned>(std::strtoul(at, &end, 16));
        const unsigned device = static_cast<unsigned>(std::strtoul(end + 1, &end, 16));
        adapters.push_back({vendor, device});
        at = *end == ',' ? end + 1 : nullptr;
    }
    return adapters;
}

bool FakeListAdapters(AdapterNumbering numbering, AdapterList* adapters) {
    g_machine.asked.push_back(numbering);
    const char* list = numbering == AdapterNumbering::Direct3D9 ? g_machine.d3d9 : g_machine.dxgi;
    if (list == nullptr) return false;
    *adapters = Parse(list);
    return true;
}

std::vector<DisplayDevice> FakeDisplayDevices() {
    std::vector<DisplayDevice> devices = {{"PCI\\VEN_10DE&DEV_1B80&SUBSYS_00000000&REV_A1\\4&1", {}}};
    if (g_machine.storeDevice == kUnreadableFirst || g_machine.storeDevice == kOnlyUnreadable)
        devices.push_back({"PCI\\VEN_8086&DEV_5912&SUBSYS_00000000&REV_04\\3&1", {}});
    if (g_machine.storeDevice == kStore || g_machine.storeDevice == kUnreadableFirst)
        devices.push_back({"PCI\\VEN_8086&DEV_5912&SUBSYS_00000000&REV_04\\3&2", {SiblingFolder("adapter_store")}});
    return devices;
}

const BindingSystem kFakeSystem = {FakeListAdapters, FakeDisplayDevices, nullptr, nullptr};

std::string Trail() {
    char text[2048] = {};
    GetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", text, sizeof(text));
    return text;
}

class AdapterMachine : public ::testing::Test {
protected:
    static constexpr const char* kEntry = "Software\\Intel\\MediaSDK\\Dispatch\\zav-adapter-test";

    void SetUp() override { zav::mfx_binding::SetBindingSystem(&kFakeSystem); }
    void TearDown() override {
        zav::mfx_binding::SetBindingSystem(nullptr);
        RegDeleteKeyA(HKEY_CURRENT_USER, kEntry);
        g_machine = Machine{};
    }
    // The machine's adapters, for the binding and for the runtimes; the
    // runtimes may be given another list when the binding has none.
    void Use(const char* dxgi, const char* d3d9, const char* runtimeDxgi = nullptr) {
        g_machine = Machine{};
        g_machine.dxgi = dxgi;
        g_machine.d3d9 = d3d9;
        SetEnvironmentVariableA("FAKE_RUNTIME_ADAPTERS_DXGI", runtimeDxgi ? runtimeDxgi : dxgi);
        SetEnvironmentVariableA("FAKE_RUNTIME_ADAPTERS_D3D9", d3d9 ? d3d9 : runtimeDxgi);
        SetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", nullptr);
        RegDeleteKeyA(HKEY_CURRENT_USER, kEntry);
    }
    // Registers adapter_dispatch for an Intel device (0: no entry).
    void RegisterDispatch(DWORD deviceId) {
        if (deviceId == 0) return;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kEntry, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::string path = SiblingFolder("adapter_dispatch") + "\\libmfxhw32.dll";
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
        const DWORD values[] = {0x8086, deviceId, 1};
        const char* names[] = {"VendorID", "DeviceID", "Merit"};
        for (int i = 0; i < 3; ++i)
            RegSetValueExA(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD));
        RegCloseKey(key);
    }
};

TEST_F(AdapterMachine, EachRequestLandsOnAnIntelAdapterThroughTheRuntimeFoundForIt) {
    struct Case {
        const char* name;
        const char* dxgi;
        const char* d3d9;
        const char* runtimeAdapters;  // when the binding has no list
        mfxIMPL requested;
        int storeDevice;
        DWORD dispatchDevice;
        mfxStatus status;
        mfxIMPL reported;
        const char* trail;  // every init a runtime saw, in order
    };
    const mfxIMPL d3d9 = MFX_IMPL_VIA_D3D9, d3d11 = MFX_IMPL_VIA_D3D11;
    const Case cases[] = {
        {"intel second, its driver store", kIntelSecond, kIntelSecond, nullptr, MFX_IMPL_HARDWARE_ANY | d3d11, true,
         0, MFX_ERR_NONE, MFX_IMPL_HARDWARE2 | d3d11, "adapter_store\\libmfxhw32.dll impl=0x0305 opened;"},
        {"intel first, matching dispatch entry", kIntelFirst, kIntelFirst, nullptr, MFX_IMPL_HARDWARE_ANY | d3d9,
         false, 0x5912, MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d9, "adapter_dispatch\\libmfxhw32.dll impl=0x0202 opened;"},
        {"driver store before dispatch entry", kIntelFirst, kIntelFirst, nullptr, MFX_IMPL_HARDWARE_ANY | d3d11, true,
         0x5912, MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d11, "adapter_store\\libmfxhw32.dll impl=0x0302 opened;"},
        // A device whose key cannot be read passes on to the next of its id.
        {"unreadable device, then its twin's store", kIntelSecond, kIntelSecond, nullptr,
         MFX_IMPL_HARDWARE_ANY | d3d11, kUnreadableFirst, 0x5912, MFX_ERR_NONE, MFX_IMPL_HARDWARE2 | d3d11,
         "adapter_store\\libmfxhw32.dll impl=0x0305 opened;"},
        {"only an unreadable device, dispatch entry", kIntelFirst, kIntelFirst, nullptr,
         MFX_IMPL_HARDWARE_ANY | d3d9, kOnlyUnreadable, 0x5912, MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d9,
         "adapter_dispatch\\libmfxhw32.dll impl=0x0202 opened;"},
        {"foreign dispatch entry, module folder", kIntelFirst, kIntelFirst, nullptr, MFX_IMPL_HARDWARE_ANY | d3d11,
         false, 0x0412, MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d11,
         "adapter_module\\libmfx32-gen.dll impl=0x0302 opened;"},
        // Direct3D 9 numbers only adapters with a display.
        {"direct3d 9 numbering", kIntelSecond, kIntelFirst, nullptr, MFX_IMPL_HARDWARE_ANY | d3d9, true, 0,
         MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d9, "adapter_store\\libmfxhw32.dll impl=0x0202 opened;"},
        {"two intel, the first kept", kTwoIntel, kTwoIntel, nullptr, MFX_IMPL_HARDWARE_ANY | d3d11, false, 0,
         MFX_ERR_NONE, MFX_IMPL_HARDWARE | d3d11, "adapter_module\\libmfx32-gen.dll impl=0x0302 opened;"},
        {"two intel, the second asked for", kTwoIntel, kTwoIntel, nullptr, MFX_IMPL_HARDWARE2 | d3d11, true, 0,
         MFX_ERR_NONE, MFX_IMPL_HARDWARE2 | d3d11, "adapter_module\\libmfx32-gen.dll impl=0x0305 opened;"},
        {"no intel adapter", kNoIntel, kNoIntel, nullptr, MFX_IMPL_HARDWARE_ANY | d3d11, true, 0x5912,
         MFX_ERR_UNSUPPORTED, 0, ""},
        {"intel second, first asked for", kIntelSecond, kIntelSecond, nullptr, MFX_IMPL_HARDWARE | d3d11, true, 0,
         MFX_ERR_UNSUPPORTED, 0, ""},
        {"no intel, automatic", kNoIntel, kNoIntel, nullptr, MFX_IMPL_AUTO_ANY, true, 0, MFX_ERR_NONE,
         MFX_IMPL_SOFTWARE, "adapter_module\\libmfxsw32.dll impl=0x0001 opened;"},
        {"software", kIntelFirst, kIntelFirst, nullptr, MFX_IMPL_SOFTWARE, true, 0x5912, MFX_ERR_NONE,
         MFX_IMPL_SOFTWARE, "adapter_module\\libmfxsw32.dll impl=0x0001 opened;"},
        // Without a list the request goes through as it is, and the runtime
        // picks adapter 0 itself.
        {"no list, intel at 0", nullptr, nullptr, kIntelFirst, MFX_IMPL_HARDWARE_ANY | d3d11, false, 0, MFX_ERR_NONE,
         MFX_IMPL_HARDWARE | d3d11, "adapter_module\\libmfx32-gen.dll impl=0x0304 opened;"},
        // Refused twice: by path, then by name through the standard search,
        // which starts in the program's folder (this one's module folder).
        {"no list, intel second", nullptr, nullptr, kIntelSecond, MFX_IMPL_HARDWARE_ANY | d3d11, false, 0,
         MFX_ERR_UNSUPPORTED, 0,
         "adapter_module\\libmfx32-gen.dll impl=0x0304 refused;adapter_module\\libmfx32-gen.dll impl=0x0304 refused;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.dxgi, c.d3d9, c.runtimeAdapters);
        g_machine.storeDevice = c.storeDevice;
        RegisterDispatch(c.dispatchDevice);

        mfxSession session = nullptr;
        EXPECT_EQ(MFXInit(c.requested, nullptr, &session), c.status);
        EXPECT_EQ(Trail(), c.trail);
        // Only a hardware request needs adapters, and it asks the list its
        // interface counts by.
        std::vector<AdapterNumbering> asked;
        if (c.requested != MFX_IMPL_SOFTWARE)
            asked.push_back((c.requested & 0x0f00) == d3d9 ? AdapterNumbering::Direct3D9 : AdapterNumbering::Dxgi);
        EXPECT_EQ(g_machine.asked, asked);
        if (session == nullptr) continue;
        mfxIMPL reported = 0;
        EXPECT_EQ(MFXQueryIMPL(session, &reported), MFX_ERR_NONE);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    }
}

// The device is made on the adapter the session reports, which is the one
// the binding found the Intel GPU at.
TEST_F(AdapterMachine, TheDirect3DDeviceIsMadeOnTheIntelAdapter) {
    struct Case {
        const char* name;
        const char* dxgi;
        const char* d3d9;
        int d3dMode;
        unsigned adapter;
    };
    const Case cases[] = {
        {"direct3d 11, intel second", kIntelSecond, kIntelFirst, 2, 1},
        {"direct3d 11, intel first", kIntelFirst, kIntelFirst, 2, 0},
        {"direct3d 9, intel second", kIntelSecond, kIntelSecond, 1, 1},
        {"direct3d 9 counts displays only", kIntelSecond, kIntelFirst, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.dxgi, c.d3d9);
        const mfxIMPL via = c.d3dMode == 1 ? MFX_IMPL_VIA_D3D9 : MFX_IMPL_VIA_D3D11;
        mfxSession session = nullptr;
        ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE_ANY | via, nullptr, &session), MFX_ERR_NONE);
        ReleaseLog().clear();
        FakeD3D9World world9;
        FakeD3D11World world11;
        ZAV_D3D_ENTRY_POINTS entryPoints = c.d3dMode == 1 ? world9.EntryPoints() : world11.EntryPoints();
        ZavSetD3DEntryPoints(&entryPoints);
        mfxHDL handle = nullptr;
        if (c.d3dMode == 1) {
            EXPECT_EQ(CreateD3D9Device(session, &handle), MFX_ERR_NONE);
            EXPECT_EQ(world9.direct3D.adapter, c.adapter);
            ReleaseD3D9Device();
        } else {
            EXPECT_EQ(CreateD3D11Device(session, &handle), MFX_ERR_NONE);
            EXPECT_EQ(world11.factory.enumerated, std::vector<UINT>{c.adapter});
            ReleaseD3D11Device();
        }
        ZavSetD3DEntryPoints(nullptr);
        EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    }
}

}  // namespace
