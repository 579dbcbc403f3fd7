/*
 * Implements the value types that carry a map's faces: comparing and cloning polygons, looking up
 * texture names without case, numbering distinct texture placements, and packing a brush's
 * polygons into one block of bytes. Placements are numbered by Intern(), through a hash table
 * whose slots refer to a vector of entries; a packed face stores only such a number. The
 * PackedPolygons constructor and Unpack() are two halves of one byte layout, with the offset
 * functions as the shared map of it, so a change to one side must be made in the other. Texture
 * coordinates do not survive that round trip.
 */
#include "model/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "math/bit_hash.h"

namespace qvx {

Polygon Polygon::Clone() const
{
    // Copy construction is deleted, so the fields are copied one by one; a field added to Polygon
    // must be added here too, or clones get its default.
    Polygon copy;
    copy.vertices = vertices;
    copy.plane = plane;
    copy.textureIndex = textureIndex;
    copy.faceLine = faceLine;
    return copy;
}

bool SamePolygon(const Polygon& a, const Polygon& b)
{
    // The face line is left out of the comparison, so equal polygons may come from different map
    // lines.
    if (a.vertices.size() != b.vertices.size() || a.textureIndex != b.textureIndex) return false;
    if (!Equals(a.plane.normal, b.plane.normal) || a.plane.d != b.plane.d) return false;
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
        // find() gives npos after the last ';', and min() turns that into the end of the text. For
        // "a;" the first piece is "a", then start is 2, equal to the size, and the empty piece
        // found there ends the loop.
        const size_t end = std::min(value.find(';', start), value.size());
        // The pieces are views into the caller's text and are valid only as long as it is.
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
    // emplace() leaves an existing key alone: if a name is added twice in any case, Find() keeps
    // giving the first index, though the second entry still takes a position of its own. The name
    // is folded before the entry is moved from.
    byFoldedName_.emplace(FoldAsciiCase(entry.name), index);
    entries_.push_back(std::move(entry));
    return index;
}

namespace {

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to itself when the bits match. It
// therefore agrees with HashOf(), which hashes the same bits.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool SameBits(const Vec3& a, const Vec3& b)
{
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool SameBits(const TexAxis& a, const TexAxis& b)
{
    return SameBits(a.direction, b.direction) && SameBits(a.offset, b.offset);
}

bool SameBits(const TexPlacement& a, const TexPlacement& b)
{
    return SameBits(a.uAxis, b.uAxis) && SameBits(a.vAxis, b.vAxis) && SameBits(a.uScale, b.uScale) &&
           SameBits(a.vScale, b.vScale);
}

size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

uint64_t HashOf(const TexPlacement& placement)
{
    // These must be the values SameBits() compares: hashing one that it ignores could give equal
    // placements different slots.
    const double values[] = {placement.uAxis.direction.x,
                             placement.uAxis.direction.y,
                             placement.uAxis.direction.z,
                             placement.uAxis.offset,
                             placement.vAxis.direction.x,
                             placement.vAxis.direction.y,
                             placement.vAxis.direction.z,
                             placement.vAxis.offset,
                             placement.uScale,
                             placement.vScale};
    uint64_t hash = 0;
    for (const double value : values)
        hash ^= std::bit_cast<uint64_t>(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return MixBits64(hash);
}

}  // namespace

int32_t TexPlacements::Intern(const TexPlacement& placement)
{
    // Faces in a row often share their placement.
    if (last_ >= 0 && SameBits(entries_[static_cast<size_t>(last_)], placement)) return last_;
    // At most half full, so that a search soon meets a free slot.
    if (2 * (entries_.size() + 1) > slots_.size()) {
        // The size starts at 16 and doubles, so it stays a power of two, as the mask in SlotOf()
        // requires. With 8 entries, the next call finds 2 * 9 > 16 and grows the table to 32.
        slots_.assign(std::max<size_t>(16, 2 * slots_.size()), 0);
        // Slots depend on the table's size, so each entry is placed afresh; its number, which
        // callers hold, does not change.
        for (size_t e = 0; e < entries_.size(); ++e)
            slots_[SlotOf(entries_[e])] = static_cast<uint32_t>(e + 1);
    }
    const size_t slot = SlotOf(placement);
    if (slots_[slot] == 0) {
        entries_.push_back(placement);
        // The size after the push is the new entry's index + 1, the form a slot holds.
        slots_[slot] = static_cast<uint32_t>(entries_.size());
    }
    last_ = static_cast<int32_t>(slots_[slot] - 1);
    return last_;
}

size_t TexPlacements::SlotOf(const TexPlacement& placement) const
{
    // Needs a table that is not empty and has a free slot, which Intern() sees to before it calls;
    // the probe wraps round at the end and would otherwise not stop for an absent placement.
    const size_t mask = slots_.size() - 1;
    for (size_t slot = static_cast<size_t>(HashOf(placement)) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = slots_[slot];
        if (entry == 0 || SameBits(entries_[entry - 1], placement)) return slot;
    }
}

void TexPlacements::Clear()
{
    entries_.clear();
    slots_.clear();
    // A stale number here would make the next Intern() read from the emptied entries.
    last_ = -1;
}

// Layout: the counts, the planes, the distinct corners, one Face per polygon,
// then the corner numbers of every polygon in turn (16 bits each).
static_assert(PackedPolygons::kMostCornerUses <= 65536, "a corner's number must fit in 16 bits");
PackedPolygons::PackedPolygons(const std::vector<Polygon>& polygons, const std::vector<MapFace>& faces)
{
    size_t uses = 0;
    for (const Polygon& polygon : polygons) uses += polygon.vertices.size();
    // Returning here leaves data_ null, which is what Empty() reports. Two empty lists do not stop
    // here: they give a block with zero counts that is not Empty().
    if (uses > kMostCornerUses || polygons.size() != faces.size()) return;
    std::vector<Vec3> corners;
    std::vector<uint16_t> numbers;
    numbers.reserve(uses);
    for (const Polygon& polygon : polygons) {
        for (const PolyVertex& vertex : polygon.vertices) {
            const Vec3 position = vertex.Position();
            // A linear search is enough, as the limit above keeps the corners to 1024 at most. A
            // cube's 6 faces of 4 corners make 24 uses but only 8 stored corners.
            size_t c = 0;
            while (c < corners.size() && !SameBits(corners[c], position)) ++c;
            if (c == corners.size()) corners.push_back(position);
            numbers.push_back(static_cast<uint16_t>(c));
        }
    }
    Counts counts;
    counts.polygons = static_cast<uint32_t>(polygons.size());
    counts.corners = static_cast<uint32_t>(corners.size());
    data_ =
        std::make_unique_for_overwrite<unsigned char[]>(RoundUp8(UsesAt(counts) + uses * sizeof(uint16_t)));
    unsigned char* at = data_.get();
    std::memcpy(at, &counts, sizeof(Counts));
    at += sizeof(Counts);
    for (const Polygon& polygon : polygons) {
        // Planes are constructed in place, not just copied as bytes, because Planes() hands them
        // out as objects; the other records are read back through memcpy.
        new (at) Plane(polygon.plane);
        at += sizeof(Plane);
    }
    if (!corners.empty()) std::memcpy(at, corners.data(), corners.size() * sizeof(Vec3));
    at += corners.size() * sizeof(Vec3);
    for (size_t i = 0; i < polygons.size(); ++i) {
        Face face;
        face.textureIndex = polygons[i].textureIndex;
        face.faceLine = polygons[i].faceLine;
        // Polygon i and face i are paired by position alone, hence the check for equal sizes
        // above.
        face.placement = faces[i].placement;
        face.cornerCount = static_cast<uint32_t>(polygons[i].vertices.size());
        std::memcpy(at, &face, sizeof(Face));
        at += sizeof(Face);
    }
    if (!numbers.empty()) std::memcpy(at, numbers.data(), numbers.size() * sizeof(uint16_t));
}

PackedPolygons::Counts PackedPolygons::Header() const
{
    // Without data the counts stay zero, so PolygonCount() is 0 for an empty pack.
    Counts counts;
    if (data_ != nullptr) std::memcpy(&counts, data_.get(), sizeof(Counts));
    return counts;
}

size_t PackedPolygons::CornersAt(const Counts& counts)
{
    return sizeof(Counts) + counts.polygons * sizeof(Plane);
}
size_t PackedPolygons::FacesAt(const Counts& counts)
{
    return CornersAt(counts) + counts.corners * sizeof(Vec3);
}
size_t PackedPolygons::UsesAt(const Counts& counts)
{
    return FacesAt(counts) + counts.polygons * sizeof(Face);
}

std::span<const Plane> PackedPolygons::Planes() const
{
    if (data_ == nullptr) return {};
    // The span points into this object's block and must not outlive it.
    return {std::launder(reinterpret_cast<const Plane*>(data_.get() + sizeof(Counts))), Header().polygons};
}

void PackedPolygons::Unpack(std::vector<Polygon>& polygons, std::vector<int32_t>& placements) const
{
    const Counts counts = Header();
    const unsigned char* base = data_.get();
    const unsigned char* corners = base + CornersAt(counts);
    const unsigned char* faces = base + FacesAt(counts);
    const unsigned char* uses = base + UsesAt(counts);
    const std::span<const Plane> planes = Planes();
    // The vectors may hold earlier contents: every field of each polygon and vertex is overwritten
    // below, and their storage can be reused.
    polygons.resize(counts.polygons);
    placements.resize(counts.polygons);
    for (size_t i = 0; i < counts.polygons; ++i) {
        Face face;
        std::memcpy(&face, faces + i * sizeof(Face), sizeof(Face));
        Polygon& polygon = polygons[i];
        polygon.plane = planes[i];
        polygon.textureIndex = face.textureIndex;
        polygon.faceLine = face.faceLine;
        placements[i] = face.placement;
        polygon.vertices.resize(face.cornerCount);
        for (PolyVertex& vertex : polygon.vertices) {
            uint16_t number = 0;
            std::memcpy(&number, uses, sizeof(uint16_t));
            // The corner numbers of all polygons run on without separators, so this pointer is not
            // reset between polygons; cornerCount alone tells where one ends.
            uses += sizeof(uint16_t);
            Vec3 position;
            std::memcpy(&position, corners + number * sizeof(Vec3), sizeof(Vec3));
            vertex = {position.x, position.y, position.z, 0.0, 0.0};
        }
    }
}

}  // namespace qvx
