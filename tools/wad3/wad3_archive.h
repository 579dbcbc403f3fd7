// WAD3 archives: building one from texture lumps, and reading its directory
// back. Only what the compiler reads has to be right, but the archives are
// complete (four mip levels and a palette per texture) so that other tools
// open them too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wad/wad3_directory.h"

namespace qvxtools {

inline constexpr std::uint8_t kMipTextureLumpType = qvx::kWad3TextureLumpType;
inline constexpr std::size_t kLumpNameSize = qvx::kWad3LumpNameSize;
inline constexpr int kMipLevels = 4;

// Thrown for input that cannot become an archive (bad name, bad size).
class WadToolError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// An 8-bit texture with its own palette; pixels row by row, top row first.
struct MipTexture {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<Rgb, 256> palette{};
};

struct WadLump {
    std::string name;
    std::uint8_t type = kMipTextureLumpType;
    std::string data;  // raw bytes
};

// Empty text when the name fits a lump: 1 to 16 bytes, no control characters
// and no spaces (map face lines could not name it otherwise).
std::string CheckLumpName(std::string_view name);
// Empty text when the size can carry four whole mip levels.
std::string CheckTextureSize(std::uint32_t width, std::uint32_t height);

// The miptex lump body: header, four mip levels (each a box-filtered half of
// the one before, mapped back to the nearest palette colour), then the palette.
std::string EncodeMipTexture(const MipTexture& texture);
WadLump MakeTextureLump(const MipTexture& texture);

// Header, the lumps back to back (each padded to 4 bytes), directory last.
std::string BuildWad3(const std::vector<WadLump>& lumps);

struct WadDirectoryEntry {
    std::string name;
    std::uint8_t type = 0;
    std::uint32_t filepos = 0;
    std::uint32_t size = 0;
    // From the texture header; 0 for other lumps or an unreadable header.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The directory of an archive, or nullopt with the reason in `error`.
std::optional<std::vector<WadDirectoryEntry>> ReadWad3Directory(std::string_view bytes, std::string& error);

}  // namespace qvxtools
