/*
 * Validates uncompressed BMP pictures held in memory, looks up their pixels, and reads from disk
 * only as much of a file as its picture needs. Check does the validation for both Decode, which
 * then keeps a view of the bytes, and Extent, which has perhaps only a file's head and its full
 * size. ReadPictureFile asks Extent how far to read, so the bytes it returns get the same verdict
 * when they are given to Decode. PixelColor repeats none of these checks and relies on a picture
 * that Decode returned.
 */
#include "format/bmp_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/atomic_file.h"
#include "math/little_endian.h"
#include "platform/platform.h"

namespace qvx {
namespace {

constexpr uint64_t kFileHeaderSize = 14;
constexpr uint64_t kMaskOffset = kFileHeaderSize + 40;

constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue)
{
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// The top bits are repeated in the freed low bits so that the full range is reached: 31 becomes
// 248 | 7 = 255 and 16 becomes 128 | 4 = 132, while a plain shift would leave white at 248.
uint32_t Expand5(uint32_t c) { return (c << 3) | (c >> 2); }
uint32_t Expand6(uint32_t c) { return (c << 2) | (c >> 4); }

// Returning nullopt_t lets one helper end functions whose optionals hold different types, a
// picture or a string.
std::nullopt_t Refuse(std::string* why, std::string reason)
{
    if (why != nullptr) *why = std::move(reason);
    return std::nullopt;
}

}  // namespace

std::optional<BmpPicture> BmpPicture::Decode(std::span<const uint8_t> bytes, std::string* why)
{
    uint64_t extent = 0;
    std::optional<BmpPicture> picture = Check(bytes, bytes.size(), why, extent);
    // Set here and not in Check, which may have seen only the head of a file; a picture without
    // these bytes has no pixels to look up.
    if (picture) picture->bytes_ = bytes;
    return picture;
}

std::optional<uint64_t> BmpPicture::Extent(std::span<const uint8_t> head, uint64_t fileSize, std::string* why)
{
    uint64_t extent = 0;
    if (!Check(head, fileSize, why, extent)) return std::nullopt;
    return extent;
}

// Limits are tested against `fileSize`, but the loads go through `bytes`, so the caller must
// supply at least the first min(fileSize, kHeadBytes) bytes. `extent` grows with each part that is
// accepted and means something only when a picture is returned.
std::optional<BmpPicture> BmpPicture::Check(std::span<const uint8_t> bytes, uint64_t fileSize,
                                            std::string* why, uint64_t& extent)
{
    const uint8_t* header = bytes.data();
    // The size tests come before the loads they protect: no byte is touched in an empty file, and
    // the 4-byte header size at offset 14 is loaded only once 18 bytes are known to exist.
    if (fileSize == 0) return Refuse(why, "the file is empty");
    if (fileSize < 2 || header[0] != 'B' || header[1] != 'M')
        return Refuse(why, "not a BMP file (it does not start with \"BM\")");
    if (fileSize < kFileHeaderSize + 4) return Refuse(why, "too short for a BMP file");

    const uint32_t infoSize = LoadU32(header + 14);
    if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return Refuse(why, "a BMP header of " + std::to_string(infoSize) +
                               " bytes is not read (those of 40, 52, 56, 108 and 124 bytes are)");
    // The smallest accepted header is 40 bytes, so passing this test puts all the fixed fields
    // below, the last of which ends at byte 50, inside the file.
    if (fileSize < kFileHeaderSize + infoSize) return Refuse(why, "the file ends inside its header");
    extent = kFileHeaderSize + infoSize;

    const int32_t width = LoadI32(header + 18);
    const int32_t height = LoadI32(header + 22);
    const uint16_t planes = LoadU16(header + 26);
    const uint16_t bitCount = LoadU16(header + 28);
    const uint32_t compression = LoadU32(header + 30);
    const uint32_t colorsUsed = LoadU32(header + 46);
    if (width <= 0 || height == 0)
        return Refuse(why, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                               " pixels has nothing to show");
    if (planes != 1) return Refuse(why, "the header gives " + std::to_string(planes) + " planes, not 1");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return Refuse(why,
                      std::to_string(bitCount) + " bits per pixel are not read (1, 4, 8, 16, 24 and 32 are)");

    BmpPicture picture;
    if (compression == kCompressionBitFields && (bitCount == 16 || bitCount == 32)) {
        // The masks sit at the same place whether they end a 40-byte header or
        // belong to a longer one.
        if (fileSize < kMaskOffset + 12) return Refuse(why, "the file ends inside its colour masks");
        extent = std::max(extent, kMaskOffset + 12);
        const uint32_t red = LoadU32(header + kMaskOffset);
        const uint32_t green = LoadU32(header + kMaskOffset + 4);
        const uint32_t blue = LoadU32(header + kMaskOffset + 8);
        if (bitCount == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
            // The 5-5-5 masks pass without setting a flag, because PixelColor takes 16-bit pixels
            // as 5-5-5 unless rgb565_ is set; that also covers files without masks.
            picture.rgb565_ = true;
        } else if (!(bitCount == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) &&
                   !(bitCount == 32 && red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF)) {
            return Refuse(why,
                          "colour masks other than the standard 5-5-5, 5-6-5 and 8-8-8 ones are not read");
        }
    } else if (compression == kCompressionBitFields) {
        return Refuse(why,
                      "colour masks go only with 16 or 32 bits per pixel, not " + std::to_string(bitCount));
    } else if (compression != kCompressionNone) {
        return Refuse(why,
                      "compressed pictures (RLE, JPEG or PNG inside) are not read (save it uncompressed)");
    }

    if (bitCount <= 8) {
        const uint64_t fullPalette = uint64_t{1} << bitCount;
        // A count of 0 stands for the full palette, and a larger count than the depth can index is
        // cut to it: at 4 bits both 0 and 300 give 16 entries. This keeps the palette within 1024
        // bytes, and so within the head.
        const uint64_t entries = colorsUsed == 0 ? fullPalette : std::min<uint64_t>(colorsUsed, fullPalette);
        const uint64_t paletteOffset = kFileHeaderSize + infoSize;
        if (paletteOffset + 4 * entries > fileSize) return Refuse(why, "the file ends inside its palette");
        extent = std::max(extent, paletteOffset + 4 * entries);
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* entry = header + paletteOffset + 4 * i;
            // Entries are stored blue, green, red, with a fourth byte that is ignored.
            picture.palette_.push_back(Rgb(entry[2], entry[1], entry[0]));
        }
    }

    // Rows are padded to whole 4-byte words. Checked by division so that a
    // lying header cannot overflow the product.
    const uint64_t stride = (static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(width) + 31) / 32 * 4;
    // Widened before negating, since the lowest int32 has no positive counterpart in 32 bits; its
    // 2147483648 rows are also why height_ is 64-bit.
    const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    const uint64_t pixelOffset = LoadU32(header + 10);
    // The offset is compared first, because the subtractions after it would wrap if it lay beyond
    // the end of the file.
    if (pixelOffset > fileSize || stride > fileSize - pixelOffset || rows > (fileSize - pixelOffset) / stride)
        return Refuse(why, "the file ends before the last row of pixels its header promises");

    // The maximum matters because nothing forces the pixel offset to lie behind the headers and
    // palette. A 2 x 2 picture of 24 bits at offset 54 has a stride of 8 and an extent of 54 + 2 *
    // 8 = 70.
    extent = std::max(extent, pixelOffset + rows * stride);
    picture.width_ = width;
    picture.height_ = static_cast<int64_t>(rows);
    picture.topDown_ = height < 0;
    picture.bitCount_ = bitCount;
    picture.pixelOffset_ = pixelOffset;
    picture.stride_ = stride;
    return picture;
}

// The caller must keep the row within 0 to Height() - 1 and the column within 0 to Width() - 1;
// neither is tested.
uint32_t BmpPicture::PixelColor(int64_t rowFromTop, int64_t column) const
{
    // In a bottom-up picture of 3 rows, row 0 from the top is stored row 2.
    const int64_t storedRow = topDown_ ? rowFromTop : height_ - 1 - rowFromTop;
    const uint8_t* row = bytes_.data() + pixelOffset_ + static_cast<uint64_t>(storedRow) * stride_;
    const uint64_t c = static_cast<uint64_t>(column);
    switch (bitCount_) {
        case 32:
        case 24: {
            // Both depths store blue, green, red; the fourth byte of a 32-bit pixel is skipped, so
            // the result is opaque whatever it holds.
            const uint8_t* p = &row[c * static_cast<uint64_t>(bitCount_ / 8)];
            return Rgb(p[2], p[1], p[0]);
        }
        case 16: {
            const uint32_t value = LoadU16(row + 2 * c);
            if (rgb565_)
                return Rgb(Expand5(value >> 11 & 0x1F), Expand6(value >> 5 & 0x3F), Expand5(value & 0x1F));
            return Rgb(Expand5(value >> 10 & 0x1F), Expand5(value >> 5 & 0x1F), Expand5(value & 0x1F));
        }
        default: {
            // Palette indices are packed from the high bits of each byte down.
            const uint64_t bit = c * static_cast<uint64_t>(bitCount_);
            // At 4 bits, column 4 starts at bit 16 and takes byte 2 shifted by 4, its high half;
            // column 5 starts at bit 20 and takes the same byte shifted by 0.
            const uint32_t shift = 8 - static_cast<uint32_t>(bitCount_) - static_cast<uint32_t>(bit % 8);
            const uint32_t index = (row[bit / 8] >> shift) & ((1u << bitCount_) - 1);
            // A palette may have fewer entries than the depth can index, and Check does not look
            // at the pixels, so an index past its end gives opaque black.
            return index < palette_.size() ? palette_[index] : 0xFF000000u;
        }
    }
}

std::optional<std::string> ReadPictureFile(const std::string& path, std::string* why)
{
    // Opened without waiting and tested once open: a name that is, or turns
    // into, a FIFO is never waited on.
    int error = 0;
    const OsFile file = OpenForReading(path, false, error);
    if (!file.IsOpen()) return Refuse(why, ErrorText(error));
    const std::optional<FileInfo> info = FileInfoOf(file, error);
    if (!info || info->type != FileType::Regular) {
        const bool folder = info && info->type == FileType::Directory;
        return Refuse(why, folder ? "it is a folder" : "not a regular file");
    }
    // The head, then as far as it says the picture goes: a large file with
    // a small picture costs the picture.
    const InputNeed need = [](std::string_view soFar, std::optional<uint64_t> size) -> uint64_t {
        const uint64_t fileSize = size.value_or(0);
        const uint64_t head = std::min(fileSize, BmpPicture::kHeadBytes);
        // Extent must not be called with less than the head, so that much is asked for first.
        if (soFar.size() < head) return head;
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(soFar.data()), soFar.size());
        // Refused headers ask for nothing beyond what has arrived. That is not a failure here: the
        // head is returned, and Decode finds the reason in it.
        return BmpPicture::Extent(bytes, fileSize).value_or(soFar.size());
    };
    std::string bytes;
    if (!ReadInput(file, *info, need, bytes, error)) return Refuse(why, "reading it failed");
    return bytes;
}

}  // namespace qvx
