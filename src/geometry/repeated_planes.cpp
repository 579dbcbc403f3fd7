#include "geometry/repeated_planes.h"

#include <cmath>
#include <limits>

#include "geometry/corner_search.h"

namespace qvx {
namespace {

constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();

uint64_t Times(uint64_t a, uint64_t b) { return a != 0 && b > kMost / a ? kMost : a * b; }
uint64_t Plus(uint64_t a, uint64_t b) { return b > kMost - a ? kMost : a + b; }

// How many triples n things make.
uint64_t Triples(uint64_t n)
{
    if (n < 3) return 0;
    // One of n, n - 1 is even and one of n, n - 1, n - 2 a multiple of 3.
    uint64_t a = n, b = n - 1, c = n - 2;
    (a % 2 == 0 ? a : b) /= 2;
    (a % 3 == 0 ? a : b % 3 == 0 ? b : c) /= 3;
    return Times(Times(a, b), c);
}

bool HasPlane(const Plane& p)
{
    return std::isfinite(p.normal.x) && std::isfinite(p.normal.y) && std::isfinite(p.normal.z) &&
           std::isfinite(p.d);
}

}  // namespace

bool SamePlane(const Plane& a, const Plane& b)
{
    return std::fabs(a.d - b.d) <= kPlaneEpsilon && Length(Subtract(a.normal, b.normal)) < kPlaneEpsilon;
}

std::optional<RepeatedPlanes> FindRepeatedPlanes(const std::vector<MapFace>& faces)
{
    // Nearly every brush repeats nothing: told without making anything.
    bool any = false;
    for (size_t f = 1; f < faces.size() && !any; ++f)
        for (size_t g = 0; g < f && !any; ++g) any = SamePlane(faces[g].plane, faces[f].plane);
    if (!any) return std::nullopt;

    // The first face of each plane, and how many faces have it.
    std::vector<size_t> firsts;
    std::vector<uint64_t> counts;
    std::vector<size_t> planeOf(faces.size());
    RepeatedPlanes repeated;
    for (size_t f = 0; f < faces.size(); ++f) {
        size_t c = 0;
        while (c < firsts.size() && !SamePlane(faces[firsts[c]].plane, faces[f].plane)) ++c;
        planeOf[f] = c;
        if (c < firsts.size()) {
            if (repeated.repeating++ == 0) {
                repeated.first = f;
                repeated.firstOf = firsts[c];
            }
            ++counts[c];
        } else {
            firsts.push_back(f);
            counts.push_back(1);
        }
    }
    if (repeated.repeating == 0) return std::nullopt;

    // The distinct planes searched once, each corner weighted by how often
    // its planes are written. A face without a plane takes part in no
    // repeat; with it every triple gives a corner (of NaN), whatever the
    // other faces.
    std::vector<MapFace> distinct;
    std::vector<uint64_t> weights;
    uint64_t withPlane = 0;
    for (size_t c = 0; c < firsts.size(); ++c) {
        if (!HasPlane(faces[firsts[c]].plane)) continue;
        distinct.push_back(faces[firsts[c]]);
        weights.push_back(counts[c]);
        withPlane += counts[c];
    }
    const CornerCount corners = CountCorners(distinct, weights);
    const uint64_t withoutPlane = Triples(faces.size()) - Triples(withPlane);
    const uint64_t withoutPlaneOnce = Triples(firsts.size()) - Triples(distinct.size());
    repeated.vertices = Times(3, Plus(corners.weighted, withoutPlane));
    repeated.verticesOnce = Times(3, Plus(corners.triples, withoutPlaneOnce));
    if (distinct.size() == firsts.size()) {
        repeated.ofFace.resize(faces.size());
        for (size_t f = 0; f < faces.size(); ++f) repeated.ofFace[f] = corners.ofFace[planeOf[f]];
    }
    return repeated;
}

}  // namespace qvx
