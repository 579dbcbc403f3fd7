// The corners of a brush's faces: where three face planes meet inside the
// solid.
//
// Every triple of face planes that meets in one point behind or on all faces
// gives a corner to each of its three polygons. Corners shared by more than
// three planes are found once per triple and kept every time.
//
// Visiting every triple and testing its point against every face costs the
// fourth power of the face count. Three prunings keep the same corners in the
// same order at a fraction of that:
//  - a pair of planes whose line of intersection lies in front of some face
//    wherever it goes (one face bounds it from each side with room to spare)
//    can give no corner with any third plane, and is skipped whole;
//  - of the other pairs, the bounds leave a stretch of the line; a third
//    plane that crosses the line clearly outside it is skipped;
//  - the faces are tested against a point starting with the one that refused
//    the pair's previous point, which refuses most points at once. Only the
//    order of the tests changes: a point is kept only when no face is in front.
#include "geometry/corner_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "math/saturating.h"
#include "parallel/parallel.h"

namespace qvx {
namespace {

// Brushes of fewer faces are searched without pruning: there is nothing to save.
constexpr size_t kPruneFromFaces = 12;
// Planes closer to parallel than this (the length of the cross product of their
// normals) are never skipped: their line is too poorly placed to reason about.
constexpr double kMinPairSine = 0.01;
// The pruning is only used where its error bound is small against the brush.
constexpr double kMaxPruneOffset = 1e9;

// Where along the line of two planes a corner may lie: nowhere (`mayMeet`
// false), anywhere (`bounded` false), or between `lo` and `hi`, in units of
// `direction` from `origin`. Outside that stretch some face lies more than
// kPlaneEpsilon plus the filter's margin in front of the line.
struct PairReach {
    bool mayMeet = true;
    bool bounded = false;
    Vec3 origin;
    Vec3 direction;
    double lo = 0.0;
    double hi = 0.0;
};

// The room kept around a pair's stretch, relative to the size of the numbers:
// a third plane's point on the line is computed to about 1e-12 of that (the
// line's origin carries an error of about 1e-16 / sine^2 of the offsets, and
// sine is at least kMinPairSine), a million times less.
constexpr double kReachRoom = 1e-6;

// Which faces bounded the last pair skipped: tried first on the next pair.
// Only the order of the tests depends on them; each thread keeps its own.
struct PairHints {
    size_t lastLo = 0;
    size_t lastHi = 0;
};

// Decides which pairs of face planes can be skipped by the corner search.
//
// Why skipping is safe: a point the search keeps comes from planes i, j, k
// with a determinant of at least kPlaneEpsilon (IntersectPlanes refuses the
// rest), so it lies within about 1e-9 * D of the exact intersection, D the
// largest plane offset, and that exact point is on the exact line of planes i
// and j. If along that line some face is more than kPlaneEpsilon + margin in
// front everywhere, with a margin a thousand times that error and the errors
// of the test itself, then every point the pair could give is in front of that
// face, and the plain search would refuse it.
class PairFilter {
   public:
    PairFilter(const std::vector<MapFace>& faces, bool prune) : faces_(faces)
    {
        if (!prune || faces.size() < kPruneFromFaces) return;
        double largest = 0.0;
        for (const MapFace& face : faces) {
            const Plane& p = face.plane;
            if (!std::isfinite(p.normal.x) || !std::isfinite(p.normal.y) || !std::isfinite(p.normal.z) ||
                !std::isfinite(p.d))
                return;
            largest = std::max(largest, std::fabs(p.d));
        }
        if (largest > kMaxPruneOffset) return;
        margin_ = kPlaneEpsilon + 1e-4 * (largest + 1.0);
        largestOffset_ = largest;
        enabled_ = true;
        // Faces by the direction of their normals, to try first the faces
        // that face a line (those most likely to have it in front).
        for (const MapFace& face : faces) center_ = Add(center_, face.points[1]);
        center_ = Divide(center_, static_cast<double>(faces.size()));
        byDirection_.resize(kDirectionCells);
        for (size_t f = 0; f < faces.size(); ++f)
            byDirection_[DirectionCell(faces[f].plane.normal)].push_back(f);
    }

    // Whether planes i and j may give a corner with any third plane and, when
    // known, the stretch of their line where they may.
    PairReach Reach(size_t i, size_t j, PairHints& hints) const
    {
        PairReach reach;
        size_t loFace = 0;
        size_t hiFace = 0;
        if (!enabled_) return reach;
        const Plane& a = faces_[i].plane;
        const Plane& b = faces_[j].plane;
        const Vec3 direction = Cross(a.normal, b.normal);
        const double sine = Length(direction);
        if (!(sine >= kMinPairSine)) return reach;
        const Vec3 u = Divide(direction, sine);
        // The point of the line nearest the origin.
        const Vec3 origin =
            Divide(Add(Scale(Cross(b.normal, direction), -a.d), Scale(Cross(direction, a.normal), -b.d)),
                   sine * sine);
        double lo = -std::numeric_limits<double>::infinity();
        double hi = std::numeric_limits<double>::infinity();
        const double limit = kPlaneEpsilon + margin_;
        // The faces facing the line's point nearest the brush's middle come
        // first, then those that cut the last skipped pair's line, then all;
        // a face tried twice changes nothing.
        const Vec3 nearest = Add(origin, Scale(u, Dot(Subtract(center_, origin), u)));
        const std::vector<size_t>& facing = byDirection_[DirectionCell(Subtract(nearest, center_))];
        const size_t cached[2] = {hints.lastLo, hints.lastHi};
        const size_t tries = facing.size() + 2 + faces_.size();
        for (size_t t = 0; t < tries; ++t) {
            const size_t f = t < facing.size()       ? facing[t]
                             : t < facing.size() + 2 ? cached[t - facing.size()]
                                                     : t - facing.size() - 2;
            {
                if (f == i || f == j) continue;
                const Plane& face = faces_[f].plane;
                const double slope = Dot(face.normal, u);
                const double offset = Distance(face, origin);
                // Along the line the face's distance is offset + slope * t; the
                // search could keep a point only where it is at most `limit`.
                if (slope > 0.0) {
                    const double bound = (limit - offset) / slope;
                    if (bound < hi) {
                        hi = bound;
                        hiFace = f;
                    }
                } else if (slope < 0.0) {
                    const double bound = (limit - offset) / slope;
                    if (bound > lo) {
                        lo = bound;
                        loFace = f;
                    }
                } else if (offset > limit) {
                    hints.lastLo = hints.lastHi = f;
                    reach.mayMeet = false;
                    return reach;
                }
                if (lo > hi) {
                    hints.lastLo = loFace;
                    hints.lastHi = hiFace;
                    reach.mayMeet = false;
                    return reach;
                }
            }
        }
        reach.bounded = true;
        reach.origin = origin;
        reach.direction = u;
        reach.lo = lo;
        reach.hi = hi;
        return reach;
    }

    // Whether the third plane meets the pair's line clearly outside the
    // stretch where the pair may give a corner. Its point on the line is
    // worked out to within far less than `room` (see PairReach), so the exact
    // corner of the three planes lies outside the stretch too, and the search
    // would refuse it.
    bool Misses(const PairReach& reach, const Plane& third) const
    {
        if (!reach.bounded) return false;
        const double slope = Dot(third.normal, reach.direction);
        if (!(std::fabs(slope) >= kMinPairSine)) return false;
        const double t = -Distance(third, reach.origin) / slope;
        const double room = kReachRoom * (largestOffset_ + 1.0 + std::fabs(t)) / std::fabs(slope);
        return t < reach.lo - room || t > reach.hi + room;
    }

    bool Enabled() const { return enabled_; }

    // One of six cube faces times an 8 x 8 grid on it.
    static constexpr size_t kDirectionCells = 6 * 64;
    static size_t DirectionCell(const Vec3& v)
    {
        const double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
        size_t side = 0;
        double s = 0.0, t = 0.0, m = 0.0;
        if (ax >= ay && ax >= az) {
            side = v.x >= 0 ? 0 : 1, s = v.y, t = v.z, m = ax;
        } else if (ay >= az) {
            side = v.y >= 0 ? 2 : 3, s = v.x, t = v.z, m = ay;
        } else {
            side = v.z >= 0 ? 4 : 5, s = v.x, t = v.y, m = az;
        }
        if (!(m > 0.0)) return 0;
        const auto cell = [](double c) { return std::min<size_t>(7, static_cast<size_t>((c + 1.0) * 4.0)); };
        return side * 64 + cell(std::clamp(s / m, -1.0, 1.0)) * 8 + cell(std::clamp(t / m, -1.0, 1.0));
    }
    // The error bound behind the skipping assumes the corners lie within a
    // few times the plane offsets of the origin; true of any brush a level
    // holds. A brush whose corners do not is searched again without skipping.
    bool CornersWithinBound(const std::vector<Polygon>& polygons) const
    {
        for (const Polygon& polygon : polygons)
            for (const PolyVertex& v : polygon.vertices)
                if (!CornerWithinBound(v.Position())) return false;
        return true;
    }
    bool CornerWithinBound(const Vec3& v) const
    {
        const double bound = 10.0 * (largestOffset_ + 1.0);
        return std::fabs(v.x) <= bound && std::fabs(v.y) <= bound && std::fabs(v.z) <= bound;
    }

   private:
    const std::vector<MapFace>& faces_;
    bool enabled_ = false;
    double largestOffset_ = 0.0;
    Vec3 center_;
    std::vector<std::vector<size_t>> byDirection_;
    double margin_ = 0.0;
};

// The corners of the triples (i, j, k) for one i, in the order of j and k,
// each with the j and k it came from.
struct Corner {
    uint32_t j;
    uint32_t k;
    Vec3 point;
};

template <class Found>
void SearchFrom(size_t i, const std::vector<MapFace>& faces, const PairFilter& filter, PairHints& hints,
                size_t& rejector, Found&& found)
{
    const size_t n = faces.size();
    for (size_t j = i + 1; j + 1 < n; ++j) {
        const PairReach reach = filter.Reach(i, j, hints);
        if (!reach.mayMeet) continue;
        for (size_t k = j + 1; k < n; ++k) {
            if (filter.Misses(reach, faces[k].plane)) continue;
            const std::optional<Vec3> point = IntersectPlanes(faces[i].plane, faces[j].plane, faces[k].plane);
            if (!point) continue;
            if (Classify(faces[rejector].plane, *point) == PlaneSide::Front) continue;
            bool inside = true;
            for (size_t f = 0; f < n; ++f) {
                if (Classify(faces[f].plane, *point) == PlaneSide::Front) {
                    inside = false;
                    rejector = f;
                    break;
                }
            }
            if (inside) found(j, k, *point);
        }
    }
}

// Brushes of this many faces have their triples searched on several threads,
// one first plane at a time.
constexpr size_t kParallelSearchFaces = 64;

// Every corner the search finds, handed to `keep(i, j, k, point)` in the
// order of the plain loop over the triples.
template <class Keep>
void SearchTriples(const std::vector<MapFace>& faces, const PairFilter& filter, unsigned threads, Keep&& keep)
{
    const size_t n = faces.size();
    if (threads <= 1 || n < kParallelSearchFaces) {
        PairHints hints;
        size_t rejector = 0;
        for (size_t i = 0; i + 2 < n; ++i)
            SearchFrom(i, faces, filter, hints, rejector,
                       [&](size_t j, size_t k, const Vec3& point) { keep(i, j, k, point); });
        return;
    }
    // Each first plane's corners are found on their own and kept in the
    // order of the plain loop afterwards.
    std::vector<std::vector<Corner>> found(n);
    ParallelFor(n, threads, 1, [&](size_t i) {
        PairHints hints;
        size_t rejector = 0;
        SearchFrom(i, faces, filter, hints, rejector, [&](size_t j, size_t k, const Vec3& point) {
            found[i].push_back({static_cast<uint32_t>(j), static_cast<uint32_t>(k), point});
        });
    });
    for (size_t i = 0; i < n; ++i) {
        for (const Corner& corner : found[i]) keep(i, corner.j, corner.k, corner.point);
        std::vector<Corner>().swap(found[i]);
    }
}

std::vector<Polygon> SearchCorners(const std::vector<MapFace>& faces, const PairFilter& filter,
                                   unsigned threads, const std::vector<uint64_t>* room)
{
    std::vector<Polygon> polygons(faces.size());
    // A box's faces get four corners; few faces get more than eight.
    for (size_t f = 0; f < faces.size(); ++f)
        polygons[f].vertices.reserve(room != nullptr     ? static_cast<size_t>((*room)[f])
                                     : faces.size() <= 6 ? 4
                                                         : 8);
    SearchTriples(faces, filter, threads, [&](size_t i, size_t j, size_t k, const Vec3& point) {
        const PolyVertex corner{point.x, point.y, point.z, 0.0, 0.0};
        polygons[i].vertices.push_back(corner);
        polygons[j].vertices.push_back(corner);
        polygons[k].vertices.push_back(corner);
    });
    return polygons;
}

}  // namespace

std::vector<Polygon> BuildFacePolygons(const std::vector<MapFace>& faces, unsigned threads,
                                       const std::vector<uint64_t>* room)
{
    const PairFilter filter(faces, true);
    std::vector<Polygon> polygons = SearchCorners(faces, filter, threads, room);
    if (filter.Enabled() && !filter.CornersWithinBound(polygons)) {
        std::vector<Polygon>().swap(polygons);
        return SearchCorners(faces, PairFilter(faces, false), threads, room);
    }
    return polygons;
}

CornerCount CountCorners(const std::vector<MapFace>& faces, const std::vector<uint64_t>& weights)
{
    const auto count = [&](const PairFilter& filter, bool& within) {
        CornerCount counted;
        counted.ofFace.assign(faces.size(), 0);
        SearchTriples(faces, filter, 1, [&](size_t i, size_t j, size_t k, const Vec3& point) {
            ++counted.triples;
            counted.weighted = SaturatingSum(
                counted.weighted, SaturatingProduct(SaturatingProduct(weights[i], weights[j]), weights[k]));
            counted.ofFace[i] = SaturatingSum(counted.ofFace[i], SaturatingProduct(weights[j], weights[k]));
            counted.ofFace[j] = SaturatingSum(counted.ofFace[j], SaturatingProduct(weights[i], weights[k]));
            counted.ofFace[k] = SaturatingSum(counted.ofFace[k], SaturatingProduct(weights[i], weights[j]));
            within = within && filter.CornerWithinBound(point);
        });
        return counted;
    };
    const PairFilter filter(faces, true);
    bool within = true;
    const CornerCount counted = count(filter, within);
    if (!filter.Enabled() || within) return counted;
    return count(PairFilter(faces, false), within);
}

}  // namespace qvx
