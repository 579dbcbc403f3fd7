/*
 * Spells out a box as six face lines, each with three corner points, the texture and its axes.
 */
#include "support/map_text.h"

namespace qvx::test {

std::string BoxBrushText(int x0, int y0, int z0, int x1, int y1, int z1, const std::string& texture)
{
    auto p = [](int x, int y, int z) {
        return "( " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " ) ";
    };
    // Both axes lie in the face's own plane, here x and y for constant z, so the texture is not
    // smeared.
    const std::string flat = texture + " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    const std::string eastWest = texture + " [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
    const std::string northSouth = texture + " [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
    // Faces run z1, z0, x0, x1, y1, y0, their points clockwise seen from outside; that needs x0 <
    // x1, y0 < y1 and z0 < z1, since swapping one pair reverses every winding.
    return "{\n" + p(x0, y1, z1) + p(x1, y1, z1) + p(x1, y0, z1) + flat + p(x0, y0, z0) + p(x1, y0, z0) +
           p(x1, y1, z0) + flat + p(x0, y1, z1) + p(x0, y0, z1) + p(x0, y0, z0) + eastWest + p(x1, y1, z0) +
           p(x1, y0, z0) + p(x1, y0, z1) + eastWest + p(x1, y1, z1) + p(x0, y1, z1) + p(x0, y1, z0) +
           northSouth + p(x1, y0, z0) + p(x0, y0, z0) + p(x0, y0, z1) + northSouth + "}\n";
}

}  // namespace qvx::test
