// Texture lookup: the texture list first, then one archive's directory.
#include <cstdint>
#include <cstring>
#include <memory>

#include "model/model.h"
#include "wad/wad.h"

namespace qvx {
namespace {

constexpr uint32_t kWad3Magic = 0x33444157;  // "WAD3" read as a little-endian word
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kDirectoryEntrySize = 32;
constexpr uint32_t kTextureHeaderSize = 24;  // name, width, height
constexpr uint8_t kTextureLumpType = 0x43;
constexpr size_t kLumpNameSize = 16;

// Each byte is widened before its shift: as a plain int, 0x80 << 24 would overflow the sign bit.
// Reading by bytes also means p needs no alignment.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A lump name fills all 16 bytes when it has no NUL.
bool LumpNameEquals(const uint8_t* lumpName, const char* name)
{
    for (size_t k = 0; k < kLumpNameSize; ++k) {
        const char c = static_cast<char>(lumpName[k]);
        // A NUL in just one of the two strings is a mismatch, so name is never read past its
        // terminator.
        if (AsciiLower(c) != AsciiLower(name[k])) return false;
        if (c == '\0') return true;
    }
    // Sixteen bytes matched without a NUL, so a 17-character name that starts with the same 16
    // must still fail.
    return name[kLumpNameSize] == '\0';
}

}  // namespace

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
        if (*a == '\0') return true;
    }
}

// Searches from this entry onwards and leaves `last` on the list's tail, where an archive hit is
// linked in. A list hit returns before base is read. A format error releases the view before it
// throws, so the caller must not use base afterwards. The returned entry stays owned by the list.
TextureEntry* TextureEntry::Lookup(const char* searchName, const uint8_t* base, uint32_t size,
                                   LookupOutcome& outcome)
{
    outcome = LookupOutcome::NotFound;
    TextureEntry* last = this;
    for (;;) {
        if (EqualsIgnoringAsciiCase(last->name, searchName)) {
            outcome = LookupOutcome::InList;
            return last;
        }
        if (last->IsLast()) break;
        last = last->next.get();
    }

    if (size < kHeaderSize) ThrowWadFormatError("WAD3 file is malformed.", base, size);
    if (ReadU32(base) != kWad3Magic) ThrowWadFormatError("Invalid WAD3 header id.", base, size);
    const uint32_t lumpCount = ReadU32(base + 4);
    const uint32_t directoryOffset = ReadU32(base + 8);
    // Formed in 64 bits so that a huge lump count cannot wrap to a small end.
    if (uint64_t{directoryOffset} + uint64_t{kDirectoryEntrySize} * lumpCount > size)
        ThrowWadFormatError("WAD3 file is malformed.", base, size);

    const uint8_t* entry = base + directoryOffset;
    for (uint32_t i = 0; i < lumpCount; ++i, entry += kDirectoryEntrySize) {
        if (entry[12] != kTextureLumpType) continue;
        if (!LumpNameEquals(entry + 16, searchName)) continue;
        // The first texture entry with this name decides: a bad filepos throws instead of moving
        // on to a later duplicate.
        const uint32_t filepos = ReadU32(entry);
        // The texture header must be readable whole.
        if (uint64_t{filepos} + kTextureHeaderSize > size)
            ThrowWadFormatError("Invalid lump entry; filepos is malformed.", base, size);
        auto added = std::make_unique<TextureEntry>();
        // LumpNameEquals has already limited searchName to 16 characters, so nothing is cut. The
        // stored spelling is the caller's, not the archive's.
        std::strncpy(added->name, searchName, kLumpNameSize);
        added->width = static_cast<int32_t>(ReadU32(base + filepos + 16));
        added->height = static_cast<int32_t>(ReadU32(base + filepos + 20));
        last->next = std::move(added);
        outcome = LookupOutcome::Added;
        return last->next.get();
    }
    return nullptr;
}

}  // namespace qvx
