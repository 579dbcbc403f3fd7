// Small WAD3 archives built in memory for tests: texture headers only, no
// pixels, with helpers to break them on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx::test {

inline constexpr uint8_t kTextureLump = 0x43;

struct WadLump {
    std::string name;  // up to 16 bytes; 16 leaves no NUL in the directory
    int32_t width = 0;
    int32_t height = 0;
    uint8_t type = kTextureLump;
};

// Header, then one 40-byte texture header per lump, then the directory.
std::string Wad3Bytes(const std::vector<WadLump>& lumps);

// Offsets into what Wad3Bytes builds.
inline constexpr size_t kWadHeaderSize = 12;
inline constexpr size_t kWadTextureHeaderSize = 40;
inline constexpr size_t kWadDirectoryEntrySize = 32;
size_t WadDirectoryOffset(size_t lumpCount);

void PutWadU32(std::string& bytes, size_t offset, uint32_t value);

}  // namespace qvx::test
