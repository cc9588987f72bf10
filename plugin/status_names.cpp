#include "plugin/status_names.h"

namespace {

struct StatusName {
    int32_t status;
    const char* name;
};

constexpr StatusName kStatusNames[] = {
    {0, "MFX_ERR_NONE"},
    {-1, "MFX_ERR_UNKNOWN"},
    {-2, "MFX_ERR_NULL_PTR"},
    {-3, "MFX_ERR_UNSUPPORTED"},
    {-4, "MFX_ERR_MEMORY_ALLOC"},
    {-5, "MFX_ERR_NOT_ENOUGH_BUFFER"},
    {-6, "MFX_ERR_INVALID_HANDLE"},
    {-7, "MFX_ERR_LOCK_MEMORY"},
    {-8, "MFX_ERR_NOT_INITIALIZED"},
    {-9, "MFX_ERR_NOT_FOUND"},
    {-10, "MFX_ERR_MORE_DATA"},
    {-11, "MFX_ERR_MORE_SURFACE"},
    {-12, "MFX_ERR_ABORTED"},
    {-13, "MFX_ERR_DEVICE_LOST"},
    {-14, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
    {-15, "MFX_ERR_INVALID_VIDEO_PARAM"},
    {-16, "MFX_ERR_UNDEFINED_BEHAVIOR"},
    {-17, "MFX_ERR_DEVICE_FAILED"},
    {-18, "MFX_ERR_MORE_BITSTREAM"},
    {-21, "MFX_ERR_GPU_HANG"},
    {1, "MFX_WRN_IN_EXECUTION"},
    {2, "MFX_WRN_DEVICE_BUSY"},
    {3, "MFX_WRN_VIDEO_PARAM_CHANGED"},
    {4, "MFX_WRN_PARTIAL_ACCELERATION"},
    {5, "MFX_WRN_INCOMPATIBLE_VIDEO_PARAM"},
    {6, "MFX_WRN_VALUE_NOT_CHANGED"},
    {7, "MFX_WRN_OUT_OF_RANGE"},
    {10, "MFX_WRN_FILTER_SKIPPED"},
};

}  // namespace

// Both returns give a string literal, so the result is never null, needs no freeing and stays
// valid while the module is loaded.
const char* GetStatusName(int32_t status) {
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == status) {
            return entry.name;
        }
    }
    return "UNKNOWN";
}
