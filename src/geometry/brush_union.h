// Union of an entity's brushes: drops the parts of polygons hidden inside
// other brushes of the same entity (the rule is ClipBrush's, brush_clip.h),
// brush by brush in brush order, on several threads, handing each brush's
// result on as soon as it is final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/console.h"
#include "model/model.h"

namespace qvx {

// Where the union goes. A brush's surviving polygons are encoded, in order,
// on the thread that clipped the brush (so that its pieces are freed where
// they were made); the encodings reach Take on the calling thread in brush
// order.
class MergeOutput {
   public:
    virtual ~MergeOutput() = default;
    // On any thread: how many bytes Encode adds for the polygon, so that room
    // is made at once.
    virtual size_t EncodedSize(const Polygon& polygon) const = 0;
    // On any thread: appends the polygon's encoding.
    virtual void Encode(const Polygon& polygon, std::vector<uint8_t>& bytes) const = 0;
    // On the calling thread: one brush's encodings, `polygons` of them. The
    // bytes may be taken out of the vector.
    virtual void Take(std::vector<uint8_t>& bytes, size_t polygons) = 0;
};

// The union of the brushes, handed to `output` (or only counted, without
// one); returns how many polygons it holds. The same for any number of
// threads. The brushes are used up: each brush's polygons go once they are
// handed on, its planes once no later brush needs them, so that a large
// entity never holds its brushes and its result whole at once.
//
// A brush whose polygons are packed (Brush::packed) has them unpacked as its
// turn comes, their texture coordinates made with `source`; it must be given
// when any brush is packed.
struct PolygonSource {
    const TextureTable& textures;
    const TexPlacements& placements;
};
size_t MergeBrushes(std::vector<Brush>& brushes, Console& console, unsigned threads, MergeOutput* output,
                    const PolygonSource* source = nullptr);

}  // namespace qvx
