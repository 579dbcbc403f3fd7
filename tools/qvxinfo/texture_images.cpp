/*
 * Looks up the textures a map names in its WAD archives and turns them into RGBA pictures, average
 * colours or 24-bit BMP files. One shared search opens the archives, finds each texture's lump and
 * calls back with the decoded mip texture; the picture and colour loaders differ in what their
 * callback keeps. The BMP loader runs on top of the picture loader and merges its two lists of
 * notes into one. Results and texture notes are parallel to the map's texture list, so one index
 * serves them all, and a failure leaves a note and an empty result instead of stopping the run.
 */
#include "qvxinfo/texture_images.h"

#include <functional>
#include <optional>

#include "console/console.h"
#include "qvxinfo/bmp_writer.h"
#include "qvxinfo/text_format.h"
#include "wad/texture_catalogue.h"
#include "wad/texture_colour.h"
#include "wad/wad3_directory.h"

namespace qvxtools {
namespace {

// Sizes come from the archive: a picture larger than any real texture (the
// archive tool stops at 4096 x 4096) is not turned into a file.
constexpr uint64_t kMaxImageArea = uint64_t{4096} * 4096;

// Keeps the mapping together with the header read from it, because lumps are read from the mapped
// bytes again for every texture; the mapping has to live until the search ends.
struct OpenArchive {
    std::string name;  // as the WAD list writes it
    qvx::MappedFile mapping;
    qvx::Wad3Header header;
};

TexturePicture Decode(const qvx::Wad3MipTexture& texture, bool maskLastColour)
{
    // The palette holds three bytes per colour, so 768 bytes make 256 colours and index 255 is the
    // last one.
    const size_t colours = texture.palette.size() / 3;
    TexturePicture picture;
    picture.width = texture.width;
    picture.height = texture.height;
    picture.rgba.resize(size_t{texture.width} * texture.height * 4);
    for (size_t i = 0; i < size_t{texture.width} * texture.height; ++i) {
        const size_t index = texture.pixels[i];
        uint8_t* out = picture.rgba.data() + 4 * i;
        // The resize filled the picture with zeros, so setting alpha before the range check is
        // what makes a pixel with a bad index opaque black rather than transparent.
        out[3] = 255;
        // An index past the palette's end is black.
        if (index >= colours) continue;
        const uint8_t* rgb = texture.palette.data() + 3 * index;
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        // A masked pixel keeps its palette colour and loses only its alpha, so a reader that
        // ignores alpha still sees that colour. The picture counts as see-through only if some
        // pixel really uses the last index.
        if (maskLastColour && index + 1 == colours) {
            out[3] = 0;
            picture.seeThrough = true;
        }
    }
    return picture;
}

// Opens the archives of the file's WAD list and hands on, for each texture
// in order, the full-size picture of the first lump in list order that holds
// it, letter case ignored (with the archive's name as the list writes it;
// the archives looked for in `archiveFolders` last, as qvxc does); a note
// for each archive that cannot be used and each texture that is in none or
// whose lump is damaged.
void FindTextures(const qvx::QvxFile& file, const std::string& folder,
                  const std::vector<std::string>& archiveFolders, std::vector<std::string>& archiveNotes,
                  std::vector<std::string>& textureNotes,
                  const std::function<void(size_t texture, const qvx::Wad3MipTexture& mip,
                                           const std::string& archive)>& found)
{
    std::vector<OpenArchive> archives;
    qvx::FolderNames names;
    for (const std::string& name : file.wads) {
        qvx::WadError error;
        std::optional<qvx::MappedFile> mapping =
            qvx::MapWadArchive(name, folder, names, error, nullptr, archiveFolders);
        if (!mapping) {
            archiveNotes.push_back("WAD " + qvx::EscapeForTerminal(name) + ": " + error.Reason());
            continue;
        }
        const qvx::Wad3Header header = qvx::ReadWad3Header(mapping->Bytes());
        if (header.problem != qvx::Wad3Problem::None) {
            archiveNotes.push_back("WAD " + qvx::EscapeForTerminal(name) + ": not a readable WAD3 archive");
            continue;
        }
        archives.push_back(OpenArchive{name, std::move(*mapping), header});
    }

    for (size_t t = 0; t < file.textures.size(); ++t) {
        const std::string& texture = file.textures[t];
        // Added before the search, so that textureNotes[t] already exists when the callback writes
        // to it. This relies on the list being empty on entry. A note still empty afterwards means
        // that nothing went wrong.
        std::string& note = textureNotes.emplace_back();
        bool inArchive = false;
        for (const OpenArchive& archive : archives) {
            const std::span<const uint8_t> bytes = archive.mapping.Bytes();
            for (uint32_t i = 0; i < archive.header.lumpCount && !inArchive; ++i) {
                const qvx::Wad3Lump lump = qvx::ReadWad3Lump(bytes, archive.header, i);
                if (lump.type != qvx::kWad3TextureLumpType || !qvx::Wad3LumpNameEquals(lump.name, texture))
                    continue;
                // Set before the lump is decoded: a damaged lump ends the search too, and a sound
                // copy in a later archive is not used in its place.
                inArchive = true;
                if (const std::optional<qvx::Wad3MipTexture> mip = qvx::ReadWad3MipTexture(bytes, lump)) {
                    found(t, *mip, archive.name);
                } else {
                    note = "texture " + qvx::EscapeForTerminal(texture) + " in " +
                           qvx::EscapeForTerminal(archive.name) + ": damaged texture lump";
                }
            }
            if (inArchive) break;
        }
        if (!inArchive) note = "texture " + qvx::EscapeForTerminal(texture) + ": in none of the archives";
    }
}

}  // namespace

TexturePictures LoadTexturePictures(const qvx::QvxFile& file, const std::string& folder,
                                    const std::vector<std::string>& archiveFolders)
{
    TexturePictures images;
    images.pictures.resize(file.textures.size());
    FindTextures(file, folder, archiveFolders, images.archiveNotes, images.textureNotes,
                 [&](size_t t, const qvx::Wad3MipTexture& mip, const std::string& archive) {
                     const std::string& texture = file.textures[t];
                     // The limit is on the area, not on the sides: 8192 x 2048 is exactly 16777216
                     // pixels and still passes. The check comes before Decode, which allocates
                     // four bytes per pixel.
                     if (uint64_t{mip.width} * mip.height > kMaxImageArea) {
                         images.textureNotes[t] = "texture " + qvx::EscapeForTerminal(texture) + " in " +
                                                  qvx::EscapeForTerminal(archive) + ": " +
                                                  std::to_string(mip.width) + " x " +
                                                  std::to_string(mip.height) + " is too large";
                         return;
                     }
                     images.pictures[t] = Decode(mip, qvx::HasSeeThroughColour(texture));
                 });
    return images;
}

TextureColours LoadTextureColours(const qvx::QvxFile& file, const std::string& folder,
                                  const std::vector<std::string>& archiveFolders)
{
    TextureColours found;
    found.colours.resize(file.textures.size());
    FindTextures(file, folder, archiveFolders, found.archiveNotes, found.textureNotes,
                 [&](size_t t, const qvx::Wad3MipTexture& mip, const std::string&) {
                     // The area limit for pictures does not apply here, so a texture too large for
                     // a picture still has its colour computed.
                     found.colours[t] = qvx::AverageColour(mip, qvx::HasSeeThroughColour(file.textures[t]));
                 });
    return found;
}

TextureImages LoadTextureImages(const qvx::QvxFile& file, const std::string& folder,
                                const std::vector<std::string>& archiveFolders)
{
    TexturePictures found = LoadTexturePictures(file, folder, archiveFolders);
    TextureImages images;
    images.notes = std::move(found.archiveNotes);
    for (size_t t = 0; t < found.pictures.size(); ++t) {
        std::optional<std::string>& bmp = images.bmps.emplace_back();
        if (!found.textureNotes[t].empty()) images.notes.push_back(found.textureNotes[t]);
        if (!found.pictures[t]) continue;
        const TexturePicture& picture = *found.pictures[t];
        // Packs a pixel as 0xRRGGBB, so 255, 128, 0 becomes 0xFF8000. Alpha is dropped, and masked
        // pixels appear in their palette colour.
        bmp = EncodeBmp24(picture.width, picture.height, [&](uint32_t row, uint32_t column) -> uint32_t {
            const uint8_t* rgba = picture.rgba.data() + (size_t{row} * picture.width + column) * 4;
            return uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
        });
    }
    return images;
}

}  // namespace qvxtools
