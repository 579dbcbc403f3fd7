/*
 * Prepares a corpus map for compiling in a folder of its own. FaceTextureNames first collects the
 * textures the map uses; PrepareCorpusMap then copies the readable archives, noting which textures
 * they hold, and rewrites the map's "wad" list to name them. Listed archives that the corpus lacks
 * become empty files, and textures that no copied archive holds are drawn into one extra archive.
 * Archive and texture names are compared without regard to ASCII letter case throughout.
 */
#include "support/tools_corpus.h"

#include <algorithm>
#include <stdexcept>

#include "support/temp_dir.h"
#include "format/atomic_file.h"
#include "model/model.h"
#include "wad3/wad3_archive.h"
#include "wad3/wad3_description.h"

namespace qvx::test {

namespace {

constexpr std::string_view kPlaceholderArchive = "placeholder.wad";
// A face line: three points of five tokens each, then the texture name.
constexpr std::size_t kTextureToken = 15;

bool ContainsName(const std::vector<std::string>& names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(),
                       [name](const std::string& n) { return qvx::EqualsIgnoringAsciiCase(n, name); });
}

// Keeps empty pieces: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece, not
// none.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        // A missing separator gives npos, which min turns into the end of the text, so the last
        // piece needs no case of its own.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        pieces.emplace_back(text.substr(start, end - start));
        if (end == text.size()) return pieces;
        start = end + 1;
    }
}

// Accepts both kinds of slash, since the paths in a map's list need not follow the system the
// tests run on. A path ending in a slash gives an empty name.
std::string BaseName(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Join(const std::vector<std::string>& pieces, char separator)
{
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        text += (i == 0 ? "" : std::string(1, separator)) + pieces[i];
    return text;
}

}  // namespace

std::filesystem::path CorpusDir() { return std::filesystem::path(QVXC_SHARED_DIR) / "corpus"; }

std::vector<std::filesystem::path> CorpusArchives()
{
    std::vector<std::filesystem::path> archives;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusDir() / "wads")) {
        if (entry.path().extension() == ".wad") archives.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the copied archives and the list
    // built from them the same from run to run.
    std::sort(archives.begin(), archives.end());
    return archives;
}

// In "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) brick ..." the points take tokens 0 to 14, so token 15 is
// "brick". This relies on single spaces between tokens, as a doubled space would add an empty
// token and move the name.
std::vector<std::string> FaceTextureNames(std::string_view strictMap)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < strictMap.size()) {
        std::size_t end = strictMap.find('\n', start);
        // The last line may lack a line end.
        if (end == std::string_view::npos) end = strictMap.size();
        const std::string_view line = strictMap.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("( ")) continue;
        const std::vector<std::string> tokens = Split(line, ' ');
        if (tokens.size() > kTextureToken && !ContainsName(names, tokens[kTextureToken]))
            names.push_back(tokens[kTextureToken]);
    }
    return names;
}

PreparedMap PrepareCorpusMap(std::string mapText, const std::filesystem::path& folder,
                             const std::string& mapName)
{
    PreparedMap prepared;
    prepared.textures = FaceTextureNames(mapText);

    std::vector<std::string> archiveNames;
    std::vector<std::string> heldTextures;
    for (const std::filesystem::path& archive : CorpusArchives()) {
        const qvx::FileBytes file = qvx::ReadWholeFile(archive.string());
        // An archive that cannot be read stops the set-up, unlike one that reads but has no valid
        // directory, which is skipped below.
        if (!file.bytes) throw std::runtime_error(archive.string() + ": " + file.error);
        const std::string& bytes = *file.bytes;
        std::string error;
        const auto entries = qvxtools::ReadWad3Directory(bytes, error);
        if (!entries) continue;  // the archives broken on purpose
        WriteFileBytes(folder / archive.filename(), bytes);
        archiveNames.push_back(archive.filename().string());
        for (const auto& entry : *entries) {
            // Other lump types do not count, so a texture that shares its name with one still gets
            // a placeholder.
            if (entry.type == qvxtools::kMipTextureLumpType) heldTextures.push_back(entry.name);
        }
    }

    // The first "wad" value of the file: the one qvxc writes out.
    const std::string key = "\n\"wad\" \"";
    // The key starts with a line end, so it matches only at the start of a line, and it ends with
    // the value's opening quote, so adding its length lands on the value's first character.
    std::size_t valueBegin = mapText.find(key);
    if (valueBegin == std::string::npos) {
        const std::size_t firstLineEnd = mapText.find('\n');
        if (firstLineEnd == std::string::npos) throw std::runtime_error("map without an entity");
        // Inserted before the first line's own end, so "{" is followed by an empty "wad" line and
        // the rest of the entity stays as it was.
        mapText.insert(firstLineEnd, "\n\"wad\" \"\"");
        valueBegin = mapText.find(key);
    }
    valueBegin += key.size();
    const std::size_t valueEnd = mapText.find('"', valueBegin);
    const std::string value = mapText.substr(valueBegin, valueEnd - valueBegin);

    // Split would turn an empty value into one empty piece, which would then be joined back as a
    // stray leading separator.
    std::vector<std::string> pieces = value.empty() ? std::vector<std::string>{} : Split(value, ';');
    std::vector<std::string> listed;
    for (const std::string& piece : pieces) {
        const std::string name = BaseName(piece);
        listed.push_back(name);
        if (name.empty() || ContainsName(archiveNames, name) || ContainsName(prepared.standIns, name))
            continue;
        WriteFileBytes(folder / name, qvxtools::BuildWad3({}));
        prepared.standIns.push_back(name);
    }
    // The comparison uses base names, so an archive already listed as "dir/x.wad" is not added
    // again as "x.wad".
    for (const std::string& name : archiveNames) {
        if (!ContainsName(listed, name)) pieces.push_back(name);
    }
    pieces.emplace_back(kPlaceholderArchive);

    std::vector<qvxtools::WadLump> lumps;
    for (const std::string& texture : prepared.textures) {
        if (ContainsName(heldTextures, texture)) continue;
        prepared.placeholders.push_back(texture);
        lumps.push_back(
            qvxtools::MakeTextureLump(qvxtools::DrawTexture(qvxtools::PlaceholderRecipe(texture))));
    }
    WriteFileBytes(folder / kPlaceholderArchive, qvxtools::BuildWad3(lumps));

    // valueBegin and valueEnd are still right here because the map text has not changed since they
    // were found.
    mapText.replace(valueBegin, valueEnd - valueBegin, Join(pieces, ';'));
    WriteFileBytes(folder / mapName, mapText);
    prepared.wadPieces = std::move(pieces);
    return prepared;
}

}  // namespace qvx::test
