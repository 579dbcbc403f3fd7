#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compile_text.h"
#include "fuzz_targets.h"
#include "mapreader/map_reader.h"
#include "support/trickle_source.h"
#include "wad/texture_catalogue.h"

namespace qvx::fuzz {
namespace {

std::string Bits(double value) { return std::to_string(std::bit_cast<uint64_t>(value)) + " "; }

// Everything the reader hands over, entity part by part, flattened so that
// reading in parts of `brushLimit` brushes can be compared with reading whole
// entities: the same records, lines and textures in the same order. An
// entity's properties and its brushes are two lists, as the pipeline keeps
// them: a property after a brush comes in a later part than the brush, but
// in the same place of its own list. With a step, the text arrives that many
// bytes at a time, as from a pipe.
std::vector<std::string> ReadInParts(std::string_view text, size_t brushLimit, size_t step = 0)
{
    TextureCatalogue catalogue(ArchiveFolder());
    BufferedConsole console;
    test::TrickleSource source(text, step);
    MapReader reader(text, catalogue, console, {}, step > 0 ? &source : nullptr);
    std::vector<std::string> records;
    std::vector<std::string> properties;
    for (;;) {
        const EntityRead part = reader.ReadEntity(brushLimit);
        const RawEntity& entity = part.entity;
        for (const EntityProperty& property : entity.properties)
            properties.push_back("property " + property.key + "=" + property.value);
        for (const RawBrush& brush : entity.brushes) {
            std::string record = "brush " + std::to_string(brush.place.entity) + " " +
                                 std::to_string(brush.place.brush) + " " + std::to_string(brush.place.line);
            for (const MapFace& face : brush.faces) {
                record += " | " + std::to_string(face.line) + " " + std::to_string(face.textureIndex) + " ";
                for (const Vec3& point : face.points) record += Bits(point.x) + Bits(point.y) + Bits(point.z);
                record += Bits(face.uAxis.offset) + Bits(face.vScale);
            }
            // The texts of numbers no double holds, kept for messages.
            if (brush.unreadNumbers)
                for (const RawBrush::UnreadNumber& number : *brush.unreadNumbers)
                    record += " # " + std::to_string(number.face) + " " + number.text;
            records.push_back(std::move(record));
        }
        if (!part.more) {
            records.insert(records.end(), properties.begin(), properties.end());
            properties.clear();
            records.push_back("end " + std::to_string(entity.number) + " " + std::to_string(entity.line) +
                              " " + std::to_string(part.status) + (part.closed ? " closed" : ""));
        }
        if (part.status != ReadOk) break;
    }
    for (const std::string& line : console.Lines()) records.push_back("line " + line);
    for (const Finding& finding : console.Findings())
        records.push_back("finding " + std::to_string(finding.place.line) + " " + finding.message);
    for (const TextureEntry& texture : catalogue.Textures().Entries())
        records.push_back("texture " + texture.name);
    return records;
}

}  // namespace

void FuzzMapReader(std::span<const uint8_t> input)
{
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    CheckWrittenFile(CompileText(text, ArchiveFolder(), 1));
    // Entities handed over in parts must read as if handed over whole.
    const std::vector<std::string> whole = ReadInParts(text, SIZE_MAX);
    if (ReadInParts(text, 1) != whole) Broken("an entity read in parts reads differently");
    // Text that arrives as it is read must read as the same text in memory.
    if (ReadInParts(text, SIZE_MAX, 7) != whole) Broken("text from a pipe reads differently");
}

}  // namespace qvx::fuzz
