// The corners of a brush's faces, found where three face planes meet inside
// the solid.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace qvx {

// One polygon per face with the unordered corners found by the triple loop;
// brushes of many faces are searched on up to `threads` threads.
// With `room`, each face's polygon has room made for that many vertices at
// once (what it is known to get), not as they come.
std::vector<Polygon> BuildFacePolygons(const std::vector<MapFace>& faces, unsigned threads = 1,
                                       const std::vector<uint64_t>* room = nullptr);

// The corners the search finds, without keeping them: how many triples of
// faces meet in one (`triples`), the sum over those triples (i, j, k) of
// weights[i] * weights[j] * weights[k] (`weighted`), and for each face the
// sum over its triples of the other two faces' weights (`ofFace`), all
// counted up to the largest 64-bit number.
struct CornerCount {
    uint64_t triples = 0;
    uint64_t weighted = 0;
    std::vector<uint64_t> ofFace;
};
CornerCount CountCorners(const std::vector<MapFace>& faces, const std::vector<uint64_t>& weights);

}  // namespace qvx
