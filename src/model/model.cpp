#include "model/model.h"

#include <utility>

namespace qvx {

void Polygon::AppendVertex(const PolyVertex& vertex)
{
    vertices.push_back(vertex);
    ++vertexCount;
}

void Polygon::AppendList(std::unique_ptr<Polygon> chain)
{
    if (!chain) return;
    LastInChain(this)->next = std::move(chain);
}

std::unique_ptr<Polygon> Polygon::Copy() const
{
    auto copy = std::make_unique<Polygon>();
    copy->vertices = vertices;
    copy->plane = plane;
    copy->textureIndex = textureIndex;
    copy->vertexCount = vertexCount;
    return copy;
}

std::unique_ptr<Polygon> Polygon::CopyList() const
{
    PolygonListBuilder list;
    for (const Polygon* p = this; p != nullptr; p = p->next.get()) list.Append(p->Copy());
    return list.Take();
}

void Entity::Append(std::unique_ptr<Entity> entity) { LastInChain(this)->next = std::move(entity); }

void Entity::AddProperty(std::unique_ptr<EntityProperty> property)
{
    if (!properties) {
        properties = std::move(property);
    } else {
        LastInChain(properties.get())->next = std::move(property);
    }
}

namespace {

// An empty list takes the chain as it is; otherwise it goes after the last polygon.
void AddPolygonsTo(std::unique_ptr<Polygon>& list, std::unique_ptr<Polygon> chain)
{
    if (!list) {
        list = std::move(chain);
    } else {
        list->AppendList(std::move(chain));
    }
}

}  // namespace

void Entity::AddPolygons(std::unique_ptr<Polygon> chain) { AddPolygonsTo(polygons, std::move(chain)); }

std::unique_ptr<TextureEntry> TextureEntry::InsertAfter(std::unique_ptr<TextureEntry> chain)
{
    if (IsLast()) {
        next = std::move(chain);
        return nullptr;
    }
    if (!chain) return std::move(next);
    TextureEntry* last = LastInChain(chain.get());
    last->next = std::move(next);
    next = std::move(chain);
    return nullptr;
}

void MapFace::Append(std::unique_ptr<MapFace> face) { LastInChain(this)->next = std::move(face); }

void Brush::AddPolygons(std::unique_ptr<Polygon> chain) { AddPolygonsTo(polygons, std::move(chain)); }

std::unique_ptr<Brush> Brush::CopyChain() const
{
    ChainBuilder<Brush> copies;
    for (const Brush* source = this; source != nullptr; source = source->next.get()) {
        auto copy = std::make_unique<Brush>();
        copy->boundsMin = source->boundsMin;
        copy->boundsMax = source->boundsMax;
        if (source->polygons) copy->polygons = source->polygons->CopyList();
        copies.Append(std::move(copy));
    }
    return copies.Take();
}

std::unique_ptr<Brush> Brush::InsertAfter(std::unique_ptr<Brush> chain)
{
    if (!next) {
        next = std::move(chain);
        return nullptr;
    }
    if (!chain) return std::move(next);
    Brush* last = LastInChain(chain.get());
    last->next = std::move(next);
    next = std::move(chain);
    return nullptr;
}

}  // namespace qvx
