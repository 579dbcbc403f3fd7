// The corner search and the vertex ordering skip work the plain algorithms
// do: they must still give the same vertices in the same order, bit for bit,
// as the plain algorithms below on brushes of every shape, many faces and
// corners shared by many planes included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/brush_polygons.h"
#include "geometry/largest_cosine.h"

namespace qvx {
namespace {

// Every triple of planes, every point tested against every face.
std::vector<Polygon> PlainCornerSearch(const std::vector<MapFace>& faces)
{
    std::vector<Polygon> polygons(faces.size());
    const size_t n = faces.size();
    for (size_t i = 0; i + 2 < n; ++i)
        for (size_t j = i + 1; j + 1 < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                const std::optional<Vec3> point =
                    IntersectPlanes(faces[i].plane, faces[j].plane, faces[k].plane);
                if (!point) continue;
                bool inside = true;
                for (const MapFace& f : faces)
                    inside = inside && Classify(f.plane, *point) != PlaneSide::Front;
                if (!inside) continue;
                const PolyVertex corner{point->x, point->y, point->z, 0.0, 0.0};
                for (const size_t face : {i, j, k}) polygons[face].vertices.push_back(corner);
            }
    return polygons;
}

// For each vertex, every later vertex is tried for the smallest turn.
bool PlainOrder(Polygon& polygon)
{
    std::vector<PolyVertex>& v = polygon.vertices;
    const size_t n = v.size();
    if (n < 3) return true;
    Vec3 sum;
    for (const PolyVertex& vertex : v) sum = Add(sum, vertex.Position());
    const Vec3 centroid = Divide(sum, static_cast<double>(n));
    const Vec3 up = Add(centroid, polygon.plane.normal);
    for (size_t i = 0; i + 2 < n; ++i) {
        const Vec3 a = Normalized(Subtract(v[i].Position(), centroid));
        const Plane divider = PlaneFromPoints(v[i].Position(), centroid, up);
        double best = -1.0;
        size_t chosen = n;
        for (size_t j = i + 1; j < n; ++j) {
            if (Classify(divider, v[j].Position()) == PlaneSide::Back) continue;
            const double cosine = Dot(a, Normalized(Subtract(v[j].Position(), centroid)));
            if (cosine > best) {
                best = cosine;
                chosen = j;
            }
        }
        if (chosen == n) return false;
        std::swap(v[chosen], v[i + 1]);
    }
    return true;
}

bool SameBits(const std::vector<PolyVertex>& a, const std::vector<PolyVertex>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// A face of outward normal n through the point n * distance + center, its
// three points rounded as a map would write them.
MapFace FaceOf(const Vec3& n, double distance, const Vec3& center, int rounding)
{
    const Vec3 helper = std::fabs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 t1 = Normalized(Cross(n, helper));
    const Vec3 t2 = Cross(n, t1);
    const Vec3 p0 = Add(center, Scale(n, distance));
    auto round = [rounding](const Vec3& p) {
        if (rounding == 0) return Vec3{std::round(p.x), std::round(p.y), std::round(p.z)};
        if (rounding == 1)
            return Vec3{std::round(p.x * 1000) / 1000, std::round(p.y * 1000) / 1000,
                        std::round(p.z * 1000) / 1000};
        return p;
    };
    MapFace face;
    face.points[0] = round(Add(p0, Scale(t2, 64)));
    face.points[1] = round(p0);
    face.points[2] = round(Add(p0, Scale(t1, 64)));
    face.plane = PlaneFromPoints(face.points[0], face.points[1], face.points[2]);
    return face;
}

std::vector<MapFace> Primitive(const std::string& kind, int sides, double radius, const Vec3& center,
                               int rounding)
{
    std::vector<MapFace> faces;
    const double pi = std::acos(-1.0);
    auto add = [&](Vec3 n, double d) { faces.push_back(FaceOf(Normalized(n), d, center, rounding)); };
    if (kind == "cone") {
        for (int k = 0; k < sides; ++k) {
            const double a = 2 * pi * k / sides;
            add({std::cos(a), 1.0, std::sin(a)}, radius / std::sqrt(2.0));
        }
        add({0, -1, 0}, radius);
    } else if (kind == "cylinder") {
        for (int k = 0; k < sides; ++k) {
            const double a = 2 * pi * k / sides;
            add({std::cos(a), 0.0, std::sin(a)}, radius);
        }
        add({0, 1, 0}, radius);
        add({0, -1, 0}, radius);
    } else {
        const int rings = std::max(3, sides / 4);
        for (int r = 0; r < rings; ++r) {
            const double lat = pi * (r + 0.5) / rings - pi / 2;
            for (int k = 0; k < sides; ++k) {
                const double lon = 2 * pi * k / sides;
                add({std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)}, radius);
            }
        }
    }
    return faces;
}

// Random tangent planes of a ball, closed by a box, in random order.
std::vector<MapFace> RandomPolytope(std::mt19937& random, int planes, double radius, const Vec3& center,
                                    int rounding)
{
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> depth(0.7, 1.0);
    std::vector<MapFace> faces;
    for (int k = 0; k < planes; ++k)
        faces.push_back(FaceOf(Normalized({normal(random), normal(random), normal(random)}),
                               radius * depth(random), center, rounding));
    for (const Vec3& n :
         {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}})
        faces.push_back(FaceOf(n, radius, center, rounding));
    std::shuffle(faces.begin(), faces.end(), random);
    return faces;
}

void ExpectSameAsPlain(const std::vector<MapFace>& faces, const std::string& name)
{
    SCOPED_TRACE(name);
    std::vector<Polygon> fast = BuildFacePolygons(faces);
    std::vector<Polygon> plain = PlainCornerSearch(faces);
    // Searched on several threads, the corners come out in the same order.
    const std::vector<Polygon> threaded = BuildFacePolygons(faces, 3);
    ASSERT_EQ(threaded.size(), fast.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        ASSERT_TRUE(SameBits(threaded[i].vertices, fast[i].vertices)) << "threaded corners of face " << i;
    }
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        ASSERT_TRUE(SameBits(fast[i].vertices, plain[i].vertices)) << "corners of face " << i;
        fast[i].plane = plain[i].plane = faces[i].plane;
        const bool fastOrdered = OrderAroundCentroid(fast[i]);
        ASSERT_EQ(fastOrdered, PlainOrder(plain[i])) << "face " << i;
        if (fastOrdered) {
            EXPECT_TRUE(SameBits(fast[i].vertices, plain[i].vertices)) << "order of face " << i;
        }
    }
}

TEST(CornerSearchTest, PrimitivesGiveThePlainCornersInThePlainOrder)
{
    // Spheres of 16 sides have 64 faces; the plain search costs the fourth
    // power of that, so larger ones are left to the benchmark.
    for (const std::string kind : {"cone", "cylinder", "sphere"})
        for (const int sides : {8, 12, 16, 32, 48})
            for (const int rounding : {0, 1, 2}) {
                if (kind == "sphere" && sides > 16) continue;
                ExpectSameAsPlain(
                    Primitive(kind, sides, 256.0, {64, -32, 1000}, rounding),
                    kind + " " + std::to_string(sides) + " rounding " + std::to_string(rounding));
            }
}

TEST(CornerSearchTest, RandomBrushesGiveThePlainCornersInThePlainOrder)
{
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> planes(6, 60);
    std::uniform_real_distribution<double> place(-4096, 4096);
    for (int trial = 0; trial < 150; ++trial) {
        const double radius = std::vector<double>{4.0, 32.0, 256.0, 3000.0}[trial % 4];
        ExpectSameAsPlain(RandomPolytope(random, planes(random), radius,
                                         {place(random), place(random), place(random)}, trial % 3),
                          "random brush " + std::to_string(trial));
    }
}

// Many planes through one corner: the search finds it once per triple and
// keeps every copy; the order of the copies is part of the output.
TEST(CornerSearchTest, ConeApexCopiesKeepThePlainOrder)
{
    std::vector<MapFace> faces;
    const double pi = std::acos(-1.0);
    const int sides = 40;
    for (int k = 0; k < sides; ++k) {
        const Vec3 a{std::round(512 * std::cos(2 * pi * k / sides)), 0,
                     std::round(512 * std::sin(2 * pi * k / sides))};
        const Vec3 b{std::round(512 * std::cos(2 * pi * (k + 1) / sides)), 0,
                     std::round(512 * std::sin(2 * pi * (k + 1) / sides))};
        MapFace face;
        face.points[0] = b;
        face.points[1] = {0, 256, 0};
        face.points[2] = a;
        face.plane = PlaneFromPoints(face.points[0], face.points[1], face.points[2]);
        faces.push_back(face);
    }
    faces.push_back(FaceOf({0, -1, 0}, 0, {0, 0, 0}, 0));
    const std::vector<Polygon> polygons = BuildFacePolygons(faces);
    EXPECT_GT(polygons[0].vertices.size(), 700u) << "the apex, once per triple";
    ExpectSameAsPlain(faces, "cone with an exact apex");
}

// Clouds of many vertices, as corners shared by many planes give: each corner
// of a convex polygon copied many times with noise in the last bits, in random
// order, some far off the plane or not finite. Long runs of copies, blocks of
// vertices behind the current one and ties must all come out as the plain
// search orders them.
TEST(CornerSearchTest, ManyVertexCloudsKeepThePlainOrder)
{
    std::mt19937 random(1612);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pi = std::acos(-1.0);
    struct Cloud {
        int corners;
        int copies;
        double noise;  // relative to the polygon's size
        int strays;    // vertices off the plane, some not finite
    };
    const Cloud clouds[] = {{5, 1, 0, 0},      {40, 3, 0, 0},      {3, 400, 1e-15, 0}, {4, 300, 1e-12, 0},
                            {12, 150, 0, 0},   {6, 250, 1e-9, 3},  {8, 200, 1e-14, 5}, {3, 700, 0, 1},
                            {30, 60, 1e-6, 2}, {2, 500, 1e-13, 0}, {1, 600, 1e-13, 0}};
    for (const Cloud& cloud : clouds) {
        for (int trial = 0; trial < 3; ++trial) {
            const Vec3 normalDirection = Normalized({normal(random), normal(random), normal(random)});
            const Vec3 t1 = Normalized(Cross(normalDirection, Vec3{0.3, -0.5, 0.8}));
            const Vec3 t2 = Cross(normalDirection, t1);
            const double size = std::vector<double>{1.0, 64.0, 3000.0}[trial];
            const Vec3 center{normal(random) * 1000, normal(random) * 1000, normal(random) * 1000};
            Polygon polygon;
            polygon.plane.normal = normalDirection;
            for (int k = 0; k < cloud.corners; ++k) {
                const double angle = 2 * pi * (k + 0.3 * unit(random)) / cloud.corners;
                const Vec3 corner =
                    Add(center, Add(Scale(t1, size * std::cos(angle)), Scale(t2, size * std::sin(angle))));
                for (int c = 0; c < cloud.copies; ++c) {
                    const Vec3 p = Add(
                        corner, Scale({normal(random), normal(random), normal(random)}, cloud.noise * size));
                    polygon.vertices.push_back({p.x, p.y, p.z, 0.0, 0.0});
                }
            }
            for (int k = 0; k < cloud.strays; ++k) {
                const double odd[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, size * 10, -size * 10};
                PolyVertex stray = polygon.vertices[random() % polygon.vertices.size()];
                stray.z = odd[(k + trial) % 5];
                polygon.vertices.push_back(stray);
            }
            std::shuffle(polygon.vertices.begin(), polygon.vertices.end(), random);
            SCOPED_TRACE(std::to_string(cloud.corners) + " corners x " + std::to_string(cloud.copies) +
                         ", trial " + std::to_string(trial));
            Polygon plain = polygon.Clone();
            const bool fastOrdered = OrderAroundCentroid(polygon);
            ASSERT_EQ(fastOrdered, PlainOrder(plain));
            if (fastOrdered) {
                EXPECT_TRUE(SameBits(polygon.vertices, plain.vertices));
            }
        }
    }
}

// A third plane that meets a pair's line at a grazing angle right where the
// line's stretch ends: at a corner shared with the face that ends the
// stretch. Its crossing is known only to within the skip's room (which grows
// as the angle closes), so it must not be skipped there. Edge A (x = 0,
// y = 0) runs up the brush, its stretch ending at the top; edge B (x = 0,
// y = -64) runs down it, its stretch starting at the top. A thin sliver
// face meets each edge at its top corner at a slope of about 0.0125, just
// above the least the skip considers (0.01).
TEST(CornerSearchTest, GrazingThirdPlanesAtTheEndOfAStretchKeepTheirCorners)
{
    for (const double top : {512.0, 4096.0, 50000.0}) {
        const auto face = [](const Vec3& normal, const Vec3& through) {
            return FaceOf(Normalized(normal), 0.0, through, 2);
        };
        // The slivers' normals (1, +-1, -s) meet the edges at a slope of
        // s / sqrt(2 + s^2), about 0.0125.
        const double s = 0.0177;
        const std::vector<MapFace> faces = {
            face({1, 0, 0}, {0, -32, top - 32}),     // edge A and edge B's first plane
            face({0, 1, 0}, {-32, 0, top - 32}),     // edge A
            face({0, -1, 0}, {-32, -64, top - 32}),  // edge B
            face({-1, 0, 0}, {-64, -32, top - 32}),
            face({0, 0, 1}, {-32, -32, top}),  // ends both edges' stretches
            face({0, 0, -1}, {-32, -32, top - 64}),
            face({-1, 1, 1}, {-56, 0, top}),  // bevels, for the pruning to start
            face({-1, -1, 1}, {-56, -64, top}),
            face({-1, 1, -1}, {-56, 0, top - 64}),
            face({-1, -1, -1}, {-56, -64, top - 64}),
            face({1, 1, -s}, {0, 0, top}),     // sliver along edge A
            face({1, -1, -s}, {0, -64, top}),  // sliver along edge B
        };
        const std::vector<Polygon> polygons = BuildFacePolygons(faces);
        // Both slivers reach their top corner, once per triple of planes.
        for (const size_t sliver : {10u, 11u}) {
            const Vec3 corner{0, sliver == 10 ? 0.0 : -64.0, top};
            EXPECT_GE(std::count_if(polygons[sliver].vertices.begin(), polygons[sliver].vertices.end(),
                                    [&](const PolyVertex& v) {
                                        return std::fabs(v.x - corner.x) < 1e-6 &&
                                               std::fabs(v.y - corner.y) < 1e-6 &&
                                               std::fabs(v.z - corner.z) < 1e-6;
                                    }),
                      2)
                << "sliver " << sliver;
        }
        ExpectSameAsPlain(faces, "slivers at height " + std::to_string(top));
    }
}

// The ordering's tolerance, exactly. Seen from the first vertex (64, 0, 0)
// of a polygon about the origin in the plane z = 0, the dividing plane is
// y = 0 without rounding, so a vertex's distance from it is its y. A vertex
// exactly kPlaneEpsilon behind still counts as in front; the double below
// that does not. The vertex lies just off the first vertex's direction, so it
// comes next exactly when it counts. Small polygons decide it on their own,
// larger ones in the cosine search's lanes or in its one-by-one tail.
TEST(CornerSearchTest, VerticesAtTheOrderingsToleranceKeepThePlainOrder)
{
    struct Case {
        const char* name;
        int pairs;            // of opposite vertices around the circle
        bool nearVertexLast;  // else third
    };
    const Case cases[] = {{"small polygon", 6, false}, {"lanes", 10, false}, {"tail", 10, true}};
    for (const Case& c : cases) {
        for (const double y : {-kPlaneEpsilon, std::nextafter(-kPlaneEpsilon, -1.0)}) {
            SCOPED_TRACE(std::string(c.name) +
                         (y == -kPlaneEpsilon ? ", at the tolerance" : ", just beyond it"));
            // Opposite vertices one after the other keep every partial sum,
            // and so the centroid, exactly at the origin.
            const Vec3 near{64, y, 0};
            std::vector<PolyVertex> vertices = {{64, 0, 0, 0, 0}, {-64, 0, 0, 0, 0}};
            if (!c.nearVertexLast) vertices.insert(vertices.end(), {{64, y, 0, 0, 0}, {-64, -y, 0, 0, 0}});
            for (int k = 1; k <= c.pairs; ++k) {
                const double angle = std::acos(-1.0) * k / (c.pairs + 1);
                const double x = std::round(64 * std::cos(angle)), z = std::round(64 * std::sin(angle));
                vertices.insert(vertices.end(), {{x, z, 0, 0, 0}, {-x, -z, 0, 0, 0}});
            }
            if (c.nearVertexLast) vertices.insert(vertices.end(), {{64, y, 0, 0, 0}, {-64, -y, 0, 0, 0}});
            Polygon fast;
            fast.plane.normal = {0, 0, 1};
            fast.vertices = vertices;
            Polygon plain = fast.Clone();
            ASSERT_TRUE(OrderAroundCentroid(fast));
            ASSERT_TRUE(PlainOrder(plain));
            EXPECT_TRUE(SameBits(fast.vertices, plain.vertices));
            EXPECT_EQ(Equals(fast.vertices[1].Position(), near), y == -kPlaneEpsilon);
        }
    }
}

// The boxes of the ordering decide a block of vertices at once, with a room
// for the rounding of their bound: the box's bound sums its terms in another
// order than a vertex's distance does. These two polygons (found by search)
// each hold one vertex just off the first vertex's direction whose computed
// distance lies on one side of -kPlaneEpsilon while its block's bound, summed
// corner by corner, lies on the other: in a block of vertices otherwise all
// in front, behind by its distance; in a block otherwise all behind, in front
// by its distance. Around the centroid the polygon is the same lattice of
// vertices (its second half mirrors the first), moved by `shift`.
TEST(CornerSearchTest, BlocksDecidedWithinTheBoxRoomKeepThePlainOrder)
{
    struct Case {
        const char* name;
        bool nearInFront;  // by its own distance
        Vec3 shift;
        double nudge;  // of the last vertex, to move the centroid a little
        Vec3 near;
    };
    const Case cases[] = {
        {"behind in a block in front",
         false,
         {700, 1300, 0},
         0.0869140625,
         {0x1.7e00003254e71p+9, 0x1.50ffffde7210dp+10, 0}},
        {"in front in a block behind",
         true,
         {1536, -1024, 0},
         -3.5361328125,
         {0x1.900000192a736p+10, -0x1.e80000431bdecp+9, 0}},
    };
    // Lattice steps of 5 along the directions (0.8, 0.6) and (-0.6, 0.8):
    // ahead of the first vertex, turned away from it, within 45 degrees of the
    // divider's normal; or as far behind.
    const auto lattice = [](size_t count, bool ahead) {
        std::vector<Vec3> steps;
        for (int k = 1; steps.size() < count; ++k)
            for (int m = ahead ? -k : 0; m <= (ahead ? 0 : k) && steps.size() < count; ++m)
                steps.push_back(ahead ? Vec3{-3.0 * k + 4 * m, 4.0 * k + 3 * m, 0}
                                      : Vec3{3.0 * k + 4 * m, -4.0 * k + 3 * m, 0});
        return steps;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 first{64 + c.shift.x, 48 + c.shift.y, 0};
        std::vector<Vec3> ahead, behind;
        ahead.push_back(first);
        if (!c.nearInFront) ahead.push_back(c.near);
        for (const Vec3& step : lattice(c.nearInFront ? 127 : 126, true)) ahead.push_back(Add(first, step));
        if (c.nearInFront) behind.push_back(c.near);
        for (const Vec3& step : lattice(c.nearInFront ? 127 : 128, false)) behind.push_back(Add(first, step));
        Polygon fast;
        fast.plane.normal = {0, 0, 1};
        for (const std::vector<Vec3>* half : {&ahead, &behind})
            for (const Vec3& p : *half) fast.vertices.push_back({p.x, p.y, p.z, 0, 0});
        for (const std::vector<Vec3>* half : {&ahead, &behind})
            for (const Vec3& p : *half)
                if (!Equals(p, c.near))
                    fast.vertices.push_back({2 * c.shift.x - p.x, 2 * c.shift.y - p.y, 0, 0, 0});
        fast.vertices.back().x += c.nudge;
        fast.vertices.back().y -= c.nudge;

        // The case still sits where it should: its block is the first 128
        // vertices or the next 128, and the near vertex is its box's corner
        // towards the divider (or away from it).
        Vec3 sum;
        for (const PolyVertex& v : fast.vertices) sum = Add(sum, v.Position());
        const Vec3 centroid = Divide(sum, static_cast<double>(fast.vertices.size()));
        const Plane divider = PlaneFromPoints(first, centroid, Add(centroid, fast.plane.normal));
        const double distance = Distance(divider, c.near);
        const double bound = (divider.d + divider.normal.x * c.near.x) + divider.normal.y * c.near.y;
        EXPECT_EQ(distance >= -kPlaneEpsilon, c.nearInFront);
        EXPECT_EQ(bound >= -kPlaneEpsilon, !c.nearInFront);

        Polygon plain = fast.Clone();
        ASSERT_TRUE(OrderAroundCentroid(fast));
        ASSERT_TRUE(PlainOrder(plain));
        EXPECT_TRUE(SameBits(fast.vertices, plain.vertices));
        EXPECT_EQ(Equals(fast.vertices[1].Position(), c.near), c.nearInFront);
    }
}

// The cosine loop runs two or four doubles at a time; both, and the masked
// loop, must give the value the plain loop gives, over every length and with
// NaN, signed zeros and ties among the directions. (Of equal cosines any may
// come back, so a zero's sign is not compared: the caller only compares it.)
TEST(CornerSearchTest, CosineLoopsGiveThePlainLargest)
{
    std::mt19937 random(77);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 400; ++trial) {
        const size_t count = static_cast<size_t>(trial % 70);
        std::vector<double> column[6];
        for (std::vector<double>& c : column) c.resize(count);
        const Vec3 base = Normalized({normal(random), normal(random), normal(random)});
        for (size_t j = 0; j < count; ++j) {
            Vec3 d = Normalized(Add(base, Scale({normal(random), normal(random), normal(random)},
                                                std::ldexp(1.0, -10 - 4 * (trial % 10)))));
            if (random() % 17 == 0) d = {std::nan(""), d.y, d.z};
            if (random() % 19 == 0) d = {-0.0, 0.0, -0.0};
            if (j > 0 && random() % 5 == 0) d = {column[3][j - 1], column[4][j - 1], column[5][j - 1]};
            column[3][j] = d.x, column[4][j] = d.y, column[5][j] = d.z;
            column[0][j] = normal(random) * 100, column[1][j] = normal(random) * 100;
            column[2][j] = random() % 23 == 0 ? std::nan("") : normal(random) * 100;
        }
        const Vec3 a = Normalized(Add(base, Scale({normal(random), normal(random), normal(random)}, 1e-9)));
        const Plane divider{Normalized({normal(random), normal(random), normal(random)}),
                            normal(random) * 50};
        const double start = trial % 3 == 0 ? -1.0 : 1.0 - std::ldexp(1.0, -50 + trial % 4);
        double plain = start, plainInFront = start;
        for (size_t j = 0; j < count; ++j) {
            const double cosine = Dot(a, {column[3][j], column[4][j], column[5][j]});
            if (cosine > plain) plain = cosine;
            if (Distance(divider, {column[0][j], column[1][j], column[2][j]}) >= -kPlaneEpsilon &&
                cosine > plainInFront)
                plainInFront = cosine;
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        const double* d[3] = {column[3].data(), column[4].data(), column[5].data()};
        EXPECT_EQ(LargestCosine(d[0], d[1], d[2], count, a, start), plain);
        EXPECT_EQ(LargestCosinePairs(d[0], d[1], d[2], count, a, start), plain);
#if QVX_QUAD_VECTORS
        if (HasQuadVectors()) {
            EXPECT_EQ(LargestCosineQuads(d[0], d[1], d[2], count, a, start), plain);
        }
#endif
        EXPECT_EQ(LargestCosineInFront(column[0].data(), column[1].data(), column[2].data(), d[0], d[1], d[2],
                                       count, a, divider, start),
                  plainInFront);
    }
}

}  // namespace
}  // namespace qvx
