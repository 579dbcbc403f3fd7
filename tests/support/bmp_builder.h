// Builds BMP files in memory for preview tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvx::test {

struct BmpLayout {
    int32_t width = 1;
    int32_t height = 1;  // negative: rows stored top-down
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    std::vector<uint32_t> masks;    // red, green, blue: inside a longer header, or after a 40-byte one
    std::vector<uint32_t> palette;  // 0x00RRGGBB entries
    uint32_t colorsUsed = 0;
};

// The value stored for the pixel at a picture row (counted from the top) and
// column: a palette index, a 16-bit word, or 0xAARRGGBB for 24 and 32 bits.
using PixelSource = std::function<uint32_t(int32_t row, int32_t column)>;

std::string BuildBmp(const BmpLayout& layout, const PixelSource& pixel);

// Field offsets for patching built files.
inline constexpr size_t kBmpPixelOffsetField = 10;
inline constexpr size_t kBmpHeaderSizeField = 14;
inline constexpr size_t kBmpWidthField = 18;
inline constexpr size_t kBmpHeightField = 22;
inline constexpr size_t kBmpPlanesField = 26;
inline constexpr size_t kBmpBitCountField = 28;
inline constexpr size_t kBmpCompressionField = 30;
inline constexpr size_t kBmpColorsUsedField = 46;

void PutU16(std::string& bytes, size_t offset, uint16_t value);
void PutU32(std::string& bytes, size_t offset, uint32_t value);

}  // namespace qvx::test
