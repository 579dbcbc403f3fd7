// Pictures written as 24-bit uncompressed BMP files, which every viewer opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qvxtools {

// `colour(row, column)`, rows counted from the top, gives 0xRRGGBB (higher
// bits are ignored). The file stores its rows bottom-up, each padded to a
// multiple of four bytes.
std::string EncodeBmp24(uint32_t width, uint32_t height,
                        const std::function<uint32_t(uint32_t row, uint32_t column)>& colour);

}  // namespace qvxtools
