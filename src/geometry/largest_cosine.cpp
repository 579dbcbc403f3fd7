// The innermost loop of the vertex ordering, two or four doubles at a time.
#include "geometry/largest_cosine.h"

#include <cstdint>
#include <cstring>

namespace qvx {
namespace {

// Two doubles: what every x86-64 and ARM64 machine computes in one step.
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t PairMask __attribute__((vector_size(16)));

inline Pair Load(const double* at)
{
    Pair v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

inline Pair Splat(double value) { return Pair{value, value}; }

inline Pair Select(PairMask mask, Pair yes, Pair no)
{
    return reinterpret_cast<Pair>((reinterpret_cast<PairMask>(yes) & mask) |
                                  (reinterpret_cast<PairMask>(no) & ~mask));
}

// The largest of `largest` and the lanes of four pairs.
inline double LargestLane(const Pair (&top)[4], double largest)
{
    for (const Pair& lanes : top)
        for (int lane = 0; lane < 2; ++lane) largest = lanes[lane] > largest ? lanes[lane] : largest;
    return largest;
}

// The rest of a search, from j on, one direction at a time.
inline double LargestCosineOneByOne(const double* dx, const double* dy, const double* dz, size_t j,
                                    size_t count, const Vec3& a, double largest)
{
    for (; j < count; ++j) {
        const double cosine = Dot(a, {dx[j], dy[j], dz[j]});
        largest = cosine > largest ? cosine : largest;
    }
    return largest;
}

}  // namespace

// The largest of `start` and the cosines of directions [0, count) with `a`,
// each computed as Dot computes it. Eight lanes, so that no step waits on the
// one before it.
double LargestCosinePairs(const double* dx, const double* dy, const double* dz, size_t count, const Vec3& a,
                          double start)
{
    const Pair ax = Splat(a.x), ay = Splat(a.y), az = Splat(a.z);
    Pair top[4];
    for (Pair& lanes : top) lanes = Splat(start);
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        for (size_t h = 0; h < 4; ++h) {
            const size_t k = j + 2 * h;
            const Pair cosine = (ax * Load(&dx[k]) + ay * Load(&dy[k])) + az * Load(&dz[k]);
            top[h] = cosine > top[h] ? cosine : top[h];
        }
    }
    double largest = LargestLane(top, start);
    return LargestCosineOneByOne(dx, dy, dz, j, count, a, largest);
}

#if QVX_QUAD_VECTORS
// The same on machines that add and multiply four doubles in one step. Each
// lane computes exactly what the pairs do (no fused operations: they are off
// for the whole build), so the result is the same bits.
__attribute__((target("avx"))) double LargestCosineQuads(const double* dx, const double* dy, const double* dz,
                                                         size_t count, const Vec3& a, double start)
{
    typedef double Quad __attribute__((vector_size(32)));
    const Quad ax = {a.x, a.x, a.x, a.x}, ay = {a.y, a.y, a.y, a.y}, az = {a.z, a.z, a.z, a.z};
    Quad top[4];
    for (Quad& lanes : top) lanes = Quad{start, start, start, start};
    size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        for (size_t h = 0; h < 4; ++h) {
            const size_t k = j + 4 * h;
            Quad x, y, z;
            std::memcpy(&x, &dx[k], sizeof x);
            std::memcpy(&y, &dy[k], sizeof y);
            std::memcpy(&z, &dz[k], sizeof z);
            const Quad cosine = (ax * x + ay * y) + az * z;
            top[h] = cosine > top[h] ? cosine : top[h];
        }
    }
    double largest = start;
    for (const Quad& lanes : top)
        for (int lane = 0; lane < 4; ++lane) largest = lanes[lane] > largest ? lanes[lane] : largest;
    return LargestCosineOneByOne(dx, dy, dz, j, count, a, largest);
}

#endif

bool HasQuadVectors()
{
#if QVX_QUAD_VECTORS
    static const bool has = __builtin_cpu_supports("avx");
    return has;
#else
    return false;
#endif
}

double LargestCosine(const double* dx, const double* dy, const double* dz, size_t count, const Vec3& a,
                     double start)
{
#if QVX_QUAD_VECTORS
    if (HasQuadVectors()) return LargestCosineQuads(dx, dy, dz, count, a, start);
#endif
    return LargestCosinePairs(dx, dy, dz, count, a, start);
}

// The same for the points [0, count) that are in front of `divider` by
// Distance, no further behind it than kPlaneEpsilon.
double LargestCosineInFront(const double* px, const double* py, const double* pz, const double* dx,
                            const double* dy, const double* dz, size_t count, const Vec3& a,
                            const Plane& divider, double start)
{
    const Pair ax = Splat(a.x), ay = Splat(a.y), az = Splat(a.z);
    const Pair nx = Splat(divider.normal.x), ny = Splat(divider.normal.y), nz = Splat(divider.normal.z);
    const Pair d = Splat(divider.d), floor = Splat(-kPlaneEpsilon), none = Splat(-1.0);
    Pair top[4];
    for (Pair& lanes : top) lanes = Splat(start);
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        for (size_t h = 0; h < 4; ++h) {
            const size_t k = j + 2 * h;
            const Pair distance = ((nx * Load(&px[k]) + ny * Load(&py[k])) + nz * Load(&pz[k])) + d;
            const Pair cosine =
                Select(distance >= floor, (ax * Load(&dx[k]) + ay * Load(&dy[k])) + az * Load(&dz[k]), none);
            top[h] = cosine > top[h] ? cosine : top[h];
        }
    }
    double largest = LargestLane(top, start);
    for (; j < count; ++j) {
        if (!(Distance(divider, {px[j], py[j], pz[j]}) >= -kPlaneEpsilon)) continue;
        const double cosine = Dot(a, {dx[j], dy[j], dz[j]});
        largest = cosine > largest ? cosine : largest;
    }
    return largest;
}

}  // namespace qvx
