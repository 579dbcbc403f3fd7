// Faces that repeat the plane of an earlier face of their brush, and what
// they cost. The corner search keeps a corner once for every triple of faces
// meeting there, so a plane written m times gives each corner on it m times
// over, and a corner of three such planes m1 * m2 * m3 times: a box whose six
// faces are each written 60 times has 5,184,000 vertices instead of 24. This
// only counts; what is built stays as the rules make it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/model.h"

namespace qvx {

// The same plane for the corner search: normals less than kPlaneEpsilon apart
// and offsets at most kPlaneEpsilon apart. No triple of faces holding two
// such planes meets in a point (the determinant IntersectPlanes takes is
// below kPlaneEpsilon), and each of the two meets the other faces where the
// other does, within the search's tolerance. A face without a plane (NaN)
// has the plane of no face.
bool SamePlane(const Plane& a, const Plane& b);

struct RepeatedPlanes {
    size_t repeating = 0;  // faces with the plane of an earlier face
    size_t first = 0;      // the first of them
    size_t firstOf = 0;    // the earliest face with that plane
    // The vertices the brush's polygons will hold, and those they would hold
    // with every plane written once: counted from the brush's distinct
    // planes, each corner they give times the multiplicities of its three
    // planes (exact when the repeats are copies of one face line; every
    // triple with a face without a plane counted as a corner, as the search
    // keeps one), up to the largest 64-bit number.
    uint64_t vertices = 0;
    uint64_t verticesOnce = 0;
    // The vertices of each face's polygon, counted the same way; empty when
    // a face has no plane.
    std::vector<uint64_t> ofFace;
};

// Nothing when no face repeats the plane of an earlier face. Costs a corner
// search over the distinct planes only when one does.
std::optional<RepeatedPlanes> FindRepeatedPlanes(const std::vector<MapFace>& faces);

}  // namespace qvx
