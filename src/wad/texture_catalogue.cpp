// The archives of "wad" values and the texture lookup.
//
// Maps carry the paths of the machine they were made on (\games\mod\x.wad).
// A piece that cannot be opened as written is looked for by its last path
// component in the .MAP file's own folder: first by that exact name, then
// by a name that differs only in ASCII letter case; then, in the same way,
// in each archive folder the command line gives, in its order.
#include "wad/texture_catalogue.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "wad/near_names.h"
#include "wad/texture_colour.h"
#include "wad/wad3_directory.h"

namespace qvx {
namespace {

// Drops the error of a failed try. OpenWadArchive depends on this: the error it reports must stay
// the one for the path as written, not that of some later guess.
std::optional<ArchiveFile> TryOpen(const std::string& path)
{
    WadError ignored;
    return OpenArchiveFile(path.c_str(), ignored);
}

// Serves the map's folder and each archive folder alike. Each path goes into `tried` before it is
// opened, so after a success `tried.back()` is the path that opened; AddWadPieces relies on that
// order.
std::optional<ArchiveFile> OpenBesideMap(const std::string& folder, const std::string& path,
                                         FolderNames& names, std::vector<std::string>& tried)
{
    const std::string_view name = FileNameOfPiece(path);
    if (name.empty()) return std::nullopt;
    tried.push_back(NameInFolder(folder, name));
    if (auto file = TryOpen(tried.back())) return file;
    // CaseVariants leaves out `name` itself, so the exact name tried above is not opened a second
    // time.
    for (const std::string& match : names.CaseVariants(folder, name)) {
        tried.push_back(NameInFolder(folder, match));
        if (auto file = TryOpen(tried.back())) return file;
    }
    return std::nullopt;
}

// Far below any system's limit on open files.
constexpr size_t kArchivesKeptOpen = 64;

// Meant for a header that has a problem: anything but BadMagic, None included, gets the second
// message, so callers test for None first.
const char* FormatMessage(Wad3Problem problem)
{
    return problem == Wad3Problem::BadMagic ? "Invalid WAD3 header id." : "WAD3 file is malformed.";
}

}  // namespace

// The view returned points into the caller's text and lives no longer than it. "\games\mod\x.wad"
// gives "x.wad", "c:room.wad" gives "room.wad", and "x.wad" comes back unchanged.
std::string_view FileNameOfPiece(std::string_view piece)
{
    // Both separators count on every system, since a map may come from another one. When the
    // separator is the last character, `cut + 1` equals the size, for which substr gives an empty
    // view and does not throw.
    const size_t cut = piece.find_last_of("/\\");
    if (cut != std::string_view::npos) return piece.substr(cut + 1);
    // Reached only when the piece has no separator. The letter is tested against plain ASCII
    // ranges, so the locale has no say; a bare "c:" gives an empty name.
    const bool driveLetter = piece.size() >= 2 && piece[1] == ':' &&
                             ((piece[0] >= 'A' && piece[0] <= 'Z') || (piece[0] >= 'a' && piece[0] <= 'z'));
    return driveLetter ? piece.substr(2) : piece;
}

// The reference stays good while other folders are added, because a std::map does not move its
// elements and nothing here erases them.
const FolderNames::Index& FolderNames::Listing(const std::string& folder)
{
    auto listed = folders_.find(folder);
    if (listed == folders_.end()) {
        // A folder that cannot be listed (or only in part) offers what was
        // listed: the search goes on without it.
        std::vector<std::string> names;
        ListFolder(folder, names);
        Index index;
        // The key is a folded copy, made before the string itself is moved into the list.
        // "Room.WAD" and "room.wad" thus become two spellings under the one key "room.wad".
        for (std::string& found : names) index[FoldAsciiCase(found)].push_back(std::move(found));
        for (auto& [folded, spellings] : index) std::sort(spellings.begin(), spellings.end());
        listed = folders_.emplace(folder, std::move(index)).first;
    }
    return listed->second;
}

// One lookup by the folded name replaces a walk over the folder. With "Room.wad", "ROOM.WAD" and
// "room.wad" listed, asking for "room.wad" gives "ROOM.WAD" and then "Room.wad", as capitals sort
// before small letters in byte order.
std::vector<std::string> FolderNames::CaseVariants(const std::string& folder, std::string_view name)
{
    const Index& index = Listing(folder);
    std::vector<std::string> variants;
    const auto spellings = index.find(FoldAsciiCase(name));
    if (spellings == index.end()) return variants;
    for (const std::string& spelling : spellings->second)
        if (spelling != name) variants.push_back(spelling);
    return variants;
}

std::vector<std::string> FolderNames::Archives(const std::string& folder)
{
    std::vector<std::string> archives;
    // The keys are folded already, so comparing with the lower-case ending covers every spelling.
    // The size test leaves out a file called just ".wad".
    for (const auto& [folded, spellings] : Listing(folder))
        if (folded.size() > 4 && folded.ends_with(".wad"))
            archives.insert(archives.end(), spellings.begin(), spellings.end());
    return archives;
}

const std::vector<std::string>& FolderNames::TexturesOf(const std::string& path)
{
    // The entry is made before the file is opened. Every early return below therefore leaves an
    // empty list behind, and an archive that failed once is not opened again for the next
    // question.
    const auto [known, added] = textures_.try_emplace(path);
    if (!added) return known->second;
    std::vector<std::string>& names = known->second;
    WadError error;
    std::optional<ArchiveFile> file = OpenArchiveFile(path.c_str(), error);
    if (!file) return names;
    const std::optional<ArchiveSource> bytes = ArchiveSource::FromFile(std::move(*file), true, error);
    if (!bytes) return names;
    uint8_t start[kWad3HeaderSize] = {};
    // A file shorter than a header is read only as far as it goes; ReadWad3Header gets just those
    // bytes, along with the file's full size.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(bytes->Size(), kWad3HeaderSize));
    std::string why;
    if (!bytes->Read(0, length, start, why)) return names;
    const Wad3Header header = ReadWad3Header(std::span<const uint8_t>(start, length), bytes->Size());
    if (header.problem != Wad3Problem::None) return names;
    // The count comes from the file, so it is capped before it sizes the buffer; entries past the
    // cap are not looked at. The size_t factor keeps the product from being worked out in 32 bits.
    std::vector<uint8_t> directory(size_t{kWad3DirectoryEntrySize} * std::min(header.lumpCount, kHintLumps));
    if (!bytes->Read(header.directoryOffset, directory.size(), directory.data(), why)) return names;
    for (size_t at = 0; at < directory.size(); at += kWad3DirectoryEntrySize) {
        const Wad3Lump lump = ReadWad3LumpEntry(directory.data() + at);
        if (lump.type == kWad3TextureLumpType) names.push_back(FoldAsciiCase(Wad3LumpName(lump.name)));
    }
    // UnlistedArchives looks names up with a binary search, which needs this list sorted by the
    // same folded spelling. Lumps whose names differ only in letter case become one entry.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

namespace {

// The file of a piece: the path as written, else its file name beside the
// map, else in each archive folder. When none opens, the error of the path
// as written stands.
// Whether it was found in an archive folder goes to `inArchiveFolder`, when
// given.
std::optional<ArchiveFile> OpenWadArchive(const std::string& path, const std::string& folder,
                                          const std::vector<std::string>& archiveFolders, FolderNames& names,
                                          std::vector<std::string>& tried, WadError& error,
                                          bool* inArchiveFolder = nullptr)
{
    // The path as written is the first entry of a list that starts empty, so a list of length one
    // after a success means that no folder had to be searched.
    tried.push_back(path);
    if (std::optional<ArchiveFile> file = OpenArchiveFile(path.c_str(), error)) return file;
    if (std::optional<ArchiveFile> file = OpenBesideMap(folder, path, names, tried)) return file;
    for (const std::string& archiveFolder : archiveFolders) {
        if (std::optional<ArchiveFile> file = OpenBesideMap(archiveFolder, path, names, tried)) {
            // The flag is only ever set here, never cleared, so the caller must start it as false.
            if (inArchiveFolder != nullptr) *inArchiveFolder = true;
            return file;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string UnusableArchiveFolder(const std::string& folder)
{
    int error = 0;
    // `error` is used below only when no information came back; a path that exists but is
    // something else gets its own wording.
    const std::optional<FileInfo> info = FileInfoOf(folder, error);
    if (info && info->type == FileType::Directory) return {};
    return "--wad-path folder \"" + folder +
           "\" not searched: " + (info ? std::string("it is not a folder") : ErrorText(error));
}

std::optional<MappedFile> MapWadArchive(const std::string& path, const std::string& folder,
                                        FolderNames& names, WadError& error,
                                        std::vector<std::string>* triedOut,
                                        const std::vector<std::string>& archiveFolders)
{
    std::vector<std::string> ignored;
    // Paths are appended to the caller's list, which is not cleared first. Without a list they go
    // to a local one that is dropped.
    std::optional<ArchiveFile> file =
        OpenWadArchive(path, folder, archiveFolders, names, triedOut != nullptr ? *triedOut : ignored, error);
    if (!file) return std::nullopt;
    return MappedFile::MapArchive(std::move(*file), error);
}

std::optional<TextureCatalogue::Archive> TextureCatalogue::OpenArchive(const std::string& path,
                                                                       std::vector<std::string>& tried,
                                                                       FileIdentity& identity,
                                                                       WadError& error, bool& inArchiveFolder)
{
    std::optional<ArchiveFile> file =
        OpenWadArchive(path, mapFolder_, archiveFolders_, Names(), tried, error, &inArchiveFolder);
    if (!file) return std::nullopt;
    identity = file->Identity();
    // The number stored is the place the new source will take at the end of `sources_`, so nothing
    // may be added there before the emplace_back below. A file known already keeps its old number,
    // and the handle just opened is closed on return.
    const auto [known, added] = sourceOfFile_.try_emplace(file->Identity(), sources_.size());
    if (added) {
        // Files are kept open to be read as searches need them, up to a
        // number that leaves the system's limit on open files far off;
        // archives past it are read whole now.
        const bool keepOpen = sourceOfFile_.size() <= kArchivesKeptOpen;
        std::optional<ArchiveSource> bytes = ArchiveSource::FromFile(std::move(*file), keepOpen, error);
        if (!bytes) {
            // Without this, a later piece naming the same file would be taken as known and be
            // given the number of a source that was never added.
            sourceOfFile_.erase(known);
            return std::nullopt;
        }
        sources_.emplace_back().bytes = std::move(*bytes);
        files_.emplace_back(known->first, path);
    }
    return Archive{path, known->second};
}

void TextureCatalogue::Keep(Archive archive)
{
    // The position is taken before the push_back, so it is that of the archive about to be added.
    // For files a, b, a the sources are 0, 1, 0: `archives_` gets three entries, `searched_` only
    // 0 and 1.
    if (seen_.insert(archive.source).second) searched_.push_back(archives_.size());
    archives_.push_back(std::move(archive));
}

std::optional<WadFailure> TextureCatalogue::AddWadList(std::string_view value)
{
    // Pieces come back up to and including the first failure, so at most the last one carries it.
    // Archives opened before that piece stay in the catalogue.
    for (WadPiece& piece : AddWadPieces(value, false))
        if (piece.failure) return std::move(piece.failure);
    return std::nullopt;
}

std::vector<WadFailure> TextureCatalogue::AddEveryWad(std::string_view value)
{
    std::vector<WadFailure> failures;
    for (WadPiece& piece : AddWadPieces(value, true))
        if (piece.failure) failures.push_back(std::move(*piece.failure));
    return failures;
}

std::vector<WadPiece> TextureCatalogue::AddWadPieces(std::string_view value, bool keepGoing)
{
    std::vector<WadPiece> pieces;
    for (const std::string_view written : SplitWadValue(value)) {
        // The reference holds for this round only: the next emplace_back may move the pieces.
        WadPiece& piece = pieces.emplace_back();
        piece.piece = written;
        std::vector<std::string> tried;
        FileIdentity identity;
        WadError error;
        if (std::optional<Archive> archive =
                OpenArchive(piece.piece, tried, identity, error, piece.inArchiveFolder)) {
            Keep(std::move(*archive));
            piece.opened = tried.back();
            piece.asWritten = tried.size() == 1;
            // A file found by searching the folders needs no such check: only a piece opened as
            // written can have passed over one beside the map.
            if (piece.asWritten) piece.besideMap = OtherBesideMap(piece.piece, identity);
        } else {
            piece.failure = WadFailure{piece.piece, error.Reason(), std::move(tried)};
            if (!keepGoing) return pieces;
        }
    }
    return pieces;
}

std::string TextureCatalogue::OtherBesideMap(const std::string& piece, const FileIdentity& opened)
{
    // Only a path without a root is opened from the working folder.
    if (PathOf(piece).has_root_path()) return {};
    const std::string_view name = FileNameOfPiece(piece);
    if (name.empty()) return {};
    // Asked of the system once per catalogue and kept. If either folder cannot be queried they
    // count as the same, so that no other file is reported on a guess.
    if (!mapFolderIsWorking_) {
        int error = 0;
        const std::optional<FileInfo> here = FileInfoOf(".", error);
        const std::optional<FileInfo> folder = FileInfoOf(mapFolder_, error);
        mapFolderIsWorking_ = !here || !folder || here->identity == folder->identity;
    }
    if (*mapFolderIsWorking_) return {};
    // The names the search beside the map would try, in its order.
    std::vector<std::string> candidates{std::string(name)};
    for (std::string& variant : Names().CaseVariants(mapFolder_, name))
        candidates.push_back(std::move(variant));
    for (const std::string& candidate : candidates) {
        const std::string path = NameInFolder(mapFolder_, candidate);
        int error = 0;
        const std::optional<FileInfo> info = FileInfoOf(path, error);
        if (!info || info->type != FileType::Regular) continue;
        // The first regular file settles it, being the one the search beside the map would reach
        // first. Files are compared by identity, so another path to the opened file is not
        // reported as a different one.
        return info->identity == opened ? std::string() : path;
    }
    return {};
}

void TextureCatalogue::AddArchiveBytes(std::string path, std::span<const uint8_t> bytes)
{
    // The key is address and length, not content: the same span added twice shares one source,
    // while an equal copy elsewhere in memory gets its own.
    const auto [known, added] = sourceOfBytes_.try_emplace({bytes.data(), bytes.size()}, sources_.size());
    if (added) sources_.emplace_back().bytes = ArchiveSource::FromBytes(bytes);
    Keep(Archive{std::move(path), known->second});
}

std::vector<std::pair<FileIdentity, std::string>> TextureCatalogue::ArchiveFiles() const { return files_; }

TextureCatalogue::Source& TextureCatalogue::Read(size_t index) const
{
    Source& source = sources_[index];
    // A file is read once (a change to it later shows as a failed read);
    // bytes handed over are read afresh by every lookup that reaches them.
    if (source.read && !source.bytes.Borrowed()) return source;
    // Set before the reading, so a file that fails is not tried again. Callers must test both
    // `failure` and `header.problem` before they use the directory, which is filled only when
    // neither speaks against it.
    source.read = true;
    source.failure.clear();
    uint8_t start[kWad3HeaderSize] = {};
    const size_t length = static_cast<size_t>(std::min<uint64_t>(source.bytes.Size(), kWad3HeaderSize));
    if (!source.bytes.Read(0, length, start, source.failure)) return source;
    source.header = ReadWad3Header(std::span<const uint8_t>(start, length), source.bytes.Size());
    if (source.header.problem != Wad3Problem::None) return source;
    source.directory.resize(size_t{kWad3DirectoryEntrySize} * source.header.lumpCount);
    // The result is not tested here because a failed read leaves its reason in `source.failure`,
    // which the callers look at.
    source.bytes.Read(source.header.directoryOffset, source.directory.size(), source.directory.data(),
                      source.failure);
    return source;
}

std::optional<Wad3TextureSize> TextureCatalogue::TextureSize(Source& source, uint32_t filepos,
                                                             std::string& why) const
{
    // The texture header must lie inside the file whole.
    if (uint64_t{filepos} + kWad3TextureHeaderSize > source.bytes.Size()) return Wad3TextureSize{};
    uint8_t header[kWad3TextureHeaderSize];
    if (!source.bytes.Read(filepos, sizeof header, header, why)) {
        // Kept with the source as well, so for a file the next Find to reach this archive fails at
        // once, and the other lookups pass over it.
        source.failure = why;
        return std::nullopt;
    }
    return ReadWad3TextureSize(header, 0);
}

// The header and the directory bounds of an archive are tested afresh by
// every search that reaches it, and only then: an archive that no search
// reaches is never tested.
TextureSearch TextureCatalogue::Find(std::string_view name)
{
    TextureSearch search;
    if (archives_.empty()) return search;
    // While the table is empty an empty name is never searched for: the list
    // is searched from a head entry with an empty name, which answers for that
    // name without being a texture.
    if (textures_.Empty() && name.empty()) return search;
    if (const int32_t known = textures_.Find(name); known >= 0) {
        search.outcome = TextureFound::Found;
        search.index = known;
        return search;
    }
    for (const size_t a : searched_) {
        const Archive& archive = archives_[a];
        if (archive.skipped) continue;
        // Set before the archive is read, so that a failure names the right one. After NotFound it
        // is merely the last archive visited.
        search.archive = a;
        Source& source = Read(archive.source);
        if (!source.failure.empty()) {
            search.outcome = TextureFound::ArchiveFailed;
            search.failure = {archive.path, source.failure, {}};
            return search;
        }
        const Wad3Header& header = source.header;
        if (header.problem != Wad3Problem::None) {
            search.outcome = TextureFound::ArchiveFailed;
            search.failure = {archive.path, FormatMessage(header.problem), {}};
            return search;
        }
        for (uint32_t i = 0; i < header.lumpCount; ++i) {
            const Wad3Lump lump =
                ReadWad3LumpEntry(source.directory.data() + size_t{kWad3DirectoryEntrySize} * i);
            // The first texture lump of the name decides: if its size cannot be read the search
            // ends in failure and does not go on to a later archive.
            if (lump.type != kWad3TextureLumpType || !Wad3LumpNameEquals(lump.name, name)) continue;
            std::string why;
            const std::optional<Wad3TextureSize> size = TextureSize(source, lump.filepos, why);
            if (!size) {
                search.outcome = TextureFound::ArchiveFailed;
                search.failure = {archive.path, why, {}};
                return search;
            }
            if (!size->readable) {
                search.outcome = TextureFound::ArchiveFailed;
                search.failure = {archive.path, "Invalid lump entry; filepos is malformed.", {}};
                return search;
            }
            search.outcome = TextureFound::Found;
            // The table keeps the name as it was asked for, not as the archive spells it.
            search.index = textures_.Add({std::string(name), size->width, size->height});
            return search;
        }
    }
    return search;
}

int32_t TextureCatalogue::AddStandIn(std::string_view name)
{
    constexpr int32_t kStandInSize = 64;
    return textures_.Add({std::string(name), kStandInSize, kStandInSize});
}

std::vector<std::string> TextureCatalogue::SearchedArchives() const
{
    std::vector<std::string> paths;
    // Walks every archive, not only `searched_`, so a file that two pieces name is listed twice.
    for (const Archive& archive : archives_)
        if (!archive.skipped) paths.push_back(archive.path);
    return paths;
}

std::optional<TextureEntry> TextureCatalogue::Peek(std::string_view name) const
{
    for (const Archive& archive : archives_) {
        if (archive.skipped) continue;
        Source& source = Read(archive.source);
        if (!source.failure.empty() || source.header.problem != Wad3Problem::None) continue;
        for (uint32_t i = 0; i < source.header.lumpCount; ++i) {
            const Wad3Lump lump =
                ReadWad3LumpEntry(source.directory.data() + size_t{kWad3DirectoryEntrySize} * i);
            if (lump.type != kWad3TextureLumpType || !Wad3LumpNameEquals(lump.name, name)) continue;
            std::string why;
            const std::optional<Wad3TextureSize> size = TextureSize(source, lump.filepos, why);
            if (size && size->readable) return TextureEntry{std::string(name), size->width, size->height};
        }
    }
    return std::nullopt;
}

std::vector<std::string> TextureCatalogue::ArchivesWithLump(std::string_view name, uint8_t type) const
{
    std::vector<std::string> paths;
    for (const size_t a : searched_) {
        const Archive& archive = archives_[a];
        if (archive.skipped) continue;
        const Source& source = Read(archive.source);
        if (!source.failure.empty() || source.header.problem != Wad3Problem::None) continue;
        for (uint32_t i = 0; i < source.header.lumpCount; ++i) {
            const Wad3Lump lump =
                ReadWad3LumpEntry(source.directory.data() + size_t{kWad3DirectoryEntrySize} * i);
            if (lump.type == type && Wad3LumpNameEquals(lump.name, name)) {
                paths.push_back(archive.path);
                break;
            }
        }
    }
    return paths;
}

std::optional<uint32_t> TextureCatalogue::AverageColourOf(int32_t index) const
{
    if (index < 0 || index >= textures_.Count()) return std::nullopt;
    const std::string& name = textures_[index].name;
    // The archives in the order Find searches them: the first that holds the
    // name is the one the texture's size came from.
    for (const size_t a : searched_) {
        const Archive& archive = archives_[a];
        if (archive.skipped) continue;
        Source& source = Read(archive.source);
        if (!source.failure.empty() || source.header.problem != Wad3Problem::None) continue;
        for (uint32_t i = 0; i < source.header.lumpCount; ++i) {
            Wad3Lump lump = ReadWad3LumpEntry(source.directory.data() + size_t{kWad3DirectoryEntrySize} * i);
            if (lump.type != kWad3TextureLumpType || !Wad3LumpNameEquals(lump.name, name)) continue;
            // The lump must lie whole inside the file, which also bounds the buffer below by the
            // file's size. The sum is done in 64 bits because two large 32-bit values would wrap
            // round to a small one.
            if (lump.diskSize < kWad3MipHeaderSize ||
                uint64_t{lump.filepos} + lump.diskSize > source.bytes.Size())
                return std::nullopt;
            std::vector<uint8_t> bytes(lump.diskSize);
            std::string why;
            if (!source.bytes.Read(lump.filepos, bytes.size(), bytes.data(), why)) return std::nullopt;
            // The buffer starts at the lump, so the lump's position within it is zero; the old
            // offset would point past the data.
            lump.filepos = 0;
            const std::optional<Wad3MipTexture> mip = ReadWad3MipTexture(bytes, lump);
            if (!mip) return std::nullopt;
            return AverageColour(*mip, HasSeeThroughColour(name));
        }
    }
    return std::nullopt;
}

namespace {

// The part of a name that a lookup compares with an archive's names: up to
// a NUL among its first 16 bytes (Wad3LumpNameEquals), letter case folded.
std::string LookupKey(std::string_view name)
{
    const size_t nul = name.find('\0');
    // Without a NUL, `nul` is npos and the name stays whole, as it does when the first NUL comes
    // after the field's length.
    if (nul < kWad3LumpNameSize) name = name.substr(0, nul);
    return FoldAsciiCase(name);
}

}  // namespace

std::vector<NearName> TextureCatalogue::NearNames(std::string_view name) const
{
    constexpr size_t kShown = 3;
    // The nearest of each rank, in the order met.
    std::vector<NearName> ranked[2];
    std::set<std::string> named;
    for (const size_t a : searched_) {
        const Archive& archive = archives_[a];
        if (archive.skipped) continue;
        // Archives a search did not reach are not read for this.
        const Source& source = sources_[archive.source];
        if (!source.read || !source.failure.empty() || source.header.problem != Wad3Problem::None) continue;
        // The whole directory is charged before any of it is compared, lumps of other types
        // included. With one archive of 3000 entries, 699 calls fit into 2097152 and the 700th
        // gives nothing. Names already gathered in the call are dropped too.
        if (nearNamesCompared_ + source.header.lumpCount > kNearNameBudget) return {};
        nearNamesCompared_ += source.header.lumpCount;
        for (uint32_t i = 0; i < source.header.lumpCount; ++i) {
            const Wad3Lump lump =
                ReadWad3LumpEntry(source.directory.data() + size_t{kWad3DirectoryEntrySize} * i);
            if (lump.type != kWad3TextureLumpType) continue;
            const char* field = reinterpret_cast<const char*>(lump.name);
            // A name that fills the field has no NUL after it, so the length is bounded by the
            // field.
            const std::string_view held(field, strnlen(field, kWad3LumpNameSize));
            const int rank = NearNameRank(name, held);
            if (rank == 0 || ranked[rank - 1].size() >= kShown) continue;
            // Compared folded, so "LAVA" and "lava" count once, under the spelling and archive met
            // first.
            if (!named.insert(FoldAsciiCase(held)).second) continue;
            ranked[rank - 1].push_back({std::string(held), archive.path});
        }
    }
    // The ranks are not mixed: one name of rank 1 is returned alone even if three of rank 2 were
    // found.
    return ranked[0].empty() ? std::move(ranked[1]) : std::move(ranked[0]);
}

std::vector<UnlistedArchive> TextureCatalogue::UnlistedArchives(const std::vector<std::string>& missing)
{
    std::vector<UnlistedArchive> found;
    std::vector<std::string> keys;
    // One key for each missing name, empty ones included, so that a key's index is also the name's
    // index in `missing`, which is what `holds` reports.
    for (const std::string& name : missing) keys.push_back(LookupKey(name));
    size_t read = 0;
    for (const std::string& name : Names().Archives(mapFolder_)) {
        if (read == kHintArchives) break;
        const std::string path = NameInFolder(mapFolder_, name);
        int error = 0;
        const std::optional<FileInfo> info = FileInfoOf(path, error);
        // Matching by identity also catches an archive that was opened through another path. Files
        // passed over here do not count towards the limit.
        if (!info || info->type != FileType::Regular || sourceOfFile_.contains(info->identity)) continue;
        ++read;
        // Kept in the FolderNames object, so a caller that shares it between catalogues does not
        // pay for the same directory twice.
        const std::vector<std::string>& textures = Names().TexturesOf(path);
        UnlistedArchive archive{name, {}};
        for (size_t i = 0; i < keys.size(); ++i)
            if (!keys[i].empty() && std::binary_search(textures.begin(), textures.end(), keys[i]))
                archive.holds.push_back(i);
        if (!archive.holds.empty()) found.push_back(std::move(archive));
    }
    return found;
}

}  // namespace qvx
