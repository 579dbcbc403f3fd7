// The corners of a brush's faces, found where three face planes meet inside
// the solid.
#pragma once

#include <vector>

#include "model/model.h"

namespace qvx {

// One polygon per face with the unordered corners found by the triple loop;
// brushes of many faces are searched on up to `threads` threads.
std::vector<Polygon> BuildFacePolygons(const std::vector<MapFace>& faces, unsigned threads = 1);

}  // namespace qvx
