// The nearness of two names is their edit distance with exchanges of
// neighbours (the restricted Damerau-Levenshtein distance), in a table of
// at most 17 x 17 cells: an archive's names are at most 16 bytes, and a
// name more than two longer or shorter is never near.
#include "wad/near_names.h"

#include <algorithm>
#include <array>

#include "model/model.h"

namespace qvx {
namespace {

constexpr size_t kLongestHeld = 16;
constexpr int kFar = 3;

// The name without an animation frame's prefix: "+" or "-" and a digit or
// letter, before at least one character more.
std::string_view WithoutFrame(std::string_view name)
{
    if (name.size() < 3 || (name[0] != '+' && name[0] != '-')) return name;
    const char c = FoldAsciiCase(name[1]);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ? name.substr(2) : name;
}

bool SameLetters(char a, char b) { return FoldAsciiCase(a) == FoldAsciiCase(b); }

// The distance, or kFar when it is 3 or more; three rows of the table are
// all an exchange of neighbours looks back at.
int Distance(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    const size_t m = b.size();
    if (n > kLongestHeld + 2 || m > kLongestHeld + 2) return kFar;
    if ((n > m ? n - m : m - n) >= kFar) return kFar;
    using Row = std::array<int, kLongestHeld + 3>;
    Row before;
    Row last;
    Row row;
    for (size_t j = 0; j <= m; ++j) last[j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i) {
        row[0] = static_cast<int>(i);
        int best = row[0];
        for (size_t j = 1; j <= m; ++j) {
            const int cost = SameLetters(a[i - 1], b[j - 1]) ? 0 : 1;
            int cell = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && SameLetters(a[i - 1], b[j - 2]) && SameLetters(a[i - 2], b[j - 1]))
                cell = std::min(cell, before[j - 2] + 1);
            row[j] = cell;
            best = std::min(best, cell);
        }
        // Every later row is at least as far as this one's nearest cell.
        if (best >= kFar) return kFar;
        before = last;
        last = row;
    }
    return std::min(last[m], kFar);
}

}  // namespace

int NearNameRank(std::string_view missing, std::string_view held)
{
    if (missing.size() < 2 || EqualsIgnoringAsciiCase(missing, held)) return 0;
    const std::string_view base = WithoutFrame(missing);
    if ((base.size() != missing.size() || WithoutFrame(held).size() != held.size()) &&
        EqualsIgnoringAsciiCase(base, WithoutFrame(held)))
        return 1;
    const int distance = Distance(missing, held);
    if (distance == 1) return 1;
    if (distance == 2 && missing.size() >= 5) return 2;
    return 0;
}

}  // namespace qvx
