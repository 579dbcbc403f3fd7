// Tolerances of polygon construction and of the brush union, besides
// kPlaneEpsilon (vecmath.h). Each value is part of the output: changing one
// changes which polygons survive and how they are cut.
#pragma once

namespace qvx {

// Newell's sum is twice the polygon's projected area along each axis. When
// every component, or its length, stays below this, the vertices span no
// usable area and the polygon keeps the plane it already has.
inline constexpr double kNewellAreaEpsilon = 0.00001;

// A polygon lies on a clipping plane when every vertex is within this
// distance. It is a hundred times coarser than kPlaneEpsilon on purpose: faces
// of two brushes built from separately rounded planes must still count as
// coplanar, so that touching faces vanish and the brush order decides which of
// two same-facing faces survives.
inline constexpr double kPolygonOnPlaneEpsilon = 0.001;

}  // namespace qvx
