// Pictures written as PNG files, the format glTF models and web pages carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qvxtools {

// `rgba` holds width * height pixels, rows from the top, four bytes (R, G, B,
// A) each. With `keepAlpha` false the alpha bytes are left out of the file.
// The same pixels always give the same bytes. Nothing when the picture is
// empty or too large for the encoder.
std::optional<std::string> EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                     bool keepAlpha);

}  // namespace qvxtools
