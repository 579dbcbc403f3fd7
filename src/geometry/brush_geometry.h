// Brush polygon construction and texture coordinates.
#pragma once

#include <memory>

#include "model/model.h"

namespace qvx {

// Thrown after "Error: Degenerate polygon!" is printed: the run stops with
// exit status 3 and writes nothing. Unwinding releases everything on the way.
struct DegeneratePolygonStop {};

// One ordered, textured polygon per face, in face order, then the bounds.
void BuildBrushGeometry(Brush& brush, const MapFace* faces);

// One polygon per face with the unordered corners found by the triple loop.
std::unique_ptr<Polygon> BuildFacePolygons(const MapFace* faces);

}  // namespace qvx
