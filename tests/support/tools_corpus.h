// Setting up a real map from the shared corpus so that it can compile here:
// its archives beside it, stand-ins for the archives the corpus lacks, and
// one placeholder archive for the textures no corpus archive holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::test {

// QVXC_SHARED_DIR/corpus; it may be absent.
std::filesystem::path CorpusDir();

// Every archive file of the corpus, the deliberately broken ones included,
// in a fixed order.
std::vector<std::filesystem::path> CorpusArchives();

// The texture names of a strict map's face lines, once each in order of
// first use (letter case ignored), spelled as first written.
std::vector<std::string> FaceTextureNames(std::string_view strictMap);

struct PreparedMap {
    std::vector<std::string> textures;      // in order of first use
    std::vector<std::string> wadPieces;     // the "wad" list as the map now holds it
    std::vector<std::string> placeholders;  // drawn into placeholder.wad
    std::vector<std::string> standIns;      // empty archives for listed pieces the corpus lacks
};

// Writes the strict map text as `folder`/`mapName` together with every
// corpus archive, an empty stand-in for each listed archive the corpus does
// not have, and placeholder.wad (64 x 64 textures for the names no corpus
// archive holds). The corpus archives it does not list yet and
// placeholder.wad are appended to its first "wad" value.
PreparedMap PrepareCorpusMap(std::string mapText, const std::filesystem::path& folder,
                             const std::string& mapName);

}  // namespace qvx::test
