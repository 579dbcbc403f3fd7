// The pictures of a compiled map's textures, taken from the WAD3 archives its
// WAD names list, found as the compiler finds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/qvx_reader.h"

namespace qvxtools {

// A texture's full-size picture: rows from the top, four bytes (R, G, B, A)
// a pixel.
struct TexturePicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    bool seeThrough = false;  // some pixels have alpha 0
};

struct TexturePictures {
    std::vector<std::optional<TexturePicture>> pictures;  // one per texture of the file
    std::vector<std::string> archiveNotes;                // why an archive could not be used
    // One per texture: why it has no picture (empty when it has one).
    std::vector<std::string> textureNotes;
};

// Archives named by another machine's path are looked for in `folder` (the
// compiled map's own), then in each of `archiveFolders` (--wad-path). The first archive in list order that
// holds a texture lump of the name, letter case ignored, gives its picture. Colours are the palette's (an
// index past its end is black). In a texture whose name starts with '{' the palette's last colour is
// see-through: alpha 0; every other pixel has alpha 255.
TexturePictures LoadTexturePictures(const qvx::QvxFile& file, const std::string& folder,
                                    const std::vector<std::string>& archiveFolders = {});

// Each texture's average colour (qvx::AverageColour) from the lump that
// LoadTexturePictures takes its picture from, with the same notes for the
// archives and for the textures without one (the size of a picture does not
// matter here).
struct TextureColours {
    std::vector<std::optional<uint32_t>> colours;  // one per texture of the file
    std::vector<std::string> archiveNotes;
    std::vector<std::string> textureNotes;  // one per texture, empty when it has a colour
};
TextureColours LoadTextureColours(const qvx::QvxFile& file, const std::string& folder,
                                  const std::vector<std::string>& archiveFolders = {});

struct TextureImages {
    std::vector<std::optional<std::string>> bmps;  // one per texture: a 24-bit BMP file, or nothing
    std::vector<std::string> notes;                // why an archive or a texture could not be used
};

// The same pictures as 24-bit BMP files (without alpha), the notes in one
// list: the archives', then the textures' in texture order.
TextureImages LoadTextureImages(const qvx::QvxFile& file, const std::string& folder,
                                const std::vector<std::string>& archiveFolders = {});

}  // namespace qvxtools
