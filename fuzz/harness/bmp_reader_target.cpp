#include <optional>

#include "compile_text.h"
#include "format/bmp_reader.h"
#include "fuzz_targets.h"
#include "picture/preview_picture.h"

namespace qvx::fuzz {

void FuzzBmpReader(std::span<const uint8_t> input)
{
    const std::optional<BmpPicture> picture = BmpPicture::Decode(input);
    if (!picture) return;
    // Every preview pixel reads one picture pixel: all of them must lie inside the bytes.
    const PreviewImage image = SamplePicture(*picture);
    for (const uint32_t pixel : image.pixels) {
        if ((pixel & 0xFF000000u) != 0xFF000000u) Broken("a preview pixel is not opaque");
    }
}

}  // namespace qvx::fuzz
