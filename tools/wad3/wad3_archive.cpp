/*
 * Encodes palette textures as miptex lumps, packs lumps into a WAD3 archive and reads an archive's
 * directory back. A MipTexture passes through EncodeMipTexture into a WadLump, and BuildWad3
 * places the lumps between header and directory. Offsets not yet known are appended as zero and
 * stored later, so the order of the appends is the file layout. Building throws WadToolError for
 * bad names and sizes, while reading returns nullopt with a reason.
 */
#include "wad3/wad3_archive.h"

#include <span>

#include "math/little_endian.h"
#include "wad/wad3_directory.h"

namespace qvxtools {

namespace {

// Textures larger than this are no use to a level and only slow the tools.
constexpr std::uint32_t kMaxTextureSide = 4096;
// Every mip level stays whole down to 1/8 of the full size.
constexpr std::uint32_t kSizeStep = 8;
// 16 name bytes, two 4-byte sides and four 4-byte level offsets. The static_assert in
// EncodeMipTexture ties it to kMipLevels.
constexpr std::size_t kMipHeaderSize = 40;

void PutName(std::string& out, std::string_view name)
{
    // The field starts as zeros and takes at most 16 bytes, so a short name is zero-padded and a
    // 16-byte name has no terminator. Longer names would be cut silently, which is why callers run
    // CheckLumpName first.
    std::string field(kLumpNameSize, '\0');
    name.copy(field.data(), kLumpNameSize);
    out += field;
}

std::uint8_t NearestColour(const std::array<Rgb, 256>& palette, unsigned r, unsigned g, unsigned b)
{
    std::uint8_t best = 0;
    unsigned bestDistance = ~0u;
    for (unsigned i = 0; i < palette.size(); ++i) {
        const int dr = static_cast<int>(palette[i].r) - static_cast<int>(r);
        const int dg = static_cast<int>(palette[i].g) - static_cast<int>(g);
        const int db = static_cast<int>(palette[i].b) - static_cast<int>(b);
        const unsigned distance = static_cast<unsigned>(dr * dr + dg * dg + db * db);
        // The strict comparison keeps the lowest index on a tie. In a palette of one repeated
        // colour every index is equally near, and 0 wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

// Level `level` of the texture: each pixel averages a 2^level square of the
// full-size picture in colour, then takes the nearest palette entry.
void AppendMipLevel(std::string& out, const MipTexture& texture, int level)
{
    // Level 3 has step 8 and area 64, so a 64 x 32 texture gives 8 x 4 pixels. Sides are multiples
    // of 8, so these divisions leave no remainder and no square reaches past the picture.
    const std::uint32_t step = 1u << level;
    const std::uint32_t width = texture.width / step;
    const std::uint32_t height = texture.height / step;
    const unsigned area = step * step;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (level == 0) {
                // The full-size level copies its indices as they are; a palette search could swap
                // an index for a lower one of the same colour.
                out.push_back(static_cast<char>(texture.pixels[y * texture.width + x]));
                continue;
            }
            unsigned r = 0, g = 0, b = 0;
            for (std::uint32_t dy = 0; dy < step; ++dy) {
                for (std::uint32_t dx = 0; dx < step; ++dx) {
                    // Reading from the full-size pixels at every level keeps rounding errors from
                    // adding up. At level 1, pixel (1, 0) covers columns 2 and 3 of rows 0 and 1.
                    const Rgb& c =
                        texture.palette[texture.pixels[(y * step + dy) * texture.width + x * step + dx]];
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            }
            // Adding half the area rounds to nearest: with area 4, a sum of 6 gives (6 + 2) / 4 =
            // 2, where plain division gives 1.
            const unsigned half = area / 2;
            out.push_back(static_cast<char>(
                NearestColour(texture.palette, (r + half) / area, (g + half) / area, (b + half) / area)));
        }
    }
}

}  // namespace

std::string CheckLumpName(std::string_view name)
{
    if (name.empty()) return "a texture name cannot be empty";
    if (name.size() > kLumpNameSize)
        return "texture name \"" + std::string(name) + "\" is longer than 16 characters";
    for (const char c : name) {
        // As unsigned values, bytes from 0x80 up pass the check; where char is signed they would
        // be negative and fail the test against 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return "texture name \"" + std::string(name) + "\" contains a space or a control character";
    }
    return {};
}

std::string CheckTextureSize(std::uint32_t width, std::uint32_t height)
{
    for (const std::uint32_t side : {width, height}) {
        // 24 passes and 12 does not. The upper limit also holds the pixel count to 4096 * 4096 =
        // 16777216, so the 32-bit index arithmetic in AppendMipLevel cannot wrap.
        if (side == 0 || side % kSizeStep != 0 || side > kMaxTextureSide) {
            return "texture size " + std::to_string(width) + " x " + std::to_string(height) +
                   ": each side must be a multiple of 8 from 8 to 4096";
        }
    }
    return {};
}

std::string EncodeMipTexture(const MipTexture& texture)
{
    if (std::string problem = CheckLumpName(texture.name); !problem.empty()) throw WadToolError(problem);
    if (std::string problem = CheckTextureSize(texture.width, texture.height); !problem.empty())
        throw WadToolError(problem);
    // AppendMipLevel indexes the pixels without bounds checks, so the count has to match exactly.
    if (texture.pixels.size() != std::size_t{texture.width} * texture.height)
        throw WadToolError("texture \"" + texture.name + "\" has the wrong number of pixels");

    std::string out;
    PutName(out, texture.name);
    qvx::AppendU32(out, texture.width);
    qvx::AppendU32(out, texture.height);
    const std::size_t offsetsAt = out.size();
    for (int level = 0; level < kMipLevels; ++level) qvx::AppendU32(out, 0);
    for (int level = 0; level < kMipLevels; ++level) {
        // Offsets count from the start of the lump, since `out` began empty. For 64 x 64 they are
        // 40, then 40 + 4096 = 4136, 5160 and 5416.
        qvx::StoreU32(out, offsetsAt + 4 * level, static_cast<std::uint32_t>(out.size()));
        AppendMipLevel(out, texture, level);
    }
    qvx::AppendU16(out, static_cast<std::uint16_t>(texture.palette.size()));
    for (const Rgb& c : texture.palette) {
        out.push_back(static_cast<char>(c.r));
        out.push_back(static_cast<char>(c.g));
        out.push_back(static_cast<char>(c.b));
    }
    qvx::AppendU16(out, 0);  // the customary padding after the palette
    static_assert(kMipHeaderSize == 16 + 4 + 4 + 4 * kMipLevels);
    return out;
}

WadLump MakeTextureLump(const MipTexture& texture)
{
    return WadLump{texture.name, kMipTextureLumpType, EncodeMipTexture(texture)};
}

std::string BuildWad3(const std::vector<WadLump>& lumps)
{
    // All names are checked before any output is made. Lump data is not examined and goes in as
    // given.
    for (const WadLump& lump : lumps) {
        if (std::string problem = CheckLumpName(lump.name); !problem.empty()) throw WadToolError(problem);
    }
    std::string out = "WAD3";
    qvx::AppendU32(out, static_cast<std::uint32_t>(lumps.size()));
    qvx::AppendU32(out, 0);  // directory offset, known once the lumps are placed
    std::vector<std::uint32_t> positions;
    for (const WadLump& lump : lumps) {
        // Taken before the data is appended. The padding that follows each lump keeps the next
        // position, and the directory, on a multiple of 4.
        positions.push_back(static_cast<std::uint32_t>(out.size()));
        out += lump.data;
        while (out.size() % 4 != 0) out.push_back('\0');
    }
    // Byte 8 follows the magic and the lump count. A single 10-byte lump starts at 12 and ends at
    // 22, is padded to 24, and 24 is stored here.
    qvx::StoreU32(out, 8, static_cast<std::uint32_t>(out.size()));
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        // The size leaves out the padding, so a reader gets back exactly the bytes of the lump.
        // Each entry comes to 32 bytes with its name.
        const auto size = static_cast<std::uint32_t>(lumps[i].data.size());
        qvx::AppendU32(out, positions[i]);
        qvx::AppendU32(out, size);  // size on disk: never compressed
        qvx::AppendU32(out, size);
        out.push_back(static_cast<char>(lumps[i].type));
        out.push_back('\0');  // no compression
        qvx::AppendU16(out, 0);
        PutName(out, lumps[i].name);
    }
    return out;
}

std::optional<std::vector<WadDirectoryEntry>> ReadWad3Directory(std::string_view text, std::string& error)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const qvx::Wad3Header header = qvx::ReadWad3Header(bytes);
    // Every problem has to return here, because the loop below relies on the header's lump count
    // and directory position.
    switch (header.problem) {
        case qvx::Wad3Problem::None:
            break;
        case qvx::Wad3Problem::TooShort:
            error = "shorter than a WAD3 header";
            return std::nullopt;
        case qvx::Wad3Problem::BadMagic:
            error = "not a WAD3 archive";
            return std::nullopt;
        case qvx::Wad3Problem::DirectoryPastEnd:
            error = "the directory runs past the end of the file";
            return std::nullopt;
    }
    std::vector<WadDirectoryEntry> entries;
    for (std::uint32_t i = 0; i < header.lumpCount; ++i) {
        const qvx::Wad3Lump lump = qvx::ReadWad3Lump(bytes, header, i);
        WadDirectoryEntry entry;
        entry.filepos = lump.filepos;
        entry.size = lump.size;
        entry.type = lump.type;
        entry.name = qvx::Wad3LumpName(lump.name);
        // Other lump types have no texture header to read, so their width and height stay 0.
        if (entry.type == kMipTextureLumpType) {
            const qvx::Wad3TextureSize size = qvx::ReadWad3TextureSize(bytes, lump.filepos);
            entry.width = static_cast<std::uint32_t>(size.width);
            entry.height = static_cast<std::uint32_t>(size.height);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace qvxtools
