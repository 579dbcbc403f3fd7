// The texture catalogue: the archives that the map's "wad" values list, and
// the textures the map uses, each held once in order of first use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.h"
#include "wad/mapped_file.h"

namespace qvx {

// An archive that cannot be used: its path as the "wad" value wrote it, and why.
struct WadFailure {
    std::string path;
    std::string reason;
};

enum class TextureFound : int { Found, NotFound, ArchiveFailed };

struct TextureSearch {
    TextureFound outcome = TextureFound::NotFound;
    int32_t index = -1;  // when found
    WadFailure failure;  // when an archive failed
};

class TextureCatalogue {
   public:
    // Archives named by a path of another machine are looked for in mapFolder.
    explicit TextureCatalogue(std::string mapFolder) : mapFolder_(std::move(mapFolder)) {}

    // Maps every ';'-separated piece of a "wad" value, an empty one included,
    // in order; stops at the first that cannot be mapped.
    std::optional<WadFailure> AddWadList(std::string_view value);

    // An archive already in memory; the bytes must outlive the catalogue.
    void AddArchiveBytes(std::string path, std::span<const uint8_t> bytes);

    // The texture table first (any letter case), then the archives in order;
    // a texture found in an archive joins the table with the next index.
    TextureSearch Find(std::string_view name);

    const TextureTable& Textures() const { return textures_; }
    TextureTable TakeTextures() { return std::move(textures_); }
    size_t ArchiveCount() const { return archives_.size(); }

   private:
    struct Archive {
        std::string path;  // as the "wad" value wrote it
        std::span<const uint8_t> bytes;
    };

    Archive MapArchive(const std::string& path);
    void Keep(Archive archive);

    std::string mapFolder_;
    std::vector<Archive> archives_;
    // Each file is mapped once, however many pieces name it.
    std::vector<MappedFile> mappings_;
    std::map<FileIdentity, size_t> mappingOf_;
    // The archives a search visits: the first of those that hold the same
    // bytes, as a later one could only repeat the first's answer.
    std::vector<size_t> searched_;
    std::set<std::pair<const uint8_t*, size_t>> seen_;
    TextureTable textures_;
};

}  // namespace qvx
