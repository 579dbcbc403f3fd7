/*
 * Assembles a BMP file as a string of bytes. The info header, masks and palette are built first,
 * then the pixel rows, and the 14-byte file header comes last because its size and offset fields
 * need the lengths of the other parts. Numbers are stored low byte first on every host. Nothing
 * checks that the layout makes sense, so tests can describe odd files, or change a finished one
 * with the Put functions, which overwrite bytes that must already exist.
 */
#include "support/bmp_builder.h"

#include <cstdlib>

namespace qvx::test {
namespace {

void AppendU16(std::string& bytes, uint32_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void AppendU32(std::string& bytes, uint32_t value)
{
    AppendU16(bytes, value & 0xFFFF);
    AppendU16(bytes, value >> 16);
}

std::string PackRow(const BmpLayout& layout, const PixelSource& pixel, int32_t rowFromTop)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) /
    // 32 * 4 gives 12 bytes, of which 9 are used.
    const size_t stride = (static_cast<size_t>(layout.bitCount) * layout.width + 31) / 32 * 4;
    std::string row(stride, '\0');
    for (int32_t c = 0; c < layout.width; ++c) {
        const uint32_t value = pixel(rowFromTop, c);
        if (layout.bitCount >= 8) {
            for (int b = 0; b < layout.bitCount / 8; ++b) {
                row[static_cast<size_t>(c) * (layout.bitCount / 8) + b] =
                    static_cast<char>(value >> (8 * b) & 0xFF);
            }
        } else {
            const size_t bit = static_cast<size_t>(c) * layout.bitCount;
            // The leftmost pixel takes the highest bits. At 4 bits, column 1 starts at bit 4, so
            // the shift is 0 and it fills the low half of byte 0. A value wider than bitCount
            // would spill into the pixels before it.
            const int shift = 8 - layout.bitCount - static_cast<int>(bit % 8);
            row[bit / 8] = static_cast<char>(static_cast<uint8_t>(row[bit / 8]) | (value << shift));
        }
    }
    return row;
}

}  // namespace

std::string BuildBmp(const BmpLayout& layout, const PixelSource& pixel)
{
    std::string info;
    AppendU32(info, layout.headerSize);
    AppendU32(info, static_cast<uint32_t>(layout.width));
    AppendU32(info, static_cast<uint32_t>(layout.height));
    AppendU16(info, 1);
    AppendU16(info, layout.bitCount);
    AppendU32(info, layout.compression);
    AppendU32(info, 0);     // image size
    AppendU32(info, 2835);  // 72 dots per inch
    AppendU32(info, 2835);
    AppendU32(info, layout.colorsUsed);
    AppendU32(info, 0);
    for (uint32_t mask : layout.masks) AppendU32(info, mask);
    // Masks count towards a longer header: with headerSize 108, 40 bytes of fields and 12 of masks
    // are filled up with zeros. With headerSize 40 they simply follow the header.
    if (info.size() < layout.headerSize) info.resize(layout.headerSize, '\0');
    for (uint32_t entry : layout.palette) AppendU32(info, entry & 0x00FFFFFF);

    const int32_t rows = std::abs(layout.height);
    std::string pixels;
    for (int32_t stored = 0; stored < rows; ++stored) {
        // A positive height stores the bottom row first: of 3 rows, stored row 0 is picture row 2.
        pixels += PackRow(layout, pixel, layout.height < 0 ? stored : rows - 1 - stored);
    }

    std::string file = "BM";
    AppendU32(file, static_cast<uint32_t>(14 + info.size() + pixels.size()));
    AppendU32(file, 0);
    AppendU32(file, static_cast<uint32_t>(14 + info.size()));
    return file + info + pixels;
}

void PutU16(std::string& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& bytes, size_t offset, uint32_t value)
{
    PutU16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
    PutU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace qvx::test
