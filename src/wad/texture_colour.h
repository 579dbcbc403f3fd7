// A texture's colour at a glance: what a picture of the whole map paints
// each of its polygons with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "wad/wad3_directory.h"

namespace qvx {

// A texture whose name starts with '{' shows its palette's last colour as
// see-through.
inline bool HasSeeThroughColour(std::string_view name) { return name.starts_with('{'); }

// The mean of the full-size picture's pixels through the palette, each
// channel rounded to the nearest, as 0xFF000000 | R << 16 | G << 8 | B: an
// index past the palette's end counts as black, as the pictures show it, and
// see-through pixels (when `seeThrough`) do not count. Nothing when no pixel
// counts.
std::optional<uint32_t> AverageColour(const Wad3MipTexture& texture, bool seeThrough);

}  // namespace qvx
