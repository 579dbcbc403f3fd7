#include "geometry/brush_polygons.h"

#include <cmath>
#include <limits>
#include <utility>

#include "geometry/texcoords.h"

namespace qvx {

std::optional<Brush> BuildBrushPolygons(const RawBrush& raw, const TextureTable& textures, Console& console)
{
    Brush brush;
    brush.polygons = BuildFacePolygons(raw.faces);
    for (size_t i = 0; i < raw.faces.size(); ++i) {
        const MapFace& face = raw.faces[i];
        Polygon& polygon = brush.polygons[i];
        polygon.plane = face.plane;
        polygon.textureIndex = face.textureIndex;
        if (!OrderVertices(polygon, console)) {
            console.Line("Error: Degenerate polygon!");
            return std::nullopt;
        }
        ComputeTexCoords(polygon, textures[face.textureIndex], face);
    }
    ComputeBounds(brush);
    return brush;
}

// Every triple of face planes that meets in one point behind or on all faces
// gives a corner to each of its three polygons. Corners shared by more than
// three planes are found once per triple and kept every time.
std::vector<Polygon> BuildFacePolygons(const std::vector<MapFace>& faces)
{
    std::vector<Polygon> polygons(faces.size());
    const size_t n = faces.size();
    for (size_t i = 0; i + 2 < n; ++i) {
        for (size_t j = i + 1; j + 1 < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                const std::optional<Vec3> point = IntersectPlanes(faces[i].plane, faces[j].plane, faces[k].plane);
                if (!point) continue;
                bool inside = true;
                for (const MapFace& f : faces) {
                    if (Classify(f.plane, *point) == PlaneSide::Front) {
                        inside = false;
                        break;
                    }
                }
                if (!inside) continue;
                const PolyVertex corner{point->x, point->y, point->z, 0.0, 0.0};
                polygons[i].vertices.push_back(corner);
                polygons[j].vertices.push_back(corner);
                polygons[k].vertices.push_back(corner);
            }
        }
    }
    return polygons;
}

// From each vertex, the next one is the vertex on the counter-clockwise side
// with the smallest turn about the centroid. Position 0 stays where the triple
// loop put it.
bool OrderVertices(Polygon& polygon, Console& console)
{
    std::vector<PolyVertex>& vertices = polygon.vertices;
    const auto n = static_cast<int32_t>(vertices.size());
    if (n >= 3) {
        Vec3 sum;
        for (const PolyVertex& vertex : vertices) sum = Add(sum, vertex.Position());
        const Vec3 centroid = Divide(sum, static_cast<double>(n));
        const Vec3 up = Add(centroid, polygon.plane.normal);

        for (int32_t i = 0; i < n - 2; ++i) {
            const Vec3 a = Normalized(Subtract(vertices[i].Position(), centroid));
            const Plane divider = PlaneFromPoints(vertices[i].Position(), centroid, up);

            double best = -1.0;
            int32_t chosen = -1;
            for (int32_t j = i + 1; j < n; ++j) {
                if (Classify(divider, vertices[j].Position()) == PlaneSide::Back) continue;
                const double cosine = Dot(a, Normalized(Subtract(vertices[j].Position(), centroid)));
                if (cosine > best) {
                    best = cosine;
                    chosen = j;
                }
            }
            if (chosen < 0) return false;
            std::swap(vertices[chosen], vertices[i + 1]);
        }
    }

    const Plane face = polygon.plane;
    ComputePlane(polygon, console);
    if (Dot(polygon.plane.normal, face.normal) < 0) {
        for (int32_t k = 0; k < n / 2; ++k) std::swap(vertices[k], vertices[n - 1 - k]);
        // The plane must face the way its face does for the union and the file.
        ComputePlane(polygon, console);
    }
    return true;
}

bool ComputePlane(Polygon& polygon, Console& console)
{
    const std::vector<PolyVertex>& vertices = polygon.vertices;
    const size_t n = vertices.size();
    if (n < 3) {
        console.Line("Polygon has less than 3 vertices!");
        return false;
    }
    Vec3 normal;
    Vec3 sum;
    for (size_t i = 0; i < n; ++i) {
        const PolyVertex& p = vertices[i];
        const PolyVertex& q = vertices[i + 1 == n ? 0 : i + 1];
        normal.x += (p.y - q.y) * (p.z + q.z);
        normal.y += (p.z - q.z) * (p.x + q.x);
        normal.z += (p.x - q.x) * (p.y + q.y);
        sum = Add(sum, p.Position());
    }
    if (std::fabs(normal.x) < kNewellAreaEpsilon && std::fabs(normal.y) < kNewellAreaEpsilon &&
        std::fabs(normal.z) < kNewellAreaEpsilon)
        return false;
    const double length = Length(normal);
    if (length < kNewellAreaEpsilon) return false;
    polygon.plane.normal = Divide(normal, length);
    const Vec3 centroid = Divide(sum, static_cast<double>(n));
    polygon.plane.d = -Dot(centroid, polygon.plane.normal);
    return true;
}

void ComputeBounds(Brush& brush)
{
    const Polygon* first = nullptr;
    for (const Polygon& polygon : brush.polygons) {
        if (!polygon.vertices.empty()) {
            first = &polygon;
            break;
        }
    }
    if (first == nullptr) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        brush.boundsMin = {kInf, kInf, kInf};
        brush.boundsMax = {-kInf, -kInf, -kInf};
        return;
    }
    Vec3& lo = brush.boundsMin;
    Vec3& hi = brush.boundsMax;
    lo = first->vertices[0].Position();
    hi = lo;
    for (const Polygon& polygon : brush.polygons) {
        for (const PolyVertex& vertex : polygon.vertices) {
            if (vertex.x < lo.x) lo.x = vertex.x;
            if (vertex.y < lo.y) lo.y = vertex.y;
            if (vertex.z < lo.z) lo.z = vertex.z;
            if (vertex.x > hi.x) hi.x = vertex.x;
            if (vertex.y > hi.y) hi.y = vertex.y;
            if (vertex.z > hi.z) hi.z = vertex.z;
        }
    }
}

}  // namespace qvx
