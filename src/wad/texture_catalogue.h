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
// took seconds. With them, the texture names of the archives beside the map
// that the hint for missing textures read, each read once.
class FolderNames {
   public:
    // The names in `folder` that differ from `name` only in ASCII letter
    // case (not `name` itself), in byte order, which keeps the choice the
    // same whatever order the system lists the folder in.
    std::vector<std::string> CaseVariants(const std::string& folder, std::string_view name);
    // How many folders were listed so far.
    size_t Listings() const { return folders_.size(); }
    // The names in `folder` that end in ".wad" in any letter case, in byte
    // order of their folded spellings.
    std::vector<std::string> Archives(const std::string& folder);
    // The texture names (letter case folded) of the archive at `path`, read
    // the first time it is asked for (its header and directory, at most
    // kHintLumps entries of it); empty when it is no archive or cannot be read.
    const std::vector<std::string>& TexturesOf(const std::string& path);

   private:
    // Each folded name's spellings, in byte order.
    using Index = std::map<std::string, std::vector<std::string>, std::less<>>;
    // The folder listed, the first time.
    const Index& Listing(const std::string& folder);
    std::map<std::string, Index, std::less<>> folders_;
    std::map<std::string, std::vector<std::string>, std::less<>> textures_;
};

// The most directory entries read of an archive that no "wad" value lists:
// far more than any real archive holds, and a bound on what a file that only
// claims to be one can make the hint read.
inline constexpr uint32_t kHintLumps = 1u << 16;
// The most archives beside the map that no "wad" value lists read for one
// hint: a folder of many archives is likely to be a collection the map does
// not use, and each costs an open and a directory read.
inline constexpr size_t kHintArchives = 32;

// A texture name an archive holds that is near one that none holds, and the
// archive as the "wad" value wrote it.
struct NearName {
    std::string name;
    std::string archive;
};

// An archive in the map's folder that no "wad" value opened: its file name,
// and which of the missing names asked about it holds (their indices).
struct UnlistedArchive {
    std::string name;
    std::vector<size_t> holds;
};

// An archive as a piece of a "wad" value is found: the path as written, else
// its file name in `folder` (exactly, then in any letter case), else likewise
// in each of `archiveFolders` in turn (--wad-path). Nothing when
// none opens, with the error of the path as written in `error` (or why the
// file found cannot be read). Every path tried is added to `tried` when given.
// The folder's names are kept in `names`, for the next piece. A file whose
// header is not an archive's is read no further than it.
std::optional<MappedFile> MapWadArchive(const std::string& path, const std::string& folder,
                                        FolderNames& names, WadError& error,
                                        std::vector<std::string>* tried = nullptr,
                                        const std::vector<std::string>& archiveFolders = {});

// A folder given to search for archives (--wad-path) that is none: an
// empty string when it is a folder, else the line that says it is left out
// and why. A folder that cannot be listed is searched as far as it opens.
std::string UnusableArchiveFolder(const std::string& folder);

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
    // Found in an archive folder of the command line (--wad-path). A flag,
    // not the folder: a map may hold a hundred thousand pieces.
    bool inArchiveFolder = false;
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

    // Folders where archives kept apart from the map are looked for after
    // the map's folder, in this order, as in the map's folder (--wad-path).
    // The archives keep the names the "wad" value writes.
    void SearchArchiveFolders(std::vector<std::string> folders) { archiveFolders_ = std::move(folders); }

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

    // The average colour (AverageColour) of the table's texture of that
    // index, from the lump a search finds it in; nothing for a stand-in, or
    // where the lump is compressed or damaged or cannot be read.
    std::optional<uint32_t> AverageColourOf(int32_t index) const;

    // For a texture that no archive holds: the names nearest to it
    // (NearNameRank) that the archives searches reach hold, at most three,
    // those of rank 1 over those of rank 2, in archive and directory order,
    // each name once. Only the names of the archives already read are
    // compared, and the catalogue compares at most kNearNameBudget of them
    // over its life: past that, nothing.
    std::vector<NearName> NearNames(std::string_view name) const;
    // The archives in the map's folder that no "wad" value opened and that
    // hold any of these names, in the order FolderNames::Archives gives;
    // at most kHintArchives of them are read.
    std::vector<UnlistedArchive> UnlistedArchives(const std::vector<std::string>& missing);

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

    // Adds every path it tries to `tried`; the file's identity in `identity`,
    // whether it was found in an archive folder in `inArchiveFolder`. Nothing,
    // with why in `error`, when no file opens or it cannot be read.
    std::optional<Archive> OpenArchive(const std::string& path, std::vector<std::string>& tried,
                                       FileIdentity& identity, WadError& error, bool& inArchiveFolder);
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
    std::vector<std::string> archiveFolders_;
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
    // About a tenth of a second of comparing: a map with thousands of
    // missing textures over archives of thousands of names each still gets
    // its findings at once, the first hundreds of its textures with names.
    static constexpr size_t kNearNameBudget = size_t{1} << 21;
    mutable size_t nearNamesCompared_ = 0;
};

}  // namespace qvx
