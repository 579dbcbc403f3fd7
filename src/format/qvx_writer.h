// Writing the compiled map file (layout in qvx_layout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "model/model.h"
#include "model/preview_image.h"

namespace qvx {

enum class WriteOutcome : int {
    Written = 0,    // the whole file is in place
    NoWadList = 1,  // the file holds only the signature and the preview
    Failed = 2,     // nothing was written; an existing file is unchanged
};

// Builds the file beside the target and moves it over the target only once it
// is complete (AtomicFile). Prints its own lines.
WriteOutcome WriteCompiledMap(const CompiledMap& map, const PreviewImage& preview, const std::string& outputName,
                              Console& console);

// The first entity's "wad" value (the key must match exactly), or null.
const EntityProperty* FindWadList(const CompiledMap& map);

// The whole file in memory: header and preview, then the body when the map
// has a "wad" list.
std::vector<uint8_t> EncodeCompiledMap(const CompiledMap& map, const PreviewImage& preview);

}  // namespace qvx
