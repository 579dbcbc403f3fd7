/*
 * Decodes BMP pictures row by row from an open file, so that the pixel data is never held whole.
 * Open must succeed first: it reads the headers, refuses what cannot be decoded, and stores the
 * row size, row order and palette that the later calls rely on. ReadRow then fetches one stored
 * row into the caller's buffer, and PixelColor picks a column out of it without touching the file.
 * Neither checks its row or column argument, so callers must stay within Height and Width.
 */
#include "driver/bmp_reader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qvx {
namespace {

constexpr uint64_t kFileHeaderSize = 14;
// Room for the largest info header and the three bit-field masks that follow
// a 40-byte one.
constexpr uint64_t kMaxHeaderBytes = kFileHeaderSize + 124 + 12;
constexpr uint64_t kMaskOffset = kFileHeaderSize + 40;

constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

// Puts the little-endian value together byte by byte, so the host's byte order and alignment do
// not matter. There is no bounds check: the caller must know that offset + 3 lies inside the
// buffer.
uint32_t LoadU32(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t LoadU16(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

int32_t LoadI32(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    return static_cast<int32_t>(LoadU32(bytes, offset));
}

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue)
{
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// The top bits are repeated in the gap below, so that the full range maps onto the full range: 31
// gives 248 | 7 = 255, where a plain shift would stop at 248.
uint32_t Expand5(uint32_t c) { return (c << 3) | (c >> 2); }
uint32_t Expand6(uint32_t c) { return (c << 2) | (c >> 4); }

bool ReadAt(std::ifstream& file, uint64_t offset, uint8_t* out, uint64_t count)
{
    // An earlier read that ran past the end of the file leaves failbit set, and the seek would
    // then fail.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return file && static_cast<uint64_t>(file.gcount()) == count;
}

}  // namespace

bool BmpFile::Open(const char* name)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) return false;
    const uint64_t fileSize = std::filesystem::file_size(name, error);
    if (error) return false;
    file_.open(name, std::ios::binary);
    if (!file_) return false;

    std::vector<uint8_t> header(std::min(fileSize, kMaxHeaderBytes));
    if (!ReadAt(file_, 0, header.data(), header.size())) return false;
    if (header.size() < kFileHeaderSize + 4 || header[0] != 'B' || header[1] != 'M') return false;

    const uint32_t infoSize = LoadU32(header, 14);
    if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return false;
    // At least 54 bytes are present after this check, so the fixed offsets read below, the last
    // ending at byte 50, are in range.
    if (header.size() < kFileHeaderSize + infoSize) return false;

    const int32_t width = LoadI32(header, 18);
    const int32_t height = LoadI32(header, 22);
    const uint16_t planes = LoadU16(header, 26);
    const uint16_t bitCount = LoadU16(header, 28);
    const uint32_t compression = LoadU32(header, 30);
    const uint32_t colorsUsed = LoadU32(header, 46);
    if (width <= 0 || height == 0 || planes != 1) return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return false;
    }

    rgb565_ = false;
    if (compression == kCompressionBitFields && (bitCount == 16 || bitCount == 32)) {
        // The masks sit at the same place whether they end a 40-byte header or
        // belong to a longer one.
        if (header.size() < kMaskOffset + 12) return false;
        const uint32_t red = LoadU32(header, kMaskOffset);
        const uint32_t green = LoadU32(header, kMaskOffset + 4);
        const uint32_t blue = LoadU32(header, kMaskOffset + 8);
        if (bitCount == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
            rgb565_ = true;
        } else if (!(bitCount == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) &&
                   !(bitCount == 32 && red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF)) {
            return false;
        }
    } else if (compression != kCompressionNone) {
        return false;
    }

    palette_.clear();
    if (bitCount <= 8) {
        const uint64_t fullPalette = uint64_t{1} << bitCount;
        // Zero stands for a full palette, and a larger count is capped: at 4 bits, 300 becomes 16.
        const uint64_t entries = colorsUsed == 0 ? fullPalette : std::min<uint64_t>(colorsUsed, fullPalette);
        const uint64_t paletteOffset = kFileHeaderSize + infoSize;
        if (paletteOffset + 4 * entries > fileSize) return false;
        std::vector<uint8_t> bytes(4 * entries);
        if (!ReadAt(file_, paletteOffset, bytes.data(), bytes.size())) return false;
        for (uint64_t i = 0; i < entries; ++i) {
            palette_.push_back(Rgb(bytes[4 * i + 2], bytes[4 * i + 1], bytes[4 * i]));
        }
    }

    // Rows are padded to whole 4-byte words. Checked by division so that a
    // lying header cannot overflow the product.
    const uint64_t stride = (static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(width) + 31) / 32 * 4;
    // Widened before the negation, because -2147483648 has no positive 32-bit counterpart.
    const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    const uint64_t pixelOffset = LoadU32(header, 10);
    // The first comparison keeps the subtraction from wrapping. The width is positive, so the
    // stride is at least 4 and the division below never divides by zero.
    if (pixelOffset > fileSize || stride > fileSize - pixelOffset) return false;
    if (rows > (fileSize - pixelOffset) / stride) return false;

    width_ = width;
    height_ = static_cast<int64_t>(rows);
    topDown_ = height < 0;
    bitCount_ = bitCount;
    pixelOffset_ = pixelOffset;
    stride_ = stride;
    return true;
}

bool BmpFile::ReadRow(int64_t rowFromTop, std::vector<uint8_t>& row)
{
    // Bottom-up files store the last picture row first: with a height of 10, row 0 is stored row
    // 9.
    const int64_t storedRow = topDown_ ? rowFromTop : height_ - 1 - rowFromTop;
    row.resize(stride_);
    return ReadAt(file_, pixelOffset_ + static_cast<uint64_t>(storedRow) * stride_, row.data(), stride_);
}

uint32_t BmpFile::PixelColor(const std::vector<uint8_t>& row, int64_t column) const
{
    const uint64_t c = static_cast<uint64_t>(column);
    switch (bitCount_) {
        case 32:
        case 24: {
            // The bytes are stored blue, green, red; the fourth one at 32 bits is ignored.
            const uint8_t* p = &row[c * static_cast<uint64_t>(bitCount_ / 8)];
            return Rgb(p[2], p[1], p[0]);
        }
        case 16: {
            const uint32_t value = static_cast<uint32_t>(row[2 * c]) | static_cast<uint32_t>(row[2 * c + 1])
                                                                           << 8;
            if (rgb565_)
                return Rgb(Expand5(value >> 11 & 0x1F), Expand6(value >> 5 & 0x3F), Expand5(value & 0x1F));
            return Rgb(Expand5(value >> 10 & 0x1F), Expand5(value >> 5 & 0x1F), Expand5(value & 0x1F));
        }
        default: {
            // Palette indices are packed from the high bits of each byte down.
            const uint64_t bit = c * static_cast<uint64_t>(bitCount_);
            // At 4 bits, column 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, so the low half.
            const uint32_t shift = 8 - static_cast<uint32_t>(bitCount_) - static_cast<uint32_t>(bit % 8);
            const uint32_t index = (row[bit / 8] >> shift) & ((1u << bitCount_) - 1);
            // The palette may hold fewer entries than the index can express; a missing one gives
            // opaque black.
            return index < palette_.size() ? palette_[index] : 0xFF000000u;
        }
    }
}

}  // namespace qvx
