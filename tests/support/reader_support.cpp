#include "support/reader_support.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "console/console.h"
#include "mapreader/map_file.h"
#include "mapreader/map_reader.h"

namespace qvx::test {

ReaderRun ReadMapCapturing(const std::string& path)
{
    ReaderRun run;
    const std::optional<MapText> text = MapText::Read(path);
    if (!text) return run;
    run.opened = true;
    TextureCatalogue catalogue(MapFolderOf(path));
    BufferedConsole console;
    MapReader reader(text->View(), catalogue, console);
    bool inEntity = false;
    for (;;) {
        EntityRead part = reader.ReadEntity();
        if (part.status == ReadEndOfFile) {
            run.ok = true;
            break;
        }
        if (!inEntity) {
            run.entities.emplace_back();
            run.entities.back().number = part.entity.number;
            run.entities.back().line = part.entity.line;
        }
        RawEntity& entity = run.entities.back();
        for (EntityProperty& property : part.entity.properties)
            entity.properties.push_back(std::move(property));
        for (RawBrush& brush : part.entity.brushes) entity.brushes.push_back(std::move(brush));
        inEntity = part.more;
        if (part.status != ReadOk) break;
    }
    for (const std::string& line : console.Lines()) run.output += line + "\n";
    run.textures = catalogue.TakeTextures();
    return run;
}

bool IsFileMapped(const std::string& path)
{
    const std::string canonical = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= canonical.size() &&
            line.compare(line.size() - canonical.size(), canonical.size(), canonical) == 0)
            return true;
    }
    return false;
}

bool IsFileOpen(const std::string& path)
{
    const std::filesystem::path canonical = std::filesystem::canonical(path);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == canonical) return true;
    }
    return false;
}

}  // namespace qvx::test
