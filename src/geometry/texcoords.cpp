// Texture coordinates of a face polygon, in whole texture repeats.
#include "geometry/texcoords.h"

#include <cmath>

namespace qvx {
namespace {

// The whole part of a coordinate known not to lie strictly inside (-1, 1),
// cut towards zero.
double WholePart(double value) { return value > 1 ? std::floor(value) : std::ceil(value); }

}  // namespace

void ComputeTexCoords(Polygon& polygon, const TextureEntry& texture, const TexPlacement& placement)
{
    std::vector<PolyVertex>& vertices = polygon.vertices;
    if (vertices.empty()) return;
    const double w = texture.width;
    const double h = texture.height;
    const TexAxis& uAxis = placement.uAxis;
    const TexAxis& vAxis = placement.vAxis;
    const double uScale = placement.uScale;
    const double vScale = placement.vScale;

    for (PolyVertex& vertex : vertices) {
        const Vec3 p = vertex.Position();
        vertex.u = (Dot(uAxis.direction, p) / w) / uScale + uAxis.offset / w;
        vertex.v = (Dot(vAxis.direction, p) / h) / vScale + vAxis.offset / h;
    }

    // Moving by whole repeats keeps the texture in place but brings the
    // coordinates near zero; a polygon that already straddles zero stays put.
    bool shiftU = true;
    bool shiftV = true;
    for (const PolyVertex& vertex : vertices) {
        if (-1 < vertex.u && vertex.u < 1) shiftU = false;
        if (-1 < vertex.v && vertex.v < 1) shiftV = false;
    }
    if (!shiftU && !shiftV) return;

    double sU = shiftU ? WholePart(vertices[0].u) : 0.0;
    double sV = shiftV ? WholePart(vertices[0].v) : 0.0;
    for (const PolyVertex& vertex : vertices) {
        if (shiftU && std::fabs(sU) > std::fabs(vertex.u)) sU = WholePart(vertex.u);
        if (shiftV && std::fabs(sV) > std::fabs(vertex.v)) sV = WholePart(vertex.v);
    }
    for (PolyVertex& vertex : vertices) {
        vertex.u -= sU;
        vertex.v -= sV;
    }
}

}  // namespace qvx
