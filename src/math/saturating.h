// Counts that stop at the largest value instead of wrapping: sizes worked out
// from a map (a brush's corners, its bytes of output) only to be compared with
// what there is room for.
#pragma once

#include <cstdint>
#include <limits>

namespace qvx {

inline constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

// a * b, or kSaturated where that does not fit.
constexpr uint64_t SaturatingProduct(uint64_t a, uint64_t b)
{
    return a != 0 && b > kSaturated / a ? kSaturated : a * b;
}

// a + b, or kSaturated where that does not fit.
constexpr uint64_t SaturatingSum(uint64_t a, uint64_t b) { return b > kSaturated - a ? kSaturated : a + b; }

}  // namespace qvx
