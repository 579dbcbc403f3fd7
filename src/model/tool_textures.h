// The textures an engine does not draw, known by name: what a picture of the
// map leaves out.
#pragma once

#include <string_view>

namespace qvx {

// Sky, clip, origin, trigger, null, hint, skip and the compile tools'
// others, letter case ignored.
bool IsToolTexture(std::string_view name);

}  // namespace qvx
