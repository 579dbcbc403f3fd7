/*
 * Formats numbers, counts and raw bytes as text for the other outputs. Numbers go through
 * std::to_chars, which ignores the locale, so the decimal sign is a point everywhere.
 */
#include "qvxinfo/text_format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qvxtools {

void AppendShortest(std::string& out, double value)
{
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
    // the conversion fits.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string Shortest(double value)
{
    std::string text;
    AppendShortest(text, value);
    return text;
}

std::string Rounded(double value)
{
    // People read -0 as a mistake.
    if (value == 0.0) value = 0.0;
    char buffer[32];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string Printable(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would be negative and
        // index kHex out of bounds.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(c);
        } else {
            // Byte 0x0A becomes \x0A, high digit first. A backslash in the input stays as it is,
            // so the text cannot be turned back into bytes with certainty.
            text += "\\x";
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0xF]);
        }
    }
    return text;
}

std::string CountOf(size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace qvxtools
