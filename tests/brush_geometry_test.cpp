/*
 * Checks how a brush is built from face planes: which corners survive, their order, the texture
 * coordinates, the bounds and the text printed on the way. Most tests pass a list of faces to
 * MakeBrush and walk the resulting polygon list, which follows the order of the faces. The last
 * three call a single step directly on hand-made polygons: the bounds, the plane computation or
 * the vertex ordering. Messages go to standard output, so tests that expect one run the call
 * inside Printed.
 */
#include "geometry/brush_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/geometry_fixtures.h"

namespace qvx {
namespace {

using test::BoxFaces;
using test::FaceSetup;
using test::MakeBrush;
using test::MakePolygon;
using test::PlaneThrough;
using test::PolygonsOf;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs fn and returns what it printed.
template <class Fn>
std::string Printed(Fn fn)
{
    // Captures cannot nest, and an exception leaving fn would skip the line that ends the capture.
    // A caller that expects a throw must therefore catch it inside fn.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

bool SameVec(const Vec3& a, const Vec3& b) { return Equals(a, b); }

// The tolerance applies to each axis separately and is inclusive; a NaN coordinate makes the
// result false.
bool Near(const Vec3& a, const Vec3& b, double tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

// Every corner turns counter-clockwise about the normal.
void ExpectCounterClockwise(const Polygon& polygon, const Vec3& normal)
{
    const int32_t n = polygon.vertexCount;
    // The modulo closes the loop: for a quad, corner 3 uses vertices 3, 0 and 1. A polygon without
    // vertices passes unchecked, so callers assert the count first.
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 a = polygon.vertices[i].Position();
        const Vec3 b = polygon.vertices[(i + 1) % n].Position();
        const Vec3 c = polygon.vertices[(i + 2) % n].Position();
        // Strictly greater than zero: a repeated vertex or three in a line give a zero cross
        // product and fail. That suits the box's quads but not the pyramid's sides, which hold
        // copies of the apex.
        EXPECT_GT(Dot(Cross(Subtract(b, a), Subtract(c, b)), normal), 0) << "corner " << i;
    }
}

TEST(BrushGeometryTest, BoxGivesSixOrderedTexturedQuads)
{
    const Vec3 min{-16, 0, 8}, max{64, 32, 40};
    // The 10 is the first face's texture index and later faces count up from it, so the six
    // polygons must carry 10 to 15. A polygon paired with the wrong face shows up there.
    const std::vector<FaceSetup> faces = BoxFaces(min, max, 10);
    const auto brush = MakeBrush(faces);
    const std::vector<const Polygon*> polygons = PolygonsOf(brush->polygons.get());
    ASSERT_EQ(polygons.size(), 6u);

    // The first vertex is the first corner the triple loop found for the face.
    const Vec3 first[6] = {{min.x, min.y, min.z}, {max.x, min.y, min.z}, {min.x, min.y, min.z},
                           {min.x, max.y, min.z}, {min.x, min.y, min.z}, {min.x, min.y, max.z}};
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Polygon& polygon = *polygons[k];
        // ASSERT, because the code below indexes vertex 0 and a shorter polygon would be read out
        // of bounds.
        ASSERT_EQ(polygon.vertexCount, 4);
        EXPECT_EQ(polygon.textureIndex, 10 + int32_t(k));
        EXPECT_TRUE(SameVec(polygon.plane.normal, faces[k].plane.normal));
        EXPECT_EQ(polygon.plane.d, faces[k].plane.d);
        EXPECT_TRUE(SameVec(polygon.vertices[0].Position(), first[k]));
        ExpectCounterClockwise(polygon, faces[k].plane.normal);
        for (const PolyVertex& vertex : polygon.vertices) {
            // Compared without tolerance: the box has whole-number corners and axis-aligned
            // planes, so the distance has nothing to round.
            EXPECT_EQ(faces[k].plane.Distance(vertex.Position()), 0);
            // Every u and v of this box lies inside (-1, 1): nothing is moved.
            EXPECT_EQ(vertex.u, Dot(faces[k].uAxis.direction, vertex.Position()) / 64);
            EXPECT_EQ(vertex.v, Dot(faces[k].vAxis.direction, vertex.Position()) / 64);
        }
    }
    EXPECT_TRUE(SameVec(brush->boundsMin, min));
    EXPECT_TRUE(SameVec(brush->boundsMax, max));
}

TEST(BrushGeometryTest, PyramidSidesKeepTheApexThreeTimesInARow)
{
    // Four side planes meet in the apex. Side 1 meets pairs of the other faces: (2,3), (2,4) and
    // (3,4) all give the apex, (0,2) and (0,4) give the base corners, and (0,3) gives no point
    // because those three normals lie in one plane. That makes five vertices, with the copies
    // kept.
    const Vec3 apex{0, 0, 64}, c0{-32, -32, 0}, c1{32, -32, 0}, c2{32, 32, 0}, c3{-32, 32, 0};
    std::vector<FaceSetup> faces(5);
    faces[0].plane = {{0, 0, -1}, 0};
    faces[1].plane = PlaneThrough(c1, apex, c0);
    faces[2].plane = PlaneThrough(c2, apex, c1);
    faces[3].plane = PlaneThrough(c3, apex, c2);
    faces[4].plane = PlaneThrough(c0, apex, c3);
    const auto brush = MakeBrush(faces);
    const std::vector<const Polygon*> polygons = PolygonsOf(brush->polygons.get());
    ASSERT_EQ(polygons.size(), 5u);
    EXPECT_EQ(polygons[0]->vertexCount, 4);

    for (size_t k = 1; k < 5; ++k) {
        SCOPED_TRACE(k);
        const Polygon& side = *polygons[k];
        ASSERT_EQ(side.vertexCount, 5);
        std::string pattern;  // 'a' for an apex copy, 'b' for a base corner
        for (const PolyVertex& vertex : side.vertices)
            pattern += Near(vertex.Position(), apex, 1e-9) ? 'a' : (std::fabs(vertex.z) <= 1e-9 ? 'b' : '?');
        // The pattern is doubled so that a run across the end of the list is found too: "aabba"
        // becomes "aabbaaabba", which contains "aaa".
        EXPECT_NE((pattern + pattern).find("aaa"), std::string::npos) << pattern;
        EXPECT_EQ(std::count(pattern.begin(), pattern.end(), 'b'), 2) << pattern;
        EXPECT_TRUE(Near(side.plane.normal, faces[k].plane.normal, 1e-12));
    }
    EXPECT_TRUE(SameVec(brush->boundsMin, {-32, -32, 0}));
    EXPECT_TRUE(Near(brush->boundsMax, {32, 32, 64}, 1e-12));
}

TEST(BrushGeometryTest, FaceOutsideTheSolidGetsAnEmptyPolygonThatStays)
{
    std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
    // Built before the extra face is added, as the reference for the first six polygons.
    const auto plain = MakeBrush(faces);
    FaceSetup outside;
    // A point p is in front when normal · p + d is positive, so this plane is z = 200 and faces
    // up. The whole cube lies behind it and loses nothing, while every point on the plane is 136
    // in front of the top face.
    outside.plane = {{0, 0, 1}, -200};
    outside.textureIndex = 7;
    faces.push_back(outside);

    std::unique_ptr<Brush> brush;
    EXPECT_EQ(Printed([&] { brush = MakeBrush(faces); }), "Polygon has less than 3 vertices!\n");
    const std::vector<const Polygon*> polygons = PolygonsOf(brush->polygons.get());
    const std::vector<const Polygon*> expected = PolygonsOf(plain->polygons.get());
    ASSERT_EQ(polygons.size(), 7u);
    for (size_t k = 0; k < 6; ++k) EXPECT_TRUE(Polygon::Equals(*polygons[k], *expected[k])) << k;
    // The empty polygon keeps its place, plane and texture index, so polygon k still belongs to
    // face k.
    EXPECT_EQ(polygons[6]->vertexCount, 0);
    EXPECT_EQ(polygons[6]->textureIndex, 7);
    EXPECT_TRUE(SameVec(polygons[6]->plane.normal, {0, 0, 1}));
    EXPECT_EQ(polygons[6]->plane.d, -200);
    // With no corner at z = 200, the extra plane does not stretch the bounds.
    EXPECT_TRUE(SameVec(brush->boundsMax, {64, 64, 64}));
}

// A seventh face just inside the +x face: corners up to 0.00001 in front of
// it still count as inside. Bounds follow the surviving corners, not planes.
TEST(BrushGeometryTest, CornersWithinPlaneEpsilonInFrontCountAsInside)
{
    struct Case {
        double inset;
        int32_t plusXCorners;
        const char* printed;
    };
    // With inset 0.000005 the corners at x = 64 are within the tolerance of the inner plane, so
    // both faces keep four corners. With 0.00002 they are too far in front: the +x face empties
    // and prints its line, and the box ends at x = 63.99998.
    const Case cases[] = {
        {0.000005, 4, ""},
        {0.00002, 0, "Polygon has less than 3 vertices!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inset);
        std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
        FaceSetup inner;
        inner.plane = {{1, 0, 0}, -(64 - c.inset)};
        faces.push_back(inner);
        std::unique_ptr<Brush> brush;
        EXPECT_EQ(Printed([&] { brush = MakeBrush(faces); }), c.printed);
        const std::vector<const Polygon*> polygons = PolygonsOf(brush->polygons.get());
        // Polygon 1 is the +x face; polygon 6 is the added one, whose corners lie behind the +x
        // plane in both cases.
        EXPECT_EQ(polygons[1]->vertexCount, c.plusXCorners);
        EXPECT_EQ(polygons[6]->vertexCount, 4);
        EXPECT_EQ(brush->boundsMax.x, c.plusXCorners > 0 ? 64 : 64 - c.inset);
    }
}

TEST(BrushGeometryTest, FaceTouchingOnlyAlongAnEdgeStopsTheRun)
{
    // The slanted plane meets the box along the edge x = 64, z = 64 only; its
    // polygon is both ends of that edge twice, with no area to wind around.
    std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
    FaceSetup knife;
    // The three points span the plane x + z = 128. No point of the box has a larger sum than 64 +
    // 64, which is reached just along that edge. Each end comes up twice, once with the +x face
    // and once with the +z face, both crossed with the face at that end.
    knife.plane = PlaneThrough({64, 0, 64}, {128, 0, 0}, {64, 64, 64});
    faces.push_back(knife);
    bool stopped = false;
    const std::string printed = Printed([&] {
        // Caught inside the lambda so that Printed still returns the error text written before the
        // throw.
        try {
            MakeBrush(faces);
        } catch (const DegeneratePolygonStop&) {
            stopped = true;
        }
    });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(printed, "Error: Degenerate polygon!\n");
}

TEST(BrushGeometryTest, FewerThanThreeFacesGiveEmptyPolygonsAndEmptyBounds)
{
    // A corner takes three planes, so no face here can get one: one line is printed per face and
    // the polygons stay in place. The bounds remain inverted, with the minimum at +infinity and
    // the maximum at -infinity.
    for (size_t count : {0u, 1u, 2u}) {
        SCOPED_TRACE(count);
        std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
        faces.resize(count);
        std::string expected;
        for (size_t k = 0; k < count; ++k) expected += "Polygon has less than 3 vertices!\n";
        std::unique_ptr<Brush> brush;
        EXPECT_EQ(Printed([&] { brush = MakeBrush(faces); }), expected);
        EXPECT_EQ(brush->PolygonCount(), int32_t(count));
        EXPECT_TRUE(SameVec(brush->boundsMin, {kInf, kInf, kInf}));
        EXPECT_TRUE(SameVec(brush->boundsMax, {-kInf, -kInf, -kInf}));
    }
}

TEST(BrushGeometryTest, BoundsStartAtTheFirstPolygonThatHasAVertex)
{
    Brush brush;
    // An empty polygon comes first, so taking the start value from its first vertex would fail.
    // The single-vertex polygon still counts: it supplies the maximum x of 6.
    brush.AddPolygons(MakePolygon({}));
    brush.AddPolygons(MakePolygon({{5, -2, 7}, {3, 4, 9}}));
    brush.AddPolygons(MakePolygon({{6, 0, 8}}));
    brush.ComputeBounds();
    EXPECT_TRUE(SameVec(brush.boundsMin, {3, -2, 7}));
    EXPECT_TRUE(SameVec(brush.boundsMax, {6, 4, 9}));
}

TEST(BrushGeometryTest, ComputePlaneKeepsThePlaneWheneverItRefuses)
{
    // This plane fits none of the cases, so a refusal that had already overwritten part of it
    // would be noticed.
    const Plane kept{{0.6, 0.8, 0}, 5};
    struct Case {
        const char* name;
        std::vector<PolyVertex> vertices;
        bool computed;
        Plane plane;
        const char* printed;
    };
    // The Newell sum is twice the area as a vector: 16 for the 4 by 4 triangle, but 0.001 * 0.001
    // = 0.000001 for the tiny one, which is refused. Too little area is refused silently; too few
    // vertices also prints a line.
    const Case cases[] = {
        // Newell sum (0, 0, 16) over the triangle; centroid z = 9 / 3.
        {"triangle", {{0, 0, 3}, {4, 0, 3}, {0, 4, 3}}, true, {{0, 0, 1}, -3}, ""},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, false, kept, ""},
        {"tiny area", {{0, 0, 0}, {0.001, 0, 0}, {0, 0.001, 0}}, false, kept, ""},
        {"two vertices", {{0, 0, 0}, {1, 0, 0}}, false, kept, "Polygon has less than 3 vertices!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Polygon polygon;
        for (const PolyVertex& vertex : c.vertices) polygon.AppendVertex(vertex);
        polygon.plane = kept;
        bool computed = false;
        EXPECT_EQ(Printed([&] { computed = polygon.ComputePlane(); }), c.printed);
        EXPECT_EQ(computed, c.computed);
        EXPECT_TRUE(SameVec(polygon.plane.normal, c.plane.normal));
        EXPECT_EQ(polygon.plane.d, c.plane.d);
    }
}

TEST(BrushGeometryTest, WindingAgainstTheFaceIsReversedAndThePlaneRecomputed)
{
    // A face normal almost in the polygon's plane puts every vertex within
    // kPlaneEpsilon of each divider, so the walk takes the nearest neighbour
    // and goes clockwise about +z: (10,2) (3,-9) (-10,-2) (-2,10). Its Newell
    // normal (0,0,-1) meets the face normal at -1e-7, so the order is reversed
    // and the plane recomputed to face +z (centroid (0.25, 0.25, 0), d = -0).
    auto polygon = MakePolygon({{10, 2, 0}, {-2, 10, 0}, {-10, -2, 0}, {3, -9, 0}}, {{1, 0, 1e-7}, 0});
    polygon->OrderVertices();
    // The walk in full reverse: its starting vertex (10, 2, 0) is now last.
    const Vec3 expected[] = {{-2, 10, 0}, {-10, -2, 0}, {3, -9, 0}, {10, 2, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameVec(polygon->vertices[i].Position(), expected[i])) << i;
    EXPECT_TRUE(SameVec(polygon->plane.normal, {0, 0, 1}));
    // Negative zero compares equal to 0, so the sign of d does not matter here.
    EXPECT_EQ(polygon->plane.d, 0);
}

}  // namespace
}  // namespace qvx
