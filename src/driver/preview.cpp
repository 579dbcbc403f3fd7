#include "driver/preview.h"

#include <optional>
#include <span>

#include "format/bmp_reader.h"

namespace qvx {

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
