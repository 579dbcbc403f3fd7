// The 128 x 128 picture that heads every compiled map.
#pragma once

#include <array>
#include <cstdint>

namespace qvx {

inline constexpr int32_t kPreviewSize = 128;
inline constexpr int32_t kPreviewPixelCount = kPreviewSize * kPreviewSize;

// Row-major, row 0 at the top; each pixel is 0xFF000000 | R << 16 | G << 8 | B.
struct PreviewImage {
    std::array<uint32_t, kPreviewPixelCount> pixels{};

    uint32_t& At(int32_t row, int32_t column) { return pixels[row * kPreviewSize + column]; }
    uint32_t At(int32_t row, int32_t column) const { return pixels[row * kPreviewSize + column]; }
};

}  // namespace qvx
