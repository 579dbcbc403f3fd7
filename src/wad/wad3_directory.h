// The WAD3 archive layout: a 12-byte header ("WAD3", lump count, directory
// offset), the lumps, and a directory of 32-byte entries (filepos, disk size,
// size, type, compression, two padding bytes, a 16-byte name). A texture
// lump (type 0x43) starts with its name, width and height, then the offsets
// of its four mip levels (from the lump's start); after the last level come a
// uint16 colour count and the palette, three bytes (R, G, B) per colour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvx {

inline constexpr uint32_t kWad3HeaderSize = 12;
inline constexpr uint32_t kWad3DirectoryEntrySize = 32;
inline constexpr uint32_t kWad3TextureHeaderSize = 24;  // name, width, height
inline constexpr uint32_t kWad3MipHeaderSize = 40;      // and four mip offsets
inline constexpr uint32_t kWad3MipLevels = 4;
inline constexpr uint8_t kWad3TextureLumpType = 0x43;
inline constexpr size_t kWad3LumpNameSize = 16;

enum class Wad3Problem : int {
    None,
    TooShort,          // shorter than a header
    BadMagic,          // the first four bytes are not "WAD3"
    DirectoryPastEnd,  // the directory runs past the end of the file
};

struct Wad3Header {
    Wad3Problem problem = Wad3Problem::None;
    uint32_t lumpCount = 0;
    uint32_t directoryOffset = 0;
};

// The header, and whether the whole directory lies inside the bytes.
Wad3Header ReadWad3Header(std::span<const uint8_t> bytes);
// The same from the file's first bytes (up to a header's worth) and its size.
Wad3Header ReadWad3Header(std::span<const uint8_t> start, uint64_t fileSize);

struct Wad3Lump {
    uint32_t filepos = 0;
    uint32_t diskSize = 0;
    uint32_t size = 0;
    uint8_t type = 0;
    uint8_t compression = 0;
    const uint8_t* name = nullptr;  // 16 bytes, NUL-padded or full
};

// Directory entry i of an archive whose header was read without a problem.
Wad3Lump ReadWad3Lump(std::span<const uint8_t> bytes, const Wad3Header& header, uint32_t i);
// The directory entry at `entry` (32 bytes).
Wad3Lump ReadWad3LumpEntry(const uint8_t* entry);

// A lump name: up to its first NUL, all 16 bytes when it has none.
std::string Wad3LumpName(const uint8_t* field);

// A lump name equals a texture name when their ASCII letters match without
// case and every other byte matches exactly.
bool Wad3LumpNameEquals(const uint8_t* field, std::string_view name);

struct Wad3TextureSize {
    bool readable = false;  // the texture header lies inside the bytes
    int32_t width = 0;
    int32_t height = 0;
};
Wad3TextureSize ReadWad3TextureSize(std::span<const uint8_t> bytes, uint32_t filepos);

// The full-size picture of a texture lump: one palette index per pixel, rows
// from the top.
struct Wad3MipTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> pixels;   // width * height
    std::span<const uint8_t> palette;  // 3 bytes per colour, at most 256 colours
};

// Nothing when the lump is compressed or empty, or when a size or offset it
// holds reaches outside the lump (the lump itself must lie inside the bytes).
std::optional<Wad3MipTexture> ReadWad3MipTexture(std::span<const uint8_t> bytes, const Wad3Lump& lump);

}  // namespace qvx
