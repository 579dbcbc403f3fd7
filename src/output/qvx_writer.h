// The compiled map file: signature, preview, WAD names, texture names, then
// every entity with its properties and polygons. Little-endian, no padding.
#pragma once

#include "driver/preview.h"
#include "model/model.h"

namespace qvx {

enum class WriteOutcome : int {
    Written = 0,    // the whole file is in place
    NoWadList = 1,  // the file holds only the signature and the preview
    Failed = 2,     // nothing was written; an existing file is unchanged
};

// Builds the file beside the target and moves it over the target only once it
// is complete, so a failed write never destroys an earlier result. Prints its
// own lines; reads the lists and leaves them to the caller.
WriteOutcome WriteCompiledMap(const Entity* entities, const TextureEntry* textures, const char* outputName,
                              const PreviewImage& preview);

}  // namespace qvx
