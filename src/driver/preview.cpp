#include "driver/preview.h"

#include <optional>
#include <vector>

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

PreviewImage LoadPreviewImage(const std::string& name, Console& console, bool drawn, bool* unusable)
{
    if (unusable != nullptr) *unusable = false;
    std::string why;
    if (const std::optional<std::string> bytes = ReadPictureFile(name, &why)) {
        const std::span<const uint8_t> picture(reinterpret_cast<const uint8_t*>(bytes->data()),
                                               bytes->size());
        if (const std::optional<BmpPicture> decoded = BmpPicture::Decode(picture, &why))
            return SamplePicture(*decoded);
    }
    // The line says "generating" for the drawing too: it is generated, and
    // the line is the one every run without a usable bitmap prints.
    console.Line("Invalid preview bitmap... auto generating preview!");
    if (unusable != nullptr) *unusable = true;
    Finding finding;
    finding.kind = FindingKind::PreviewUnusable;
    finding.file = FileForMessage(name);
    finding.message = "preview bitmap not used: " + why + "; " +
                      (drawn ? "the map drawn from above" : "a generated picture") + " takes its place";
    console.Report(finding);
    return GeneratePreview();
}

}  // namespace qvx
