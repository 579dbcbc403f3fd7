#include "driver/preview.h"

#include <vector>

#include "driver/bmp_reader.h"
#include "model/console.h"

namespace qvx {
namespace {

// Each preview pixel shows one picture pixel, chosen by truncation: picture
// row floor(i * H / 128) from the top and column floor(j * W / 128). Integer
// arithmetic keeps that exact for any picture size.
bool SamplePicture(const char* name, PreviewImage& image)
{
    BmpFile picture;
    if (!picture.Open(name)) return false;
    const int64_t width = picture.Width();
    const int64_t height = picture.Height();
    std::vector<uint8_t> row;
    int64_t loadedRow = -1;
    for (int32_t i = 0; i < kPreviewSize; ++i) {
        const int64_t sourceRow = i * height / kPreviewSize;
        if (sourceRow != loadedRow) {
            if (!picture.ReadRow(sourceRow, row)) return false;
            loadedRow = sourceRow;
        }
        for (int32_t j = 0; j < kPreviewSize; ++j) {
            image.At(i, j) = picture.PixelColor(row, j * width / kPreviewSize);
        }
    }
    return true;
}

}  // namespace

void GeneratePreview(PreviewImage& image)
{
    PreviewNoise noise;
    for (uint32_t& pixel : image.pixels) {
        const uint32_t red = static_cast<uint32_t>(noise.Draw()) % 256;
        const uint32_t green = static_cast<uint32_t>(noise.Draw()) % 256;
        const uint32_t blue = static_cast<uint32_t>(noise.Draw()) % 256;
        pixel = 0xFF000000u | red << 16 | green << 8 | blue;
    }
}

void LoadPreviewImage(const char* name, PreviewImage& image)
{
    if (SamplePicture(name, image)) return;
    ConsoleLine("Invalid preview bitmap... auto generating preview!");
    GeneratePreview(image);
}

}  // namespace qvx
