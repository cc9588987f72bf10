// How many surfaces the stages suggest: one per operation the application
// may keep in flight (its async depth, at least one).
#pragma once

#include <cstdint>

namespace swrt {

inline std::uint16_t SuggestedDepth(std::uint16_t asyncDepth) { return asyncDepth ? asyncDepth : 1; }

}  // namespace swrt
