// Fake Direct3D objects for the hardware modes (Windows only), each step of
// device creation able to fail on demand, so the fault sweep can run whole
// recordings in D3D modes 1 and 2 and fail the device inside a start.
#ifndef ZAV_TESTS_UNIT_RELIABILITY_DEVICE_FAULTS_H
#define ZAV_TESTS_UNIT_RELIABILITY_DEVICE_FAULTS_H

#include <cstddef>
#include <memory>
#include <vector>

#include <mfxvideo.h>

namespace reliability {

// One step of creating the device of a mode, and the status a start
// answers when it fails.
struct DeviceStep {
    const char* name;
    mfxStatus status;
    const char* statusName;
};

// The modes the sweep can run here: 0 everywhere, 1 and 2 on Windows.
std::vector<int> SweptModes();
// The device creation steps of a mode (none for mode 0).
const std::vector<DeviceStep>& DeviceSteps(int mode);

class DeviceWorld {
public:
    // Installs fake Direct3D entry points for mode 1 or 2; nothing for 0.
    explicit DeviceWorld(int mode);
    ~DeviceWorld();  // the system's entry points again
    DeviceWorld(const DeviceWorld&) = delete;
    DeviceWorld& operator=(const DeviceWorld&) = delete;

    // Step fails from now on, until Heal.
    void Fail(size_t step);
    void Heal();
    // How often the step has been tried.
    int Calls(size_t step) const;
    // Every reference the plug-in took on a fake object was given back, and
    // none twice.
    bool AllReleased() const;

private:
    struct Objects;
    int mode_;
    std::unique_ptr<Objects> objects_;
};

}  // namespace reliability

#endif
