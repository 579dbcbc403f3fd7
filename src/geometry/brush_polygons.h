// Brush polygons: one convex polygon per face, its corners found where three
// face planes meet inside the solid, put in winding order and textured.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/console.h"
#include "geometry/corner_search.h"
#include "geometry/vertex_order.h"
#include "model/model.h"

namespace qvx {

// The brush's polygons in face order, and its bounds. Nothing when a polygon
// is degenerate: "Error: Degenerate polygon!" has been printed and the run
// stops without writing.
// Brushes of many faces are searched, and polygons of many vertices ordered,
// on up to `threads` threads.
std::optional<Brush> BuildBrushPolygons(const RawBrush& raw, const TextureTable& textures, Console& console,
                                        unsigned threads = 1);

// The same brush as it waits for the union: its polygons packed
// (Brush::packed), their texture coordinates left for the union to make; a
// brush too large to pack keeps its polygons, textured. Prints the same.
// With `room`, the vertices each face's polygon is known to get (faces that
// repeat a plane), each polygon has room made for them at once.
std::optional<Brush> BuildPackedBrush(const RawBrush& raw, const TextureTable& textures, Console& console,
                                      unsigned threads = 1, const std::vector<uint64_t>* room = nullptr);

// After OrderAroundCentroid (vertex_order.h) has put a polygon's vertices in
// winding order: the plane from the ordered vertices, the order reversed when
// the plane would face away from the face. Prints what ComputePlane prints.
void FaceThePlane(Polygon& polygon, Console& console);

// Newell's method. False, and the polygon keeps the plane it had, when it has
// fewer than three vertices (printing "Polygon has less than 3 vertices!") or
// its vertices span no usable area.
bool ComputePlane(Polygon& polygon, Console& console);

// The box around every vertex; a brush without any vertex gets an empty box
// that overlaps nothing.
void ComputeBounds(Brush& brush);

}  // namespace qvx
