// A reader for the Windows BMP files that serve as preview pictures: every
// uncompressed variant (1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up or
// top-down rows) and the standard bit-field layouts of 16 and 32 bits.
#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

namespace qvx {

class BmpFile {
   public:
    // False when the file is missing, is no regular file, or is not a BMP of
    // an accepted kind. Every size in the headers is checked against the
    // file's real size, so nothing later reads or allocates beyond it.
    bool Open(const char* name);

    int32_t Width() const { return width_; }
    int64_t Height() const { return height_; }

    // The stored bytes of one picture row, counted from the top of the
    // picture whatever the row order of the file. False when the read fails.
    bool ReadRow(int64_t rowFromTop, std::vector<uint8_t>& row);

    // The colour of a pixel of a row that ReadRow gave, as 0xFF000000 | R << 16
    // | G << 8 | B.
    uint32_t PixelColor(const std::vector<uint8_t>& row, int64_t column) const;

   private:
    std::ifstream file_;
    int32_t width_ = 0;
    int64_t height_ = 0;
    bool topDown_ = false;
    int32_t bitCount_ = 0;
    bool rgb565_ = false;
    uint64_t pixelOffset_ = 0;
    uint64_t stride_ = 0;
    std::vector<uint32_t> palette_;
};

}  // namespace qvx
