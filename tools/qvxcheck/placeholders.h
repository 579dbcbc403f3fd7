// Placeholder archives, so that a map compiles before its real archives are
// found: an archive for every piece of a "wad" value that cannot be loaded,
// and in the first of them a visible checkered texture for every texture that
// no archive holds. Each carries the marker lump (check.h), by which later
// checks list it until it is replaced.
#pragma once

#include <string>
#include <vector>

#include "qvxcheck/check.h"

namespace qvxtools {

struct PlaceholderFile {
    std::string path;
    std::vector<std::string> textures;  // drawn into it
};

struct PlaceholderPlan {
    std::vector<PlaceholderFile> written;
    // When no archive of the map was missing: the archive written for the
    // textures alone, which the map's "wad" value must name.
    bool separateArchive = false;
    // The map has no "wad" property to add it to: one must be added.
    bool noWadList = false;
    // What could not be done, one message each.
    std::vector<std::string> problems;
};

// The archive a placeholder texture goes in when no listed archive is missing.
inline constexpr const char* kPlaceholderArchive = "placeholders.wad";

// Writes the archives into `folder`. An archive is named by the file name of
// its piece (the compiler looks for that name beside the map); an existing
// file is never replaced.
PlaceholderPlan WritePlaceholders(const MapCheck& check, const std::string& folder);

}  // namespace qvxtools
