#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "compile_text.h"
#include "fuzz_targets.h"
#include "mapreader/map_reader.h"
#include "wad/texture_catalogue.h"

namespace qvx::fuzz {
namespace {

std::string Bits(double value) { return std::to_string(std::bit_cast<uint64_t>(value)) + " "; }

// Everything the reader hands over, entity part by part, flattened so that
// reading in parts of `brushLimit` brushes can be compared with reading whole
// entities: the same records, lines and textures in the same order.
std::vector<std::string> ReadInParts(std::string_view text, size_t brushLimit)
{
    TextureCatalogue catalogue(ArchiveFolder());
    BufferedConsole console;
    MapReader reader(text, catalogue, console);
    std::vector<std::string> records;
    // An entity's properties and brushes, each in order: where properties
    // stand between brushes is not kept, whole or in parts.
    std::vector<std::string> properties;
    std::vector<std::string> brushes;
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
            brushes.push_back(std::move(record));
        }
        if (!part.more) {
            records.insert(records.end(), properties.begin(), properties.end());
            records.insert(records.end(), brushes.begin(), brushes.end());
            properties.clear();
            brushes.clear();
            records.push_back("end " + std::to_string(entity.number) + " " + std::to_string(entity.line) +
                              " " + std::to_string(part.status) + (part.closed ? " closed" : ""));
        }
        if (part.status != ReadOk) break;
    }
    for (const std::string& line : console.Lines()) records.push_back("line " + line);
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
    if (ReadInParts(text, 1) != ReadInParts(text, SIZE_MAX))
        Broken("an entity read in parts reads differently");
}

}  // namespace qvx::fuzz
