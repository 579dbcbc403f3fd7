// The map model: plain values that carry a map from the reader through the
// geometry to the writer. Everything lives in vectors; polygons are moved,
// and copied only through an explicit Clone().
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "math/vecmath.h"

namespace qvx {

// Same shape as Plane: a texture axis direction and its offset.
struct TexAxis {
    Vec3 direction;
    double offset = 0.0;
};

struct PolyVertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double u = 0.0;
    double v = 0.0;

    Vec3 Position() const { return {x, y, z}; }
};

struct Polygon {
    std::vector<PolyVertex> vertices;
    Plane plane;
    int32_t textureIndex = 0;
    // The map line of the face it comes from, for findings; not part of the
    // compiled polygon (it takes room the alignment leaves free).
    int32_t faceLine = 0;

    Polygon() = default;
    Polygon(Polygon&&) noexcept = default;
    Polygon& operator=(Polygon&&) noexcept = default;
    // Copies are expensive and explicit.
    Polygon(const Polygon&) = delete;
    Polygon& operator=(const Polygon&) = delete;
    Polygon Clone() const;

    int32_t VertexCount() const { return static_cast<int32_t>(vertices.size()); }
};

static_assert(sizeof(Polygon) <= 64, "a polygon's face line must fit in its padding");

// Exact equality of vertex count, texture index, plane and every vertex value.
bool SamePolygon(const Polygon& a, const Polygon& b);
// True when a plane or vertex value is NaN (such a polygon equals nothing,
// itself included).
bool HasNaN(const Polygon& p);

struct EntityProperty {
    std::string key;
    std::string value;
};

// The archive names of a "wad" value: the pieces between its ';'s, in order,
// each kept, an empty one too ("" is one empty piece, "a;" two pieces).
std::vector<std::string_view> SplitWadValue(std::string_view value);

// Where a record starts in the .MAP file: its 0-based entity and brush
// numbers in file order and its 1-based line.
struct MapPlace {
    int32_t entity = 0;
    int32_t brush = 0;
    int32_t line = 0;
};

// How a texture lies on a face: its axes and scales, all that texture
// coordinates are made of besides the vertex and the texture's size.
struct TexPlacement {
    TexAxis uAxis;
    TexAxis vAxis;
    double uScale = 0.0;
    double vScale = 0.0;
};

// Distinct placements, each once: a map's faces share few of them, so a face
// can name its own by number. Values compare bit for bit.
class TexPlacements {
   public:
    int32_t Intern(const TexPlacement& placement);
    const TexPlacement& operator[](int32_t index) const { return entries_[static_cast<size_t>(index)]; }
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    void Clear();

   private:
    // The slot where this placement is, or would go.
    size_t SlotOf(const TexPlacement& placement) const;

    std::vector<TexPlacement> entries_;
    // Open addressing: each slot an entry's number + 1, or 0.
    std::vector<uint32_t> slots_;
    int32_t last_ = -1;  // the one found or added last
};

// One face line as read, in the program's own frame (the file's second and
// third coordinates exchanged).
struct MapFace {
    Vec3 points[3];
    Plane plane;
    TexAxis uAxis;
    TexAxis vAxis;
    double uScale = 0.0;
    double vScale = 0.0;
    int32_t textureIndex = 0;
    int32_t line = 0;
    // Its placement's number in the reader's TexPlacements.
    int32_t placement = 0;

    TexPlacement Placement() const { return {uAxis, vAxis, uScale, vScale}; }
};

// Point numbers from 1e150 up can overflow the plane through their points
// (its normal multiplies two of them; a double ends at 1.8e308), and the
// shortest form of such a double is seldom what the map writes: the reader
// keeps the text of these, and of those that are not finite, for messages
// about faces without a plane.
inline bool KeepsNumberText(double value) { return !(std::fabs(value) < 1e150); }

// A brush block as read: its faces in file order.
struct RawBrush {
    MapPlace place;
    std::vector<MapFace> faces;
    // For faces without a plane, the numbers of their points that are very
    // large or read as no finite double ("1e308", "1e400", "nan") as the map
    // writes them, for messages (KeepsNumberText): face by face, a face's in
    // the order of its line. None for nearly every brush, so a pointer: the
    // brushes of an entity part are held together.
    struct UnreadNumber {
        int32_t face = 0;
        std::string text;
    };
    std::unique_ptr<std::vector<UnreadNumber>> unreadNumbers;
    // What the reader has to say of a face, said with the brush's findings so
    // that they come in brush order: a number token that is not wholly a
    // number. None for nearly every brush.
    struct FaceNote {
        int32_t face = 0;
        std::string message;
    };
    std::unique_ptr<std::vector<FaceNote>> faceNotes;
};

// An entity as read: its properties (without "mapversion") and raw brushes.
struct RawEntity {
    int32_t number = 0;
    int32_t line = 0;
    std::vector<EntityProperty> properties;
    std::vector<RawBrush> brushes;
};

// A brush's polygons held compactly from their building to the union, in one
// allocation: every distinct corner once, and for each polygon its plane,
// texture, face line, placement and the corners it runs through, in order.
// Texture coordinates are not kept: they follow from the corners and the
// placement, and are made again when the polygons are needed.
class PackedPolygons {
   public:
    PackedPolygons() = default;
    // Nothing (Empty()) when there are more corner uses than a brush of
    // ordinary size has (kMostCornerUses); such a brush keeps its polygons.
    PackedPolygons(const std::vector<Polygon>& polygons, const std::vector<MapFace>& faces);

    bool Empty() const { return data_ == nullptr; }
    size_t PolygonCount() const { return Header().polygons; }
    std::span<const Plane> Planes() const;
    // The polygons without texture coordinates (zero): their corners, plane,
    // texture and face line; and the number of each one's placement.
    void Unpack(std::vector<Polygon>& polygons, std::vector<int32_t>& placements) const;

    static constexpr size_t kMostCornerUses = 1024;

   private:
    struct Counts {
        uint32_t polygons = 0;
        uint32_t corners = 0;
        uint32_t padding[2] = {};  // so that the planes after it start aligned
    };
    // Of each polygon: what it is besides its plane and corners.
    struct Face {
        int32_t textureIndex = 0;
        int32_t faceLine = 0;
        int32_t placement = 0;
        uint32_t cornerCount = 0;
    };
    Counts Header() const;
    // Where the corners, the Faces and the corner numbers begin.
    static size_t CornersAt(const Counts& counts);
    static size_t FacesAt(const Counts& counts);
    static size_t UsesAt(const Counts& counts);

    std::unique_ptr<unsigned char[]> data_;
};

// A brush turned into polygons, one per face in face order, and its bounds;
// where its block is in the map, for findings (each polygon knows its face's
// line: a list of lines per brush would cost an allocation per brush).
struct Brush {
    std::vector<Polygon> polygons;
    // Once its polygons are merged and handed on, the union keeps only their
    // planes, in order, for clipping the brushes after it.
    std::vector<Plane> planes;
    // Or, from its building to the union, its polygons packed (the planes
    // for clipping the other brushes are then read from here).
    PackedPolygons packed;
    Vec3 boundsMin;
    Vec3 boundsMax;
    MapPlace place;
};

// ASCII letters compare without case, every other byte exactly: the rule for
// texture and archive names, and for any other name read without case. A byte
// folded by it; names compared and folded whole.
constexpr char FoldAsciiCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
std::string FoldAsciiCase(std::string_view text);

struct TextureEntry {
    std::string name;  // as the map first wrote it
    int32_t width = 0;
    int32_t height = 0;
};

// The textures of a map in order of first use; a texture's position is its
// index in the compiled map.
class TextureTable {
   public:
    // The index of a texture of this name in any letter case, or -1.
    int32_t Find(std::string_view name) const;
    int32_t Add(TextureEntry entry);

    const std::vector<TextureEntry>& Entries() const { return entries_; }
    const TextureEntry& operator[](int32_t index) const { return entries_[static_cast<size_t>(index)]; }
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }

   private:
    std::vector<TextureEntry> entries_;
    std::unordered_map<std::string, int32_t> byFoldedName_;
};

}  // namespace qvx
