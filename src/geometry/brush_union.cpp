// Union of an entity's brushes.
//
// Each brush's polygons are clipped against every other brush whose bounds
// meet its own: a part in front of any plane of the other brush is outside
// it and survives; a part behind all of its planes is hidden and dropped.
// Coplanar faces facing the same way keep the later brush's face; faces
// touching back to back both vanish. Copies are clipped, the untouched
// originals clip, so the result does not depend on what was already cut.
#include "geometry/brush_union.h"

#include "geometry/tolerances.h"

namespace qvx {
namespace {

// What one polygon leaves after clipping against a brush: either itself,
// whole and unsplit, or a list of pieces (possibly none). Keeping "whole"
// apart lets the caller move the original instead of copying it.
struct ClipOutcome {
    bool whole = false;
    std::unique_ptr<Polygon> pieces;
};

ClipOutcome Whole() { return {true, nullptr}; }
ClipOutcome Pieces(std::unique_ptr<Polygon> pieces) { return {false, std::move(pieces)}; }

// The crossing of edge a-b with the plane, with u and v interpolated. An edge
// too close to parallel for IntersectSegment is cut where the plane distances
// of its ends say.
PolyVertex Crossing(const Plane& plane, const PolyVertex& a, const PolyVertex& b)
{
    Vec3 point;
    double t = 0.0;
    if (!plane.IntersectSegment(a.Position(), b.Position(), point, t)) {
        const double da = plane.Distance(a.Position());
        const double db = plane.Distance(b.Position());
        t = da / (da - db);
        point = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    }
    return {point.x, point.y, point.z, a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)};
}

// Walks the clipper's planes from c on. Recurses only after a split, once per
// remaining plane at most, so the depth is bounded by the clipper's faces.
ClipOutcome Clip(const Polygon* c, const Polygon& p, bool laterBrush)
{
    for (;;) {
        PolygonSide side = ClassifyPolygon(c->plane, p);
        if (side == PolygonSide::Coplanar) {
            const double f = Dot(c->plane.normal, p.plane.normal) - 1;
            // Same-facing coplanar faces: the later brush's face wins the shared region.
            if (-kPlaneEpsilon < f && f < kPlaneEpsilon && !laterBrush) return Whole();
            side = PolygonSide::Back;
        }
        if (side == PolygonSide::Front) return Whole();
        if (side == PolygonSide::Back) {
            if (c->next == nullptr) return Pieces(nullptr);
            c = c->next.get();
            continue;
        }

        SplitParts parts = SplitPolygon(c->plane, p);
        if (c->next == nullptr) return Pieces(std::move(parts.front));
        ClipOutcome rest = Clip(c->next.get(), *parts.back, laterBrush);
        // A back part that came through the remaining planes unchanged lies
        // wholly outside, so the split cut nothing away and is undone.
        if (rest.whole) {
            if (Polygon::Equals(*parts.back, *parts.back)) return Whole();
            rest.pieces = std::move(parts.back);
        } else if (rest.pieces == nullptr) {
            return Pieces(std::move(parts.front));
        } else if (Polygon::Equals(*rest.pieces, *parts.back)) {
            return Whole();
        }
        parts.front->next = std::move(rest.pieces);
        return Pieces(std::move(parts.front));
    }
}

}  // namespace

std::unique_ptr<Polygon> UnionBrushes(const Brush* head)
{
    if (head == nullptr) return nullptr;
    std::unique_ptr<Brush> copies = head->CopyChain();

    const Brush* own = head;
    for (Brush* copy = copies.get(); copy != nullptr; copy = copy->next.get(), own = own->next.get()) {
        // Brushes after the copy's own original clip with laterBrush set.
        bool laterBrush = false;
        for (const Brush* clipper = head; clipper != nullptr; clipper = clipper->next.get()) {
            if (clipper == own) {
                laterBrush = true;
                continue;
            }
            if (BoundsOverlap(*copy, *clipper)) copy->ClipAgainst(*clipper, laterBrush);
        }
    }

    PolygonListBuilder result;
    for (Brush* copy = copies.get(); copy != nullptr; copy = copy->next.get())
        result.Append(std::move(copy->polygons));
    return result.Take();
}

bool BoundsOverlap(const Brush& a, const Brush& b)
{
    return a.boundsMin.x <= b.boundsMax.x && b.boundsMin.x <= a.boundsMax.x &&  //
           a.boundsMin.y <= b.boundsMax.y && b.boundsMin.y <= a.boundsMax.y &&  //
           a.boundsMin.z <= b.boundsMax.z && b.boundsMin.z <= a.boundsMax.z;
}

void Brush::ClipAgainst(const Brush& clipper, bool laterBrush)
{
    // A brush without planes encloses nothing.
    if (clipper.polygons == nullptr) return;
    PolygonListBuilder result;
    std::unique_ptr<Polygon> rest = std::move(polygons);
    while (rest != nullptr) {
        std::unique_ptr<Polygon> p = std::move(rest);
        rest = std::move(p->next);
        ClipOutcome outcome = Clip(clipper.polygons.get(), *p, laterBrush);
        result.Append(outcome.whole ? std::move(p) : std::move(outcome.pieces));
    }
    polygons = result.Take();
}

std::unique_ptr<Polygon> ClipPolygon(const Polygon& clipper, const Polygon& p, bool laterBrush)
{
    ClipOutcome outcome = Clip(&clipper, p, laterBrush);
    return outcome.whole ? p.Copy() : std::move(outcome.pieces);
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

SplitParts SplitPolygon(const Plane& plane, const Polygon& p)
{
    SplitParts parts{std::make_unique<Polygon>(), std::make_unique<Polygon>()};
    Polygon& front = *parts.front;
    Polygon& back = *parts.back;
    front.textureIndex = back.textureIndex = p.textureIndex;
    front.plane = back.plane = p.plane;
    front.vertices.reserve(p.vertices.size() + 2);
    back.vertices.reserve(p.vertices.size() + 2);

    const int32_t n = p.vertexCount;
    const PlaneSide firstSide = n > 0 ? plane.Classify(p.vertices[0].Position()) : PlaneSide::On;
    PlaneSide sideK = firstSide;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t j = k + 1 == n ? 0 : k + 1;
        const PlaneSide sideJ = j == 0 ? firstSide : plane.Classify(p.vertices[j].Position());
        const PolyVertex& vk = p.vertices[k];
        if (sideK != PlaneSide::Back) front.AppendVertex(vk);
        if (sideK != PlaneSide::Front) back.AppendVertex(vk);
        if (sideK != sideJ && sideK != PlaneSide::On && sideJ != PlaneSide::On) {
            const PolyVertex crossing = Crossing(plane, vk, p.vertices[j]);
            front.AppendVertex(crossing);
            back.AppendVertex(crossing);
        }
        sideK = sideJ;
    }
    front.ComputePlane();
    back.ComputePlane();
    return parts;
}

bool Polygon::Equals(const Polygon& a, const Polygon& b)
{
    if (a.vertexCount != b.vertexCount || a.textureIndex != b.textureIndex) return false;
    if (!qvx::Equals(a.plane.normal, b.plane.normal) || a.plane.d != b.plane.d) return false;
    for (int32_t i = 0; i < a.vertexCount; ++i) {
        const PolyVertex& x = a.vertices[i];
        const PolyVertex& y = b.vertices[i];
        if (x.x != y.x || x.y != y.y || x.z != y.z || x.u != y.u || x.v != y.v) return false;
    }
    return true;
}

}  // namespace qvx
