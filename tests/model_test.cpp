/*
 * Checks the polygon and texture-name helpers of the model purely by the values they hold or
 * return. The polygon tests start from Sample(), clone it and change one value at a time, so a
 * wrong answer points at the value that was missed. The later tests run small tables of inputs
 * through the case folding, the wad list splitter and the texture table, whose lookups follow the
 * same letters-only case rule. No test shares state with another, so they may run in any order.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvx {
namespace {

// Copies of polygons are expensive, so they are never implicit; moves are
// cheap and cannot throw, so vectors of polygons grow by moving.
static_assert(!std::is_copy_constructible_v<Polygon> && !std::is_copy_assignable_v<Polygon>);
// Without a copy constructor to fall back on, std::vector would grow even by a move that can
// throw, and a throw halfway would leave its contents unspecified.
static_assert(std::is_nothrow_move_constructible_v<Polygon> && std::is_nothrow_move_assignable_v<Polygon>);

// Later tests lean on these values: normal.x must be zero for the denormal and signed zero checks,
// and textureIndex must not be 5. The second vertex lies off the plane (6 - 3 = 3), which is
// harmless because only stored values are compared.
Polygon Sample()
{
    Polygon polygon;
    polygon.vertices = {{1, 2, 3, 0.5, 0.25}, {4, 5, 6, 1, 2}};
    polygon.plane = {{0, 0, 1}, -3};
    polygon.textureIndex = 4;
    return polygon;
}

TEST(ModelTest, CloneCopiesEveryValueAndMoveLeavesTheSourceWithoutVertices)
{
    const Polygon source = Sample();
    Polygon copy = source.Clone();
    EXPECT_TRUE(SamePolygon(copy, source));
    copy.vertices[0].x = 100;
    copy.plane.d = 7;
    EXPECT_EQ(source.vertices[0].x, 1);
    EXPECT_EQ(source.plane.d, -3);

    // A polygon without vertices keeps its plane and texture too.
    Polygon empty;
    empty.plane = {{0, 0, 1}, -64};
    empty.textureIndex = 5;
    EXPECT_TRUE(SamePolygon(empty.Clone(), empty));

    Polygon moved = source.Clone();
    // Taken before the move: finding the same address in target proves that the vertex buffer was
    // handed over, not copied.
    const PolyVertex* storage = moved.vertices.data();
    Polygon target(std::move(moved));
    EXPECT_TRUE(moved.vertices.empty());
    EXPECT_EQ(target.vertices.data(), storage);
    EXPECT_TRUE(SamePolygon(target, source));
}

TEST(ModelTest, SamePolygonComparesEveryValueExactly)
{
    const Polygon base = Sample();
    EXPECT_TRUE(SamePolygon(base, base.Clone()));

    // The next double above 2, about 2 + 4.4e-16. The sample's last v is exactly 2, so a
    // comparison with even a tiny tolerance would miss this change.
    const double nudge = std::nextafter(2.0, 3.0);
    Polygon u = base.Clone();
    u.vertices[1].v = nudge;
    Polygon d = base.Clone();
    d.plane.d = -nudge;
    Polygon normal = base.Clone();
    normal.plane.normal.x = std::numeric_limits<double>::denorm_min();
    Polygon texture = base.Clone();
    texture.textureIndex = 5;
    Polygon shorter = base.Clone();
    shorter.vertices.pop_back();
    for (const Polygon* other : {&u, &d, &normal, &texture, &shorter}) {
        // Both orders matter for the shorter polygon: its one vertex matches the first of base, so
        // a loop over the left side's vertices alone would call them equal one way round.
        EXPECT_FALSE(SamePolygon(base, *other));
        EXPECT_FALSE(SamePolygon(*other, base));
    }

    // Signed zeros compare equal; NaN equals nothing, itself included.
    Polygon negativeZero = base.Clone();
    // The sample holds +0.0 here, which differs in its sign bit, so comparing raw bytes would
    // fail.
    negativeZero.plane.normal.x = -0.0;
    EXPECT_TRUE(SamePolygon(base, negativeZero));
    Polygon nan = base.Clone();
    nan.vertices[0].u = std::numeric_limits<double>::quiet_NaN();
    // The same object stands on both sides, which rules out a shortcut that compares addresses
    // first.
    EXPECT_FALSE(SamePolygon(nan, nan));
}

TEST(ModelTest, HasNaNLooksAtThePlaneAndEveryVertexValue)
{
    const Polygon base = Sample();
    EXPECT_FALSE(HasNaN(base));
    EXPECT_FALSE(HasNaN(Polygon{}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each field in turn: the plane's four values, then every value of the last vertex.
    for (int field = 0; field < 9; ++field) {
        SCOPED_TRACE(field);
        // A fresh clone for each field, since a NaN left from an earlier round would hide a field
        // that is not looked at.
        Polygon p = base.Clone();
        PolyVertex& last = p.vertices.back();
        double* const targets[] = {&p.plane.normal.x, &p.plane.normal.y, &p.plane.normal.z,
                                   &p.plane.d,        &last.x,           &last.y,
                                   &last.z,           &last.u,           &last.v};
        *targets[field] = nan;
        EXPECT_TRUE(HasNaN(p));
    }

    // Infinities are not NaN.
    Polygon infinite = base.Clone();
    infinite.vertices[0].x = std::numeric_limits<double>::infinity();
    // Opposite signs on purpose: a check that summed the values would turn infinity minus infinity
    // into NaN.
    infinite.plane.d = -std::numeric_limits<double>::infinity();
    EXPECT_FALSE(HasNaN(infinite));
}

TEST(ModelTest, AsciiCaseRuleFoldsOnlyTheLettersAToZ)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"AAATRIGGER", "aaatrigger", true},
        {"Crate_9-x", "cRATE_9-X", true},
        {"", "", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        // Pairs 0x20 apart that are not letters.
        {"@", "`", false},
        {"[", "{", false},
        {"]", "}", false},
        // Bytes above ASCII compare exactly (Latin-1 capital and small A with diaeresis).
        {"\xC4", "\xE4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    // Setting bit 0x20 on every byte would turn [ (0x5B) into { (0x7B). The hex escape ends before
    // Z because Z is not a hex digit.
    EXPECT_EQ(FoldAsciiCase("MiXeD[@]\xC4Z"), "mixed[@]\xC4z");
}

// A value with n semicolons gives n + 1 pieces: ";a;;b" has three and gives four, two of them
// empty. Blanks and backslashes stay in the pieces untouched.
TEST(ModelTest, WadValueSplitsAtEverySemicolonKeepingEmptyPieces)
{
    struct Case {
        std::string_view value;
        std::vector<std::string_view> pieces;
    };
    const Case cases[] = {
        {"", {""}},
        {"a.wad", {"a.wad"}},
        {"\\x\\a.wad;b/c.wad", {"\\x\\a.wad", "b/c.wad"}},
        {";", {"", ""}},
        {"a;", {"a", ""}},
        {";a;;b", {"", "a", "", "b"}},
        {"a b ; c", {"a b ", " c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitWadValue(c.value), c.pieces) << c.value;
}

TEST(ModelTest, TextureTableFindsNamesInAnyLetterCaseAndKeepsFirstUseOrder)
{
    TextureTable table;
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Find("crate1"), -1);

    EXPECT_EQ(table.Add({"CRATE1", 64, 32}), 0);
    EXPECT_EQ(table.Add({"!water", 128, 128}), 1);
    EXPECT_EQ(table.Add({"Sky[2]", 256, 128}), 2);
    EXPECT_FALSE(table.Empty());
    // Fatal on a mismatch, because the loop at the end indexes entries 0 to 2.
    ASSERT_EQ(table.Count(), 3);

    struct Lookup {
        const char* name;
        int32_t index;
    };
    const Lookup lookups[] = {
        {"CRATE1", 0}, {"crate1", 0},  {"CrAtE1", 0}, {"!WATER", 1},   {"sky[2]", 2},
        {"SKY[2]", 2}, {"sky{2}", -1}, {"crate", -1}, {"crate10", -1}, {"", -1},
    };
    for (const Lookup& lookup : lookups) EXPECT_EQ(table.Find(lookup.name), lookup.index) << lookup.name;

    // Names stay as first written, with their sizes, in the order they were added.
    const char* names[] = {"CRATE1", "!water", "Sky[2]"};
    const int32_t widths[] = {64, 128, 256};
    const int32_t heights[] = {32, 128, 128};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table[i].name, names[i]);
        EXPECT_EQ(table[i].width, widths[i]);
        EXPECT_EQ(table[i].height, heights[i]);
        EXPECT_EQ(table.Entries()[i].name, names[i]);
    }
}

}  // namespace
}  // namespace qvx
