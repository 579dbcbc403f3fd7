/*
 * Copies, compares and checks polygons, folds ASCII case, splits archive lists and indexes
 * textures. The texture table keeps entries in a vector and maps folded names to positions in it,
 * so adding and finding must fold names alike.
 */
#include "model/model.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qvx {

Polygon Polygon::Clone() const
{
    // The copy constructor is deleted, so a field added to Polygon must be copied here too, or
    // clones carry its default.
    Polygon copy;
    copy.vertices = vertices;
    copy.plane = plane;
    copy.textureIndex = textureIndex;
    copy.faceLine = faceLine;
    return copy;
}

bool SamePolygon(const Polygon& a, const Polygon& b)
{
    if (a.vertices.size() != b.vertices.size() || a.textureIndex != b.textureIndex) return false;
    if (!Equals(a.plane.normal, b.plane.normal) || a.plane.d != b.plane.d) return false;
    // Vertices are compared by position: the same outline starting at another vertex counts as
    // different.
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        const PolyVertex& x = a.vertices[i];
        const PolyVertex& y = b.vertices[i];
        if (x.x != y.x || x.y != y.y || x.z != y.z || x.u != y.u || x.v != y.v) return false;
    }
    return true;
}

bool HasNaN(const Polygon& p)
{
    const Vec3& n = p.plane.normal;
    if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z) || std::isnan(p.plane.d)) return true;
    for (const PolyVertex& v : p.vertices) {
        if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z) || std::isnan(v.u) || std::isnan(v.v))
            return true;
    }
    return false;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
    }
    return true;
}

std::string FoldAsciiCase(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) c = FoldAsciiCase(c);
    return folded;
}

std::vector<std::string_view> SplitWadValue(std::string_view value)
{
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        // Without a further ';', find returns npos and min turns it into the size, which marks the
        // last piece. For "a;", start becomes 2, the size, and substr yields the empty last piece.
        const size_t end = std::min(value.find(';', start), value.size());
        pieces.push_back(value.substr(start, end - start));
        if (end == value.size()) return pieces;
        start = end + 1;
    }
}

int32_t TextureTable::Find(std::string_view name) const
{
    const auto found = byFoldedName_.find(FoldAsciiCase(name));
    return found == byFoldedName_.end() ? -1 : found->second;
}

int32_t TextureTable::Add(TextureEntry entry)
{
    const auto index = static_cast<int32_t>(entries_.size());
    // emplace keeps an existing key, so after a duplicate name Find still returns the first index.
    // The name is read before the entry is moved from.
    byFoldedName_.emplace(FoldAsciiCase(entry.name), index);
    entries_.push_back(std::move(entry));
    return index;
}

}  // namespace qvx
