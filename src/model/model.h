// The map model: plain values that carry a map from the reader through the
// geometry to the writer. Everything lives in vectors; polygons are moved,
// and copied only through an explicit Clone().
#pragma once

#include <cstdint>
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
};

// A brush block as read: its faces in file order.
struct RawBrush {
    MapPlace place;
    std::vector<MapFace> faces;
};

// An entity as read: its properties (without "mapversion") and raw brushes.
struct RawEntity {
    int32_t number = 0;
    int32_t line = 0;
    std::vector<EntityProperty> properties;
    std::vector<RawBrush> brushes;
};

// A brush turned into polygons, one per face in face order, and its bounds;
// where its block is in the map, for findings (each polygon knows its face's
// line: a list of lines per brush would cost an allocation per brush).
struct Brush {
    std::vector<Polygon> polygons;
    // Once its polygons are merged and handed on, the union keeps only their
    // planes, in order, for clipping the brushes after it.
    std::vector<Plane> planes;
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
