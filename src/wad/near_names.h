// Names near a texture name that no archive holds: what a person who mistyped
// it, or took the wrong frame of an animation, most likely meant.
#pragma once

#include <string_view>

namespace qvx {

// How near an archive's name is to a missing one, letter case aside: 1 for
// one edit (a letter added, dropped, changed, or two beside each other
// exchanged) or the same name with or without an animation frame's prefix
// ("+0lava" for "lava", "lava" for "-1lava"), 2 for two edits, 0 for farther
// or for the same name. Two edits only count for names of five characters
// or more, and an edit never for a name of one: in names that short nearly
// every other is that near.
int NearNameRank(std::string_view missing, std::string_view held);

}  // namespace qvx
