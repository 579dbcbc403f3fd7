// The preview picture that heads the compiled map: sampled from a bitmap, or
// generated when none can be used.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "console/console.h"
#include "format/bmp_reader.h"
#include "model/preview_image.h"

namespace qvx {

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

// From a fresh generator: three draws per pixel (red, green, blue), row by row.
PreviewImage GeneratePreview();

// Each preview pixel shows one picture pixel, chosen by truncation.
PreviewImage SamplePicture(const BmpPicture& picture);

// Samples the picture from a BMP file; when the file cannot be used, prints
// the fallback line, reports why and generates it, and tells `unusable` so
// when given. With `drawn` the report says that a drawing of the map takes
// its place (the compile draws it; the generated picture is returned all
// the same).
PreviewImage LoadPreviewImage(const std::string& name, Console& console, bool drawn = false,
                              bool* unusable = nullptr);

}  // namespace qvx
