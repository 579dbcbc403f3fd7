// Brush polygons: one convex polygon per face, its corners found where three
// face planes meet inside the solid, then put in winding order.
#include "geometry/brush_geometry.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/tolerances.h"
#include "model/console.h"

namespace qvx {

void BuildBrushGeometry(Brush& brush, const MapFace* faces)
{
    std::unique_ptr<Polygon> list = BuildFacePolygons(faces);
    Polygon* polygon = list.get();
    for (const MapFace* face = faces; face != nullptr;
         face = face->next.get(), polygon = polygon->next.get()) {
        polygon->plane = face->plane;
        polygon->textureIndex = face->texture->index;
        polygon->OrderVertices();
        polygon->ComputeTexCoords(face->texture->width, face->texture->height, face->uAxis, face->vAxis,
                                  face->uScale, face->vScale);
    }
    brush.AddPolygons(std::move(list));
    brush.ComputeBounds();
}

// Every triple of face planes that meets in one point behind or on all faces
// gives a corner to each of its three polygons. Corners shared by more than
// three planes are found once per triple and kept every time.
std::unique_ptr<Polygon> BuildFacePolygons(const MapFace* faces)
{
    std::vector<const MapFace*> face;
    std::vector<Polygon*> polygon;
    PolygonListBuilder list;
    for (const MapFace* f = faces; f != nullptr; f = f->next.get()) {
        auto made = std::make_unique<Polygon>();
        face.push_back(f);
        polygon.push_back(made.get());
        list.Append(std::move(made));
    }

    const size_t n = face.size();
    for (size_t i = 0; i + 2 < n; ++i) {
        for (size_t j = i + 1; j + 1 < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                Vec3 point;
                if (!IntersectPlanes(face[i]->plane, face[j]->plane, face[k]->plane, point)) continue;
                bool inside = true;
                for (const MapFace* f : face) {
                    if (f->plane.Classify(point) == PlaneSide::Front) {
                        inside = false;
                        break;
                    }
                }
                if (!inside) continue;
                const PolyVertex corner{point.x, point.y, point.z, 0.0, 0.0};
                polygon[i]->AppendVertex(corner);
                polygon[j]->AppendVertex(corner);
                polygon[k]->AppendVertex(corner);
            }
        }
    }
    return list.Take();
}

// Winding order about the face normal: from each vertex, the next one is the
// vertex on the counter-clockwise side with the smallest turn about the
// centroid. Position 0 stays where the triple loop put it.
void Polygon::OrderVertices()
{
    const int32_t n = vertexCount;
    if (n >= 3) {
        Vec3 sum;
        for (const PolyVertex& vertex : vertices) sum = Add(sum, vertex.Position());
        const Vec3 centroid = Divide(sum, static_cast<double>(n));
        const Vec3 up = Add(centroid, plane.normal);

        for (int32_t i = 0; i < n - 2; ++i) {
            Vec3 a = Subtract(vertices[i].Position(), centroid);
            Normalize(a);
            Plane divider;
            divider.FromPoints(vertices[i].Position(), centroid, up);

            double best = -1.0;
            int32_t chosen = -1;
            for (int32_t j = i + 1; j < n; ++j) {
                if (divider.Classify(vertices[j].Position()) == PlaneSide::Back) continue;
                Vec3 b = Subtract(vertices[j].Position(), centroid);
                const double cosine = Dot(a, Normalize(b));
                if (cosine > best) {
                    best = cosine;
                    chosen = j;
                }
            }
            if (chosen < 0) {
                ConsoleLine("Error: Degenerate polygon!");
                throw DegeneratePolygonStop{};
            }
            std::swap(vertices[chosen], vertices[i + 1]);
        }
    }

    const Plane face = plane;
    ComputePlane();
    if (Dot(plane.normal, face.normal) < 0) {
        for (int32_t k = 0; k < n / 2; ++k) std::swap(vertices[k], vertices[n - 1 - k]);
        // The plane must face the way its face does for the union and the file.
        ComputePlane();
    }
}

// Newell's method. On refusal the polygon keeps the plane it had.
bool Polygon::ComputePlane()
{
    const int32_t n = vertexCount;
    if (n < 3) {
        ConsoleLine("Polygon has less than 3 vertices!");
        return false;
    }
    Vec3 normal;
    Vec3 sum;
    for (int32_t i = 0; i < n; ++i) {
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
    plane.normal = Divide(normal, length);
    const Vec3 centroid = Divide(sum, static_cast<double>(n));
    plane.d = -Dot(centroid, plane.normal);
    return true;
}

// A brush without any vertex gets an empty box that overlaps nothing.
void Brush::ComputeBounds()
{
    const Polygon* first = polygons.get();
    while (first != nullptr && first->vertexCount == 0) first = first->next.get();
    if (first == nullptr) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        boundsMin = {kInf, kInf, kInf};
        boundsMax = {-kInf, -kInf, -kInf};
        return;
    }
    boundsMin = first->vertices[0].Position();
    boundsMax = boundsMin;
    for (const Polygon* polygon = first; polygon != nullptr; polygon = polygon->next.get()) {
        for (const PolyVertex& vertex : polygon->vertices) {
            if (vertex.x < boundsMin.x) boundsMin.x = vertex.x;
            if (vertex.y < boundsMin.y) boundsMin.y = vertex.y;
            if (vertex.z < boundsMin.z) boundsMin.z = vertex.z;
            if (vertex.x > boundsMax.x) boundsMax.x = vertex.x;
            if (vertex.y > boundsMax.y) boundsMax.y = vertex.y;
            if (vertex.z > boundsMax.z) boundsMax.z = vertex.z;
        }
    }
}

}  // namespace qvx
