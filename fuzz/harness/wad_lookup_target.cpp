/*
 * Splits one input into texture names and a WAD3 archive, then looks each name up in a catalogue
 * holding that archive three times. A texture that a lookup adds is compared with what a separate
 * directory reader finds in the same bytes. A disagreement, an index out of range or a failure
 * blamed on a later copy aborts through Broken.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile_text.h"
#include "fuzz_targets.h"
#include "model/model.h"
#include "wad/texture_catalogue.h"
#include "wad3/wad3_archive.h"

namespace qvx::fuzz {

void FuzzWadLookup(std::span<const uint8_t> input)
{
    if (input.empty()) return;
    // Capped by what follows the first byte, so the subspan below stays inside the input: five
    // bytes starting with 200 give four name bytes and an empty archive.
    const size_t nameBytes = std::min<size_t>(input[0], input.size() - 1);
    const std::string_view names(reinterpret_cast<const char*>(input.data()) + 1, nameBytes);
    const std::span<const uint8_t> archive = input.subspan(1 + nameBytes);

    // The same bytes twice and then a copy of them: a search must answer as
    // if each had been searched in turn.
    const std::vector<uint8_t> copy(archive.begin(), archive.end());
    TextureCatalogue catalogue(".");
    catalogue.AddArchiveBytes("fuzz.wad", archive);
    catalogue.AddArchiveBytes("again.wad", archive);
    catalogue.AddArchiveBytes("copy.wad", copy);

    std::string directoryError;
    const std::optional<std::vector<qvxtools::WadDirectoryEntry>> directory = qvxtools::ReadWad3Directory(
        std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()), directoryError);

    size_t start = 0;
    // The <= lets an empty name through: "a\n" searches "a" and then "", and no name bytes at all
    // still search "" once.
    while (start <= names.size()) {
        const size_t end = std::min(names.find_first_of(std::string_view("\n\0", 2), start), names.size());
        const std::string_view name = names.substr(start, end - start);
        start = end + 1;
        const int32_t before = catalogue.Textures().Count();
        const TextureSearch search = catalogue.Find(name);
        if (search.outcome == TextureFound::ArchiveFailed && search.failure.path != "fuzz.wad")
            Broken("a failure named " + search.failure.path + ", not the first archive");
        if (search.outcome != TextureFound::Found) continue;
        if (search.index < 0 || search.index >= catalogue.Textures().Count())
            Broken("a found index is out of range");
        // An unchanged count means the texture was already there. Without a readable directory
        // only the size comparison is dropped; the checks above still run.
        if (catalogue.Textures().Count() == before || !directory) continue;
        // Just added from the archive: the lister's first texture of that name has the same size.
        const TextureEntry& added = catalogue.Textures()[search.index];
        for (const qvxtools::WadDirectoryEntry& entry : *directory) {
            if (entry.type != qvxtools::kMipTextureLumpType || !EqualsIgnoringAsciiCase(entry.name, name))
                continue;
            if (static_cast<int32_t>(entry.width) != added.width ||
                static_cast<int32_t>(entry.height) != added.height)
                Broken("the lister and the lookup disagree on " + std::string(name));
            // Later entries of the same name may differ in size and are not compared.
            break;
        }
    }
}

}  // namespace qvx::fuzz
