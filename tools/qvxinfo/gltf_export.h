// A compiled map as one binary glTF 2.0 file (.glb) with its textures inside.
//
// glTF is y-up and right-handed in the map's units: a map point (x, y, z)
// becomes (x, z, -y), so a stored point (X, Y, Z), which is the map's
// (X, Z, Y), becomes (X, Y, -Z); the model is not mirrored. Each polygon is a
// triangle fan whose front is counter-clockwise seen from the side its normal
// points to, with that normal at every corner and the stored (u, v) as its
// texture coordinates (in texture repeats; (0, 0) is the picture's top left
// corner in both). Pictures repeat and are sampled without smoothing.
//
// Every entity is one node of the scene, in file order, named by its first
// value and number ("func_door 12") and carrying its properties in its
// extras; polygons in tool textures (IsToolTexture) form a child node named
// "tool textures". One material per texture used, named after it, its
// picture embedded as PNG; a '{' texture's see-through colour is an alpha
// mask. The same input always gives the same bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/qvx_reader.h"
#include "qvxinfo/texture_images.h"

namespace qvxtools {

// The textures an engine does not draw: the compiler's list
// (model/tool_textures.h), which the drawn preview leaves out too.
bool IsToolTexture(std::string_view name);

struct GltfOptions {
    std::string title;         // the scene's name
    bool toolTextures = true;  // false: polygons in tool textures are left out
};

struct GltfExport {
    std::string glb;
    size_t triangles = 0;
    size_t shortPolygons = 0;     // fewer than three corners: left out
    size_t unusablePolygons = 0;  // a number that is not finite, or a normal of no length: left out
    // One per texture: whether a polygon of the model uses it (and so its
    // picture, or its lack of one, matters).
    std::vector<bool> textureUsed;
};

// `pictures` holds one entry per texture of the file, or nothing where there
// is no picture (a plain colour stands in).
GltfExport ExportGltf(const qvx::QvxFile& file, const std::vector<std::optional<TexturePicture>>& pictures,
                      const GltfOptions& options);

// A JSON string literal for glTF: valid UTF-8 is kept, any other byte is
// read as the Latin-1 character of its value; quotes, backslashes, control
// characters and < > & are escaped, so that the text can sit in a web page.
void AppendGltfString(std::string& out, std::string_view bytes);

}  // namespace qvxtools
