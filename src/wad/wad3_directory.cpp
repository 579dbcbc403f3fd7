#include "wad/wad3_directory.h"

#include <cstring>

#include "math/little_endian.h"

namespace qvx {
namespace {

constexpr uint32_t kWad3Magic = 0x33444157;  // "WAD3" read as a little-endian word

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Wad3Header ReadWad3Header(std::span<const uint8_t> bytes)
{
    Wad3Header header;
    if (bytes.size() < kWad3HeaderSize) {
        header.problem = Wad3Problem::TooShort;
        return header;
    }
    if (LoadU32(bytes.data()) != kWad3Magic) {
        header.problem = Wad3Problem::BadMagic;
        return header;
    }
    header.lumpCount = LoadU32(bytes.data() + 4);
    header.directoryOffset = LoadU32(bytes.data() + 8);
    // Formed in 64 bits so that a huge lump count cannot wrap to a small end.
    if (uint64_t{header.directoryOffset} + uint64_t{kWad3DirectoryEntrySize} * header.lumpCount >
        bytes.size())
        header.problem = Wad3Problem::DirectoryPastEnd;
    return header;
}

Wad3Lump ReadWad3Lump(std::span<const uint8_t> bytes, const Wad3Header& header, uint32_t i)
{
    const uint8_t* entry =
        bytes.data() + header.directoryOffset + static_cast<size_t>(kWad3DirectoryEntrySize) * i;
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
        const char n = k < name.size() ? name[k] : '\0';
        if (AsciiLower(c) != AsciiLower(n)) return false;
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

}  // namespace qvx
