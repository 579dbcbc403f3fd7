// Putting a face's corners in winding order around their centroid.
#include "geometry/vertex_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "geometry/largest_cosine.h"

namespace qvx {
namespace {

// From each vertex, the next one is the vertex after it, not behind the line
// from it through the centroid, with the largest cosine of the turn about the
// centroid (of equal ones, the first). Every later vertex is a candidate, so
// the search costs the square of the vertex count. That matters where many
// planes meet in one corner: the corner search finds it once per triple of
// planes, so a cone of 100 sides puts almost 5,000 copies of its apex in each
// side, which differ in their last bits and so in the bits of their cosines.
// No candidate can be left out without knowing its cosine, so the search is
// made cheap instead:
//  - everything about a vertex that does not depend on the current one (its
//    position and its direction from the centroid) is worked out once and
//    kept in flat arrays that move with the vertices;
//  - the candidates are taken in blocks, each with a box around the positions
//    it has held. Where the box lies clearly in front of the dividing plane
//    (or clearly behind it), so does every vertex in it, and only the cosines
//    are computed (or nothing);
//  - a stretch of candidates is first searched for its largest cosine alone,
//    several at a time (largest_cosine.h); only a stretch that beats the best
//    so far is searched again for the first vertex of that cosine.

constexpr size_t kBlock = 128;

// The room a box keeps against the plane tolerance, relative to the size of
// the numbers in the distance. A computed distance is within a few units in
// the last place (about 1e-15 relative) of the exact one, so a box decided with
// a thousand times that room decides every vertex inside it the same way the
// computed distance does.
constexpr double kBoxRoom = 1e-12;

// The positions a block of candidates has held.
struct Box {
    double lo[3] = {kFar, kFar, kFar};
    double hi[3] = {-kFar, -kFar, -kFar};
    // A coordinate that is not finite leaves every vertex to its own test.
    bool finite = true;

    static constexpr double kFar = std::numeric_limits<double>::max();

    void Take(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(p[k])) finite = false;
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
};

enum class BoxSide { Front, Behind, Unknown };

// Where a box lies against `divider`: Front when every vertex in it is at
// least -kPlaneEpsilon from it as computed, Behind when every one is below.
BoxSide Side(const Box& box, const Plane& divider)
{
    if (!box.finite) return BoxSide::Unknown;
    const double n[3] = {divider.normal.x, divider.normal.y, divider.normal.z};
    double low = divider.d, high = divider.d, size = std::fabs(divider.d) + 1.0;
    for (int k = 0; k < 3; ++k) {
        const double a = n[k] * box.lo[k], b = n[k] * box.hi[k];
        low += std::min(a, b);
        high += std::max(a, b);
        size += std::fabs(n[k]) * std::max(std::fabs(box.lo[k]), std::fabs(box.hi[k]));
    }
    const double room = kBoxRoom * size;
    if (low - room >= -kPlaneEpsilon) return BoxSide::Front;
    if (high + room < -kPlaneEpsilon) return BoxSide::Behind;
    return BoxSide::Unknown;
}

// The vertices' positions and directions, and the search's best so far.
struct Candidates {
    std::vector<double> px, py, pz, dx, dy, dz;
    double best = -1.0;
    std::optional<size_t> chosen;

    void Start()
    {
        best = -1.0;
        chosen.reset();
    }
    // Candidates [begin, end), after every earlier one, all known to be in
    // front of the divider: only their cosines count.
    void ScanInFront(size_t begin, size_t end, const Vec3& a);
    // Candidates [begin, end), after every earlier one, tested against the
    // divider as well.
    void ScanAll(size_t begin, size_t end, const Vec3& a, const Plane& divider);

   private:
    double Cosine(size_t j, const Vec3& a) const { return Dot(a, {dx[j], dy[j], dz[j]}); }
    bool InFront(size_t j, const Plane& divider) const
    {
        return Distance(divider, {px[j], py[j], pz[j]}) >= -kPlaneEpsilon;
    }
};

// A later candidate is chosen only when its cosine is larger than the best so
// far, so a stretch of candidates matters only when its largest cosine is;
// then its first vertex of that cosine is the new best. Most stretches only
// need their largest cosine, found without keeping track of where it was.
constexpr size_t kStretch = 128;

void Candidates::ScanInFront(size_t begin, size_t end, const Vec3& a)
{
    for (; begin < end; begin += kStretch) {
        const size_t stop = std::min(end, begin + kStretch);
        const double largest = LargestCosine(&dx[begin], &dy[begin], &dz[begin], stop - begin, a, best);
        if (!(largest > best)) continue;
        for (size_t j = begin; j < stop; ++j) {
            if (Cosine(j, a) == largest) {
                best = largest;
                chosen = j;
                break;
            }
        }
    }
}

void Candidates::ScanAll(size_t begin, size_t end, const Vec3& a, const Plane& divider)
{
    for (; begin < end; begin += kStretch) {
        const size_t stop = std::min(end, begin + kStretch);
        const double largest = LargestCosineInFront(&px[begin], &py[begin], &pz[begin], &dx[begin],
                                                    &dy[begin], &dz[begin], stop - begin, a, divider, best);
        if (!(largest > best)) continue;
        for (size_t j = begin; j < stop; ++j) {
            if (InFront(j, divider) && Cosine(j, a) == largest) {
                best = largest;
                chosen = j;
                break;
            }
        }
    }
}

// The arrays of one search, kept by each thread from polygon to polygon: most
// polygons have a handful of vertices, and making the arrays anew for each
// would cost more than ordering them.
struct Scratch {
    Candidates candidates;
    std::vector<uint32_t> order;
    std::vector<Box> boxes;
    std::vector<PolyVertex> vertices;
};

// Polygons of more vertices than this get arrays of their own, which go
// with them.
constexpr size_t kKeptScratch = 1024;

// Most polygons have a handful of vertices: they are searched plainly, each
// vertex's direction worked out once, in arrays on the stack.
constexpr size_t kSmallPolygon = 16;

bool OrderSmall(std::vector<PolyVertex>& vertices, const Vec3& centroid, const Vec3& up)
{
    const size_t n = vertices.size();
    Vec3 directions[kSmallPolygon];
    for (size_t j = 0; j < n; ++j) directions[j] = Normalized(Subtract(vertices[j].Position(), centroid));
    for (size_t i = 0; i + 2 < n; ++i) {
        const Plane divider = PlaneFromPoints(vertices[i].Position(), centroid, up);
        double best = -1.0;
        size_t chosen = n;
        for (size_t j = i + 1; j < n; ++j) {
            if (!(Distance(divider, vertices[j].Position()) >= -kPlaneEpsilon)) continue;
            const double cosine = Dot(directions[i], directions[j]);
            if (cosine > best) {
                best = cosine;
                chosen = j;
            }
        }
        if (chosen == n) return false;
        std::swap(vertices[chosen], vertices[i + 1]);
        std::swap(directions[chosen], directions[i + 1]);
    }
    return true;
}

bool OrderAroundCentroid(std::vector<PolyVertex>& vertices, const Vec3& centroid, const Vec3& up)
{
    if (vertices.size() <= kSmallPolygon) return OrderSmall(vertices, centroid, up);
    const size_t n = vertices.size();
    thread_local Scratch kept;
    Scratch own;
    Scratch& scratch = n <= kKeptScratch ? kept : own;
    Candidates& c = scratch.candidates;
    std::vector<uint32_t>& order = scratch.order;
    std::vector<Box>& boxes = scratch.boxes;
    for (std::vector<double>* column : {&c.px, &c.py, &c.pz, &c.dx, &c.dy, &c.dz}) column->resize(n);
    order.resize(n);
    boxes.assign((n + kBlock - 1) / kBlock, Box{});
    for (size_t j = 0; j < n; ++j) {
        const Vec3 p = vertices[j].Position();
        const Vec3 direction = Normalized(Subtract(p, centroid));
        c.px[j] = p.x;
        c.py[j] = p.y;
        c.pz[j] = p.z;
        c.dx[j] = direction.x;
        c.dy[j] = direction.y;
        c.dz[j] = direction.z;
        order[j] = static_cast<uint32_t>(j);
        boxes[j / kBlock].Take(p.x, p.y, p.z);
    }
    for (size_t i = 0; i + 2 < n; ++i) {
        const Plane divider = PlaneFromPoints({c.px[i], c.py[i], c.pz[i]}, centroid, up);
        const Vec3 a{c.dx[i], c.dy[i], c.dz[i]};
        c.Start();
        // Runs of blocks on the same side are searched as one; each block's
        // side is worked out once.
        BoxSide side = Side(boxes[(i + 1) / kBlock], divider);
        for (size_t begin = i + 1; begin < n;) {
            size_t end = std::min(n, (begin / kBlock + 1) * kBlock);
            BoxSide next = side;
            while (end < n && (next = Side(boxes[end / kBlock], divider)) == side)
                end = std::min(n, end + kBlock);
            switch (side) {
                case BoxSide::Front:
                    c.ScanInFront(begin, end, a);
                    break;
                case BoxSide::Unknown:
                    c.ScanAll(begin, end, a, divider);
                    break;
                case BoxSide::Behind:
                    break;
            }
            begin = end;
            side = next;
        }
        const std::optional<size_t> chosen = c.chosen;
        if (!chosen) return false;
        const size_t next = i + 1;
        for (std::vector<double>* column : {&c.px, &c.py, &c.pz, &c.dx, &c.dy, &c.dz})
            std::swap((*column)[*chosen], (*column)[next]);
        std::swap(order[*chosen], order[next]);
        // The vertex that was next is a candidate from now on where the
        // chosen one was.
        boxes[*chosen / kBlock].Take(c.px[*chosen], c.py[*chosen], c.pz[*chosen]);
    }
    std::vector<PolyVertex>& unordered = scratch.vertices;
    unordered.assign(vertices.begin(), vertices.end());
    for (size_t j = 0; j < n; ++j) vertices[j] = unordered[order[j]];
    return true;
}

}  // namespace

bool OrderAroundCentroid(Polygon& polygon)
{
    std::vector<PolyVertex>& vertices = polygon.vertices;
    if (vertices.size() < 3) return true;
    Vec3 sum;
    for (const PolyVertex& vertex : vertices) sum = Add(sum, vertex.Position());
    const Vec3 centroid = Divide(sum, static_cast<double>(vertices.size()));
    const Vec3 up = Add(centroid, polygon.plane.normal);
    return OrderAroundCentroid(vertices, centroid, up);
}

}  // namespace qvx
