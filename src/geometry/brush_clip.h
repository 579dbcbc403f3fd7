// The union's rule for one brush: each of its polygons is clipped against
// every other brush of the entity whose bounds meet its own, in brush order.
// A part in front of any plane of the other brush is outside it and survives;
// a part behind all of its planes is inside it and dropped. Where a polygon
// lies in a plane of the other brush, facing the same way, the later brush's
// polygon keeps the shared region; facing the other way (two brushes touching
// back to back), both go. The clippers are the untouched brushes, never what
// is left of them, so the result does not depend on what was cut before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "console/console.h"
#include "model/model.h"

namespace qvx {

enum class PolygonSide : int { Front = 0, Spanning = 1, Back = 2, Coplanar = 3 };

// What clipping against a brush needs of it: the planes of its polygons, in
// order (none: it encloses nothing), whether it comes after the brush being
// clipped, and its number, for findings.
struct Clipper {
    // The planes are read from its polygons while it has them, then from the
    // planes kept of them.
    std::span<const Polygon> polygons;
    std::span<const Plane> planes;
    bool later = false;
    int32_t brush = 0;

    size_t PlaneCount() const { return polygons.empty() ? planes.size() : polygons.size(); }
    const Plane& PlaneAt(size_t i) const { return polygons.empty() ? planes[i] : polygons[i].plane; }
};

// What is left of one polygon: the polygon itself, whole, or the pieces the
// clippers left of it (possibly none).
struct Remains {
    bool whole = true;
    std::vector<Polygon> pieces;
};

// The brush's polygons, one Remains each, clipped against the clippers in
// the order given. Findings about a piece are placed at its face and name
// the brush that cut it.
std::vector<Remains> ClipBrush(const Brush& brush, std::span<const Clipper> clippers, Console& console);

bool BoundsOverlap(const Brush& a, const Brush& b);

// Clips polygons against one brush: each is kept whole, replaced by the
// pieces left outside the brush, or dropped.
void ClipAgainst(std::vector<Polygon>& polygons, const Clipper& clipper, Console& console);

// Where the polygon lies against the plane, within kPolygonOnPlaneEpsilon.
PolygonSide ClassifyPolygon(const Plane& plane, const Polygon& p);

struct SplitParts {
    Polygon front;
    Polygon back;
};
// A split part of fewer than three vertices prints "Polygon has less than 3
// vertices!" (the parts of a split are never that small, but the rule is the
// split's).
SplitParts SplitPolygon(const Plane& plane, const Polygon& p, Console& console);
// One part of that split alone (`keep` Front or Back), the same as
// SplitPolygon makes it: a walk needs the front part of most splits never.
Polygon SplitPart(const Plane& plane, const Polygon& p, PlaneSide keep, Console& console);
// The same into `part`, whose vertex array keeps its room (`p` must not be it).
void SplitPartInto(const Plane& plane, const Polygon& p, PlaneSide keep, Console& console, Polygon& part);

// What clipping against the brush needs of it. With its polygons packed or
// gone, the planes kept of them (Brush::packed, Brush::planes) stand for them.
Clipper ClipperOf(const Brush& brush, bool later);

}  // namespace qvx
