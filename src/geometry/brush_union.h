// Union of an entity's brushes: drops polygon parts hidden inside other
// brushes of the same entity.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "console/console.h"
#include "model/model.h"

namespace qvx {

enum class PolygonSide : int { Front = 0, Spanning = 1, Back = 2, Coplanar = 3 };

// The entity's polygons, brush by brush in brush order; the brushes are left
// unchanged. A split part of fewer than three vertices would print
// "Polygon has less than 3 vertices!" (the parts of a split are never that
// small, but the rule is the split's).
// The brushes are clipped on up to `threads` threads; the result is the same
// for any number.
std::vector<Polygon> UnionBrushes(const std::vector<Brush>& brushes, Console& console, unsigned threads = 1);
// How MergeBrushes hands its polygons on. A brush's surviving polygons are
// packed in order by `pack`, on the thread that clipped the brush (without
// `pack` they are only counted); the packs go to `take` on the calling
// thread in brush order, each with its number of polygons. `take` may keep
// the pack's bytes, taking them out of the vector. `size`, when given, tells
// how many bytes `pack` adds for a polygon, so that room is made at once.
struct MergeOutput {
    std::function<size_t(const Polygon& polygon)> size;
    std::function<void(const Polygon& polygon, std::vector<uint8_t>& packed)> pack;
    std::function<void(std::vector<uint8_t>& packed, size_t polygons)> take;
};
// The same polygons in the same order, handed on as soon as they are final,
// while the brushes' polygons are released as soon as no later brush needs
// them: a large entity never holds its brushes and its result whole at once.
// Returns the count.
size_t MergeBrushes(std::vector<Brush>& brushes, Console& console, unsigned threads,
                    const MergeOutput& output);

bool BoundsOverlap(const Brush& a, const Brush& b);

// Clips the polygons of a brush copy against a brush; laterBrush when the
// clipper comes after the copy's own brush in the entity.
void ClipAgainst(std::vector<Polygon>& polygons, const Brush& clipper, bool laterBrush, Console& console);

PolygonSide ClassifyPolygon(const Plane& plane, const Polygon& p);

struct SplitParts {
    Polygon front;
    Polygon back;
};
SplitParts SplitPolygon(const Plane& plane, const Polygon& p, Console& console);

}  // namespace qvx
