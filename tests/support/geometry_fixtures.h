// Brushes and polygons for geometry tests, built from numbers in the
// program's own frame (the reader's y/z exchange is already done).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "console/console.h"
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

// The six faces of an axis-aligned box, in the order -x, +x, -y, +y, -z, +z,
// with texture indices firstTexture.. firstTexture + 5 and world-aligned axes:
// x faces u = y, v = -z; y faces u = x, v = -z; z faces u = x, v = -y.
std::vector<FaceSetup> BoxFaces(const Vec3& min, const Vec3& max, int32_t firstTexture = 0);

// The brush block as the reader leaves it.
RawBrush MakeRawBrush(const std::vector<FaceSetup>& faces);

// A texture table holding every index the faces use, with the faces' sizes
// (64 x 64 for an index no face uses). Two faces that share an index must
// agree on its size.
TextureTable MakeTextures(const std::vector<FaceSetup>& faces);

// BuildBrushPolygons on the faces, printing to the console.
std::optional<Brush> BuildBrush(const std::vector<FaceSetup>& faces, Console& console);

// A brush that must build without printing anything (a test failure otherwise).
Brush MakeBrush(const std::vector<FaceSetup>& faces);

Polygon MakePolygon(std::initializer_list<PolyVertex> vertices, const Plane& plane = {},
                    int32_t textureIndex = 0);

// Area of a planar polygon, from the cross products of its fan.
double PolygonArea(const Polygon& polygon);

}  // namespace qvx::test
