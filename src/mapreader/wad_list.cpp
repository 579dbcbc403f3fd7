// The archives of a "wad" value: one path per ';'-separated piece, each
// mapped read-only for the rest of the read.
//
// Maps carry the paths of the machine they were made on (\games\mod\x.wad).
// A piece that cannot be opened as written is looked for by its last path
// component in the .MAP file's own folder: first by that exact name, then
// by a name that differs only in ASCII letter case.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "mapreader/map_reader.h"
#include "model/console.h"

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
        if (candidate != name && EqualsIgnoringAsciiCase(candidate.c_str(), name.c_str()))
            matches.push_back(candidate);
    }
    // Directory order is arbitrary; byte order keeps the choice stable.
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches)
        if (auto file = TryOpen(folder + "/" + match)) return file;
    return std::nullopt;
}

}  // namespace

void MapReader::ReportWadError(const std::string& path, const CWADException& error)
{
    ConsoleLine("Error loading WAD file " + path + ": " + error.Reason());
}

MappedArchive MapReader::MapArchive(const std::string& path) const
{
    std::optional<ArchiveFile> file;
    try {
        file.emplace(OpenArchiveFile(path.c_str()));
    } catch (const CWADException&) {
        file = OpenBesideMap(mapFolder, path);
        // Nothing found: the error of the path as written stands.
        if (!file) throw;
    }
    const uint8_t* base = nullptr;
    uint32_t size = 0;
    MapOpenedArchive(std::move(*file), &base, &size);
    return MappedArchive(path, base, size);
}

ReadStatus MapReader::MapWadList(const std::string& value)
{
    std::string piece;
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != ';') {
            piece.push_back(value[i]);
            continue;
        }
        // Every piece is a path, an empty one included.
        try {
            wads.push_back(MapArchive(piece));
        } catch (const CWADException& error) {
            ReportWadError(piece, error);
            return ReadFailed;
        }
        piece.clear();
    }
    return ReadOk;
}

}  // namespace qvx
