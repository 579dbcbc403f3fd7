#include "qvxinfo/texture_images.h"

#include <optional>

#include "console/console.h"
#include "qvxinfo/bmp_writer.h"
#include "qvxinfo/text_format.h"
#include "wad/texture_catalogue.h"
#include "wad/wad3_directory.h"

namespace qvxtools {
namespace {

// Sizes come from the archive: a picture larger than any real texture (the
// archive tool stops at 4096 x 4096) is not turned into a file.
constexpr uint64_t kMaxImageArea = uint64_t{4096} * 4096;

struct OpenArchive {
    std::string name;  // as the WAD list writes it
    qvx::MappedFile mapping;
    qvx::Wad3Header header;
};

TexturePicture Decode(const qvx::Wad3MipTexture& texture, bool maskLastColour)
{
    const size_t colours = texture.palette.size() / 3;
    TexturePicture picture;
    picture.width = texture.width;
    picture.height = texture.height;
    picture.rgba.resize(size_t{texture.width} * texture.height * 4);
    for (size_t i = 0; i < size_t{texture.width} * texture.height; ++i) {
        const size_t index = texture.pixels[i];
        uint8_t* out = picture.rgba.data() + 4 * i;
        out[3] = 255;
        // An index past the palette's end is black.
        if (index >= colours) continue;
        const uint8_t* rgb = texture.palette.data() + 3 * index;
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        if (maskLastColour && index + 1 == colours) {
            out[3] = 0;
            picture.seeThrough = true;
        }
    }
    return picture;
}

}  // namespace

TexturePictures LoadTexturePictures(const qvx::QvxFile& file, const std::string& folder,
                                    const std::vector<std::string>& archiveFolders)
{
    TexturePictures images;
    std::vector<OpenArchive> archives;
    qvx::FolderNames names;
    for (const std::string& name : file.wads) {
        qvx::WadError error;
        std::optional<qvx::MappedFile> mapping =
            qvx::MapWadArchive(name, folder, names, error, nullptr, archiveFolders);
        if (!mapping) {
            images.archiveNotes.push_back("WAD " + qvx::EscapeForTerminal(name) + ": " + error.Reason());
            continue;
        }
        const qvx::Wad3Header header = qvx::ReadWad3Header(mapping->Bytes());
        if (header.problem != qvx::Wad3Problem::None) {
            images.archiveNotes.push_back("WAD " + qvx::EscapeForTerminal(name) +
                                          ": not a readable WAD3 archive");
            continue;
        }
        archives.push_back(OpenArchive{name, std::move(*mapping), header});
    }

    for (const std::string& texture : file.textures) {
        std::optional<TexturePicture>& picture = images.pictures.emplace_back();
        std::string& note = images.textureNotes.emplace_back();
        bool found = false;
        for (const OpenArchive& archive : archives) {
            const std::span<const uint8_t> bytes = archive.mapping.Bytes();
            for (uint32_t i = 0; i < archive.header.lumpCount && !found; ++i) {
                const qvx::Wad3Lump lump = qvx::ReadWad3Lump(bytes, archive.header, i);
                if (lump.type != qvx::kWad3TextureLumpType || !qvx::Wad3LumpNameEquals(lump.name, texture))
                    continue;
                found = true;
                const std::optional<qvx::Wad3MipTexture> mip = qvx::ReadWad3MipTexture(bytes, lump);
                if (!mip) {
                    note = "texture " + qvx::EscapeForTerminal(texture) + " in " +
                           qvx::EscapeForTerminal(archive.name) + ": damaged texture lump";
                } else if (uint64_t{mip->width} * mip->height > kMaxImageArea) {
                    note = "texture " + qvx::EscapeForTerminal(texture) + " in " +
                           qvx::EscapeForTerminal(archive.name) + ": " + std::to_string(mip->width) + " x " +
                           std::to_string(mip->height) + " is too large";
                } else {
                    picture = Decode(*mip, texture.starts_with('{'));
                }
            }
            if (found) break;
        }
        if (!found) note = "texture " + qvx::EscapeForTerminal(texture) + ": in none of the archives";
    }
    return images;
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
        bmp = EncodeBmp24(picture.width, picture.height, [&](uint32_t row, uint32_t column) -> uint32_t {
            const uint8_t* rgba = picture.rgba.data() + (size_t{row} * picture.width + column) * 4;
            return uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
        });
    }
    return images;
}

}  // namespace qvxtools
