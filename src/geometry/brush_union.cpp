// Union of an entity's brushes.
//
// Each brush's polygons are clipped against every other brush whose bounds
// meet its own: a part in front of any plane of the other brush is outside
// it and survives; a part behind all of its planes is hidden and dropped.
// Coplanar faces facing the same way keep the later brush's face; faces
// touching back to back both vanish. Copies are clipped, the untouched
// originals clip, so the result does not depend on what was already cut.
#include "geometry/brush_union.h"

#include <algorithm>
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

// Walks the clipper's planes in order. A spanning polygon is split: its front
// part survives, its back part goes on through the remaining planes. Once
// the walk ends, the splits are settled from the last one back: a back part
// that came through unchanged lies wholly outside, so that split cut nothing
// away and is undone.
ClipOutcome Clip(const std::vector<Polygon>& planes, const Polygon& p, bool laterBrush, Console& console)
{
    std::vector<SplitParts> splits;
    const Polygon* current = &p;
    ClipOutcome outcome;
    for (size_t c = 0;; ++c) {
        const Plane& plane = planes[c].plane;
        const bool last = c + 1 == planes.size();
        PolygonSide side = ClassifyPolygon(plane, *current);
        if (side == PolygonSide::Coplanar) {
            const double f = Dot(plane.normal, current->plane.normal) - 1;
            // Same-facing coplanar faces: the later brush's face wins the shared region.
            if (-kPlaneEpsilon < f && f < kPlaneEpsilon && !laterBrush) {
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
        SplitParts parts = SplitPolygon(plane, *current, console);
        if (last) {
            outcome.pieces.push_back(std::move(parts.front));
            break;
        }
        splits.push_back(std::move(parts));
        current = &splits.back().back;
    }

    // Pieces are kept in reverse while settling, so that adding the front part
    // of an outer split is an append; reversed once at the end.
    std::reverse(outcome.pieces.begin(), outcome.pieces.end());
    while (!splits.empty()) {
        SplitParts& parts = splits.back();
        if (outcome.whole) {
            // A back part holding NaN equals nothing, not even itself: it is
            // kept as a piece instead of undoing the split.
            if (!HasNaN(parts.back)) {
                splits.pop_back();
                continue;
            }
            outcome.whole = false;
            outcome.pieces.push_back(std::move(parts.back));
        } else if (!outcome.pieces.empty() && SamePolygon(outcome.pieces.back(), parts.back)) {
            outcome.whole = true;
            outcome.pieces.clear();
            splits.pop_back();
            continue;
        }
        outcome.pieces.push_back(std::move(parts.front));
        splits.pop_back();
    }
    std::reverse(outcome.pieces.begin(), outcome.pieces.end());
    return outcome;
}

}  // namespace

std::vector<Polygon> UnionBrushes(const std::vector<Brush>& brushes, Console& console)
{
    std::vector<Polygon> result;
    for (size_t own = 0; own < brushes.size(); ++own) {
        std::vector<Polygon> copy;
        copy.reserve(brushes[own].polygons.size());
        for (const Polygon& polygon : brushes[own].polygons) copy.push_back(polygon.Clone());
        for (size_t clipper = 0; clipper < brushes.size(); ++clipper) {
            if (clipper == own) continue;
            // Brushes after the copy's own original clip with laterBrush set.
            if (BoundsOverlap(brushes[own], brushes[clipper]))
                ClipAgainst(copy, brushes[clipper], clipper > own, console);
        }
        for (Polygon& polygon : copy) result.push_back(std::move(polygon));
    }
    return result;
}

bool BoundsOverlap(const Brush& a, const Brush& b)
{
    return a.boundsMin.x <= b.boundsMax.x && b.boundsMin.x <= a.boundsMax.x &&  //
           a.boundsMin.y <= b.boundsMax.y && b.boundsMin.y <= a.boundsMax.y &&  //
           a.boundsMin.z <= b.boundsMax.z && b.boundsMin.z <= a.boundsMax.z;
}

void ClipAgainst(std::vector<Polygon>& polygons, const Brush& clipper, bool laterBrush, Console& console)
{
    // A brush without planes encloses nothing.
    if (clipper.polygons.empty()) return;
    std::vector<Polygon> result;
    result.reserve(polygons.size());
    for (Polygon& p : polygons) {
        ClipOutcome outcome = Clip(clipper.polygons, p, laterBrush, console);
        if (outcome.whole) {
            result.push_back(std::move(p));
        } else {
            for (Polygon& piece : outcome.pieces) result.push_back(std::move(piece));
        }
    }
    polygons = std::move(result);
}

PolygonSide ClassifyPolygon(const Plane& plane, const Polygon& p)
{
    bool front = false;
    bool back = false;
    for (const PolyVertex& vertex : p.vertices) {
        const double dist = Dot(plane.normal, vertex.Position()) + plane.d;
        if (dist > kPolygonOnPlaneEpsilon) {
            if (back) return PolygonSide::Spanning;
            front = true;
        } else if (dist < -kPolygonOnPlaneEpsilon) {
            if (front) return PolygonSide::Spanning;
            back = true;
        }
    }
    if (front) return PolygonSide::Front;
    if (back) return PolygonSide::Back;
    return PolygonSide::Coplanar;
}

SplitParts SplitPolygon(const Plane& plane, const Polygon& p, Console& console)
{
    SplitParts parts;
    Polygon& front = parts.front;
    Polygon& back = parts.back;
    front.textureIndex = back.textureIndex = p.textureIndex;
    front.plane = back.plane = p.plane;
    front.vertices.reserve(p.vertices.size() + 2);
    back.vertices.reserve(p.vertices.size() + 2);

    const size_t n = p.vertices.size();
    const PlaneSide firstSide = n > 0 ? Classify(plane, p.vertices[0].Position()) : PlaneSide::On;
    PlaneSide sideK = firstSide;
    for (size_t k = 0; k < n; ++k) {
        const size_t j = k + 1 == n ? 0 : k + 1;
        const PlaneSide sideJ = j == 0 ? firstSide : Classify(plane, p.vertices[j].Position());
        const PolyVertex& vk = p.vertices[k];
        if (sideK != PlaneSide::Back) front.vertices.push_back(vk);
        if (sideK != PlaneSide::Front) back.vertices.push_back(vk);
        if (sideK != sideJ && sideK != PlaneSide::On && sideJ != PlaneSide::On) {
            const PolyVertex crossing = Crossing(plane, vk, p.vertices[j]);
            front.vertices.push_back(crossing);
            back.vertices.push_back(crossing);
        }
        sideK = sideJ;
    }
    ComputePlane(front, console);
    ComputePlane(back, console);
    return parts;
}

}  // namespace qvx
