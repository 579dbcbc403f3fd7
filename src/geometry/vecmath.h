// Vector and plane arithmetic shared by every geometry stage.
//
// Every operation is computed in double precision in a fixed order of
// operations: the compiled output is compared bit for bit, so an algebraically
// equal rewrite (or a fused multiply-add) would change results.
#pragma once

#include <cmath>
#include <cstdint>

namespace qvx {

// Tolerance for point/plane classification, three-plane intersection and
// segment/plane intersection: the double nearest 0.00001. Brush coordinates
// are whole or near-whole map units, so anything closer than this to a plane
// is rounding noise from plane construction and counts as lying on it.
inline constexpr double kPlaneEpsilon = 0.00001;

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

enum class PlaneSide : int { Front = 0, Back = 1, On = 2 };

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
inline Vec3& Normalize(Vec3& a)
{
    const double length = Length(a);
    a.x /= length;
    a.y /= length;
    a.z /= length;
    return a;
}

inline bool Equals(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A point p lies on the plane when Dot(normal, p) + d == 0, in front when positive.
struct Plane {
    Vec3 normal;
    double d = 0.0;

    // Plane through three points given in face order; B is the corner.
    void FromPoints(const Vec3& a, const Vec3& b, const Vec3& c)
    {
        normal = Cross(Subtract(c, b), Subtract(a, b));
        Normalize(normal);
        d = -Dot(normal, a);
    }

    double Distance(const Vec3& p) const { return Dot(normal, p) + d; }

    // Strict comparisons: exactly +-kPlaneEpsilon, and NaN, are On.
    PlaneSide Classify(const Vec3& p) const
    {
        const double dist = Distance(p);
        if (dist > kPlaneEpsilon) return PlaneSide::Front;
        if (dist < -kPlaneEpsilon) return PlaneSide::Back;
        return PlaneSide::On;
    }

    // Where the line through a and b meets the plane; t is the fraction from a
    // to b (not clamped). Leaves both outputs untouched when nearly parallel.
    bool IntersectSegment(const Vec3& a, const Vec3& b, Vec3& pointOut, double& tOut) const
    {
        Vec3 u = Subtract(b, a);
        Normalize(u);
        const double den = Dot(normal, u);
        if (std::fabs(den) < kPlaneEpsilon) return false;
        const double s = -Distance(a) / den;
        pointOut = Add(a, Scale(u, s));
        tOut = s / Length(Subtract(b, a));
        return true;
    }
};

// Same shape as Plane: a texture axis direction and its offset.
struct TexAxis {
    Vec3 direction;
    double offset = 0.0;
};

struct PolyVertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double u = 0.0;
    double v = 0.0;

    Vec3 Position() const { return {x, y, z}; }
};

// The point common to three planes; out is untouched when the raw
// determinant is below kPlaneEpsilon in size.
inline bool IntersectPlanes(const Plane& p1, const Plane& p2, const Plane& p3, Vec3& out)
{
    const double det = Dot(p1.normal, Cross(p2.normal, p3.normal));
    if (std::fabs(det) < kPlaneEpsilon) return false;
    const Vec3 t1 = Scale(Cross(p2.normal, p3.normal), -p1.d);
    const Vec3 t2 = Scale(Cross(p3.normal, p1.normal), p2.d);
    const Vec3 t3 = Scale(Cross(p1.normal, p2.normal), p3.d);
    out = Divide(Subtract(Subtract(t1, t2), t3), det);
    return true;
}

}  // namespace qvx
