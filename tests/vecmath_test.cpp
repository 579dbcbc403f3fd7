/*
 * Pins the vector and plane functions to exact results: the inputs are picked so that doubles
 * reach the expected value, and the comparisons add no tolerance of their own. A plane holds the
 * points where Dot(normal, p) + d is 0, so a floor at height 64 has d = -64. The edge cases fix
 * what a value right at the epsilon, a NaN or a parallel plane gives. The tests share only a
 * constant floor plane, so they can run in any order.
 */
#include "math/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace qvx {
namespace {

const Plane kFloor{{0, 0, 1}, 0};  // z = 0, up in front

TEST(VecmathTest, PlaneEpsilonIsTheDoubleNearestOneHundredThousandth)
{
    uint64_t bits = 0;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, and comparing
    // bits tells apart even neighbouring doubles.
    std::memcpy(&bits, &kPlaneEpsilon, sizeof bits);
    EXPECT_EQ(bits, 0x3EE4F8B588E368F1u);
}

TEST(VecmathTest, PlaneFromPointsTakesSecondPointAsCorner)
{
    // (C - B) x (A - B) = (0, 64, 0) x (-64, 0, 0) = (0, 0, 4096), which scales to (0, 0, 1).
    const Vec3 a{0, 0, 64}, b{64, 0, 64}, c{64, 64, 64};
    const Plane plane = PlaneFromPoints(a, b, c);
    EXPECT_TRUE(Equals(plane.normal, {0, 0, 1}));
    EXPECT_EQ(plane.d, -64);

    // Swapping the last two points reverses the winding, so both the normal and d change sign.
    const Plane reversed = PlaneFromPoints(a, c, b);
    EXPECT_TRUE(Equals(reversed.normal, {0, 0, -1}));
    EXPECT_EQ(reversed.d, 64);
}

TEST(VecmathTest, PlaneFromPointsNormalisesASlantedNormal)
{
    // (C - B) x (A - B) = (0, 0, 4) x (3, 0, 0) = (0, 12, 0), then the plane
    // through A: the second point is the corner, the normal has length 1.
    const Plane plane = PlaneFromPoints({3, 5, 0}, {0, 5, 0}, {0, 5, 4});
    EXPECT_TRUE(Equals(plane.normal, {0, 1, 0}));
    EXPECT_EQ(plane.d, -5);
}

TEST(VecmathTest, ClassifyCountsExactlyEpsilonAndNanAsOn)
{
    struct Case {
        double z;
        PlaneSide side;
    };
    // 0.00001 is the same double as the epsilon, so the limit itself is still On. NaN is neither
    // above nor below it.
    const Case cases[] = {
        {0.00001, PlaneSide::On},
        {-0.00001, PlaneSide::On},
        {0.0000100001, PlaneSide::Front},
        {-0.0000100001, PlaneSide::Back},
        {0, PlaneSide::On},
        {std::numeric_limits<double>::quiet_NaN(), PlaneSide::On},
    };
    for (const Case& c : cases) EXPECT_EQ(Classify(kFloor, {7, -3, c.z}), c.side) << c.z;
}

TEST(VecmathTest, IntersectPlanesOfThreeAxisPlanes)
{
    const Plane x1{{1, 0, 0}, -1}, y2{{0, 1, 0}, -2}, z3{{0, 0, 1}, -3};
    const std::optional<Vec3> point = IntersectPlanes(x1, y2, z3);
    ASSERT_TRUE(point);
    EXPECT_TRUE(Equals(*point, {1, 2, 3}));
}

TEST(VecmathTest, IntersectPlanesToleranceIsOnTheRawDeterminant)
{
    // With these two unit normals the determinant is just the x of the first normal.
    const Plane y0{{0, 1, 0}, 0}, z0{{0, 0, 1}, 0};
    struct Case {
        Plane first;
        bool found;
    };
    const Case cases[] = {
        {{{0.00000999, 0, 0}, 0}, false},
        {{{-0.00000999, 0, 0}, 0}, false},
        {{{kPlaneEpsilon, 0, 0}, 0}, true},
        {{{0, 5, 0}, 0}, false},  // parallel to y0: determinant 0
    };
    for (const Case& c : cases) {
        const std::optional<Vec3> point = IntersectPlanes(c.first, y0, z0);
        EXPECT_EQ(point.has_value(), c.found) << c.first.normal.x;
        EXPECT_TRUE(Equals(point.value_or(Vec3{9, 9, 9}), c.found ? Vec3{0, 0, 0} : Vec3{9, 9, 9}));
    }

    EXPECT_FALSE(IntersectPlanes({{1, 0, 0}, 0}, {{1, 0, 0}, -5}, y0));
}

TEST(VecmathTest, IntersectSegmentGivesFractionEvenOutsideTheSegment)
{
    struct Case {
        Vec3 a, b;
        double t;
    };
    // t is the start's distance over the change in distance: 1 / 4 = 0.25, and for the second case
    // 1 / (1 - 3) = -0.5, behind the start.
    const Case cases[] = {
        {{0, 0, -1}, {0, 0, 3}, 0.25},
        {{0, 0, 1}, {0, 0, 3}, -0.5},
    };
    for (const Case& c : cases) {
        const std::optional<SegmentCrossing> crossing = IntersectSegment(kFloor, c.a, c.b);
        ASSERT_TRUE(crossing);
        EXPECT_TRUE(Equals(crossing->point, {0, 0, 0}));
        EXPECT_EQ(crossing->t, c.t);
    }
}

TEST(VecmathTest, IntersectSegmentParallelToPlaneFindsNothing)
{
    EXPECT_FALSE(IntersectSegment(kFloor, {0, 0, 2}, {5, 1, 2}));
}

TEST(VecmathTest, EqualsIsExactAndTreatsSignedZerosAlike)
{
    EXPECT_TRUE(Equals({0, 0, 0}, {-0.0, 0, 0}));
    EXPECT_FALSE(Equals({1, 2, 3}, {1, 2, std::nextafter(3.0, 4.0)}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Equals({nan, 0, 0}, {nan, 0, 0}));
}

TEST(VecmathTest, DotSumsXAndYFirstAndNormalizedZeroIsNan)
{
    // (1 + 1e16) rounds to 1e16 before -1e16 is added; 1 + (1e16 - 1e16) would be 1.
    EXPECT_EQ(Dot({1, 1e16, -1e16}, {1, 1, 1}), 0.0);
    // Dividing by the zero length gives 0 / 0; NaN differs from itself, hence isnan.
    const Vec3 zero = Normalized({0, 0, 0});
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
}

}  // namespace
}  // namespace qvx
