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
#include "wad/wad3_directory.h"

namespace qvx {

// The file name a piece of a "wad" value is looked for by beside the map:
// what follows its last "/" or "\", or for a name on a drive's current
// folder ("c:room.wad"), what follows the drive's colon. Empty when the
// piece ends in a separator.
std::string_view FileNameOfPiece(std::string_view piece);

// The names of the folders searched beside the map, each listed once for the
// whole run: a map may name thousands of archives found only by letter case
// in a folder of thousands of files, and listing the folder for each of them
// took seconds.
class FolderNames {
   public:
    // The names in `folder` that differ from `name` only in ASCII letter
    // case (not `name` itself), in byte order, which keeps the choice the
    // same whatever order the system lists the folder in.
    std::vector<std::string> CaseVariants(const std::string& folder, std::string_view name);
    // How many folders were listed so far.
    size_t Listings() const { return folders_.size(); }

   private:
    // Each folded name's spellings, in byte order.
    using Index = std::map<std::string, std::vector<std::string>, std::less<>>;
    std::map<std::string, Index, std::less<>> folders_;
};

// An archive as a piece of a "wad" value is found: the path as written, else
// its file name in `folder` (exactly, then in any letter case). Nothing when
// none opens, with the error of the path as written in `error` (or why the
// file found cannot be read). Every path tried is added to `tried` when given.
// The folder's names are kept in `names`, for the next piece. A file whose
// header is not an archive's is read no further than it.
std::optional<MappedFile> MapWadArchive(const std::string& path, const std::string& folder,
                                        FolderNames& names, WadError& error,
                                        std::vector<std::string>* tried = nullptr);

// An archive that cannot be used: its path as the "wad" value wrote it, and
// why; for one that could not be loaded, every path tried in order.
struct WadFailure {
    std::string path;
    std::string reason;
    std::vector<std::string> tried;
};

// What became of one piece of a "wad" value: the file it opened, or why none.
struct WadPiece {
    std::string piece;  // as the value writes it
    std::optional<WadFailure> failure;
    // The path it was opened by: the piece as written, or a file of its name
    // in the map's folder.
    std::string opened;
    bool asWritten = false;
    // Opened as written from the working folder while the map's folder holds
    // another file of that name, which was not used: that file's path.
    std::string besideMap;
};

enum class TextureFound : int { Found, NotFound, ArchiveFailed };

struct TextureSearch {
    TextureFound outcome = TextureFound::NotFound;
    int32_t index = -1;  // when found
    WadFailure failure;  // when an archive failed
    size_t archive = 0;  // which one, in the order they were added
};

class TextureCatalogue {
   public:
    // Archives named by a path of another machine are looked for in mapFolder,
    // whose names are kept in `names` when given (for a caller that reads a
    // map more than once), else in the catalogue's own.
    explicit TextureCatalogue(std::string mapFolder, FolderNames* names = nullptr)
        : mapFolder_(std::move(mapFolder)), sharedNames_(names)
    {
    }

    // Maps every ';'-separated piece of a "wad" value, an empty one included,
    // in order; stops at the first that cannot be mapped.
    std::optional<WadFailure> AddWadList(std::string_view value);
    // The same, going on past a piece that cannot be mapped: every failure.
    std::vector<WadFailure> AddEveryWad(std::string_view value);
    // Either, with what became of each piece tried, in order.
    std::vector<WadPiece> AddWadPieces(std::string_view value, bool keepGoing);

    // An archive already in memory; the bytes must outlive the catalogue.
    void AddArchiveBytes(std::string path, std::span<const uint8_t> bytes);

    // The files of the archives opened so far, each once, with the first
    // piece of a "wad" value that named it.
    std::vector<std::pair<FileIdentity, std::string>> ArchiveFiles() const;

    // The texture table first (any letter case), then the archives in order;
    // a texture found in an archive joins the table with the next index.
    TextureSearch Find(std::string_view name);

    const TextureTable& Textures() const { return textures_; }
    size_t ArchiveCount() const { return archives_.size(); }

    // For checking a map past its problems: an archive that searches no longer
    // reach, and a 64 x 64 stand-in for a texture that no archive holds.
    void SkipArchive(size_t index) { archives_.at(index).skipped = true; }
    int32_t AddStandIn(std::string_view name);
    // The archives that searches reach, as the "wad" values wrote them.
    std::vector<std::string> SearchedArchives() const;
    // The size of a texture in any archive searches reach, without adding it
    // to the table; nothing when no archive that can be read holds it.
    std::optional<TextureEntry> Peek(std::string_view name) const;
    // The archives that searches reach and that hold a lump of this name (any
    // letter case) and type, as the "wad" values wrote them, each file once.
    std::vector<std::string> ArchivesWithLump(std::string_view name, uint8_t type) const;

   private:
    struct Archive {
        std::string path;  // as the "wad" value wrote it
        size_t source = 0;
        bool skipped = false;
    };

    // An archive's bytes, and its header and directory once a search has
    // reached it.
    struct Source {
        ArchiveSource bytes;
        bool read = false;
        std::string failure;  // why its file cannot be read, once known
        Wad3Header header;
        std::vector<uint8_t> directory;
    };

    // Adds every path it tries to `tried`; the file's identity in `identity`.
    // Nothing, with why in `error`, when no file opens or it cannot be read.
    std::optional<Archive> OpenArchive(const std::string& path, std::vector<std::string>& tried,
                                       FileIdentity& identity, WadError& error);
    // Another file than `opened` of the piece's file name in the map's folder,
    // when the piece was opened from the working folder and that is not the
    // map's folder; empty otherwise.
    std::string OtherBesideMap(const std::string& piece, const FileIdentity& opened);
    void Keep(Archive archive);
    // The header and directory, read the first time.
    Source& Read(size_t source) const;
    // A texture's width and height from its header at `filepos`, or why they cannot be
    // read (the format's message, or the file's).
    std::optional<Wad3TextureSize> TextureSize(Source& source, uint32_t filepos, std::string& why) const;

    std::string mapFolder_;
    FolderNames ownNames_;
    FolderNames* sharedNames_;
    FolderNames& Names() { return sharedNames_ != nullptr ? *sharedNames_ : ownNames_; }
    // Whether the map's folder is the working folder, once asked.
    std::optional<bool> mapFolderIsWorking_;
    std::vector<Archive> archives_;
    // Each file is opened once, however many pieces name it. Read lazily,
    // so kept mutable for lookups that do not add to the table.
    mutable std::vector<Source> sources_;
    std::map<FileIdentity, size_t> sourceOfFile_;
    std::vector<std::pair<FileIdentity, std::string>> files_;
    std::map<std::pair<const uint8_t*, size_t>, size_t> sourceOfBytes_;
    // The archives a search visits: the first of those that hold the same
    // bytes, as a later one could only repeat the first's answer.
    std::vector<size_t> searched_;
    std::set<size_t> seen_;
    TextureTable textures_;
};

}  // namespace qvx
