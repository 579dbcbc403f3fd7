/*
 * Decodes a WAD3 archive held in memory: the header first, then directory entries, then the size
 * or picture of a texture lump. The header must come back with no problem before its offset and
 * count are used to reach entries, because the entry readers do no bounds checks of their own.
 * Malformed data is reported in the return value, not thrown. Lump names, pixels and palettes
 * point into the caller's bytes and last only as long as those do.
 */
#include "wad/wad3_directory.h"

#include <algorithm>
#include <cstring>

#include "math/little_endian.h"
#include "model/model.h"

namespace qvx {
namespace {

constexpr uint32_t kWad3Magic = 0x33444157;  // "WAD3" read as a little-endian word

}  // namespace

Wad3Header ReadWad3Header(std::span<const uint8_t> bytes)
{
    return ReadWad3Header(bytes.first(std::min<size_t>(bytes.size(), kWad3HeaderSize)), bytes.size());
}

Wad3Header ReadWad3Header(std::span<const uint8_t> start, uint64_t fileSize)
{
    Wad3Header header;
    // Both lengths matter: a large file may still have been handed over with fewer than 12 bytes
    // in start.
    if (fileSize < kWad3HeaderSize || start.size() < kWad3HeaderSize) {
        header.problem = Wad3Problem::TooShort;
        return header;
    }
    if (LoadU32(start.data()) != kWad3Magic) {
        header.problem = Wad3Problem::BadMagic;
        return header;
    }
    // Count and offset stay 0 for the two problems above, but keep the values read when the
    // directory runs past the end.
    header.lumpCount = LoadU32(start.data() + 4);
    header.directoryOffset = LoadU32(start.data() + 8);
    // Formed in 64 bits so that a huge lump count cannot wrap to a small end.
    if (uint64_t{header.directoryOffset} + uint64_t{kWad3DirectoryEntrySize} * header.lumpCount > fileSize)
        header.problem = Wad3Problem::DirectoryPastEnd;
    return header;
}

// The caller must keep i below header.lumpCount. With the directory at 100, entry 3 starts at 100
// + 32 * 3 = 196.
Wad3Lump ReadWad3Lump(std::span<const uint8_t> bytes, const Wad3Header& header, uint32_t i)
{
    return ReadWad3LumpEntry(bytes.data() + header.directoryOffset +
                             static_cast<size_t>(kWad3DirectoryEntrySize) * i);
}

Wad3Lump ReadWad3LumpEntry(const uint8_t* entry)
{
    Wad3Lump lump;
    lump.filepos = LoadU32(entry);
    lump.diskSize = LoadU32(entry + 4);
    lump.size = LoadU32(entry + 8);
    lump.type = entry[12];
    lump.compression = entry[13];
    lump.name = entry + 16;
    return lump;
}

std::string Wad3LumpName(const uint8_t* field)
{
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, kWad3LumpNameSize));
}

bool Wad3LumpNameEquals(const uint8_t* field, std::string_view name)
{
    for (size_t k = 0; k < kWad3LumpNameSize; ++k) {
        const char c = static_cast<char>(field[k]);
        // A string_view need not end in a NUL, so positions past its end count as one, matching
        // the padding of a short lump name.
        const char n = k < name.size() ? name[k] : '\0';
        if (FoldAsciiCase(c) != FoldAsciiCase(n)) return false;
        if (c == '\0') return true;
    }
    return name.size() == kWad3LumpNameSize;
}

Wad3TextureSize ReadWad3TextureSize(std::span<const uint8_t> bytes, uint32_t filepos)
{
    Wad3TextureSize size;
    if (uint64_t{filepos} + kWad3TextureHeaderSize > bytes.size()) return size;
    size.readable = true;
    size.width = LoadI32(bytes.data() + filepos + 16);
    size.height = LoadI32(bytes.data() + filepos + 20);
    return size;
}

std::optional<Wad3MipTexture> ReadWad3MipTexture(std::span<const uint8_t> bytes, const Wad3Lump& lump)
{
    // This check must precede subspan, which has undefined behaviour for a range outside the span.
    if (lump.compression != 0 || uint64_t{lump.filepos} + lump.diskSize > bytes.size()) return std::nullopt;
    const std::span<const uint8_t> data = bytes.subspan(lump.filepos, lump.diskSize);
    if (data.size() < kWad3MipHeaderSize) return std::nullopt;
    Wad3MipTexture texture;
    texture.width = LoadU32(data.data() + 16);
    texture.height = LoadU32(data.data() + 20);
    // Each side is below 2^32, so the area cannot wrap in 64 bits.
    const uint64_t area = uint64_t{texture.width} * texture.height;
    const uint64_t pixelsAt = LoadU32(data.data() + 24);
    // The area is at most (2^32 - 1)^2, which leaves room to add a 32-bit offset without wrapping.
    if (area == 0 || pixelsAt + area > data.size()) return std::nullopt;
    texture.pixels = data.subspan(pixelsAt, area);

    // The fourth offset sits at 24 + 4 * 3 = 36. That level is an eighth of each side, so a 64x32
    // texture has 8 * 4 = 32 bytes there and its colour count follows them.
    const uint64_t lastLevelAt = LoadU32(data.data() + 24 + 4 * (kWad3MipLevels - 1));
    const uint64_t shift = kWad3MipLevels - 1;
    const uint64_t paletteAt = lastLevelAt + (uint64_t{texture.width} >> shift) * (texture.height >> shift);
    if (paletteAt + 2 > data.size()) return std::nullopt;
    const uint64_t colours = LoadU16(data.data() + paletteAt);
    // A full palette needs 2 + 3 * 256 = 770 bytes from paletteAt; a count of 0 passes and gives
    // an empty palette.
    if (colours > 256 || paletteAt + 2 + 3 * colours > data.size()) return std::nullopt;
    texture.palette = data.subspan(paletteAt + 2, 3 * colours);
    return texture;
}

}  // namespace qvx
