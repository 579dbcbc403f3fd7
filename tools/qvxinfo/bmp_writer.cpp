/*
 * Builds a whole BMP in one string: the two fixed headers, then the pixel rows, each colour
 * fetched from the caller's function as it is needed.
 */
#include "qvxinfo/bmp_writer.h"

#include "math/little_endian.h"

namespace qvxtools {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

}  // namespace

std::string EncodeBmp24(uint32_t width, uint32_t height,
                        const std::function<uint32_t(uint32_t row, uint32_t column)>& colour)
{
    // Rounds a row up to four bytes: a width of 5 needs 15, and (15 + 3) / 4 * 4 gives 16, so one
    // byte of padding.
    const uint32_t stride = (3 * width + 3) / 4 * 4;
    const uint32_t pixelBytes = stride * height;
    std::string out = "BM";
    out.reserve(kFileHeaderSize + kInfoHeaderSize + pixelBytes);
    qvx::AppendU32(out, kFileHeaderSize + kInfoHeaderSize + pixelBytes);
    qvx::AppendU32(out, 0);  // reserved
    qvx::AppendU32(out, kFileHeaderSize + kInfoHeaderSize);
    qvx::AppendU32(out, kInfoHeaderSize);
    qvx::AppendU32(out, width);
    qvx::AppendU32(out, height);  // positive: bottom-up rows
    qvx::AppendU16(out, 1);       // planes
    qvx::AppendU16(out, 24);      // bits per pixel
    qvx::AppendU32(out, 0);       // no compression
    qvx::AppendU32(out, pixelBytes);
    qvx::AppendU32(out, kPixelsPerMetre);
    qvx::AppendU32(out, kPixelsPerMetre);
    qvx::AppendU32(out, 0);  // colours used: none, no palette
    qvx::AppendU32(out, 0);  // important colours
    // The test compares before it decrements, so the unsigned counter runs from height - 1 down to
    // 0, and a height of 0 writes no rows.
    for (uint32_t row = height; row-- > 0;) {
        for (uint32_t column = 0; column < width; ++column) {
            const uint32_t rgb = colour(row, column);
            // BMP stores blue first, so the low byte of 0xRRGGBB leads.
            out.push_back(static_cast<char>(rgb & 0xFF));
            out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
            out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        }
        out.append(stride - 3 * width, '\0');
    }
    return out;
}

}  // namespace qvxtools
