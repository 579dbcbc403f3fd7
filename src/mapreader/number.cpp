#include "mapreader/number.h"

#include <cstdlib>
#include <cstring>

#include "mapreader/map_tokens.h"

namespace qvx {
namespace {

// Exactly representable powers of ten (10^22 is the largest).
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Below 2^53, so every such integer is a double exactly.
constexpr int kMaxFastDigits = 15;

}  // namespace

double ParseMapNumber(std::string_view token) { return ReadMapNumber(token).value; }

MapNumber ReadMapNumber(std::string_view token)
{
    // -?digits[.digits], nothing else, at most 15 digits in all.
    size_t at = 0;
    const bool negative = !token.empty() && token[0] == '-';
    if (negative) ++at;
    unsigned long long digits = 0;
    int count = 0;
    int fraction = 0;
    bool point = false;
    bool plain = at < token.size();
    for (; at < token.size() && plain; ++at) {
        const char c = token[at];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            ++count;
            if (point) ++fraction;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            plain = false;
        }
    }
    // A lone "-", ".", "-." or a point without digits goes the slow way.
    if (plain && count > 0 && count <= kMaxFastDigits) {
        const double value = static_cast<double>(digits) / kPowersOfTen[fraction];
        return {negative ? -value : value, true};
    }
    char text[kMapTokenLimit + 1];
    const size_t length = token.size() < kMapTokenLimit ? token.size() : kMapTokenLimit;
    std::memcpy(text, token.data(), length);
    text[length] = '\0';
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // A token longer than the limit is read only as far as its first part.
    return {value, length > 0 && length == token.size() && end == text + length};
}

}  // namespace qvx
