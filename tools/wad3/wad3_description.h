// The text description from which qvxwad draws an archive's textures.
//
// One texture per line:
//
//     texture NAME WIDTH HEIGHT PATTERN COLOUR [COLOUR] [SIZE]
//
// COLOUR is #rrggbb. The palette is a ramp of 256 shades from the first
// colour (index 0) to the second (index 255; the first colour again when the
// second is left out), and the pattern picks a shade for every pixel:
//
//     solid     the first colour
//     checker   squares of SIZE pixels (default 8), first and second colour
//     stripes   horizontal bands SIZE pixels high (default 8)
//     bricks    courses SIZE pixels high (default 16), bricks twice as long,
//               every other course shifted by half a brick; each brick a
//               shade near the first colour, the mortar the second
//     gradient  from the first colour at the top to the second at the bottom
//     noise     grains of SIZE pixels (default 1) in shades between the two
//
// Blank lines and lines whose first non-blank character is '#' are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wad3/wad3_archive.h"

namespace qvxtools {

enum class TexturePattern { Solid, Checker, Stripes, Bricks, Gradient, Noise };

struct TextureRecipe {
    std::string name;
    std::uint32_t width = 64;
    std::uint32_t height = 64;
    TexturePattern pattern = TexturePattern::Checker;
    Rgb first;
    Rgb second;
    std::uint32_t size = 0;  // 0: the pattern's default
};

// Parses a description; throws WadToolError with "line N: ..." on bad input.
std::vector<TextureRecipe> ParseWadDescription(std::string_view text);

// Draws the texture the recipe describes: same recipe, same pixels, everywhere.
MipTexture DrawTexture(const TextureRecipe& recipe);

// A 64 x 64 checker texture for a name that only has to exist.
TextureRecipe PlaceholderRecipe(std::string_view name);

// Parses, draws and builds in one step.
std::string BuildWad3FromDescription(std::string_view text);

}  // namespace qvxtools
