// The winding of a face's corners: each vertex followed by the one with the
// smallest turn about the centroid that is not behind it.
#pragma once

#include "model/model.h"

namespace qvx {

// The order around the centroid, seen along the polygon's plane normal; false
// when a vertex has no successor (the polygon is degenerate). Polygons of
// fewer than three vertices are left as they are.
bool OrderAroundCentroid(Polygon& polygon);

}  // namespace qvx
