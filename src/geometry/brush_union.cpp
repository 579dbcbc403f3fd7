// STUB: brush by brush, unclipped.
#include "geometry/brush_union.h"

namespace qvx {

std::unique_ptr<Polygon> UnionBrushes(const Brush* head)
{
    PolygonListBuilder result;
    for (const Brush* b = head; b != nullptr; b = b->next.get())
        if (b->polygons) result.Append(b->polygons->CopyList());
    return result.Take();
}
bool BoundsOverlap(const Brush&, const Brush&) { return false; }
std::unique_ptr<Polygon> ClipPolygon(const Polygon&, const Polygon& p, bool) { return p.Copy(); }
PolygonSide ClassifyPolygon(const Plane&, const Polygon&) { return PolygonSide::Coplanar; }
SplitParts SplitPolygon(const Plane&, const Polygon& p) { return {p.Copy(), p.Copy()}; }
bool Polygon::Equals(const Polygon&, const Polygon&) { return false; }
void Brush::ClipAgainst(const Brush&, bool) {}

}  // namespace qvx
