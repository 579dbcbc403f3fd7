// The map model: plain records chained through their own `next` field.
//
// The holder of a list's head owns the whole list. Chains can hold millions
// of records, so releasing and copying walk them with loops; the default
// recursive unique_ptr destruction would overflow the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/vecmath.h"

namespace qvx {

// Releases a chain from its head with a loop instead of recursion.
template <class T>
void ReleaseChain(std::unique_ptr<T>& head)
{
    while (head) {
        std::unique_ptr<T> rest = std::move(head->next);
        head = std::move(rest);
    }
}

// Last record of a non-empty chain.
template <class T>
T* LastInChain(T* head)
{
    while (head->next) head = head->next.get();
    return head;
}

template <class T>
int32_t ChainCount(const T* head)
{
    int32_t count = 0;
    for (; head != nullptr; head = head->next.get()) ++count;
    return count;
}

// Builds a chain by appending at its tail. Lists keep no tail of their own;
// the builder holds it while a long list is made, so building stays linear.
template <class T>
class ChainBuilder {
   public:
    // Appends a record or a whole chain; null adds nothing.
    void Append(std::unique_ptr<T> chain)
    {
        if (!chain) return;
        T* first = chain.get();
        if (tail_ == nullptr) {
            head_ = std::move(chain);
        } else {
            tail_->next = std::move(chain);
        }
        tail_ = LastInChain(first);
    }
    std::unique_ptr<T> Take()
    {
        tail_ = nullptr;
        return std::move(head_);
    }
    bool Empty() const { return head_ == nullptr; }

   private:
    std::unique_ptr<T> head_;
    T* tail_ = nullptr;
};

struct Polygon {
    std::vector<PolyVertex> vertices;  // exactly vertexCount elements
    Plane plane;
    int32_t textureIndex = 0;
    std::unique_ptr<Polygon> next;
    int32_t vertexCount = 0;

    Polygon() = default;
    ~Polygon() { ReleaseChain(next); }
    // Copies are expensive and explicit: Copy() and CopyList().
    Polygon(const Polygon&) = delete;
    Polygon& operator=(const Polygon&) = delete;

    void AppendVertex(const PolyVertex& vertex);
    // Links `chain` after the last polygon of this chain; null changes nothing.
    void AppendList(std::unique_ptr<Polygon> chain);
    std::unique_ptr<Polygon> Copy() const;
    std::unique_ptr<Polygon> CopyList() const;
    // Exact equality of count, plane, every vertex value and texture index.
    static bool Equals(const Polygon& a, const Polygon& b);

    // Geometry (brush_geometry.cpp, texcoords.cpp).
    void OrderVertices();
    bool ComputePlane();
    void ComputeTexCoords(int32_t width, int32_t height, const TexAxis& uAxis, const TexAxis& vAxis,
                          double uScale, double vScale);
};

using PolygonListBuilder = ChainBuilder<Polygon>;

struct EntityProperty {
    std::string key;
    std::string value;
    std::unique_ptr<EntityProperty> next;

    EntityProperty() = default;
    ~EntityProperty() { ReleaseChain(next); }
    EntityProperty(const EntityProperty&) = delete;
    EntityProperty& operator=(const EntityProperty&) = delete;

    void SetKey(const char* text) { key = text; }
    void SetValue(const char* text) { value = text; }
};

struct Entity {
    std::unique_ptr<Entity> next;
    std::unique_ptr<EntityProperty> properties;
    std::unique_ptr<Polygon> polygons;

    Entity() = default;
    ~Entity() { ReleaseChain(next); }
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    void Append(std::unique_ptr<Entity> entity);
    void AddProperty(std::unique_ptr<EntityProperty> property);
    void AddPolygons(std::unique_ptr<Polygon> chain);
    int32_t PropertyCount() const { return ChainCount(properties.get()); }
    int32_t PolygonCount() const { return ChainCount(polygons.get()); }
};

struct TextureEntry {
    std::unique_ptr<TextureEntry> next;
    int32_t width = 0;
    int32_t height = 0;
    int32_t index = 0;
    char name[17] = {};

    TextureEntry() = default;
    ~TextureEntry() { ReleaseChain(next); }
    TextureEntry(const TextureEntry&) = delete;
    TextureEntry& operator=(const TextureEntry&) = delete;

    bool IsLast() const { return next == nullptr; }
    // Makes `chain` follow this entry; with null, cuts the rest off and hands
    // it back to the caller (who now owns it).
    std::unique_ptr<TextureEntry> InsertAfter(std::unique_ptr<TextureEntry> chain);

    enum class LookupOutcome : int { InList = 0, Added = 1, NotFound = 2 };
    // Texture catalogue lookup (wad/texture_lookup.cpp).
    TextureEntry* Lookup(const char* searchName, const uint8_t* base, uint32_t size, LookupOutcome& outcome);
};
using LookupOutcome = TextureEntry::LookupOutcome;

struct MapFace {
    std::unique_ptr<MapFace> next;
    Plane plane;
    TexAxis uAxis;
    TexAxis vAxis;
    double uScale = 0.0;
    double vScale = 0.0;
    const TextureEntry* texture = nullptr;  // owned by the reader's texture list

    MapFace() = default;
    ~MapFace() { ReleaseChain(next); }
    MapFace(const MapFace&) = delete;
    MapFace& operator=(const MapFace&) = delete;

    void Append(std::unique_ptr<MapFace> face);
};

struct Brush {
    Vec3 boundsMin;
    Vec3 boundsMax;
    std::unique_ptr<Brush> next;
    std::unique_ptr<Polygon> polygons;

    Brush() = default;
    ~Brush() { ReleaseChain(next); }
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;

    void AddPolygons(std::unique_ptr<Polygon> chain);
    int32_t PolygonCount() const { return ChainCount(polygons.get()); }
    int32_t ChainLength() const { return ChainCount(this); }
    std::unique_ptr<Brush> CopyChain() const;
    // Splices `chain` after this brush. With null, cuts the successors off and
    // hands them back to the caller.
    std::unique_ptr<Brush> InsertAfter(std::unique_ptr<Brush> chain);

    // Geometry (brush_geometry.cpp, brush_union.cpp).
    void ComputeBounds();
    void ClipAgainst(const Brush& clipper, bool laterBrush);
};

}  // namespace qvx
