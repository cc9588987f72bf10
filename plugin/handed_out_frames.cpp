#include "plugin/handed_out_frames.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct HandedOutFrame {
    uintptr_t serial;
    ZAV_ENCODED_FRAME* frame;
};

// A host releases its frames promptly, so the list stays short and a linear
// search is enough.
std::vector<HandedOutFrame>& HandedOut() {
    static std::vector<HandedOutFrame> frames;
    return frames;
}

bool InUse(uintptr_t serial) {
    const std::vector<HandedOutFrame>& frames = HandedOut();
    return std::any_of(frames.begin(), frames.end(), [serial](const HandedOutFrame& f) { return f.serial == serial; });
}

// Serials repeat only after 2^32 frames on the 32-bit module (more than two
// years at 60 frames a second); 0 is never one, and neither is a serial the
// host still holds.
uintptr_t NextSerial() {
    static uintptr_t last = 0;
    do {
        ++last;
    } while (last == 0 || InUse(last));
    return last;
}

}  // namespace

void ReserveHandOut() {
    std::vector<HandedOutFrame>& frames = HandedOut();
    frames.reserve(frames.size() + 1);
}

void* MarkHandedOut(ZAV_ENCODED_FRAME* frame) noexcept {
    const uintptr_t serial = NextSerial();
    // Capacity was reserved, so this cannot reallocate.
    HandedOut().push_back({serial, frame});
    return reinterpret_cast<void*>(serial);
}

ZAV_ENCODED_FRAME* TakeBack(const void* handle) noexcept {
    std::vector<HandedOutFrame>& frames = HandedOut();
    const auto serial = reinterpret_cast<uintptr_t>(handle);
    auto it = std::find_if(frames.begin(), frames.end(), [serial](const HandedOutFrame& f) { return f.serial == serial; });
    if (it == frames.end()) {
        return nullptr;
    }
    ZAV_ENCODED_FRAME* frame = it->frame;
    *it = frames.back();
    frames.pop_back();
    return frame;
}
