// The pictures of a compiled map's textures, taken from the WAD3 archives its
// WAD names list, found as the compiler finds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/qvx_reader.h"

namespace qvxtools {

struct TextureImages {
    std::vector<std::optional<std::string>> bmps;  // one per texture: a 24-bit BMP file, or nothing
    std::vector<std::string> notes;                // why an archive or a texture could not be used
};

// Archives named by another machine's path are looked for in `folder` (the
// compiled map's own). The first archive in list order that holds a texture
// lump of the name, letter case ignored, gives its picture.
TextureImages LoadTextureImages(const qvx::QvxFile& file, const std::string& folder);

}  // namespace qvxtools
