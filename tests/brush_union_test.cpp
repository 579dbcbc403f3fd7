#include "geometry/brush_union.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/geometry_fixtures.h"

namespace qvx {
namespace {

using test::BoxFaces;
using test::ChainBrushes;
using test::FaceSetup;
using test::MakeBrush;
using test::MakePolygon;
using test::PlaneThrough;
using test::PolygonArea;
using test::PolygonsOf;

struct Box {
    Vec3 min;
    Vec3 max;
};

// Boxes in entity order; brush b's faces get texture indices 10 * b + face.
std::unique_ptr<Brush> Boxes(const std::vector<Box>& boxes)
{
    std::vector<std::unique_ptr<Brush>> brushes;
    for (size_t b = 0; b < boxes.size(); ++b)
        brushes.push_back(MakeBrush(BoxFaces(boxes[b].min, boxes[b].max, int32_t(10 * b))));
    return ChainBrushes(std::move(brushes));
}

const Polygon* Face(const Brush* head, int brush, int face)
{
    for (; brush > 0; --brush) head = head->next.get();
    return PolygonsOf(head->polygons.get())[face];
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

std::vector<int32_t> TexturesOf(const Polygon* head)
{
    std::vector<int32_t> textures;
    for (const Polygon* p : PolygonsOf(head)) textures.push_back(p->textureIndex);
    return textures;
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
        for (double z : c.heights) polygon.AppendVertex({3, -7, z});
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

TEST(BrushUnionTest, PolygonEqualsComparesEveryValueExactly)
{
    const auto base = MakePolygon({{1, 2, 3, 0.5, 0.25}, {4, 5, 6, 1, 2}}, {{0, 0, 1}, -3}, 4);
    EXPECT_TRUE(Polygon::Equals(*base, *base->Copy()));

    const double nudge = std::nextafter(2.0, 3.0);
    auto u = base->Copy();
    u->vertices[1].v = nudge;
    auto d = base->Copy();
    d->plane.d = -nudge;
    auto texture = base->Copy();
    texture->textureIndex = 5;
    auto shorter = MakePolygon({{1, 2, 3, 0.5, 0.25}}, {{0, 0, 1}, -3}, 4);
    for (const Polygon* other : {u.get(), d.get(), texture.get(), shorter.get()})
        EXPECT_FALSE(Polygon::Equals(*base, *other));

    auto nan = base->Copy();
    nan->vertices[0].u = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Polygon::Equals(*nan, *nan));
}

void ExpectVertices(const Polygon& polygon, const std::vector<PolyVertex>& expected)
{
    ASSERT_EQ(polygon.vertexCount, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const PolyVertex& a = polygon.vertices[i];
        const PolyVertex& e = expected[i];
        EXPECT_TRUE(a.x == e.x && a.y == e.y && a.z == e.z && a.u == e.u && a.v == e.v)
            << "vertex " << i << ": (" << a.x << ", " << a.y << ", " << a.z << ", " << a.u << ", " << a.v
            << ")";
    }
}

TEST(BrushUnionTest, SplitPolygonKeepsWindingAndInterpolatesUv)
{
    const Plane x1{{1, 0, 0}, -1};
    // Edge 0-1 crosses at t = 1/4, edge 2-3 (running back along -x) at t = 3/4.
    const auto square =
        MakePolygon({{0, 0, 0, 0, 0}, {4, 0, 0, 1, 0}, {4, 4, 0, 1, 1}, {0, 4, 0, 0, 1}}, {{0, 0, 1}, 0}, 9);
    SplitParts parts = SplitPolygon(x1, *square);
    ExpectVertices(*parts.front, {{1, 0, 0, 0.25, 0}, {4, 0, 0, 1, 0}, {4, 4, 0, 1, 1}, {1, 4, 0, 0.25, 1}});
    ExpectVertices(*parts.back, {{0, 0, 0, 0, 0}, {1, 0, 0, 0.25, 0}, {1, 4, 0, 0.25, 1}, {0, 4, 0, 0, 1}});
    for (const Polygon* part : {parts.front.get(), parts.back.get()}) {
        EXPECT_EQ(part->textureIndex, 9);
        EXPECT_TRUE(Equals(part->plane.normal, {0, 0, 1}));
        EXPECT_EQ(part->plane.d, 0);
    }

    // Vertices on the plane go to both parts, front first; no crossing is made.
    const auto diamond = MakePolygon({{1, 0, 0}, {3, 2, 0}, {1, 4, 0}, {-1, 2, 0}}, {{0, 0, 1}, 0});
    parts = SplitPolygon(x1, *diamond);
    ExpectVertices(*parts.front, {{1, 0, 0}, {3, 2, 0}, {1, 4, 0}});
    ExpectVertices(*parts.back, {{1, 0, 0}, {1, 4, 0}, {-1, 2, 0}});
}

TEST(BrushUnionTest, SplitOfANearlyParallelEdgeCutsWhereTheDistancesSay)
{
    // Both crossing edges are within kPlaneEpsilon of parallel to z = 0, so
    // each is cut at t = dk / (dk - dj): 1/4 from A to B, 3/4 from B to C.
    const double e = std::ldexp(1.0, -16);  // just above kPlaneEpsilon, and exact
    const auto sliver =
        MakePolygon({{0, 0, -e, 0, 0}, {8, 0, 3 * e, 1, 0}, {0, 8, -e, 0, 1}}, {{0, 0, 1}, 0});
    const SplitParts parts = SplitPolygon({{0, 0, 1}, 0}, *sliver);
    ExpectVertices(*parts.front, {{2, 0, 0, 0.25, 0}, {8, 0, 3 * e, 1, 0}, {2, 6, 0, 0.25, 0.75}});
    ExpectVertices(*parts.back,
                   {{0, 0, -e, 0, 0}, {2, 0, 0, 0.25, 0}, {2, 6, 0, 0.25, 0.75}, {0, 8, -e, 0, 1}});
}

TEST(BrushUnionTest, ClipPolygonCopiesOutsideDropsInsideAndCutsAcross)
{
    const auto clipper = Boxes({{{0, 0, 0}, {64, 64, 64}}});
    const Plane up{{0, 0, 1}, -32};
    const auto outside = MakePolygon({{80, 0, 32}, {96, 0, 32}, {96, 16, 32}}, up);
    const auto inside = MakePolygon({{8, 8, 32}, {24, 8, 32}, {24, 24, 32}}, up);
    const auto across = MakePolygon({{32, 8, 32}, {96, 8, 32}, {96, 24, 32}, {32, 24, 32}}, up);

    const auto kept = ClipPolygon(*clipper->polygons, *outside, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(Polygon::Equals(*kept, *outside));
    EXPECT_EQ(kept->next, nullptr);
    EXPECT_EQ(ClipPolygon(*clipper->polygons, *inside, false), nullptr);
    const auto cut = ClipPolygon(*clipper->polygons, *across, false);
    ASSERT_EQ(ChainCount(cut.get()), 1);
    const Rect r = Extent(*cut);
    EXPECT_TRUE(Equals(r.min, {64, 8, 32}) && Equals(r.max, {96, 24, 32}));
}

TEST(BrushUnionTest, OneBrushComesBackUnchanged)
{
    const auto brushes = Boxes({{{-8, 0, 16}, {24, 64, 48}}});
    const auto result = UnionBrushes(brushes.get());
    const std::vector<const Polygon*> polygons = PolygonsOf(result.get());
    ASSERT_EQ(polygons.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NE(polygons[k], Face(brushes.get(), 0, k));
        EXPECT_TRUE(Polygon::Equals(*polygons[k], *Face(brushes.get(), 0, k))) << k;
    }
    EXPECT_EQ(brushes->PolygonCount(), 6);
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
        const auto brushes = Boxes(c.boxes);
        const auto result = UnionBrushes(brushes.get());
        const std::vector<const Polygon*> polygons = PolygonsOf(result.get());
        ASSERT_EQ(polygons.size(), c.survivors.size());
        for (size_t k = 0; k < polygons.size(); ++k) {
            const Polygon& expected = *Face(brushes.get(), c.survivors[k].brush, c.survivors[k].face);
            EXPECT_TRUE(Polygon::Equals(*polygons[k], expected)) << "result " << k;
        }
    }
}

TEST(BrushUnionTest, SharedTopOfTheEarlierBrushLosesTheLatersRegion)
{
    const auto brushes = Boxes({{{0, 0, 0}, {64, 64, 64}}, {{16, 16, 32}, {48, 48, 64}}});
    const auto result = UnionBrushes(brushes.get());
    const std::vector<const Polygon*> polygons = PolygonsOf(result.get());
    ASSERT_EQ(TexturesOf(result.get()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 5, 5, 5, 15}));
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(Polygon::Equals(*polygons[k], *Face(brushes.get(), 0, k)));
    EXPECT_TRUE(Polygon::Equals(*polygons[9], *Face(brushes.get(), 1, 5)));

    // Cut by the later brush's -x, +x, -y, +y planes in turn: a ring of four.
    const Rect ring[] = {{{0, 0, 64}, {16, 64, 64}},
                         {{48, 0, 64}, {64, 64, 64}},
                         {{16, 0, 64}, {48, 16, 64}},
                         {{16, 48, 64}, {48, 64, 64}}};
    for (int k = 0; k < 4; ++k) {
        const Rect r = Extent(*polygons[5 + k]);
        EXPECT_TRUE(Equals(r.min, ring[k].min) && Equals(r.max, ring[k].max)) << "piece " << k;
        EXPECT_TRUE(Equals(polygons[5 + k]->plane.normal, {0, 0, 1}));
        EXPECT_EQ(polygons[5 + k]->plane.d, -64);
    }
}

// Corner overlap of two cubes: the +x, +y, +z faces of the first and the
// -x, -y, -z faces of the second are cut along the other's planes.
TEST(BrushUnionTest, PartlyOverlappingBoxesAreCutAlongEachOthersPlanes)
{
    std::vector<std::unique_ptr<Brush>> list;
    std::vector<FaceSetup> boxes[2] = {BoxFaces({0, 0, 0}, {64, 64, 64}, 0),
                                       BoxFaces({32, 32, 32}, {96, 96, 96}, 10)};
    for (std::vector<FaceSetup>& faces : boxes) {
        // u = coordinate / 128 + 1/4 and v = -coordinate / 64: all inside
        // (-1, 1) somewhere on every face, so nothing is moved.
        for (FaceSetup& face : faces) {
            face.uAxis.offset = 16;
            face.uScale = 2;
        }
        list.push_back(MakeBrush(faces));
    }
    const auto brushes = ChainBrushes(std::move(list));
    const auto result = UnionBrushes(brushes.get());
    const std::vector<const Polygon*> polygons = PolygonsOf(result.get());
    ASSERT_EQ(TexturesOf(result.get()),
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
        const Rect r = Extent(*polygons[pieceAt[k]]);
        EXPECT_TRUE(Equals(r.min, pieces[k].min) && Equals(r.max, pieces[k].max)) << "piece " << k;
    }
    for (size_t k : wholeAt) {
        const int32_t texture = polygons[k]->textureIndex;
        EXPECT_TRUE(Polygon::Equals(*polygons[k], *Face(brushes.get(), texture / 10, texture % 10))) << k;
    }

    double area = 0;
    for (const Polygon* polygon : polygons) {
        const FaceSetup& face = boxes[polygon->textureIndex / 10][polygon->textureIndex % 10];
        EXPECT_TRUE(Equals(polygon->plane.normal, face.plane.normal));
        EXPECT_EQ(polygon->plane.d, face.plane.d);
        for (const PolyVertex& vertex : polygon->vertices) {
            EXPECT_EQ(vertex.u, Dot(face.uAxis.direction, vertex.Position()) / 128 + 0.25);
            EXPECT_EQ(vertex.v, Dot(face.vAxis.direction, vertex.Position()) / 64);
        }
        area += PolygonArea(*polygon);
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
    slant.plane = PlaneThrough({32, 0, 64}, {64, 0, 32}, {64, 64, 32});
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
        std::vector<std::unique_ptr<Brush>> list;
        list.push_back(MakeBrush(wedgeFirst ? wedge : box));
        list.push_back(MakeBrush(wedgeFirst ? box : wedge));
        const auto brushes = ChainBrushes(std::move(list));
        const auto result = UnionBrushes(brushes.get());

        double area[2] = {0, 0};
        for (const Polygon* polygon : PolygonsOf(result.get())) {
            const bool ofBox = polygon->textureIndex >= 10;
            area[ofBox] += PolygonArea(*polygon);
            const FaceSetup& face = ofBox ? box[polygon->textureIndex - 10] : wedge[polygon->textureIndex];
            // Interpolated u and v stay on the face's texture mapping, moved by
            // one whole number per polygon.
            const PolyVertex& first = polygon->vertices[0];
            const double shiftU =
                Dot(face.uAxis.direction, first.Position()) / 64 + face.uAxis.offset / 64 - first.u;
            const double shiftV = Dot(face.vAxis.direction, first.Position()) / 64 - first.v;
            EXPECT_NEAR(shiftU, std::round(shiftU), 1e-12);
            EXPECT_NEAR(shiftV, std::round(shiftV), 1e-12);
            for (const PolyVertex& vertex : polygon->vertices) {
                EXPECT_NEAR(
                    vertex.u,
                    Dot(face.uAxis.direction, vertex.Position()) / 64 + face.uAxis.offset / 64 - shiftU,
                    1e-12);
                EXPECT_NEAR(vertex.v, Dot(face.vAxis.direction, vertex.Position()) / 64 - shiftV, 1e-12);
                EXPECT_NEAR(face.plane.Distance(vertex.Position()), 0, 1e-9);
            }
        }
        EXPECT_NEAR(area[0], wedgeArea, 1e-9);
        EXPECT_NEAR(area[1], boxArea, 1e-9);
    }
}

}  // namespace
}  // namespace qvx
