/*
 * Routes Direct3D device creation to fake objects, makes a chosen step of it fail and counts how
 * often each step was tried. The constructor installs the fakes' entry points, Fail and Heal
 * change the results they answer, and the destructor takes the entry points out again. Steps are
 * known by their index in the DeviceSteps list, which Fail and Calls repeat in their switches. Off
 * Windows only mode 0 remains, with no steps and nothing to fail.
 */
#include "device_faults.h"

#ifdef _WIN32
#include "fake_d3d11.h"
#include "fake_d3d9.h"
#endif

namespace reliability {

#ifdef _WIN32

struct DeviceWorld::Objects {
    // The table sits beside the fakes on the heap because its address is handed out and must stay
    // valid until the destructor withdraws it.
    FakeD3D9World d3d9;
    FakeD3D11World d3d11;
    ZAV_D3D_ENTRY_POINTS table{};
};

// The sweep pairs each mode with its five operations, so three modes make 15 tests.
std::vector<int> SweptModes() { return {0, 1, 2}; }

const std::vector<DeviceStep>& DeviceSteps(int mode) {
    // The lists are static because the sweep's targets keep pointers to their elements.
    static const std::vector<DeviceStep> none;
    // The order is a contract: ResetEx is index 2, so case 2 in Fail and in Calls must mean the
    // device's reset.
    static const std::vector<DeviceStep> d3d9 = {
        {"Direct3DCreate9Ex", MFX_ERR_DEVICE_FAILED, "MFX_ERR_DEVICE_FAILED"},
        {"CreateDeviceEx", MFX_ERR_NULL_PTR, "MFX_ERR_NULL_PTR"},
        {"ResetEx", MFX_ERR_UNDEFINED_BEHAVIOR, "MFX_ERR_UNDEFINED_BEHAVIOR"},
        {"Clear", MFX_ERR_UNDEFINED_BEHAVIOR, "MFX_ERR_UNDEFINED_BEHAVIOR"},
        {"DXVA2CreateDirect3DDeviceManager9", MFX_ERR_NULL_PTR, "MFX_ERR_NULL_PTR"},
        {"ResetDevice", MFX_ERR_UNDEFINED_BEHAVIOR, "MFX_ERR_UNDEFINED_BEHAVIOR"},
    };
    static const std::vector<DeviceStep> d3d11 = {
        {"CreateDXGIFactory", MFX_ERR_DEVICE_FAILED, "MFX_ERR_DEVICE_FAILED"},
        {"EnumAdapters", MFX_ERR_DEVICE_FAILED, "MFX_ERR_DEVICE_FAILED"},
        {"D3D11CreateDevice", MFX_ERR_DEVICE_FAILED, "MFX_ERR_DEVICE_FAILED"},
        {"ID3D10Multithread", MFX_ERR_DEVICE_FAILED, "MFX_ERR_DEVICE_FAILED"},
    };
    return mode == 1 ? d3d9 : mode == 2 ? d3d11 : none;
}

DeviceWorld::DeviceWorld(int mode) : mode_(mode), objects_(std::make_unique<Objects>()) {
    if (mode_ == 1) objects_->table = objects_->d3d9.EntryPoints();
    if (mode_ == 2) objects_->table = objects_->d3d11.EntryPoints();
    if (mode_ == 1 || mode_ == 2) ZavSetD3DEntryPoints(&objects_->table);
}

DeviceWorld::~DeviceWorld() {
    // This runs before objects_ is destroyed, so the table is withdrawn while it still exists.
    if (mode_ == 1 || mode_ == 2) ZavSetD3DEntryPoints(nullptr);
}

// Faults add up until Heal, and an index past the last step changes nothing.
void DeviceWorld::Fail(size_t step) {
    FakeD3D9World& d9 = objects_->d3d9;
    FakeD3D11World& d11 = objects_->d3d11;
    if (mode_ == 1) {
        switch (step) {
            case 0: d9.create9ExResult = E_FAIL; break;
            case 1: d9.direct3D.createResult = D3DERR_NOTAVAILABLE; break;
            case 2: d9.direct3D.device.resetResult = D3DERR_DEVICELOST; break;
            case 3: d9.direct3D.device.clearResult = D3DERR_INVALIDCALL; break;
            case 4: d9.createManagerResult = E_OUTOFMEMORY; break;
            case 5: d9.manager.resetResult = E_INVALIDARG; break;
            default: break;
        }
    } else if (mode_ == 2) {
        switch (step) {
            case 0: d11.factoryResult = E_FAIL; break;
            case 1: d11.factory.enumResult = DXGI_ERROR_NOT_FOUND; break;
            case 2: d11.createDeviceResult = E_FAIL; break;
            // This step fails by withholding the interface, not through a result code.
            case 3: d11.context.offerMultithread = false; break;
            default: break;
        }
    }
}

// Both worlds are reset whatever the mode; the call counters keep their values.
void DeviceWorld::Heal() {
    FakeD3D9World& d9 = objects_->d3d9;
    FakeD3D11World& d11 = objects_->d3d11;
    d9.create9ExResult = S_OK;
    d9.direct3D.createResult = S_OK;
    d9.direct3D.device.resetResult = S_OK;
    d9.direct3D.device.clearResult = S_OK;
    d9.createManagerResult = S_OK;
    d9.manager.resetResult = S_OK;
    d11.factoryResult = S_OK;
    d11.factory.enumResult = S_OK;
    d11.createDeviceResult = S_OK;
    d11.context.offerMultithread = true;
}

// Counts run from construction, so a caller compares two readings: 1 before and 2 after means one
// try.
int DeviceWorld::Calls(size_t step) const {
    const FakeD3D9World& d9 = objects_->d3d9;
    const FakeD3D11World& d11 = objects_->d3d11;
    if (mode_ == 1) {
        switch (step) {
            case 0: return d9.create9ExCalls;
            case 1: return d9.direct3D.creates;
            case 2: return d9.direct3D.device.resets;
            case 3: return d9.direct3D.device.clears;
            case 4: return d9.createManagerCalls;
            case 5: return d9.manager.resets;
            default: return 0;
        }
    }
    if (mode_ == 2) {
        switch (step) {
            case 0: return d11.factoryCalls;
            case 1: return static_cast<int>(d11.factory.enumerated.size());
            case 2: return d11.createDeviceCalls;
            case 3: return d11.context.multithreadQueries;
            default: return 0;
        }
    }
    return 0;
}

bool DeviceWorld::AllReleased() const {
    return mode_ == 1 ? objects_->d3d9.AllReleased() : mode_ == 2 ? objects_->d3d11.AllReleased() : true;
}

#else

// Empty but complete, as the unique_ptr needs for its destructor; objects_ stays null here.
struct DeviceWorld::Objects {};

std::vector<int> SweptModes() { return {0}; }

const std::vector<DeviceStep>& DeviceSteps(int) {
    static const std::vector<DeviceStep> none;
    return none;
}

DeviceWorld::DeviceWorld(int mode) : mode_(mode) {}
DeviceWorld::~DeviceWorld() = default;
void DeviceWorld::Fail(size_t) {}
void DeviceWorld::Heal() {}
int DeviceWorld::Calls(size_t) const { return 0; }
bool DeviceWorld::AllReleased() const { return true; }

#endif

}  // namespace reliability
