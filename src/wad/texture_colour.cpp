/*
 * Averages a texture from a histogram of its palette indices, so the palette is read per colour,
 * not per pixel.
 */
#include "wad/texture_colour.h"

#include <array>

namespace qvx {

std::optional<uint32_t> AverageColour(const Wad3MipTexture& texture, bool seeThrough)
{
    // Pixels counted by palette index first: one addition a pixel.
    std::array<uint64_t, 256> uses{};
    for (const uint8_t index : texture.pixels) ++uses[index];
    const size_t colours = texture.palette.size() / 3;
    // Cleared before the totals are taken, so these pixels leave both divisor and sums.
    if (seeThrough && colours > 0) uses[colours - 1] = 0;
    uint64_t counted = 0;
    uint64_t sums[3] = {};
    for (size_t index = 0; index < uses.size(); ++index) {
        counted += uses[index];
        // Already in the divisor, so it darkens the mean.
        if (index >= colours) continue;
        for (size_t c = 0; c < 3; ++c) sums[c] += uses[index] * texture.palette[3 * index + c];
    }
    if (counted == 0) return std::nullopt;
    uint32_t colour = 0xFF000000u;
    // A sum of 10 over 4 pixels gives (10 + 2) / 4 = 3, not 2.
    for (size_t c = 0; c < 3; ++c)
        colour |= static_cast<uint32_t>((sums[c] + counted / 2) / counted) << (16 - 8 * c);
    return colour;
}

}  // namespace qvx
