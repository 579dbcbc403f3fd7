#include "support/geometry_fixtures.h"

#include <utility>

#include "geometry/brush_geometry.h"

namespace qvx::test {

Plane PlaneThrough(const Vec3& a, const Vec3& b, const Vec3& c)
{
    Plane plane;
    plane.FromPoints(a, b, c);
    return plane;
}

std::vector<FaceSetup> BoxFaces(const Vec3& min, const Vec3& max, int32_t firstTexture)
{
    const TexAxis alongX{{1, 0, 0}, 0};
    const TexAxis alongY{{0, 1, 0}, 0};
    const TexAxis againstY{{0, -1, 0}, 0};
    const TexAxis againstZ{{0, 0, -1}, 0};
    std::vector<FaceSetup> faces = {
        {{{-1, 0, 0}, min.x}, alongY, againstZ}, {{{1, 0, 0}, -max.x}, alongY, againstZ},
        {{{0, -1, 0}, min.y}, alongX, againstZ}, {{{0, 1, 0}, -max.y}, alongX, againstZ},
        {{{0, 0, -1}, min.z}, alongX, againstY}, {{{0, 0, 1}, -max.z}, alongX, againstY},
    };
    for (FaceSetup& face : faces) face.textureIndex = firstTexture++;
    return faces;
}

FaceList MakeFaces(const std::vector<FaceSetup>& faces)
{
    FaceList list;
    MapFace* tail = nullptr;
    for (const FaceSetup& setup : faces) {
        auto texture = std::make_unique<TextureEntry>();
        texture->index = setup.textureIndex;
        texture->width = setup.width;
        texture->height = setup.height;
        auto face = std::make_unique<MapFace>();
        face->plane = setup.plane;
        face->uAxis = setup.uAxis;
        face->vAxis = setup.vAxis;
        face->uScale = setup.uScale;
        face->vScale = setup.vScale;
        face->texture = texture.get();
        list.textures.push_back(std::move(texture));
        MapFace* raw = face.get();
        if (tail == nullptr) {
            list.head = std::move(face);
        } else {
            tail->next = std::move(face);
        }
        tail = raw;
    }
    return list;
}

std::unique_ptr<Brush> MakeBrush(const std::vector<FaceSetup>& faces)
{
    FaceList list = MakeFaces(faces);
    auto brush = std::make_unique<Brush>();
    BuildBrushGeometry(*brush, list.head.get());
    return brush;
}

std::unique_ptr<Brush> ChainBrushes(std::vector<std::unique_ptr<Brush>> brushes)
{
    std::unique_ptr<Brush> head;
    for (auto it = brushes.rbegin(); it != brushes.rend(); ++it) {
        (*it)->next = std::move(head);
        head = std::move(*it);
    }
    return head;
}

std::unique_ptr<Polygon> MakePolygon(std::initializer_list<PolyVertex> vertices, const Plane& plane,
                                     int32_t textureIndex)
{
    auto polygon = std::make_unique<Polygon>();
    for (const PolyVertex& vertex : vertices) polygon->AppendVertex(vertex);
    polygon->plane = plane;
    polygon->textureIndex = textureIndex;
    return polygon;
}

std::vector<const Polygon*> PolygonsOf(const Polygon* head)
{
    std::vector<const Polygon*> list;
    for (; head != nullptr; head = head->next.get()) list.push_back(head);
    return list;
}

double PolygonArea(const Polygon& polygon)
{
    Vec3 sum;
    const Vec3 origin = polygon.vertices.empty() ? Vec3{} : polygon.vertices[0].Position();
    for (size_t i = 1; i + 1 < polygon.vertices.size(); ++i) {
        const Vec3 a = Subtract(polygon.vertices[i].Position(), origin);
        const Vec3 b = Subtract(polygon.vertices[i + 1].Position(), origin);
        sum = Add(sum, Cross(a, b));
    }
    return Length(sum) / 2;
}

}  // namespace qvx::test
