// Windows BMP pictures, as preview pictures come: every uncompressed variant
// (1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up or top-down rows) and the
// standard bit-field layouts of 16 and 32 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

class BmpPicture {
   public:
    // Nothing when the bytes are not a BMP of an accepted kind. Every size in
    // the headers is checked against the real size, so nothing later reads
    // or allocates beyond it. The bytes must outlive the picture. `why`, when
    // given, is told what made the bytes unusable.
    static std::optional<BmpPicture> Decode(std::span<const uint8_t> bytes, std::string* why = nullptr);

    // How many of a file's first bytes hold its picture, told the file's
    // size and at least its first min(size, kHeadBytes) bytes: what Decode
    // needs of it. Nothing, with the same reason as Decode gives for the
    // whole file, when its headers refuse it.
    static std::optional<uint64_t> Extent(std::span<const uint8_t> head, uint64_t fileSize,
                                          std::string* why = nullptr);
    // Every header, the colour masks and the largest palette lie in these.
    static constexpr uint64_t kHeadBytes = 14 + 124 + 4 * 256;

    int32_t Width() const { return width_; }
    int64_t Height() const { return height_; }

    // The colour of a pixel, rows counted from the top of the picture whatever
    // the row order of the file, as 0xFF000000 | R << 16 | G << 8 | B.
    uint32_t PixelColor(int64_t rowFromTop, int64_t column) const;

   private:
    // The checks of Decode against a file of `fileSize` bytes, of which
    // `bytes` holds at least the head; its extent in `extent`.
    static std::optional<BmpPicture> Check(std::span<const uint8_t> bytes, uint64_t fileSize,
                                           std::string* why, uint64_t& extent);

    std::span<const uint8_t> bytes_;
    int32_t width_ = 0;
    int64_t height_ = 0;
    bool topDown_ = false;
    int32_t bitCount_ = 0;
    bool rgb565_ = false;
    uint64_t pixelOffset_ = 0;
    uint64_t stride_ = 0;
    std::vector<uint32_t> palette_;
};

// The bytes of a regular file that hold its picture: its headers first, then
// only as far as they say the pixels go. Nothing for a missing file, a
// folder, a pipe or a device, or when reading fails, with the reason in
// `why` when given; the bytes of a file whose headers refuse it are its head
// (Decode gives the same reason for them).
std::optional<std::string> ReadPictureFile(const std::string& path, std::string* why = nullptr);

}  // namespace qvx
