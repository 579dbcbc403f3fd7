// Map text for tests that compile small hand-made maps.
#pragma once

#include <string>

namespace qvx::test {

// A box brush in the map's frame, from (x0, y0, z0) to (x1, y1, z1), every
// face in one texture, in the classic layout.
std::string BoxBrushText(int x0, int y0, int z0, int x1, int y1, int z1, const std::string& texture);

}  // namespace qvx::test
