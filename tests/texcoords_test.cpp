/*
 * Checks ComputeTexCoords against values worked out by hand: projection on the texture axes,
 * scale, offset, and the shift by whole repeats. Each test builds a polygon and a face mapping,
 * lets the function fill in u and v, and compares every vertex in order. The shift is chosen for u
 * and v separately but is shared by all vertices of the polygon.
 */
#include "geometry/texcoords.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/geometry_fixtures.h"

namespace qvx {
namespace {

using test::MakePolygon;

struct Uv {
    double u;
    double v;
};

std::vector<Uv> UvOf(const Polygon& polygon)
{
    std::vector<Uv> uv;
    for (const PolyVertex& vertex : polygon.vertices) uv.push_back({vertex.u, vertex.v});
    return uv;
}

// Compares exactly, without a tolerance; the expected values are fractions that a double holds
// exactly. The size check comes first because the loop indexes both lists, and its failure leaves
// only this helper.
void ExpectUv(const Polygon& polygon, const std::vector<Uv>& expected)
{
    const std::vector<Uv> actual = UvOf(polygon);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].u, expected[i].u) << "vertex " << i;
        EXPECT_EQ(actual[i].v, expected[i].v) << "vertex " << i;
    }
}

// A face line's texture mapping; the texture coordinates use nothing else of it.
MapFace Mapping(const TexAxis& uAxis, const TexAxis& vAxis, double uScale, double vScale)
{
    MapFace face;
    face.uAxis = uAxis;
    face.vAxis = vAxis;
    face.uScale = uScale;
    face.vScale = vScale;
    return face;
}

// Texture 64 x 32; u = (x + 16) / 64, v = (-y / 2 + 8) / 32, both moved by
// whole repeats towards zero.
void ComputeWorkedExample(Polygon& polygon)
{
    ComputeTexCoords(polygon, {"worked", 64, 32}, Mapping({{1, 0, 0}, 16}, {{0, -1, 0}, 8}, 1, 2));
}

// Before the shift, u is 144 / 64 = 2.25 at x = 128 and 3.25 at x = 192; v is -40 / 32 = -1.25 at
// y = 96 and -2.25 at y = 160. The smallest whole parts, 2 and -1, are taken away.
TEST(TexCoordsTest, WorkedExampleInPolygonOrder)
{
    Polygon polygon = MakePolygon({{128, 96, 0}, {192, 96, 0}, {192, 160, 0}, {128, 160, 0}});
    ComputeWorkedExample(polygon);
    ExpectUv(polygon, {{0.25, -0.25}, {1.25, -0.25}, {1.25, -1.25}, {0.25, -1.25}});
}

// The first vertex now has the larger values, 3.25 and -2.25, so a shift taken simply from the
// first vertex would fail here.
TEST(TexCoordsTest, WorkedExampleStartingElsewhereGivesTheSameShift)
{
    Polygon polygon = MakePolygon({{192, 160, 0}, {128, 160, 0}, {128, 96, 0}, {192, 96, 0}});
    ComputeWorkedExample(polygon);
    ExpectUv(polygon, {{1.25, -1.25}, {0.25, -1.25}, {0.25, -0.25}, {1.25, -0.25}});
}

// With a 1 x 1 texture, unit scales and no offsets, u is x and v is y.
TEST(TexCoordsTest, ShiftIsTheWholePartOfTheFirstSmallestValue)
{
    struct Case {
        const char* name;
        std::vector<Uv> before;  // x and y of each vertex
        std::vector<Uv> after;
    };
    // Size is judged by the whole part without its sign. In "negative first", -2.5 and 2.25 both
    // count as 2, so the earlier one decides: the shift is -2, and 2.25 becomes 4.25.
    const Case cases[] = {
        {"one is not inside", {{1, 0.5}, {3, 0.5}}, {{0, 0.5}, {2, 0.5}}},
        {"minus one is not inside", {{-1, 0.5}, {-3, 0.5}}, {{0, 0.5}, {-2, 0.5}}},
        {"negative first", {{-2.5, 0.5}, {2.25, 0.5}, {3, 0.5}}, {{-0.5, 0.5}, {4.25, 0.5}, {5, 0.5}}},
        {"positive first", {{2.25, 0.5}, {-2.5, 0.5}, {3, 0.5}}, {{0.25, 0.5}, {-4.5, 0.5}, {1, 0.5}}},
        {"equal size keeps the first", {{2, 0.5}, {-2, 0.5}}, {{0, 0.5}, {-4, 0.5}}},
        {"later smaller replaces", {{-3, 0.5}, {-1.5, 0.5}}, {{-2, 0.5}, {-0.5, 0.5}}},
        {"v alone is moved", {{0.5, 2}, {3, 3.5}}, {{0.5, 0}, {3, 1.5}}},
        {"both inside", {{0.5, -0.5}, {7, 9}}, {{0.5, -0.5}, {7, 9}}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, as ExpectUv itself reports only the vertex.
        SCOPED_TRACE(c.name);
        Polygon polygon;
        for (const Uv& xy : c.before) polygon.vertices.push_back({xy.u, xy.v, 0});
        ComputeTexCoords(polygon, {"unit", 1, 1}, Mapping({{1, 0, 0}, 0}, {{0, 1, 0}, 0}, 1, 1));
        ExpectUv(polygon, c.after);
    }
}

// Adding the offset before dividing would give u = (3 + 0.25) / 4 = 0.8125, which needs no shift
// and so could not pass for 0.
TEST(TexCoordsTest, ScaleDividesBeforeTheOffsetIsAdded)
{
    // u = (96 / 32) / 4 + 8 / 32 = 1, v = (-48 / 16) / 0.5 + (-4 / 16) = -6.25;
    // a single vertex is moved by its own whole part: to 0 and -0.25.
    Polygon polygon = MakePolygon({{96, 48, 0}});
    ComputeTexCoords(polygon, {"scaled", 32, 16}, Mapping({{1, 0, 0}, 8}, {{0, -1, 0}, -4}, 4, 0.5));
    ExpectUv(polygon, {{0, -0.25}});
}

// With no vertex there is no value to take a shift from; the call must still return and add
// nothing.
TEST(TexCoordsTest, PolygonWithoutVerticesIsLeftAlone)
{
    Polygon polygon;
    ComputeTexCoords(polygon, {"plain", 64, 64}, Mapping({{1, 0, 0}, 0}, {{0, 1, 0}, 0}, 1, 1));
    EXPECT_TRUE(polygon.vertices.empty());
}

}  // namespace
}  // namespace qvx
