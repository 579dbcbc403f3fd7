/*
 * Builds a WAD3 archive front to back in one string. The positions are worked out from the fixed
 * header sizes, not recorded while writing, so the texture headers and the directory must keep the
 * order and sizes that WadDirectoryOffset assumes.
 */
#include "support/wad_bytes.h"

#include <algorithm>

namespace qvx::test {
namespace {

void AppendU32(std::string& bytes, uint32_t value)
{
    bytes.append(4, '\0');
    PutWadU32(bytes, bytes.size() - 4, value);
}

// Cuts or pads with NULs to exactly 16 bytes; a name of 16 bytes or more ends up without a NUL.
void AppendName16(std::string& bytes, const std::string& name)
{
    std::string field = name.substr(0, std::min<size_t>(name.size(), 16));
    field.resize(16, '\0');
    bytes += field;
}

}  // namespace

// Two lumps put the directory at 12 + 2 * 40 = 92.
size_t WadDirectoryOffset(size_t lumpCount) { return kWadHeaderSize + kWadTextureHeaderSize * lumpCount; }

// Overwrites four bytes in place, lowest byte first: 0x0102 becomes 02 01 00 00. The string must
// already reach offset + 4.
void PutWadU32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Wad3Bytes(const std::vector<WadLump>& lumps)
{
    std::string bytes = "WAD3";
    AppendU32(bytes, static_cast<uint32_t>(lumps.size()));
    AppendU32(bytes, static_cast<uint32_t>(WadDirectoryOffset(lumps.size())));
    for (const WadLump& lump : lumps) {
        AppendName16(bytes, lump.name);
        AppendU32(bytes, static_cast<uint32_t>(lump.width));
        AppendU32(bytes, static_cast<uint32_t>(lump.height));
        bytes.append(16, '\0');  // mip offsets, never read
    }
    for (size_t i = 0; i < lumps.size(); ++i) {
        // Lump 1 starts at 12 + 40 = 52.
        AppendU32(bytes, static_cast<uint32_t>(kWadHeaderSize + kWadTextureHeaderSize * i));  // filepos
        AppendU32(bytes, static_cast<uint32_t>(kWadTextureHeaderSize));                       // disk size
        AppendU32(bytes, static_cast<uint32_t>(kWadTextureHeaderSize));                       // size
        bytes.push_back(static_cast<char>(lumps[i].type));
        bytes.append(3, '\0');  // compression, padding
        AppendName16(bytes, lumps[i].name);
    }
    return bytes;
}

}  // namespace qvx::test
