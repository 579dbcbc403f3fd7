// The union's rule for one brush (see brush_clip.h).
#include "geometry/brush_clip.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "geometry/brush_polygons.h"

namespace qvx {
namespace {

// The crossing of edge a-b with the plane, with u and v interpolated. An edge
// too close to parallel for IntersectSegment is cut where the plane distances
// of its ends say.
PolyVertex Crossing(const Plane& plane, const PolyVertex& a, const PolyVertex& b)
{
    Vec3 point;
    double t = 0.0;
    if (const std::optional<SegmentCrossing> crossing = IntersectSegment(plane, a.Position(), b.Position())) {
        point = crossing->point;
        t = crossing->t;
    } else {
        const double da = Distance(plane, a.Position());
        const double db = Distance(plane, b.Position());
        t = da / (da - db);
        point = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    }
    return {point.x, point.y, point.z, a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)};
}

// What one polygon leaves after clipping against a brush: either itself,
// whole and unsplit, or a list of pieces (possibly none). Keeping "whole"
// apart lets the caller keep the original instead of copying it.
struct ClipOutcome {
    bool whole = false;
    std::vector<Polygon> pieces;
};

// One split in a walk: its back part, which goes on through the remaining
// planes, and the plane it was cut at. Its front part is made only when the
// walk ends with it cut away (most splits are undone).
struct WalkSplit {
    Polygon back;
    size_t plane = 0;
};

// How far rounding may move a corner of a walk's back part off the polygon
// it was cut from, per split, relative to the size of the polygon's
// coordinates. A crossing is found along its edge from the distance of one
// end, and an edge nearly parallel to the cutting plane (down to
// kPlaneEpsilon) magnifies that distance's error: about 1e-9 of the size at
// worst, taken here some sixty times over.
constexpr double kCrossingDrift = 0x1p-24;
// Past this in any coordinate, texture coordinates included, the look-ahead
// below claims nothing.
constexpr double kLargestCertainCoordinate = 0x1p40;

// Whether a walk that has to split p at plane `from - 1` is certain to end
// with p whole: p lies in front of a later plane by more than the tolerance
// and all that the rounding of the splits before it can move a corner. Each
// back part lies within p, give or take that, so the walk would stop there
// (or sooner, also whole) and undo every split it made. This is only a
// shortcut: where it is not certain, the walk decides.
bool CertainlyWhole(const Clipper& clipper, const Polygon& p, size_t from)
{
    double size = -1;           // the largest coordinate's magnitude, once needed
    size_t checked = from - 1;  // the planes before this one are known to be sound
    for (size_t c = from; c < clipper.PlaneCount(); ++c) {
        const Plane& plane = clipper.PlaneAt(c);
        const double nx = plane.normal.x;
        const double ny = plane.normal.y;
        const double nz = plane.normal.z;
        const double d = plane.d;
        // Most planes have a corner of p on or behind them: the first such
        // corner ends the look at that plane.
        bool front = true;
        double nearest = HUGE_VAL;
        for (const PolyVertex& vertex : p.vertices) {
            const double dist = ((nx * vertex.x + ny * vertex.y) + nz * vertex.z) + d;
            front = dist > kPolygonOnPlaneEpsilon;
            if (!front) break;
            nearest = std::min(nearest, dist);
        }
        if (!front) continue;
        // In front, but perhaps not by enough. This plane and those the
        // walk may cut at must keep its distances and crossings finite: unit
        // normals, finite offsets (a NaN distance is not in front).
        for (; checked <= c; ++checked) {
            const Plane& cut = clipper.PlaneAt(checked);
            if (!(std::fabs(cut.normal.x) + std::fabs(cut.normal.y) + std::fabs(cut.normal.z) <= 2 &&
                  std::fabs(cut.d) < HUGE_VAL))
                return false;
        }
        if (size < 0) {
            // A back part holding NaN would keep its split: the crossings'
            // texture coordinates must stay finite, and the plane a part
            // keeps when its own cannot be found must not hold NaN.
            if (HasNaN(p)) return false;
            size = 0;
            for (const PolyVertex& vertex : p.vertices) {
                for (const double value : {vertex.u, vertex.v})
                    if (!(std::fabs(value) < kLargestCertainCoordinate)) return false;
                for (const double coordinate : {vertex.x, vertex.y, vertex.z}) {
                    const double magnitude = std::fabs(coordinate);
                    if (!(magnitude < kLargestCertainCoordinate)) return false;
                    size = std::max(size, magnitude);
                }
            }
        }
        if (nearest > kPolygonOnPlaneEpsilon + static_cast<double>(c) * kCrossingDrift * size) return true;
    }
    return false;
}

// Walks the clipper's planes in order. A spanning polygon is split: its front
// part survives, its back part goes on through the remaining planes. Once
// the walk ends, the splits are settled from the last one back: a back part
// that came through unchanged lies wholly outside, so that split cut nothing
// away and is undone. `walk` is the caller's, kept from walk to walk so that
// the back parts keep their room: walk[0, splits) are this walk's splits.
ClipOutcome Clip(const Clipper& clipper, const Polygon& p, std::vector<WalkSplit>& walk, Console& console)
{
    size_t splits = 0;
    const Polygon* current = &p;  // always the last back part: set again after every split
    ClipOutcome outcome;
    for (size_t c = 0;; ++c) {
        const Plane& plane = clipper.PlaneAt(c);
        const bool last = c + 1 == clipper.PlaneCount();
        PolygonSide side = ClassifyPolygon(plane, *current);
        if (side == PolygonSide::Coplanar) {
            const double f = Dot(plane.normal, current->plane.normal) - 1;
            // Same-facing coplanar faces: the later brush's face wins the shared region.
            if (-kPlaneEpsilon < f && f < kPlaneEpsilon && !clipper.later) {
                outcome.whole = true;
                break;
            }
            side = PolygonSide::Back;
        }
        if (side == PolygonSide::Front) {
            outcome.whole = true;
            break;
        }
        if (side == PolygonSide::Back) {
            if (last) break;  // hidden: no pieces
            continue;
        }
        if (last) {
            outcome.pieces.push_back(SplitPart(plane, *current, PlaneSide::Front, console));
            break;
        }
        if (splits == 0 && CertainlyWhole(clipper, p, c + 1)) {
            outcome.whole = true;
            break;
        }
        if (splits == walk.size()) {
            walk.emplace_back();
            current = splits == 0 ? &p : &walk[splits - 1].back;  // the room may have moved
        }
        SplitPartInto(plane, *current, PlaneSide::Back, console, walk[splits].back);
        walk[splits].plane = c;
        current = &walk[splits].back;
        ++splits;
    }

    // Pieces are kept in reverse while settling, so that adding the front part
    // of an outer split is an append; reversed once at the end.
    std::reverse(outcome.pieces.begin(), outcome.pieces.end());
    for (; splits > 0; --splits) {
        WalkSplit& split = walk[splits - 1];
        if (outcome.whole) {
            // A back part holding NaN equals nothing, not even itself: it is
            // kept as a piece instead of undoing the split.
            if (!HasNaN(split.back)) continue;
            outcome.whole = false;
            outcome.pieces.push_back(std::move(split.back));
        } else if (!outcome.pieces.empty() && SamePolygon(outcome.pieces.back(), split.back)) {
            outcome.whole = true;
            outcome.pieces.clear();
            continue;
        }
        // What this split cut: the polygon it was made of is the back part of
        // the split before it, still in place.
        const Polygon& cut = splits >= 2 ? walk[splits - 2].back : p;
        outcome.pieces.push_back(SplitPart(clipper.PlaneAt(split.plane), cut, PlaneSide::Front, console));
    }
    std::reverse(outcome.pieces.begin(), outcome.pieces.end());
    return outcome;
}

// ClipAgainst with the caller's walk and room for the result (`result`'s
// room is kept from call to call; what it holds afterwards is of no use).
void ClipPieces(std::vector<Polygon>& polygons, const Clipper& clipper, std::vector<WalkSplit>& walk,
                std::vector<Polygon>& result, Console& console)
{
    // A brush without planes encloses nothing.
    if (clipper.PlaneCount() == 0) return;
    result.clear();
    for (Polygon& p : polygons) {
        ClipOutcome outcome = Clip(clipper, p, walk, console);
        if (outcome.whole) {
            result.push_back(std::move(p));
        } else {
            for (Polygon& piece : outcome.pieces) result.push_back(std::move(piece));
        }
    }
    polygons.swap(result);
}

// The findings about the pieces one brush cuts off a face: placed at the face,
// and told which brush cut them.
class CutConsole final : public Console {
   public:
    CutConsole(Console& target, const Brush& own, size_t face, int32_t clipper)
        : target_(target), own_(own), face_(face), clipper_(clipper)
    {
    }

    void Line(std::string_view text) override { target_.Line(text); }
    void Prompt(std::string_view text) override { target_.Prompt(text); }
    void Report(const Finding& finding) override
    {
        Finding placed = finding;
        const int32_t line = own_.polygons[face_].faceLine;
        placed.place = {line, own_.place.entity, own_.place.brush, static_cast<int32_t>(face_)};
        placed.message += ": a piece of the face cut by brush " + std::to_string(clipper_);
        target_.Report(placed);
    }

   private:
    Console& target_;
    const Brush& own_;
    size_t face_;
    int32_t clipper_;
};

}  // namespace

// Each polygon goes through every clipper on its own: a clip maps each
// polygon to its pieces independently of the others, so this gives the same
// list as clipping the whole brush clipper by clipper. Nothing is copied: a
// polygon that survives whole stays where it is.
std::vector<Remains> ClipBrush(const Brush& brush, std::span<const Clipper> clippers, Console& console)
{
    const std::vector<Polygon>& polygons = brush.polygons;
    std::vector<Remains> remains(polygons.size());
    // For every walk and every clip of the brush's polygons, with their room.
    std::vector<WalkSplit> walk;
    std::vector<Polygon> result;
    for (size_t k = 0; k < polygons.size(); ++k) {
        Remains& left = remains[k];
        for (const Clipper& clipper : clippers) {
            CutConsole cut(console, brush, k, clipper.brush);
            if (left.whole) {
                ClipOutcome outcome = Clip(clipper, polygons[k], walk, cut);
                if (outcome.whole) continue;
                left.whole = false;
                left.pieces = std::move(outcome.pieces);
            } else {
                ClipPieces(left.pieces, clipper, walk, result, cut);
            }
            if (left.pieces.empty()) break;  // nothing left to clip
        }
    }
    return remains;
}

bool BoundsOverlap(const Brush& a, const Brush& b)
{
    return a.boundsMin.x <= b.boundsMax.x && b.boundsMin.x <= a.boundsMax.x &&  //
           a.boundsMin.y <= b.boundsMax.y && b.boundsMin.y <= a.boundsMax.y &&  //
           a.boundsMin.z <= b.boundsMax.z && b.boundsMin.z <= a.boundsMax.z;
}

void ClipAgainst(std::vector<Polygon>& polygons, const Clipper& clipper, Console& console)
{
    std::vector<WalkSplit> walk;
    std::vector<Polygon> result;
    ClipPieces(polygons, clipper, walk, result, console);
}

PolygonSide ClassifyPolygon(const Plane& plane, const Polygon& p)
{
    // Without early exits: a polygon has a few vertices, and a branch per
    // vertex costs more than the distances it would save. Each distance is
    // summed in Distance's order.
    const double nx = plane.normal.x;
    const double ny = plane.normal.y;
    const double nz = plane.normal.z;
    const double d = plane.d;
    bool front = false;
    bool back = false;
    for (const PolyVertex& vertex : p.vertices) {
        const double dist = ((nx * vertex.x + ny * vertex.y) + nz * vertex.z) + d;
        front |= dist > kPolygonOnPlaneEpsilon;
        back |= dist < -kPolygonOnPlaneEpsilon;
    }
    if (front && back) return PolygonSide::Spanning;
    if (front) return PolygonSide::Front;
    if (back) return PolygonSide::Back;
    return PolygonSide::Coplanar;
}

Polygon SplitPart(const Plane& plane, const Polygon& p, PlaneSide keep, Console& console)
{
    Polygon part;
    SplitPartInto(plane, p, keep, console, part);
    return part;
}

void SplitPartInto(const Plane& plane, const Polygon& p, PlaneSide keep, Console& console, Polygon& part)
{
    part.textureIndex = p.textureIndex;
    part.faceLine = p.faceLine;
    part.plane = p.plane;
    part.vertices.clear();
    part.vertices.reserve(p.vertices.size() + 2);

    // The vertices on the kept side or on the plane, in order, with the
    // crossing of every edge from one side to the other.
    const PlaneSide other = keep == PlaneSide::Front ? PlaneSide::Back : PlaneSide::Front;
    const size_t n = p.vertices.size();
    const PlaneSide firstSide = n > 0 ? Classify(plane, p.vertices[0].Position()) : PlaneSide::On;
    PlaneSide sideK = firstSide;
    for (size_t k = 0; k < n; ++k) {
        const size_t j = k + 1 == n ? 0 : k + 1;
        const PlaneSide sideJ = j == 0 ? firstSide : Classify(plane, p.vertices[j].Position());
        const PolyVertex& vk = p.vertices[k];
        if (sideK != other) part.vertices.push_back(vk);
        if (sideK != sideJ && sideK != PlaneSide::On && sideJ != PlaneSide::On)
            part.vertices.push_back(Crossing(plane, vk, p.vertices[j]));
        sideK = sideJ;
    }
    ComputePlane(part, console);
}

SplitParts SplitPolygon(const Plane& plane, const Polygon& p, Console& console)
{
    SplitParts parts;
    parts.front = SplitPart(plane, p, PlaneSide::Front, console);
    parts.back = SplitPart(plane, p, PlaneSide::Back, console);
    return parts;
}

Clipper ClipperOf(const Brush& brush, bool later)
{
    if (!brush.packed.Empty()) return {{}, brush.packed.Planes(), later, brush.place.brush};
    return {brush.polygons, brush.planes, later, brush.place.brush};
}

}  // namespace qvx
