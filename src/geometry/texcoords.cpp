// Texture coordinates of a face polygon, in whole texture repeats.
#include "geometry/texcoords.h"

#include <charconv>
#include <cmath>

#include "console/finding.h"

namespace qvx {
namespace {

// The whole part of a coordinate known not to lie strictly inside (-1, 1),
// cut towards zero.
double WholePart(double value) { return value > 1 ? std::floor(value) : std::ceil(value); }

bool FiniteAxis(const TexAxis& axis)
{
    return std::isfinite(axis.direction.x) && std::isfinite(axis.direction.y) &&
           std::isfinite(axis.direction.z) && std::isfinite(axis.offset);
}

// Without a precision argument, to_chars writes the fewest digits that read back as the same
// double, so 0.1 prints as 0.1. That never needs more than 24 characters, and since no terminator
// is written, end.ptr marks where the text stops.
std::string Shortest(double value)
{
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

}  // namespace

std::string TexCoordsFault(const TextureEntry& texture, const TexPlacement& placement)
{
    // u = (axis . p / width) / scale + offset / width: a zero or NaN divisor,
    // or a number that is not finite, spoils every vertex's.
    std::string causes;
    std::string remedies;
    bool u = false;
    bool v = false;
    // Text already in the list is skipped, so two zero scales give two causes but their shared
    // remedy once.
    const auto add = [](std::string& list, const std::string& item) {
        if (list.find(item) == std::string::npos) list += (list.empty() ? "" : ", ") + item;
    };
    const double scales[2] = {placement.uScale, placement.vScale};
    for (int k = 0; k < 2; ++k) {
        // Negative zero equals 0 and is caught too. An infinite scale passes, as a finite number
        // divided by it is 0.
        if (scales[k] != 0 && !std::isnan(scales[k])) continue;
        add(causes,
            std::string("the texture's ") + (k == 0 ? "x" : "y") + " scale is " + Shortest(scales[k]));
        add(remedies, "editors use 1 for a zero scale");
        (k == 0 ? u : v) = true;
    }
    // One cause covers both sizes, but each spoils only its own coordinate: a 64 x 0 texture marks
    // v alone.
    if (texture.width == 0 || texture.height == 0) {
        add(causes, "texture " + QuoteForMessage(texture.name) + " is " + std::to_string(texture.width) +
                        " x " + std::to_string(texture.height) + " pixels");
        add(remedies, "give the texture a size in its archive");
        u = u || texture.width == 0;
        v = v || texture.height == 0;
    }
    const TexAxis* axes[2] = {&placement.uAxis, &placement.vAxis};
    for (int k = 0; k < 2; ++k) {
        if (FiniteAxis(*axes[k])) continue;
        add(causes,
            std::string("the texture's ") + (k == 0 ? "x" : "y") + " axis holds a number that is not finite");
        add(remedies, "write the axis with finite numbers");
        (k == 0 ? u : v) = true;
    }
    // Each cause also sets u or v, so past this return at least one is set and the last choice
    // below can only mean v.
    if (causes.empty()) return {};
    const char* which = u && v ? "u and v" : u ? "u" : "v";
    return causes + ": every " + which + " of the face is infinite or not a number; " + remedies;
}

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
        // The offset is divided by the width but not by the scale. With width 64, scale 2, a dot
        // product of 256 and offset 16, u is 256 / 64 / 2 + 16 / 64 = 2.25.
        vertex.u = (Dot(uAxis.direction, p) / w) / uScale + uAxis.offset / w;
        vertex.v = (Dot(vAxis.direction, p) / h) / vScale + vAxis.offset / h;
    }

    // Moving by whole repeats keeps the texture in place but brings the
    // coordinates near zero; a polygon that already straddles zero stays put.
    bool shiftU = true;
    bool shiftV = true;
    for (const PolyVertex& vertex : vertices) {
        // Strict on both sides: a coordinate of exactly 1 or -1 doesn't hold the polygon in place.
        if (-1 < vertex.u && vertex.u < 1) shiftU = false;
        if (-1 < vertex.v && vertex.v < 1) shiftV = false;
    }
    if (!shiftU && !shiftV) return;

    double sU = shiftU ? WholePart(vertices[0].u) : 0.0;
    double sV = shiftV ? WholePart(vertices[0].v) : 0.0;
    for (const PolyVertex& vertex : vertices) {
        // The shift ends as the whole part of the coordinate nearest zero. For u of 5.5 and 2.25
        // it starts at 5, drops to 2, and leaves 3.5 and 0.25.
        if (shiftU && std::fabs(sU) > std::fabs(vertex.u)) sU = WholePart(vertex.u);
        if (shiftV && std::fabs(sV) > std::fabs(vertex.v)) sV = WholePart(vertex.v);
    }
    for (PolyVertex& vertex : vertices) {
        // All vertices move by the same amount, which is 0 for a coordinate that stays put.
        vertex.u -= sU;
        vertex.v -= sV;
    }
}

}  // namespace qvx
