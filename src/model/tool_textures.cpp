#include "model/tool_textures.h"

#include <algorithm>
#include <array>
#include <string>

#include "model/model.h"

namespace qvx {

bool IsToolTexture(std::string_view name)
{
    // In byte order, for the search.
    static constexpr std::array<std::string_view, 23> kNames{
        "aaatrigger", "bevel",          "bevelbrush", "black_hidden", "boundingbox", "clip",
        "clipbevel",  "clipbevelbrush", "cliphull1",  "cliphull2",    "cliphull3",   "contentempty",
        "enemyclip",  "hint",           "hintskip",   "noclip",       "nodraw",      "null",
        "origin",     "skip",           "sky",        "solidhint",    "trigger"};
    static_assert(std::is_sorted(kNames.begin(), kNames.end()));
    const std::string folded = FoldAsciiCase(name);
    // Mods name their own trigger textures "aaa..." after the usual one.
    return folded.starts_with("aaa") || std::binary_search(kNames.begin(), kNames.end(), folded);
}

}  // namespace qvx
