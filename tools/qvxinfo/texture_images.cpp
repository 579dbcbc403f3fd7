#include "qvxinfo/texture_images.h"

#include <optional>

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

std::string Encode(const qvx::Wad3MipTexture& texture)
{
    const size_t colours = texture.palette.size() / 3;
    return EncodeBmp24(texture.width, texture.height, [&](uint32_t row, uint32_t column) -> uint32_t {
        const size_t index = texture.pixels[size_t{row} * texture.width + column];
        // An index past the palette's end is black.
        if (index >= colours) return 0;
        const uint8_t* rgb = texture.palette.data() + 3 * index;
        return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    });
}

}  // namespace

TextureImages LoadTextureImages(const qvx::QvxFile& file, const std::string& folder)
{
    TextureImages images;
    std::vector<OpenArchive> archives;
    for (const std::string& name : file.wads) {
        try {
            qvx::MappedFile mapping = qvx::MapWadArchive(name, folder);
            const qvx::Wad3Header header = qvx::ReadWad3Header(mapping.Bytes());
            if (header.problem != qvx::Wad3Problem::None) {
                images.notes.push_back("WAD " + Printable(name) + ": not a readable WAD3 archive");
                continue;
            }
            archives.push_back(OpenArchive{name, std::move(mapping), header});
        } catch (const qvx::CWADException& error) {
            images.notes.push_back("WAD " + Printable(name) + ": " + error.Reason());
        }
    }

    for (const std::string& texture : file.textures) {
        std::optional<std::string>& bmp = images.bmps.emplace_back();
        bool found = false;
        for (const OpenArchive& archive : archives) {
            const std::span<const uint8_t> bytes = archive.mapping.Bytes();
            for (uint32_t i = 0; i < archive.header.lumpCount && !found; ++i) {
                const qvx::Wad3Lump lump = qvx::ReadWad3Lump(bytes, archive.header, i);
                if (lump.type != qvx::kWad3TextureLumpType || !qvx::Wad3LumpNameEquals(lump.name, texture))
                    continue;
                found = true;
                const std::optional<qvx::Wad3MipTexture> picture = qvx::ReadWad3MipTexture(bytes, lump);
                if (!picture) {
                    images.notes.push_back("texture " + Printable(texture) + " in " +
                                           Printable(archive.name) + ": damaged texture lump");
                } else if (uint64_t{picture->width} * picture->height > kMaxImageArea) {
                    images.notes.push_back("texture " + Printable(texture) + " in " +
                                           Printable(archive.name) + ": " + std::to_string(picture->width) +
                                           " x " + std::to_string(picture->height) + " is too large");
                } else {
                    bmp = Encode(*picture);
                }
            }
            if (found) break;
        }
        if (!found) images.notes.push_back("texture " + Printable(texture) + ": in none of the archives");
    }
    return images;
}

}  // namespace qvxtools
