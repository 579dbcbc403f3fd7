// The preview pictures that do not come from the map: the one generated when
// no bitmap can be used, and one sampled from a bitmap.
#pragma once

#include <cstdint>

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

}  // namespace qvx
