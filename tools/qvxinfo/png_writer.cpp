/*
 * Encodes an RGBA picture held in memory as PNG. After the size checks the alpha bytes are dropped
 * if unwanted, and stb hands its output to a callback that appends it to the returned string.
 */
#include "qvxinfo/png_writer.h"

#include <limits>
#include <vector>

// stb's encoder, compiled here alone with static linkage; it writes through a
// callback and never touches files.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace qvxtools {

std::optional<std::string> EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                     bool keepAlpha)
{
    constexpr uint32_t kLargest = std::numeric_limits<int>::max() / 4;
    // The zero tests come first because the limit is divided by height. Dividing keeps the test
    // itself from overflowing: at height 65536 the widest picture accepted is 8191. It also keeps
    // width * channels, the row stride passed below, within an int.
    if (width == 0 || height == 0 || width > kLargest / height || rgba.size() != size_t{width} * height * 4)
        return std::nullopt;
    std::vector<uint8_t> rgb;
    if (!keepAlpha) {
        rgb.reserve(size_t{width} * height * 3);
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    }
    const int channels = keepAlpha ? 4 : 3;
    const uint8_t* pixels = keepAlpha ? rgba.data() : rgb.data();
    std::string png;
    // The lambda captures nothing, so that it converts to stb's plain function pointer; the string
    // reaches it through the context argument.
    const int written = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                       static_cast<size_t>(size));
        },
        &png, static_cast<int>(width), static_cast<int>(height), channels, pixels,
        static_cast<int>(width) * channels);
    if (written == 0) return std::nullopt;
    return png;
}

}  // namespace qvxtools
