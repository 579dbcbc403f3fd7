#include "picture/preview_picture.h"

namespace qvx {

PreviewImage GeneratePreview()
{
    PreviewImage image;
    PreviewNoise noise;
    for (uint32_t& pixel : image.pixels) {
        const uint32_t red = static_cast<uint32_t>(noise.Draw()) % 256;
        const uint32_t green = static_cast<uint32_t>(noise.Draw()) % 256;
        const uint32_t blue = static_cast<uint32_t>(noise.Draw()) % 256;
        pixel = 0xFF000000u | red << 16 | green << 8 | blue;
    }
    return image;
}

// Picture row floor(i * H / 128) from the top and column floor(j * W / 128):
// integer arithmetic keeps that exact for any picture size.
PreviewImage SamplePicture(const BmpPicture& picture)
{
    PreviewImage image;
    const int64_t width = picture.Width();
    const int64_t height = picture.Height();
    for (int32_t i = 0; i < kPreviewSize; ++i) {
        const int64_t sourceRow = i * height / kPreviewSize;
        for (int32_t j = 0; j < kPreviewSize; ++j) {
            image.At(i, j) = picture.PixelColor(sourceRow, j * width / kPreviewSize);
        }
    }
    return image;
}

}  // namespace qvx
