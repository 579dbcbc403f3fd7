// Checking a map as qvxc would compile it, going on past every problem that
// the reader can step over: archives that cannot be loaded, textures that no
// archive holds, degenerate brushes. Only a layout error ends the reading.
// A map in a newer editor's layout is read as qvxprep rewrites it, and every
// finding placed at its line in the file as it is.
#pragma once

#include <array>
#include <cstddef>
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
    // The archive beside the map, not in the "wad" value, that the hint
    // names for it; empty when none.
    std::string unlistedArchive;
};

// The findings of one kind, as the summary and --json "counts" give them.
struct KindCount {
    int32_t count = 0;  // the things they tell of
    int32_t faces = 0;  // the faces they are about, for a kind that counts them
};

// Every kind's count, by its row of qvx::kFindingKinds.
struct CheckCounts {
    std::array<KindCount, qvx::kFindingKindCount> of{};

    KindCount& operator[](qvx::FindingKind kind) { return of[static_cast<size_t>(kind)]; }
    const KindCount& operator[](qvx::FindingKind kind) const { return of[static_cast<size_t>(kind)]; }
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
    // Rewritten, for a map that qvxc gets after qvxprep: the layout it
    // rewrites is a note, and the verdict is that of the rewrite.
    bool afterQvxprep = false;
    // The files opened that are placeholder archives written by qvxcheck.
    std::vector<std::string> placeholderArchives;
    // Archives beside the map that no "wad" value lists but that hold missing
    // textures: the names, and the "wad" value to write; its finding's index.
    std::vector<std::string> unlistedArchives;
    std::string unlistedWadValue;
    size_t unlistedFinding = SIZE_MAX;
};

// Reads, builds and merges every brush on up to `threads` threads; the
// activity, when given, follows the stages. Archives are looked for as qvxc
// looks for them, in `archiveFolders` last (--wad-path). With `afterQvxprep`,
// the map is to be compiled as qvxprep --wad-basenames rewrites it
// (--after-qvxprep): a layout that the rewrite mends is no failure.
MapCheck CheckMap(const std::string& path, unsigned threads, qvx::Activity* activity = nullptr,
                  const std::vector<std::string>& archiveFolders = {}, bool afterQvxprep = false);

}  // namespace qvxtools
