#include "plugin/handed_out_frames.h"

#include <algorithm>
#include <vector>

namespace {

// A host releases its frames promptly, so the list stays short and a linear
// search is enough.
std::vector<ZAV_ENCODED_FRAME*>& HandedOut() {
    static std::vector<ZAV_ENCODED_FRAME*> frames;
    return frames;
}

}  // namespace

void ReserveHandOut() {
    std::vector<ZAV_ENCODED_FRAME*>& frames = HandedOut();
    frames.reserve(frames.size() + 1);
}

void MarkHandedOut(ZAV_ENCODED_FRAME* frame) noexcept {
    // Capacity was reserved, so this cannot reallocate.
    HandedOut().push_back(frame);
}

ZAV_ENCODED_FRAME* TakeBack(const void* handle) noexcept {
    std::vector<ZAV_ENCODED_FRAME*>& frames = HandedOut();
    auto it = std::find(frames.begin(), frames.end(), handle);
    if (it == frames.end()) {
        return nullptr;
    }
    ZAV_ENCODED_FRAME* frame = *it;
    *it = frames.back();
    frames.pop_back();
    return frame;
}
