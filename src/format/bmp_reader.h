// Windows BMP pictures, as preview pictures come: every uncompressed variant
// (1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up or top-down rows) and the
// standard bit-field layouts of 16 and 32 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvx {

class BmpPicture {
   public:
    // Nothing when the bytes are not a BMP of an accepted kind. Every size in
    // the headers is checked against the real size, so nothing later reads
    // or allocates beyond it. The bytes must outlive the picture. `why`, when
    // given, is told what made the bytes unusable.
    static std::optional<BmpPicture> Decode(std::span<const uint8_t> bytes, std::string* why = nullptr);

    int32_t Width() const { return width_; }
    int64_t Height() const { return height_; }

    // The colour of a pixel, rows counted from the top of the picture whatever
    // the row order of the file, as 0xFF000000 | R << 16 | G << 8 | B.
    uint32_t PixelColor(int64_t rowFromTop, int64_t column) const;

   private:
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

// The bytes of a regular file; nothing for a missing file, a folder, a pipe
// or a device, or when reading fails, with the reason in `why` when given.
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, std::string* why = nullptr);

}  // namespace qvx
