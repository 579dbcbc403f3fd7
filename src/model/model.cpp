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

void PolygonListBuilder::Append(std::unique_ptr<Polygon> chain)
{
    if (!chain) return;
    Polygon* first = chain.get();
    if (tail_ == nullptr) {
        head_ = std::move(chain);
    } else {
        tail_->next = std::move(chain);
    }
    tail_ = LastInChain(first);
}

std::unique_ptr<Polygon> PolygonListBuilder::Take()
{
    tail_ = nullptr;
    return std::move(head_);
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

void Entity::AddPolygons(std::unique_ptr<Polygon> chain)
{
    if (!polygons) {
        polygons = std::move(chain);
    } else {
        polygons->AppendList(std::move(chain));
    }
}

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

void Brush::AddPolygons(std::unique_ptr<Polygon> chain)
{
    if (!polygons) {
        polygons = std::move(chain);
    } else {
        polygons->AppendList(std::move(chain));
    }
}

std::unique_ptr<Brush> Brush::CopyChain() const
{
    std::unique_ptr<Brush> head;
    Brush* tail = nullptr;
    for (const Brush* source = this; source != nullptr; source = source->next.get()) {
        auto copy = std::make_unique<Brush>();
        copy->boundsMin = source->boundsMin;
        copy->boundsMax = source->boundsMax;
        if (source->polygons) copy->polygons = source->polygons->CopyList();
        Brush* raw = copy.get();
        if (tail == nullptr) {
            head = std::move(copy);
        } else {
            tail->next = std::move(copy);
        }
        tail = raw;
    }
    return head;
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
