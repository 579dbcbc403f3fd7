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

// The fixed pseudo-random colours of the generated preview: a linear
// congruential generator that always starts from state 1, so every run
// without a usable bitmap produces the same picture.
class PreviewNoise {
   public:
    int32_t Draw()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }

   private:
    uint32_t state_ = 1;
};

// Fills the picture from a fresh generator: three draws per pixel (red, green,
// blue), row by row.
void GeneratePreview(PreviewImage& image);

// Samples the picture from a BMP file; when the file cannot be used, prints
// the fallback line and generates it. Always fills all pixels.
void LoadPreviewImage(const char* name, PreviewImage& image);

}  // namespace qvx
