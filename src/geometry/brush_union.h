// Union of an entity's brushes: drops polygon parts hidden inside other
// brushes of the same entity.
#pragma once

#include <memory>
#include <utility>

#include "model/model.h"

namespace qvx {

enum class PolygonSide : int { Front = 0, Spanning = 1, Back = 2, Coplanar = 3 };

// A new polygon list, brush by brush; the brushes are left unchanged.
std::unique_ptr<Polygon> UnionBrushes(const Brush* head);

bool BoundsOverlap(const Brush& a, const Brush& b);

// Clips p against the planes of clipper and the polygons after it.
std::unique_ptr<Polygon> ClipPolygon(const Polygon& clipper, const Polygon& p, bool laterBrush);

PolygonSide ClassifyPolygon(const Plane& plane, const Polygon& p);

struct SplitParts {
    std::unique_ptr<Polygon> front;
    std::unique_ptr<Polygon> back;
};
SplitParts SplitPolygon(const Plane& plane, const Polygon& p);

}  // namespace qvx
