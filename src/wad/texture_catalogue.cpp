// The archives of "wad" values and the texture lookup.
//
// Maps carry the paths of the machine they were made on (\games\mod\x.wad).
// A piece that cannot be opened as written is looked for by its last path
// component in the .MAP file's own folder: first by that exact name, then
// by a name that differs only in ASCII letter case.
#include "wad/texture_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "wad/wad3_directory.h"

namespace qvx {
namespace {

std::optional<ArchiveFile> TryOpen(const std::string& path)
{
    try {
        return OpenArchiveFile(path.c_str());
    } catch (const CWADException&) {
        return std::nullopt;
    }
}

std::optional<ArchiveFile> OpenBesideMap(const std::string& folder, const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty()) return std::nullopt;
    if (auto file = TryOpen(folder + "/" + name)) return file;

    std::vector<std::string> matches;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string candidate = it->path().filename().string();
        if (candidate != name && EqualsIgnoringAsciiCase(candidate, name)) matches.push_back(candidate);
    }
    // Directory order is arbitrary; byte order keeps the choice stable.
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches)
        if (auto file = TryOpen(folder + "/" + match)) return file;
    return std::nullopt;
}

const char* FormatMessage(Wad3Problem problem)
{
    return problem == Wad3Problem::BadMagic ? "Invalid WAD3 header id." : "WAD3 file is malformed.";
}

}  // namespace

TextureCatalogue::Archive TextureCatalogue::MapArchive(const std::string& path)
{
    std::optional<ArchiveFile> file;
    try {
        file.emplace(OpenArchiveFile(path.c_str()));
    } catch (const CWADException&) {
        file = OpenBesideMap(mapFolder_, path);
        // Nothing found: the error of the path as written stands.
        if (!file) throw;
    }
    const auto [known, added] = mappingOf_.try_emplace(file->Identity(), mappings_.size());
    if (added) {
        try {
            mappings_.push_back(MappedFile::Map(std::move(*file)));
        } catch (const CWADException&) {
            mappingOf_.erase(known);
            throw;
        }
    }
    return Archive{path, mappings_[known->second].Bytes()};
}

void TextureCatalogue::Keep(Archive archive)
{
    if (seen_.emplace(archive.bytes.data(), archive.bytes.size()).second)
        searched_.push_back(archives_.size());
    archives_.push_back(std::move(archive));
}

std::optional<WadFailure> TextureCatalogue::AddWadList(std::string_view value)
{
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(value.find(';', start), value.size());
        const std::string piece(value.substr(start, end - start));
        try {
            Keep(MapArchive(piece));
        } catch (const CWADException& error) {
            return WadFailure{piece, error.Reason()};
        }
        if (end == value.size()) return std::nullopt;
        start = end + 1;
    }
}

void TextureCatalogue::AddArchiveBytes(std::string path, std::span<const uint8_t> bytes)
{
    Keep(Archive{std::move(path), bytes});
}

// The header and the directory bounds of an archive are tested afresh by
// every search that reaches it, and only then: an archive that no search
// reaches is never tested.
TextureSearch TextureCatalogue::Find(std::string_view name)
{
    TextureSearch search;
    if (archives_.empty()) return search;
    // While the table is empty an empty name is never searched for: the
    // table's stand-in head has that name and answers for it without a texture.
    if (textures_.Empty() && name.empty()) return search;
    if (const int32_t known = textures_.Find(name); known >= 0) {
        search.outcome = TextureFound::Found;
        search.index = known;
        return search;
    }
    for (const size_t i : searched_) {
        const Archive& archive = archives_[i];
        const Wad3Header header = ReadWad3Header(archive.bytes);
        if (header.problem != Wad3Problem::None) {
            search.outcome = TextureFound::ArchiveFailed;
            search.failure = {archive.path, FormatMessage(header.problem)};
            return search;
        }
        for (uint32_t i = 0; i < header.lumpCount; ++i) {
            const Wad3Lump lump = ReadWad3Lump(archive.bytes, header, i);
            if (lump.type != kWad3TextureLumpType || !Wad3LumpNameEquals(lump.name, name)) continue;
            const Wad3TextureSize size = ReadWad3TextureSize(archive.bytes, lump.filepos);
            // The texture header must be readable whole.
            if (!size.readable) {
                search.outcome = TextureFound::ArchiveFailed;
                search.failure = {archive.path, "Invalid lump entry; filepos is malformed."};
                return search;
            }
            search.outcome = TextureFound::Found;
            search.index = textures_.Add({std::string(name), size.width, size.height});
            return search;
        }
    }
    return search;
}

}  // namespace qvx
