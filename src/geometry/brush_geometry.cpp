// STUB: replaced by the real construction.
#include "geometry/brush_geometry.h"

namespace qvx {

void BuildBrushGeometry(Brush& brush, const MapFace* faces) { brush.AddPolygons(BuildFacePolygons(faces)); }
std::unique_ptr<Polygon> BuildFacePolygons(const MapFace*) { return nullptr; }
void Polygon::OrderVertices() {}
bool Polygon::ComputePlane() { return false; }
void Brush::ComputeBounds() {}

}  // namespace qvx
