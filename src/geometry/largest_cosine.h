// The innermost loop of the vertex ordering: the largest cosine between one
// direction and many, each computed exactly as Dot computes it.
#pragma once

#include <cstddef>

#include "math/vecmath.h"

// Four doubles at a time where the machine has them (chosen when running).
#if defined(__x86_64__) && defined(__GNUC__)
#define QVX_QUAD_VECTORS 1
#else
#define QVX_QUAD_VECTORS 0
#endif

namespace qvx {

// The largest of `start` and (a.x * dx[j] + a.y * dy[j]) + a.z * dz[j] over
// j in [0, count). NaN cosines are passed over; of equal cosines any may be
// the one returned (only a zero's sign tells them apart).
double LargestCosine(const double* dx, const double* dy, const double* dz, size_t count, const Vec3& a,
                     double start);

// The same over the j whose point p[j] is no further than kPlaneEpsilon behind
// `divider` (Distance(divider, p[j]) >= -kPlaneEpsilon).
double LargestCosineInFront(const double* px, const double* py, const double* pz, const double* dx,
                            const double* dy, const double* dz, size_t count, const Vec3& a,
                            const Plane& divider, double start);

// The two ways LargestCosine can run, two doubles at a time on any machine
// and four where HasQuadVectors(); the same bits either way.
double LargestCosinePairs(const double* dx, const double* dy, const double* dz, size_t count, const Vec3& a,
                          double start);
#if QVX_QUAD_VECTORS
double LargestCosineQuads(const double* dx, const double* dy, const double* dz, size_t count, const Vec3& a,
                          double start);
#endif
bool HasQuadVectors();

}  // namespace qvx
