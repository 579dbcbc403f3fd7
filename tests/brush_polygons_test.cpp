/*
 * Checks the building of a brush from face planes, with brushes and polygons as plain values and
 * messages collected in a BufferedConsole. BuildBrush turns a list of faces into an optional
 * brush: it is empty when a degenerate polygon stops the run, whereas a face that merely ends up
 * without corners still yields a brush. Three tests call single steps on hand-made polygons
 * instead: ComputeBounds, ComputePlane, and OrderAroundCentroid followed by FaceThePlane. Each
 * build gets a fresh console, so the expected lines are the complete output of that run.
 */
#include "geometry/brush_polygons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/geometry_fixtures.h"

namespace qvx {
namespace {

using test::BoxFaces;
using test::BuildBrush;
using test::FaceSetup;
using test::MakePolygon;

using Lines = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Collected lines carry no line break, so this text has none either.
constexpr const char* kFewVertices = "Polygon has less than 3 vertices!";

bool SameVec(const Vec3& a, const Vec3& b) { return Equals(a, b); }

// The difference on each axis is tested on its own, so two points may be further apart than the
// tolerance in a straight line and still pass.
bool Near(const Vec3& a, const Vec3& b, double tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

// Every corner turns counter-clockwise about the normal.
void ExpectCounterClockwise(const Polygon& polygon, const Vec3& normal)
{
    const int32_t n = polygon.VertexCount();
    // Indices wrap at the end, so the corners at the last two vertices are tested as well. Without
    // vertices the loop does nothing and the check passes, which is why the box test asserts four
    // first.
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 a = polygon.vertices[i].Position();
        const Vec3 b = polygon.vertices[(i + 1) % n].Position();
        const Vec3 c = polygon.vertices[(i + 2) % n].Position();
        // A zero cross product fails too, so the polygon may hold neither duplicate vertices nor
        // three in a line.
        EXPECT_GT(Dot(Cross(Subtract(b, a), Subtract(c, b)), normal), 0) << "corner " << i;
    }
}

TEST(BrushPolygonsTest, BoxGivesSixOrderedTexturedQuads)
{
    const Vec3 min{-16, 0, 8}, max{64, 32, 40};
    // Every face its own texture size, looked up by the face's texture index.
    std::vector<FaceSetup> faces = BoxFaces(min, max, 10);
    // Widths run from 64 to 384 and heights from 64 to 224, no two faces alike. Past the first
    // face the width differs from the height as well, so using another face's size or swapping the
    // two sides changes the expected coordinates.
    for (size_t k = 0; k < 6; ++k) {
        faces[k].width = 64 * int32_t(k + 1);
        faces[k].height = 32 * int32_t(k + 2);
    }
    BufferedConsole console;
    const std::optional<Brush> brush = BuildBrush(faces, console);
    // ASSERT ends the test here; going on would dereference an empty optional.
    ASSERT_TRUE(brush);
    EXPECT_TRUE(console.Empty());
    ASSERT_EQ(brush->polygons.size(), 6u);

    // The first vertex is the first corner the triple loop found for the face.
    const Vec3 first[6] = {{min.x, min.y, min.z}, {max.x, min.y, min.z}, {min.x, min.y, min.z},
                           {min.x, max.y, min.z}, {min.x, min.y, min.z}, {min.x, min.y, max.z}};
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Polygon& polygon = brush->polygons[k];
        ASSERT_EQ(polygon.VertexCount(), 4);
        // Indices 10 to 15 follow the order of the faces, which ties polygon k to face k.
        EXPECT_EQ(polygon.textureIndex, 10 + int32_t(k));
        EXPECT_TRUE(SameVec(polygon.plane.normal, faces[k].plane.normal));
        EXPECT_EQ(polygon.plane.d, faces[k].plane.d);
        EXPECT_TRUE(SameVec(polygon.vertices[0].Position(), first[k]));
        ExpectCounterClockwise(polygon, faces[k].plane.normal);
        for (const PolyVertex& vertex : polygon.vertices) {
            EXPECT_EQ(Distance(faces[k].plane, vertex.Position()), 0);
            // Every u and v of this box lies inside (-1, 1): nothing is moved.
            EXPECT_EQ(vertex.u, Dot(faces[k].uAxis.direction, vertex.Position()) / faces[k].width);
            EXPECT_EQ(vertex.v, Dot(faces[k].vAxis.direction, vertex.Position()) / faces[k].height);
        }
    }
    EXPECT_TRUE(SameVec(brush->boundsMin, min));
    EXPECT_TRUE(SameVec(brush->boundsMax, max));
}

TEST(BrushPolygonsTest, PyramidSidesKeepTheApexThreeTimesInARow)
{
    // A square pyramid, 64 wide and 64 high. Each side plane meets three pairs of the other sides
    // in the apex and the base with either neighbour in a base corner. The base with the opposite
    // side gives no point, so 3 + 2 = 5 vertices remain.
    const Vec3 apex{0, 0, 64}, c0{-32, -32, 0}, c1{32, -32, 0}, c2{32, 32, 0}, c3{-32, 32, 0};
    std::vector<FaceSetup> faces(5);
    faces[0].plane = {{0, 0, -1}, 0};
    faces[1].plane = PlaneFromPoints(c1, apex, c0);
    faces[2].plane = PlaneFromPoints(c2, apex, c1);
    faces[3].plane = PlaneFromPoints(c3, apex, c2);
    faces[4].plane = PlaneFromPoints(c0, apex, c3);
    BufferedConsole console;
    const std::optional<Brush> brush = BuildBrush(faces, console);
    ASSERT_TRUE(brush);
    EXPECT_TRUE(console.Empty());
    ASSERT_EQ(brush->polygons.size(), 5u);
    EXPECT_EQ(brush->polygons[0].VertexCount(), 4);

    for (size_t k = 1; k < 5; ++k) {
        SCOPED_TRACE(k);
        const Polygon& side = brush->polygons[k];
        ASSERT_EQ(side.VertexCount(), 5);
        std::string pattern;  // 'a' for an apex copy, 'b' for a base corner
        for (const PolyVertex& vertex : side.vertices)
            pattern += Near(vertex.Position(), apex, 1e-9) ? 'a' : (std::fabs(vertex.z) <= 1e-9 ? 'b' : '?');
        // The list is a ring, so the three copies may straddle its end, as in "abbaa". Written
        // twice, that is "abbaaabbaa", where the run is whole.
        EXPECT_NE((pattern + pattern).find("aaa"), std::string::npos) << pattern;
        // Together with the count of five and the run of three, two base corners leave no vertex
        // unaccounted for.
        EXPECT_EQ(std::count(pattern.begin(), pattern.end(), 'b'), 2) << pattern;
        EXPECT_TRUE(Near(side.plane.normal, faces[k].plane.normal, 1e-12));
    }
    EXPECT_TRUE(SameVec(brush->boundsMin, {-32, -32, 0}));
    EXPECT_TRUE(Near(brush->boundsMax, {32, 32, 64}, 1e-12));
}

TEST(BrushPolygonsTest, FaceOutsideTheSolidGetsAnEmptyPolygonThatStays)
{
    std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
    const Brush plain = test::MakeBrush(faces);
    FaceSetup outside;
    // The plane z = 200 with its normal upwards. The cube is behind it and stays uncut, but points
    // of the plane itself are outside the cube's top at z = 64, so this face ends up with no
    // vertices.
    outside.plane = {{0, 0, 1}, -200};
    outside.textureIndex = 7;
    faces.push_back(outside);

    BufferedConsole console;
    const std::optional<Brush> brush = BuildBrush(faces, console);
    ASSERT_TRUE(brush);
    // One line for the one empty face; the six others print nothing.
    EXPECT_EQ(console.Lines(), Lines{kFewVertices});
    ASSERT_EQ(brush->polygons.size(), 7u);
    for (size_t k = 0; k < 6; ++k) EXPECT_TRUE(SamePolygon(brush->polygons[k], plain.polygons[k])) << k;
    const Polygon& empty = brush->polygons[6];
    // An empty polygon is not dropped: it keeps the face's plane and texture index, and the
    // indices of the polygons still match those of the faces.
    EXPECT_EQ(empty.VertexCount(), 0);
    EXPECT_EQ(empty.textureIndex, 7);
    EXPECT_TRUE(SameVec(empty.plane.normal, {0, 0, 1}));
    EXPECT_EQ(empty.plane.d, -200);
    EXPECT_TRUE(SameVec(brush->boundsMax, {64, 64, 64}));
}

// A seventh face just inside the +x face: corners up to 0.00001 in front of
// it still count as inside. Bounds follow the surviving corners, not planes.
TEST(BrushPolygonsTest, CornersWithinPlaneEpsilonInFrontCountAsInside)
{
    struct Case {
        double inset;
        int32_t plusXCorners;
        Lines printed;
    };
    // The corners at x = 64 lie in front of the inner plane by exactly the inset. At 0.000005 that
    // is within 0.00001 and they stay; at 0.00002 it is not, so the +x face loses all four and its
    // line is printed.
    const Case cases[] = {
        {0.000005, 4, {}},
        {0.00002, 0, {kFewVertices}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inset);
        std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
        FaceSetup inner;
        inner.plane = {{1, 0, 0}, -(64 - c.inset)};
        faces.push_back(inner);
        BufferedConsole console;
        const std::optional<Brush> brush = BuildBrush(faces, console);
        ASSERT_TRUE(brush);
        EXPECT_EQ(console.Lines(), c.printed);
        EXPECT_EQ(brush->polygons[1].VertexCount(), c.plusXCorners);
        // The inner face keeps its four corners either way, since they lie behind the +x plane.
        EXPECT_EQ(brush->polygons[6].VertexCount(), 4);
        // In the second case the bound is 64 - 0.00002 = 63.99998, the inner face's x, although
        // the plane x = 64 is still in the list.
        EXPECT_EQ(brush->boundsMax.x, c.plusXCorners > 0 ? 64 : 64 - c.inset);
    }
}

// The slanted plane meets the box along the edge x = 64, z = 64 only; its
// polygon is both ends of that edge twice, with no area to wind around. The
// run stops at that face: a face before it has already printed its line, a
// face after it is never reached.
TEST(BrushPolygonsTest, FaceTouchingOnlyAlongAnEdgeStopsTheRun)
{
    FaceSetup knife;
    // These points give the plane x + z = 128, and the box reaches that sum just where both are
    // 64. At each end of the edge, the end face crosses the knife once with +x and once with +z,
    // hence the repeated vertices.
    knife.plane = PlaneFromPoints({64, 0, 64}, {128, 0, 0}, {64, 64, 64});
    FaceSetup outside;
    outside.plane = {{0, 0, 1}, -200};
    struct Case {
        const char* name;
        std::vector<FaceSetup> extra;
        Lines printed;
    };
    // The order of the extra faces is what varies. With the outside face first, its line precedes
    // the error; with it last, the error stands alone because the run has ended.
    const Case cases[] = {
        {"knife alone", {knife}, {"Error: Degenerate polygon!"}},
        {"empty face first", {outside, knife}, {kFewVertices, "Error: Degenerate polygon!"}},
        {"empty face after", {knife, outside}, {"Error: Degenerate polygon!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
        faces.insert(faces.end(), c.extra.begin(), c.extra.end());
        BufferedConsole console;
        // An empty result, not a brush with the polygons finished so far.
        EXPECT_FALSE(BuildBrush(faces, console));
        EXPECT_EQ(console.Lines(), c.printed);
    }
}

TEST(BrushPolygonsTest, FewerThanThreeFacesGiveEmptyPolygonsAndEmptyBounds)
{
    // Three planes are needed for a corner, so with up to two faces no polygon gets a vertex. This
    // still counts as a successful build, with one line per face and none for zero faces.
    for (size_t count : {0u, 1u, 2u}) {
        SCOPED_TRACE(count);
        std::vector<FaceSetup> faces = BoxFaces({0, 0, 0}, {64, 64, 64});
        faces.resize(count);
        BufferedConsole console;
        const std::optional<Brush> brush = BuildBrush(faces, console);
        ASSERT_TRUE(brush);
        EXPECT_EQ(console.Lines(), Lines(count, kFewVertices));
        EXPECT_EQ(brush->polygons.size(), count);
        // The minimum above the maximum marks bounds that no vertex has touched; code reading them
        // must expect infinities.
        EXPECT_TRUE(SameVec(brush->boundsMin, {kInf, kInf, kInf}));
        EXPECT_TRUE(SameVec(brush->boundsMax, {-kInf, -kInf, -kInf}));
    }
}

TEST(BrushPolygonsTest, BoundsStartAtTheFirstPolygonThatHasAVertex)
{
    Brush brush;
    // The leading empty polygon has no vertex to start from. The minimum then mixes both vertices
    // of the second polygon, x from (3, 4, 9) and the rest from (5, -2, 7), and the lone vertex of
    // the third raises the maximum x to 6.
    brush.polygons.push_back(MakePolygon({}));
    brush.polygons.push_back(MakePolygon({{5, -2, 7}, {3, 4, 9}}));
    brush.polygons.push_back(MakePolygon({{6, 0, 8}}));
    ComputeBounds(brush);
    EXPECT_TRUE(SameVec(brush.boundsMin, {3, -2, 7}));
    EXPECT_TRUE(SameVec(brush.boundsMax, {6, 4, 9}));
}

TEST(BrushPolygonsTest, ComputePlaneKeepsThePlaneWheneverItRefuses)
{
    // Differs from the plane of every case, so a partly written result would show after a refusal.
    const Plane kept{{0.6, 0.8, 0}, 5};
    struct Case {
        const char* name;
        std::vector<PolyVertex> vertices;
        bool computed;
        Plane plane;
        Lines printed;
    };
    // The sum's length is twice the polygon's area. The tiny triangle reaches 0.001 * 0.001 =
    // 0.000001, too little for a dependable normal, and is refused without a message like the
    // collinear one. Two vertices are refused with a line.
    const Case cases[] = {
        // Newell sum (0, 0, 16) over the triangle; centroid z = 9 / 3.
        {"triangle", {{0, 0, 3}, {4, 0, 3}, {0, 4, 3}}, true, {{0, 0, 1}, -3}, {}},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, false, kept, {}},
        {"tiny area", {{0, 0, 0}, {0.001, 0, 0}, {0, 0.001, 0}}, false, kept, {}},
        {"two vertices", {{0, 0, 0}, {1, 0, 0}}, false, kept, {kFewVertices}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Polygon polygon;
        polygon.vertices = c.vertices;
        polygon.plane = kept;
        BufferedConsole console;
        EXPECT_EQ(ComputePlane(polygon, console), c.computed);
        EXPECT_EQ(console.Lines(), c.printed);
        EXPECT_TRUE(SameVec(polygon.plane.normal, c.plane.normal));
        EXPECT_EQ(polygon.plane.d, c.plane.d);
    }
}

TEST(BrushPolygonsTest, WindingAgainstTheFaceIsReversedAndThePlaneRecomputed)
{
    // A face normal almost in the polygon's plane puts every vertex within
    // kPlaneEpsilon of each divider, so the walk takes the nearest neighbour
    // and goes clockwise about +z: (10,2) (3,-9) (-10,-2) (-2,10). Its Newell
    // normal (0,0,-1) meets the face normal at -1e-7, so the order is reversed
    // and the plane recomputed to face +z (centroid (0.25, 0.25, 0), d = -0).
    Polygon polygon = MakePolygon({{10, 2, 0}, {-2, 10, 0}, {-10, -2, 0}, {3, -9, 0}}, {{1, 0, 1e-7}, 0});
    BufferedConsole console;
    // Ordering comes first, because FaceThePlane judges the direction of an existing winding.
    // ASSERT, since a failed ordering would leave nothing meaningful to turn round.
    ASSERT_TRUE(OrderAroundCentroid(polygon));
    FaceThePlane(polygon, console);
    EXPECT_TRUE(console.Empty());
    // The walk's four vertices back to front, so the one it started from, (10, 2, 0), comes last.
    const Vec3 expected[] = {{-2, 10, 0}, {-10, -2, 0}, {3, -9, 0}, {10, 2, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameVec(polygon.vertices[i].Position(), expected[i])) << i;
    // The nearly sideways normal passed in is replaced by the one computed from the vertices,
    // which all lie at z = 0.
    EXPECT_TRUE(SameVec(polygon.plane.normal, {0, 0, 1}));
    EXPECT_EQ(polygon.plane.d, 0);
}

}  // namespace
}  // namespace qvx
