// Checking a map as qvxc would compile it, going on past every problem that
// the reader can step over: archives that cannot be loaded, textures that no
// archive holds, degenerate brushes. Only a layout error ends the reading.
// A map in a newer editor's layout is read as qvxprep rewrites it, and every
// finding placed at its line in the file as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/activity.h"
#include "console/finding.h"

namespace qvxtools {

// The lump that marks an archive written by qvxcheck --placeholders: its name
// and type (not a texture's, so the compiler never reads it).
inline constexpr const char* kPlaceholderMarkerName = "qvxcheck";
inline constexpr std::uint8_t kPlaceholderMarkerType = 0x51;

// A texture that no archive searched holds.
struct MissingTexture {
    std::string name;    // as first written
    size_t finding = 0;  // its finding, at the first face that uses it
    int32_t faces = 0;   // how many faces use it
    // Its size in an archive loaded later in the map, which searches before
    // that did not reach; 64 x 64 when none holds it.
    int32_t width = 64;
    int32_t height = 64;
    bool sizeKnown = false;
    // Longer than a WAD3 lump name: no archive can hold it.
    bool nameTooLong = false;
};

struct CheckCounts {
    int32_t layoutErrors = 0;
    int32_t unloadableArchives = 0;
    int32_t malformedArchives = 0;
    int32_t missingTextures = 0;
    int32_t missingTextureFaces = 0;
    int32_t degenerateBrushes = 0;
    int32_t shortPolygons = 0;
    bool noWadList = false;
    int32_t placeholderArchives = 0;
    // Pieces opened from the working folder over a file of that name beside the map.
    int32_t shadowedArchives = 0;
    // Brushes with faces that repeat the plane of an earlier face (a
    // warning), and those of them too large to build (a failure).
    int32_t repeatedPlaneBrushes = 0;
    int32_t tooLargeBrushes = 0;
    // Faces with a number that is not wholly a number (a warning), faces
    // whose texture coordinates qvxc writes as infinite or not a number
    // (qvxinfo --check calls them errors), brushes left open on a side.
    int32_t partialNumberFaces = 0;
    int32_t texCoordFaces = 0;
    int32_t openBrushes = 0;
};

struct MapCheck {
    bool readable = false;
    std::string reason;  // why the map cannot be read at all
    // In map order (by line); those without a line last.
    std::vector<qvx::Finding> findings;
    std::vector<MissingTexture> textures;
    // The pieces of "wad" values that cannot be loaded, as written, once each.
    std::vector<std::string> unloadableArchives;
    CheckCounts counts;
    bool compiles = false;  // qvxc would write the output
    // A newer editor's layout, read as qvxprep --wad-basenames rewrites it.
    bool rewritten = false;
    // The files opened that are placeholder archives written by qvxcheck.
    std::vector<std::string> placeholderArchives;
};

// Reads, builds and merges every brush on up to `threads` threads; the
// activity, when given, follows the stages.
MapCheck CheckMap(const std::string& path, unsigned threads, qvx::Activity* activity = nullptr);

}  // namespace qvxtools
