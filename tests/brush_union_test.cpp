#include "geometry/brush_union.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geometry/brush_clip.h"
#include "geometry/brush_polygons.h"
#include "support/geometry_fixtures.h"

namespace qvx {
namespace {

using test::BoxFaces;
using test::FaceSetup;
using test::MakeBrush;
using test::MakePolygon;
using test::MakeRawBrush;
using test::MakeTextures;
using test::PolygonArea;

using Lines = std::vector<std::string>;

struct Box {
    Vec3 min;
    Vec3 max;
};

// Boxes in entity order; brush b's faces get texture indices 10 * b + face.
std::vector<Brush> Boxes(const std::vector<Box>& boxes)
{
    std::vector<Brush> brushes;
    for (size_t b = 0; b < boxes.size(); ++b)
        brushes.push_back(MakeBrush(BoxFaces(boxes[b].min, boxes[b].max, int32_t(10 * b))));
    return brushes;
}

// The merged polygons as they were handed on: each encoded as its raw
// values, decoded again in the order taken.
class PolygonsOutput final : public MergeOutput {
   public:
    std::vector<Polygon> polygons;

    size_t EncodedSize(const Polygon& polygon) const override
    {
        return sizeof(int32_t) * 3 + sizeof(Plane) + sizeof(PolyVertex) * polygon.vertices.size();
    }
    void Encode(const Polygon& polygon, std::vector<uint8_t>& bytes) const override
    {
        const auto count = static_cast<int32_t>(polygon.vertices.size());
        Put(bytes, &polygon.textureIndex, sizeof(int32_t));
        Put(bytes, &polygon.faceLine, sizeof(int32_t));
        Put(bytes, &polygon.plane, sizeof(Plane));
        Put(bytes, &count, sizeof(int32_t));
        Put(bytes, polygon.vertices.data(), sizeof(PolyVertex) * polygon.vertices.size());
    }
    void Take(std::vector<uint8_t>& bytes, size_t count) override
    {
        const uint8_t* at = bytes.data();
        for (size_t i = 0; i < count; ++i) {
            Polygon& polygon = polygons.emplace_back();
            int32_t vertices = 0;
            at = Get(at, &polygon.textureIndex, sizeof(int32_t));
            at = Get(at, &polygon.faceLine, sizeof(int32_t));
            at = Get(at, &polygon.plane, sizeof(Plane));
            at = Get(at, &vertices, sizeof(int32_t));
            polygon.vertices.resize(static_cast<size_t>(vertices));
            at = Get(at, polygon.vertices.data(), sizeof(PolyVertex) * polygon.vertices.size());
        }
        EXPECT_EQ(at, bytes.data() + bytes.size());
    }

   private:
    static void Put(std::vector<uint8_t>& bytes, const void* value, size_t size)
    {
        const auto* first = static_cast<const uint8_t*>(value);
        bytes.insert(bytes.end(), first, first + size);
    }
    static const uint8_t* Get(const uint8_t* at, void* value, size_t size)
    {
        if (size > 0) std::memcpy(value, at, size);
        return at + size;
    }
};

// The union of copies of the brushes, on `threads` threads.
std::vector<Polygon> Merged(const std::vector<Brush>& brushes, Console& console, unsigned threads = 1)
{
    std::vector<Brush> copies;
    for (const Brush& brush : brushes) {
        Brush& copy = copies.emplace_back();
        for (const Polygon& polygon : brush.polygons) copy.polygons.push_back(polygon.Clone());
        copy.boundsMin = brush.boundsMin;
        copy.boundsMax = brush.boundsMax;
        copy.place = brush.place;
    }
    PolygonsOutput output;
    const size_t count = MergeBrushes(copies, console, threads, &output);
    EXPECT_EQ(count, output.polygons.size());
    return std::move(output.polygons);
}

// The union of brushes that must print nothing.
std::vector<Polygon> Union(const std::vector<Brush>& brushes)
{
    BufferedConsole console;
    std::vector<Polygon> result = Merged(brushes, console);
    EXPECT_EQ(console.Lines(), Lines{});
    return result;
}

struct Rect {
    Vec3 min;
    Vec3 max;
};

Rect Extent(const Polygon& polygon)
{
    Rect r{polygon.vertices[0].Position(), polygon.vertices[0].Position()};
    for (const PolyVertex& v : polygon.vertices) {
        r.min = {std::min(r.min.x, v.x), std::min(r.min.y, v.y), std::min(r.min.z, v.z)};
        r.max = {std::max(r.max.x, v.x), std::max(r.max.y, v.y), std::max(r.max.z, v.z)};
    }
    return r;
}

std::vector<int32_t> TexturesOf(const std::vector<Polygon>& polygons)
{
    std::vector<int32_t> textures;
    for (const Polygon& p : polygons) textures.push_back(p.textureIndex);
    return textures;
}

// Exactly equal, or both NaN.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void ExpectVertices(const Polygon& polygon, const std::vector<PolyVertex>& expected)
{
    ASSERT_EQ(polygon.VertexCount(), int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const PolyVertex& a = polygon.vertices[i];
        const PolyVertex& e = expected[i];
        EXPECT_TRUE(SameValue(a.x, e.x) && SameValue(a.y, e.y) && SameValue(a.z, e.z) &&
                    SameValue(a.u, e.u) && SameValue(a.v, e.v))
            << "vertex " << i << ": (" << a.x << ", " << a.y << ", " << a.z << ", " << a.u << ", " << a.v
            << ")";
    }
}

void ExpectPlane(const Polygon& polygon, const Plane& plane)
{
    EXPECT_TRUE(Equals(polygon.plane.normal, plane.normal));
    EXPECT_EQ(polygon.plane.d, plane.d);
}

TEST(BrushUnionTest, ClassifyPolygonUsesOneThousandth)
{
    const Plane floor{{0, 0, 1}, 0};
    struct Case {
        const char* name;
        std::vector<double> heights;
        PolygonSide side;
    };
    const Case cases[] = {
        {"within", {0.001, -0.001, 0}, PolygonSide::Coplanar},
        {"front", {0.0011, 0, 0.001}, PolygonSide::Front},
        {"back", {-0.0011, -0.001, -5}, PolygonSide::Back},
        {"spanning", {0, 0.0011, 0, -0.0011}, PolygonSide::Spanning},
        {"no vertex", {}, PolygonSide::Coplanar},
    };
    for (const Case& c : cases) {
        Polygon polygon;
        for (double z : c.heights) polygon.vertices.push_back({3, -7, z});
        EXPECT_EQ(ClassifyPolygon(floor, polygon), c.side) << c.name;
    }
}

TEST(BrushUnionTest, BoundsOverlapIncludesTouching)
{
    struct Case {
        Box other;
        bool overlap;
    };
    const Case cases[] = {
        {{{64, 0, 0}, {128, 64, 64}}, true},      // face
        {{{64, 64, 0}, {128, 128, 64}}, true},    // edge
        {{{64, 64, 64}, {128, 128, 128}}, true},  // corner
        {{{16, 16, 16}, {32, 32, 32}}, true},     // inside
        {{{std::nextafter(64.0, 65.0), 0, 0}, {128, 64, 64}}, false},
        {{{0, 0, -64}, {64, 64, std::nextafter(0.0, -1.0)}}, false},
    };
    Brush a;
    a.boundsMax = {64, 64, 64};
    for (const Case& c : cases) {
        Brush b;
        b.boundsMin = c.other.min;
        b.boundsMax = c.other.max;
        EXPECT_EQ(BoundsOverlap(a, b), c.overlap) << c.other.min.x << " " << c.other.min.z;
        EXPECT_EQ(BoundsOverlap(b, a), c.overlap);
    }
}

TEST(BrushUnionTest, SplitPolygonKeepsWindingAndInterpolatesUv)
{
    const Plane x1{{1, 0, 0}, -1};
    BufferedConsole console;
    // Edge 0-1 crosses at t = 1/4, edge 2-3 (running back along -x) at t = 3/4.
    const Polygon square =
        MakePolygon({{0, 0, 0, 0, 0}, {4, 0, 0, 1, 0}, {4, 4, 0, 1, 1}, {0, 4, 0, 0, 1}}, {{0, 0, 1}, 0}, 9);
    SplitParts parts = SplitPolygon(x1, square, console);
    ExpectVertices(parts.front, {{1, 0, 0, 0.25, 0}, {4, 0, 0, 1, 0}, {4, 4, 0, 1, 1}, {1, 4, 0, 0.25, 1}});
    ExpectVertices(parts.back, {{0, 0, 0, 0, 0}, {1, 0, 0, 0.25, 0}, {1, 4, 0, 0.25, 1}, {0, 4, 0, 0, 1}});
    for (const Polygon* part : {&parts.front, &parts.back}) {
        EXPECT_EQ(part->textureIndex, 9);
        ExpectPlane(*part, {{0, 0, 1}, 0});
    }

    // Vertices on the plane go to both parts, front first; no crossing is made.
    const Polygon diamond = MakePolygon({{1, 0, 0}, {3, 2, 0}, {1, 4, 0}, {-1, 2, 0}}, {{0, 0, 1}, 0});
    parts = SplitPolygon(x1, diamond, console);
    ExpectVertices(parts.front, {{1, 0, 0}, {3, 2, 0}, {1, 4, 0}});
    ExpectVertices(parts.back, {{1, 0, 0}, {1, 4, 0}, {-1, 2, 0}});
    EXPECT_TRUE(console.Empty());

    // A two-vertex polygon (a face that met its brush at two corners only)
    // crosses the plane on the way out and again on the way back: each part
    // is a triangle with no area, which keeps the plane it had.
    const Polygon edge = MakePolygon({{0, 0, 0, 0, 0}, {4, 0, 0, 1, 0}}, {{0, 0, 1}, 0});
    parts = SplitPolygon(x1, edge, console);
    ExpectVertices(parts.front, {{1, 0, 0, 0.25, 0}, {4, 0, 0, 1, 0}, {1, 0, 0, 0.25, 0}});
    ExpectVertices(parts.back, {{0, 0, 0, 0, 0}, {1, 0, 0, 0.25, 0}, {1, 0, 0, 0.25, 0}});
    ExpectPlane(parts.front, {{0, 0, 1}, 0});
    ExpectPlane(parts.back, {{0, 0, 1}, 0});
    EXPECT_TRUE(console.Empty());
}

TEST(BrushUnionTest, SplitOfANearlyParallelEdgeCutsWhereTheDistancesSay)
{
    // Both crossing edges are within kPlaneEpsilon of parallel to z = 0, so
    // each is cut at t = dk / (dk - dj): 1/4 from A to B, 3/4 from B to C.
    const double e = std::ldexp(1.0, -16);  // just above kPlaneEpsilon, and exact
    const Polygon sliver =
        MakePolygon({{0, 0, -e, 0, 0}, {8, 0, 3 * e, 1, 0}, {0, 8, -e, 0, 1}}, {{0, 0, 1}, 0});
    BufferedConsole console;
    const SplitParts parts = SplitPolygon({{0, 0, 1}, 0}, sliver, console);
    ExpectVertices(parts.front, {{2, 0, 0, 0.25, 0}, {8, 0, 3 * e, 1, 0}, {2, 6, 0, 0.25, 0.75}});
    ExpectVertices(parts.back,
                   {{0, 0, -e, 0, 0}, {2, 0, 0, 0.25, 0}, {2, 6, 0, 0.25, 0.75}, {0, 8, -e, 0, 1}});
    EXPECT_TRUE(console.Empty());
}

// One polygon clipped against the cube (0, 0, 0)-(64, 64, 64), whose planes
// come in the order -x, +x, -y, +y, -z, +z. A spanning polygon is cut by each
// plane in turn and its part behind one plane goes on to the next: the parts
// in front survive, in plane order; a part behind every plane is hidden. When
// the last part left turns out to lie wholly in front of a later plane, the
// cuts took nothing away and the polygon survives whole. Every cut below is
// at the middle of an edge, so the expected values are exact.
TEST(BrushUnionTest, ClipAgainstCutsAlongSeveralPlanesAndUndoesCutsThatHideNothing)
{
    const Brush cube = MakeBrush(BoxFaces({0, 0, 0}, {64, 64, 64}));
    const Plane up{{0, 0, 1}, -32};
    const Plane facingMinusY{{0, -1, 0}, 32};
    struct Case {
        const char* name;
        std::vector<PolyVertex> polygon;
        Plane plane;
        std::vector<std::vector<PolyVertex>> pieces;  // each on the polygon's plane
    };
    const std::vector<PolyVertex> outside = {{80, 0, 32}, {96, 0, 32}, {96, 16, 32}};
    const std::vector<PolyVertex> passesBeside = {
        {-128, 80, 32, 0, 0}, {128, 80, 32, 1, 0}, {128, 96, 32, 1, 1}, {-128, 96, 32, 0, 1}};
    const Case cases[] = {
        {"in front of a plane: whole", outside, up, {outside}},
        {"behind every plane: hidden", {{8, 8, 32}, {24, 8, 32}, {24, 24, 32}}, up, {}},
        {"cut by +x, the rest hidden",
         {{32, 8, 32, 0, 0}, {96, 8, 32, 1, 0}, {96, 24, 32, 1, 1}, {32, 24, 32, 0, 1}},
         up,
         {{{64, 8, 32, 0.5, 0}, {96, 8, 32, 1, 0}, {96, 24, 32, 1, 1}, {64, 24, 32, 0.5, 1}}}},
        {"cut by four planes: a ring around the hidden square",
         {{-128, -128, 32, 0, 0}, {128, -128, 32, 1, 0}, {128, 128, 32, 1, 1}, {-128, 128, 32, 0, 1}},
         up,
         {{{-128, -128, 32, 0, 0}, {0, -128, 32, 0.5, 0}, {0, 128, 32, 0.5, 1}, {-128, 128, 32, 0, 1}},
          {{64, -128, 32, 0.75, 0}, {128, -128, 32, 1, 0}, {128, 128, 32, 1, 1}, {64, 128, 32, 0.75, 1}},
          {{0, -128, 32, 0.5, 0}, {64, -128, 32, 0.75, 0}, {64, 0, 32, 0.75, 0.5}, {0, 0, 32, 0.5, 0.5}},
          {{64, 64, 32, 0.75, 0.75}, {64, 128, 32, 0.75, 1}, {0, 128, 32, 0.5, 1}, {0, 64, 32, 0.5, 0.75}}}},
        {"cut by -x and +x, then in front of +y: both cuts undone", passesBeside, up, {passesBeside}},
        {"cut by -x, then by the last plane",
         {{-64, 32, 0, 0, 0}, {64, 32, 0, 1, 0}, {64, 32, 128, 1, 1}, {-64, 32, 128, 0, 1}},
         facingMinusY,
         {{{-64, 32, 0, 0, 0}, {0, 32, 0, 0.5, 0}, {0, 32, 128, 0.5, 1}, {-64, 32, 128, 0, 1}},
          {{64, 32, 64, 1, 0.5}, {64, 32, 128, 1, 1}, {0, 32, 128, 0.5, 1}, {0, 32, 64, 0.5, 0.5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Polygon> polygons(1);
        polygons[0].vertices = c.polygon;
        polygons[0].plane = c.plane;
        polygons[0].textureIndex = 3;
        BufferedConsole console;
        ClipAgainst(polygons, ClipperOf(cube, false), console);
        EXPECT_TRUE(console.Empty());
        ASSERT_EQ(polygons.size(), c.pieces.size());
        for (size_t k = 0; k < polygons.size(); ++k) {
            SCOPED_TRACE(k);
            ExpectVertices(polygons[k], c.pieces[k]);
            ExpectPlane(polygons[k], c.plane);
            EXPECT_EQ(polygons[k].textureIndex, 3);
        }
    }
}

// A part holding NaN equals nothing, itself included: when the part behind a
// cut comes through the remaining planes whole, the cut is not undone and the
// part is kept as a piece of its own.
TEST(BrushUnionTest, CutIsKeptWhenThePartBehindItHoldsNaN)
{
    const Brush cube = MakeBrush(BoxFaces({0, 0, 0}, {64, 64, 64}));
    const Plane up{{0, 0, 1}, -32};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Cut by -x at x = 0; the part behind lies in front of +y. The third
    // vertex is on no cut edge, so only the part behind holds its u.
    for (const double u : {1.25, nan}) {
        SCOPED_TRACE(u);
        const std::vector<PolyVertex> pentagon = {{-32, 80, 32, 0, 0},
                                                  {32, 80, 32, 1, 0},
                                                  {48, 88, 32, u, 0.5},
                                                  {32, 96, 32, 1, 1},
                                                  {-32, 96, 32, 0, 1}};
        std::vector<Polygon> polygons(1);
        polygons[0].vertices = pentagon;
        polygons[0].plane = up;
        BufferedConsole console;
        ClipAgainst(polygons, ClipperOf(cube, false), console);
        EXPECT_TRUE(console.Empty());
        if (!std::isnan(u)) {
            ASSERT_EQ(polygons.size(), 1u);
            ExpectVertices(polygons[0], pentagon);
            continue;
        }
        ASSERT_EQ(polygons.size(), 2u);
        ExpectVertices(polygons[0],
                       {{-32, 80, 32, 0, 0}, {0, 80, 32, 0.5, 0}, {0, 96, 32, 0.5, 1}, {-32, 96, 32, 0, 1}});
        ExpectVertices(polygons[1], {{0, 80, 32, 0.5, 0},
                                     {32, 80, 32, 1, 0},
                                     {48, 88, 32, nan, 0.5},
                                     {32, 96, 32, 1, 1},
                                     {0, 96, 32, 0.5, 1}});
        for (const Polygon& piece : polygons) ExpectPlane(piece, up);
    }
}

TEST(BrushUnionTest, OneBrushComesBackUnchanged)
{
    const std::vector<Brush> brushes = Boxes({{{-8, 0, 16}, {24, 64, 48}}});
    const std::vector<Polygon> polygons = Union(brushes);
    ASSERT_EQ(polygons.size(), 6u);
    for (size_t k = 0; k < 6; ++k) EXPECT_TRUE(SamePolygon(polygons[k], brushes[0].polygons[k])) << k;
    EXPECT_EQ(brushes[0].polygons.size(), 6u);
}

// Cases where every surviving polygon is an original face, whole.
TEST(BrushUnionTest, SurvivingFacesStayWholeAndInBrushOrder)
{
    const Box cube{{0, 0, 0}, {64, 64, 64}};
    struct Survivor {
        int brush;
        int face;
    };
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<Survivor> survivors;
    };
    const std::vector<Survivor> all = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5},
                                       {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    const std::vector<Survivor> secondOnly(all.begin() + 6, all.end());
    const std::vector<Survivor> firstOnly(all.begin(), all.begin() + 6);
    const Case cases[] = {
        {"apart", {cube, {{100, 0, 0}, {164, 64, 64}}}, all},
        {"face to face: both touching faces go, coplanar tops stay",
         {cube, {{64, 0, 0}, {128, 64, 64}}},
         {{0, 0}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
        {"edge to edge", {cube, {{64, 64, 0}, {128, 128, 64}}}, all},
        {"corner to corner", {cube, {{64, 64, 64}, {128, 128, 128}}}, all},
        {"identical: the later brush keeps its faces", {cube, cube}, secondOnly},
        {"nested, inner first", {{{16, 16, 16}, {48, 48, 48}}, cube}, secondOnly},
        {"nested, inner second", {cube, {{16, 16, 16}, {48, 48, 48}}}, firstOnly},
        // The earlier brush's top loses to the later's; the later's splits of
        // the earlier's faces cut nothing away and are undone.
        {"shared top, smaller first", {{{16, 16, 32}, {48, 48, 64}}, cube}, secondOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Brush> brushes = Boxes(c.boxes);
        const std::vector<Polygon> polygons = Union(brushes);
        ASSERT_EQ(polygons.size(), c.survivors.size());
        for (size_t k = 0; k < polygons.size(); ++k) {
            const Polygon& expected = brushes[c.survivors[k].brush].polygons[c.survivors[k].face];
            EXPECT_TRUE(SamePolygon(polygons[k], expected)) << "result " << k;
        }
    }
}

TEST(BrushUnionTest, SharedTopOfTheEarlierBrushLosesTheLatersRegion)
{
    const std::vector<Brush> brushes = Boxes({{{0, 0, 0}, {64, 64, 64}}, {{16, 16, 32}, {48, 48, 64}}});
    const std::vector<Polygon> polygons = Union(brushes);
    ASSERT_EQ(TexturesOf(polygons), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 5, 5, 5, 15}));
    for (size_t k = 0; k < 5; ++k) EXPECT_TRUE(SamePolygon(polygons[k], brushes[0].polygons[k]));
    EXPECT_TRUE(SamePolygon(polygons[9], brushes[1].polygons[5]));

    // Cut by the later brush's -x, +x, -y, +y planes in turn: a ring of four.
    const Rect ring[] = {{{0, 0, 64}, {16, 64, 64}},
                         {{48, 0, 64}, {64, 64, 64}},
                         {{16, 0, 64}, {48, 16, 64}},
                         {{16, 48, 64}, {48, 64, 64}}};
    for (int k = 0; k < 4; ++k) {
        const Rect r = Extent(polygons[5 + k]);
        EXPECT_TRUE(Equals(r.min, ring[k].min) && Equals(r.max, ring[k].max)) << "piece " << k;
        ExpectPlane(polygons[5 + k], {{0, 0, 1}, -64});
    }
}

// Corner overlap of two cubes: the +x, +y, +z faces of the first and the
// -x, -y, -z faces of the second are cut along the other's planes.
TEST(BrushUnionTest, PartlyOverlappingBoxesAreCutAlongEachOthersPlanes)
{
    std::vector<Brush> brushes;
    std::vector<FaceSetup> boxes[2] = {BoxFaces({0, 0, 0}, {64, 64, 64}, 0),
                                       BoxFaces({32, 32, 32}, {96, 96, 96}, 10)};
    for (std::vector<FaceSetup>& faces : boxes) {
        // u = coordinate / 128 + 1/4 and v = -coordinate / 64: all inside
        // (-1, 1) somewhere on every face, so nothing is moved.
        for (FaceSetup& face : faces) {
            face.uAxis.offset = 16;
            face.uScale = 2;
        }
        brushes.push_back(MakeBrush(faces));
    }
    const std::vector<Polygon> polygons = Union(brushes);
    ASSERT_EQ(TexturesOf(polygons),
              (std::vector<int32_t>{0, 1, 1, 2, 3, 3, 4, 5, 5, 10, 10, 11, 12, 12, 13, 14, 14, 15}));

    const Rect pieces[] = {
        {{64, 0, 0}, {64, 32, 64}},   {{64, 32, 0}, {64, 64, 32}},  {{0, 64, 0}, {32, 64, 64}},
        {{32, 64, 0}, {64, 64, 32}},  {{0, 0, 64}, {32, 64, 64}},   {{32, 0, 64}, {64, 32, 64}},
        {{32, 64, 32}, {32, 96, 96}}, {{32, 32, 64}, {32, 64, 96}}, {{64, 32, 32}, {96, 32, 96}},
        {{32, 32, 64}, {64, 32, 96}}, {{64, 32, 32}, {96, 96, 32}}, {{32, 64, 32}, {64, 96, 32}},
    };
    const size_t pieceAt[] = {1, 2, 4, 5, 7, 8, 9, 10, 12, 13, 15, 16};
    const size_t wholeAt[] = {0, 3, 6, 11, 14, 17};
    for (size_t k = 0; k < 12; ++k) {
        const Rect r = Extent(polygons[pieceAt[k]]);
        EXPECT_TRUE(Equals(r.min, pieces[k].min) && Equals(r.max, pieces[k].max)) << "piece " << k;
    }
    for (size_t k : wholeAt) {
        const int32_t texture = polygons[k].textureIndex;
        EXPECT_TRUE(SamePolygon(polygons[k], brushes[texture / 10].polygons[texture % 10])) << k;
    }

    double area = 0;
    for (const Polygon& polygon : polygons) {
        const FaceSetup& face = boxes[polygon.textureIndex / 10][polygon.textureIndex % 10];
        ExpectPlane(polygon, face.plane);
        for (const PolyVertex& vertex : polygon.vertices) {
            EXPECT_EQ(vertex.u, Dot(face.uAxis.direction, vertex.Position()) / 128 + 0.25);
            EXPECT_EQ(vertex.v, Dot(face.vAxis.direction, vertex.Position()) / 64);
        }
        area += PolygonArea(polygon);
    }
    // Two cube surfaces less the three 32 x 32 squares each hides in the other.
    EXPECT_EQ(area, 2 * 6 * 4096 - 6 * 1024);
}

// A wedge (a cube with its top +x edge cut off by x + z = 96) and a box that
// pokes through the slanted face.
TEST(BrushUnionTest, SlantedFaceIsCutWhereTheBoxPokesThrough)
{
    std::vector<FaceSetup> wedge = BoxFaces({0, 0, 0}, {64, 64, 64}, 0);
    FaceSetup slant;
    slant.plane = PlaneFromPoints({32, 0, 64}, {64, 0, 32}, {64, 64, 32});
    slant.uAxis = {{0, 1, 0}, 5};
    slant.vAxis = {{0.6, 0, 0.8}, 0};
    slant.textureIndex = 6;
    wedge.push_back(slant);
    std::vector<FaceSetup> box = BoxFaces({40, 16, 40}, {100, 48, 100}, 10);

    // Hidden: of the wedge, the slanted strip inside the box (16 sqrt 2 by 32);
    // of the box, its -x and -z faces up to the slant (16 by 32 each) and a
    // triangle of 128 on each of its y faces.
    const double wedgeArea = 4096 + 2048 + 2 * 3584 + 4096 + 2048 + 1536 * std::sqrt(2.0);
    const double boxArea = 2 * (60 * 32 + 32 * 60 + 60 * 60) - 1280;
    for (bool wedgeFirst : {true, false}) {
        SCOPED_TRACE(wedgeFirst);
        std::vector<Brush> brushes;
        brushes.push_back(MakeBrush(wedgeFirst ? wedge : box));
        brushes.push_back(MakeBrush(wedgeFirst ? box : wedge));

        double area[2] = {0, 0};
        for (const Polygon& polygon : Union(brushes)) {
            const bool ofBox = polygon.textureIndex >= 10;
            area[ofBox] += PolygonArea(polygon);
            const FaceSetup& face = ofBox ? box[polygon.textureIndex - 10] : wedge[polygon.textureIndex];
            // Interpolated u and v stay on the face's texture mapping, moved by
            // one whole number per polygon.
            const PolyVertex& first = polygon.vertices[0];
            const double shiftU =
                Dot(face.uAxis.direction, first.Position()) / 64 + face.uAxis.offset / 64 - first.u;
            const double shiftV = Dot(face.vAxis.direction, first.Position()) / 64 - first.v;
            EXPECT_NEAR(shiftU, std::round(shiftU), 1e-12);
            EXPECT_NEAR(shiftV, std::round(shiftV), 1e-12);
            for (const PolyVertex& vertex : polygon.vertices) {
                EXPECT_NEAR(
                    vertex.u,
                    Dot(face.uAxis.direction, vertex.Position()) / 64 + face.uAxis.offset / 64 - shiftU,
                    1e-12);
                EXPECT_NEAR(vertex.v, Dot(face.vAxis.direction, vertex.Position()) / 64 - shiftV, 1e-12);
                EXPECT_NEAR(Distance(face.plane, vertex.Position()), 0, 1e-9);
            }
        }
        EXPECT_NEAR(area[0], wedgeArea, 1e-9);
        EXPECT_NEAR(area[1], boxArea, 1e-9);
    }
}

// The bytes of every value of the polygons, signs of zero included.
std::vector<uint8_t> Bits(const std::vector<Polygon>& polygons)
{
    std::vector<uint8_t> bytes;
    const auto put = [&](const void* value, size_t size) {
        const auto* first = static_cast<const uint8_t*>(value);
        bytes.insert(bytes.end(), first, first + size);
    };
    for (const Polygon& polygon : polygons) {
        put(&polygon.textureIndex, sizeof(int32_t));
        put(&polygon.faceLine, sizeof(int32_t));
        put(&polygon.plane, sizeof(Plane));
        put(polygon.vertices.data(), sizeof(PolyVertex) * polygon.vertices.size());
    }
    return bytes;
}

// Brushes that wait packed, as the compiler keeps them until the union, merge
// exactly as the brushes built: texture coordinates made again from each
// face's placement, corners that faces share kept once, a zero of either
// sign kept as it is, and planes read from the packed brush until the last
// brush that overlaps it (a row longer than a window on one thread).
TEST(BrushUnionTest, PackedBrushesMergeExactlyAsBuilt)
{
    std::vector<std::vector<FaceSetup>> setups;
    std::vector<FaceSetup> wedge = BoxFaces({-0.0, 0, 0}, {64, 64, 64}, 0);
    FaceSetup slant;
    slant.plane = PlaneFromPoints({32, 0, 64}, {64, 0, 32}, {64, 64, 32});
    slant.uAxis = {{0, 1, 0}, 5};
    slant.vAxis = {{0.6, 0, 0.8}, 0};
    slant.uScale = 0.25;
    slant.textureIndex = 6;
    wedge.push_back(slant);
    setups.push_back(wedge);
    for (int b = 0; b < 150; ++b) {
        const double x = 40 + 24 * b;
        std::vector<FaceSetup> box = BoxFaces({x, 16, 40}, {x + 30, 48, 100}, 10 + 10 * (b % 3));
        for (size_t f = 0; f < box.size(); ++f) {
            box[f].uAxis.offset = (b + f) % 4 == 0 ? -0.0 : 3.0 * static_cast<double>(f);
            box[f].uScale = b % 2 == 0 ? 1.0 : 0.5;
            box[f].vScale = 0.1 * static_cast<double>(b % 5 + 1);
        }
        setups.push_back(box);
    }
    std::vector<FaceSetup> all;
    for (const std::vector<FaceSetup>& setup : setups) all.insert(all.end(), setup.begin(), setup.end());
    const TextureTable textures = MakeTextures(all);

    TexPlacements placements;
    std::vector<Brush> built;
    std::vector<Brush> packed;
    for (size_t b = 0; b < setups.size(); ++b) {
        RawBrush raw = MakeRawBrush(setups[b]);
        raw.place.brush = static_cast<int32_t>(b);
        for (size_t f = 0; f < raw.faces.size(); ++f) {
            raw.faces[f].line = static_cast<int32_t>(100 * b + f);
            raw.faces[f].placement = placements.Intern(raw.faces[f].Placement());
        }
        BufferedConsole console;
        std::optional<Brush> brush = BuildBrushPolygons(raw, textures, console);
        ASSERT_TRUE(brush);
        built.push_back(std::move(*brush));
        std::optional<Brush> waiting = BuildPackedBrush(raw, textures, console);
        ASSERT_TRUE(waiting);
        ASSERT_FALSE(waiting->packed.Empty());
        EXPECT_TRUE(waiting->polygons.empty());
        EXPECT_EQ(waiting->packed.PolygonCount(), built.back().polygons.size());
        packed.push_back(std::move(*waiting));
    }
    // Each distinct placement once: far fewer than the 907 faces.
    EXPECT_LE(placements.Count(), 100);

    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        BufferedConsole console;
        const std::vector<Polygon> expected = Merged(built, console, threads);
        std::vector<Brush> brushes;
        for (const Brush& brush : packed) {
            Brush& copy = brushes.emplace_back();
            copy.boundsMin = brush.boundsMin;
            copy.boundsMax = brush.boundsMax;
            copy.place = brush.place;
            std::vector<Polygon> polygons;
            std::vector<int32_t> numbers;
            brush.packed.Unpack(polygons, numbers);
            std::vector<MapFace> faces(numbers.size());
            for (size_t f = 0; f < faces.size(); ++f) faces[f].placement = numbers[f];
            copy.packed = PackedPolygons(polygons, faces);
        }
        PolygonsOutput output;
        const PolygonSource source{textures, placements};
        EXPECT_EQ(MergeBrushes(brushes, console, threads, &output, &source), expected.size());
        EXPECT_EQ(Bits(output.polygons), Bits(expected));
        EXPECT_EQ(console.Lines(), Lines{});
    }
}

// A pyramid with its apex at the origin: the faces that meet there get the
// apex with zeros of both signs, which the packed brush keeps as distinct
// corners. Corners told apart by value would make them one, and the merged
// polygons (the output's bytes) would change.
TEST(BrushUnionTest, PackedBrushKeepsTheSignOfAZeroCorner)
{
    const double s = std::sqrt(0.5);
    std::vector<FaceSetup> pyramid;
    for (const Vec3& normal : {Vec3{s, 0, s}, Vec3{-s, 0, s}, Vec3{0, s, s}, Vec3{0, -s, s}})
        pyramid.push_back({{normal, 0}, {{1, 0, 0}, 0}, {{0, -1, 0}, 0}});
    pyramid.push_back({{{0, 0, -1}, -64}, {{1, 0, 0}, 0}, {{0, -1, 0}, 0}});
    for (size_t f = 0; f < pyramid.size(); ++f) pyramid[f].textureIndex = static_cast<int32_t>(f);
    RawBrush raw = MakeRawBrush(pyramid);
    TexPlacements placements;
    for (MapFace& face : raw.faces) face.placement = placements.Intern(face.Placement());
    const TextureTable textures = MakeTextures(pyramid);
    BufferedConsole console;
    std::optional<Brush> built = BuildBrushPolygons(raw, textures, console);
    std::optional<Brush> packed = BuildPackedBrush(raw, textures, console);
    ASSERT_TRUE(built && packed);
    ASSERT_FALSE(packed->packed.Empty());

    // The fixture shows the case: apexes equal in value, not in bits.
    std::vector<Vec3> apexes;
    for (const Polygon& polygon : built->polygons)
        for (const PolyVertex& vertex : polygon.vertices)
            if (Equals(vertex.Position(), {0, 0, 0})) apexes.push_back(vertex.Position());
    ASSERT_FALSE(apexes.empty());
    EXPECT_TRUE(std::any_of(apexes.begin(), apexes.end(), [&](const Vec3& apex) {
        return std::memcmp(&apex, &apexes[0], sizeof(Vec3)) != 0;
    }));

    std::vector<Polygon> unpacked;
    std::vector<int32_t> numbers;
    packed->packed.Unpack(unpacked, numbers);
    std::vector<Polygon> positions;
    for (const Polygon& polygon : built->polygons) {
        positions.push_back(polygon.Clone());
        for (PolyVertex& vertex : positions.back().vertices) vertex.u = vertex.v = 0;
    }
    EXPECT_EQ(Bits(unpacked), Bits(positions));

    std::vector<Brush> builtBrushes;
    builtBrushes.push_back(std::move(*built));
    std::vector<Brush> packedBrushes;
    packedBrushes.push_back(std::move(*packed));
    const std::vector<Polygon> expected = Merged(builtBrushes, console, 1);
    PolygonsOutput output;
    const PolygonSource source{textures, placements};
    EXPECT_EQ(MergeBrushes(packedBrushes, console, 1, &output, &source), expected.size());
    EXPECT_EQ(Bits(output.polygons), Bits(expected));
    EXPECT_EQ(console.Lines(), Lines{});
}

// A brush of more corner uses than kMostCornerUses waits with its polygons
// whole, textured as BuildBrushPolygons textures them.
TEST(BrushUnionTest, ABrushTooLargeToPackKeepsItsPolygons)
{
    std::vector<FaceSetup> prism;
    constexpr int kSides = 300;
    for (int k = 0; k < kSides; ++k) {
        const double a = 2 * 3.141592653589793 * (k + 0.5) / kSides;
        FaceSetup side;
        side.plane = {{std::cos(a), std::sin(a), 0}, -512};
        side.uAxis = {{-std::sin(a), std::cos(a), 0}, 3};
        side.vAxis = {{0, 0, -1}, 0};
        prism.push_back(side);
    }
    for (const FaceSetup& cap : BoxFaces({-600, -600, 0}, {600, 600, 64}, 0))
        if (std::fabs(cap.plane.normal.z) == 1) prism.push_back(cap);
    const RawBrush raw = MakeRawBrush(prism);
    const TextureTable textures = MakeTextures(prism);
    BufferedConsole console;
    const std::optional<Brush> built = BuildBrushPolygons(raw, textures, console);
    const std::optional<Brush> waiting = BuildPackedBrush(raw, textures, console);
    ASSERT_TRUE(built && waiting);
    EXPECT_TRUE(waiting->packed.Empty());
    EXPECT_EQ(Bits(waiting->polygons), Bits(built->polygons));
    EXPECT_EQ(console.Lines(), Lines{});
}

// A brush of more corner uses than kMostCornerUses is not packed (it keeps
// its polygons); an ordinary one holds each distinct corner once.
TEST(BrushUnionTest, OnlyBrushesOfOrdinarySizeArePacked)
{
    std::vector<Polygon> polygons;
    std::vector<MapFace> faces;
    for (size_t i = 0; i * 4 <= PackedPolygons::kMostCornerUses; ++i) {
        const double z = static_cast<double>(i);
        polygons.push_back(MakePolygon({{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}, {{0, 0, 1}, -z}));
        faces.emplace_back();
    }
    EXPECT_TRUE(PackedPolygons(polygons, faces).Empty());
    polygons.pop_back();
    faces.pop_back();
    const PackedPolygons packed(polygons, faces);
    ASSERT_FALSE(packed.Empty());
    EXPECT_EQ(packed.PolygonCount(), polygons.size());
    std::vector<Polygon> back;
    std::vector<int32_t> numbers;
    packed.Unpack(back, numbers);
    for (size_t i = 0; i < polygons.size(); ++i) {
        for (PolyVertex& vertex : polygons[i].vertices) vertex.u = vertex.v = 0;
        EXPECT_TRUE(SamePolygon(back[i], polygons[i])) << i;
        EXPECT_EQ(packed.Planes()[i].d, polygons[i].plane.d);
    }
}

}  // namespace
}  // namespace qvx
