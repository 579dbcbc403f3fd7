#include "support/reader_support.h"

#include <filesystem>
#include <fstream>
#include <utility>

namespace qvx::test {

std::string Printed(const BufferedConsole& console)
{
    std::string text;
    for (const std::string& line : console.Lines()) text += line + "\n";
    return text;
}

MapRead ReadMapText(std::string_view text, TextureCatalogue& catalogue)
{
    MapRead result;
    BufferedConsole console;
    MapReader reader(text, catalogue, console);
    for (;;) {
        EntityRead read = reader.ReadEntity();
        result.status = read.status;
        if (read.status == ReadEndOfFile) break;
        if (read.status != ReadOk) {
            result.failed = std::move(read);
            break;
        }
        result.entities.push_back(std::move(read.entity));
    }
    result.printed = Printed(console);
    return result;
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
