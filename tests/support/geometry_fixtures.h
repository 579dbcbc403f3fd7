// Brushes and polygons for geometry tests, built from numbers in the
// program's own frame (the reader's y/z exchange is already done).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "model/model.h"

namespace qvx::test {

// One face line as the reader leaves it, with its texture's index and size.
struct FaceSetup {
    Plane plane;
    TexAxis uAxis;
    TexAxis vAxis;
    double uScale = 1.0;
    double vScale = 1.0;
    int32_t textureIndex = 0;
    int32_t width = 64;
    int32_t height = 64;
};

// The plane through three points in face order, as the reader builds it.
Plane PlaneThrough(const Vec3& a, const Vec3& b, const Vec3& c);

// The six faces of an axis-aligned box, in the order -x, +x, -y, +y, -z, +z,
// with texture indices firstTexture.. firstTexture + 5 and world-aligned axes:
// x faces u = y, v = -z; y faces u = x, v = -z; z faces u = x, v = -y.
std::vector<FaceSetup> BoxFaces(const Vec3& min, const Vec3& max, int32_t firstTexture = 0);

// A face list and the texture entries its faces refer to.
struct FaceList {
    std::vector<std::unique_ptr<TextureEntry>> textures;
    std::unique_ptr<MapFace> head;
};
FaceList MakeFaces(const std::vector<FaceSetup>& faces);

// A brush as the reader leaves it after BuildBrushGeometry.
std::unique_ptr<Brush> MakeBrush(const std::vector<FaceSetup>& faces);

// Links brushes in the given order.
std::unique_ptr<Brush> ChainBrushes(std::vector<std::unique_ptr<Brush>> brushes);

std::unique_ptr<Polygon> MakePolygon(std::initializer_list<PolyVertex> vertices, const Plane& plane = {},
                                     int32_t textureIndex = 0);

// The polygons of a chain, in order.
std::vector<const Polygon*> PolygonsOf(const Polygon* head);

// Area of a planar polygon, from the cross products of its fan.
double PolygonArea(const Polygon& polygon);

}  // namespace qvx::test
