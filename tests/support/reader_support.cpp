/*
 * Drives a MapReader over a text entity by entity and gathers the entities, the final status and
 * the console output into one result.
 */
#include "support/reader_support.h"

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
        // Stored before the checks, so the status that ends the loop is the one reported.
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

}  // namespace qvx::test
