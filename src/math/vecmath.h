// Vectors, planes and the tolerances of every geometry stage.
//
// Every operation is computed in double precision in a fixed order of
// operations: the compiled output is compared bit for bit, so an algebraically
// equal rewrite (or a fused multiply-add) would change results.
#pragma once

#include <cmath>
#include <optional>

namespace qvx {

// ---------------------------------------------------------------- tolerances
// Each value is part of the output: changing one changes which polygons
// survive and how they are cut.

// Point/plane classification, three-plane intersection and segment/plane
// intersection: the double nearest 0.00001. Brush coordinates are whole or
// near-whole map units, so anything closer than this to a plane is rounding
// noise from plane construction and counts as lying on it.
inline constexpr double kPlaneEpsilon = 0.00001;

// Newell's sum is twice the polygon's projected area along each axis. When
// every component, or its length, stays below this, the vertices span no
// usable area and the polygon keeps the plane it already has.
inline constexpr double kNewellAreaEpsilon = 0.00001;

// A polygon lies on a clipping plane when every vertex is within this
// distance. It is a hundred times coarser than kPlaneEpsilon on purpose: faces
// of two brushes built from separately rounded planes must still count as
// coplanar, so that touching faces vanish and the brush order decides which of
// two same-facing faces survives.
inline constexpr double kPolygonOnPlaneEpsilon = 0.001;

// ---------------------------------------------------------------- vectors

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline double Dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Subtract(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(const Vec3& a, double s) { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3 Divide(const Vec3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }
inline double Length(const Vec3& a) { return std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z); }

// No zero-length test: a zero vector becomes NaN components, as callers expect.
inline Vec3 Normalized(const Vec3& a)
{
    const double length = Length(a);
    return {a.x / length, a.y / length, a.z / length};
}

inline bool Equals(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// ---------------------------------------------------------------- planes

// A point p lies on the plane when Dot(normal, p) + d == 0, in front when positive.
struct Plane {
    Vec3 normal;
    double d = 0.0;
};

enum class PlaneSide : int { Front = 0, Back = 1, On = 2 };

// The plane through three points given in face order; b is the corner.
inline Plane PlaneFromPoints(const Vec3& a, const Vec3& b, const Vec3& c)
{
    Plane plane;
    plane.normal = Normalized(Cross(Subtract(c, b), Subtract(a, b)));
    plane.d = -Dot(plane.normal, a);
    return plane;
}

inline double Distance(const Plane& plane, const Vec3& p) { return Dot(plane.normal, p) + plane.d; }

// Strict comparisons: exactly +-kPlaneEpsilon, and NaN, are On.
inline PlaneSide Classify(const Plane& plane, const Vec3& p)
{
    const double dist = Distance(plane, p);
    if (dist > kPlaneEpsilon) return PlaneSide::Front;
    if (dist < -kPlaneEpsilon) return PlaneSide::Back;
    return PlaneSide::On;
}

struct SegmentCrossing {
    Vec3 point;
    double t = 0.0;  // the fraction from a to b, not clamped
};

// Where the line through a and b meets the plane; nothing when nearly parallel.
inline std::optional<SegmentCrossing> IntersectSegment(const Plane& plane, const Vec3& a, const Vec3& b)
{
    const Vec3 u = Normalized(Subtract(b, a));
    const double den = Dot(plane.normal, u);
    if (std::fabs(den) < kPlaneEpsilon) return std::nullopt;
    const double s = -Distance(plane, a) / den;
    return SegmentCrossing{Add(a, Scale(u, s)), s / Length(Subtract(b, a))};
}

// The point common to three planes; nothing when the raw determinant is
// below kPlaneEpsilon in size.
inline std::optional<Vec3> IntersectPlanes(const Plane& p1, const Plane& p2, const Plane& p3)
{
    const double det = Dot(p1.normal, Cross(p2.normal, p3.normal));
    if (std::fabs(det) < kPlaneEpsilon) return std::nullopt;
    const Vec3 t1 = Scale(Cross(p2.normal, p3.normal), -p1.d);
    const Vec3 t2 = Scale(Cross(p3.normal, p1.normal), p2.d);
    const Vec3 t3 = Scale(Cross(p1.normal, p2.normal), p3.d);
    return Divide(Subtract(Subtract(t1, t2), t3), det);
}

}  // namespace qvx
