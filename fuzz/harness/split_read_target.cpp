/*
 * Reads one map text twice, first with the default thread settings and then with brushes read
 * ahead in small chunks, and aborts if the two reads differ. ReadAll flattens what the reader
 * hands over into strings. RecordingConsole appends to the same list, so a message that comes
 * earlier or later among the parts also counts as a difference. The fuzzer's first two bytes
 * choose the settings and the rest is the map.
 */
#include <bit>
#include <string>
#include <string_view>

#include "compile_text.h"
#include "fuzz_targets.h"
#include "split_read.h"
#include "wad/texture_catalogue.h"

namespace qvx::fuzz {
namespace {

std::string Bits(double value) { return std::to_string(std::bit_cast<uint64_t>(value)) + " "; }
std::string Bits(const Vec3& v) { return Bits(v.x) + Bits(v.y) + Bits(v.z); }

std::string PlaceOf(const SourcePlace& place)
{
    return std::to_string(place.line) + " " + std::to_string(place.entity) + " " +
           std::to_string(place.brush) + " " + std::to_string(place.face);
}

// Lines and findings in the one order they came in.
class RecordingConsole final : public Console {
   public:
    // Keeps a reference, so the list must outlive the console; ReadAll declares its list first.
    explicit RecordingConsole(std::vector<std::string>& records) : records_(records) {}
    void Line(std::string_view text) override { records_.push_back("line " + std::string(text)); }
    void Prompt(std::string_view text) override { Line(text); }
    void Report(const Finding& finding) override
    {
        std::string record = "finding " + std::to_string(static_cast<int>(finding.kind)) + " " +
                             PlaceOf(finding.place) + " " + finding.message + " | " + finding.subject;
        // Tried paths and near names get different marks, so an entry that moves from one list to
        // the other changes the record.
        for (const std::string& path : finding.tried) record += " | " + path;
        for (const auto& [name, archive] : finding.nearNames) record += " ~ " + name + " " + archive;
        records_.push_back(std::move(record));
    }

   private:
    std::vector<std::string>& records_;
};

// The placements must be those of the entity the brush belongs to, which is why ReadAll builds the
// record before it reads the next part.
std::string BrushRecord(const RawBrush& brush, const TexPlacements& placements)
{
    std::string record = "brush " + std::to_string(brush.place.entity) + " " +
                         std::to_string(brush.place.brush) + " " + std::to_string(brush.place.line);
    for (const MapFace& face : brush.faces) {
        record += " | " + std::to_string(face.line) + " " + std::to_string(face.textureIndex) + " ";
        for (const Vec3& point : face.points) record += Bits(point);
        record += Bits(face.plane.normal) + Bits(face.plane.d);
        record += Bits(face.uAxis.direction) + Bits(face.uAxis.offset);
        record += Bits(face.vAxis.direction) + Bits(face.vAxis.offset);
        record += Bits(face.uScale) + Bits(face.vScale);
        // The placement by its value: its number counts from the entity's start.
        const TexPlacement& placement = placements[face.placement];
        // Number and values are both kept: a face pointing at another slot with equal values still
        // shows as a difference.
        record += std::to_string(face.placement) + " " + Bits(placement.uAxis.offset) +
                  Bits(placement.vAxis.offset) + Bits(placement.uScale) + Bits(placement.vScale);
    }
    if (brush.unreadNumbers)
        for (const RawBrush::UnreadNumber& number : *brush.unreadNumbers)
            record += " # " + std::to_string(number.face) + " " + number.text;
    if (brush.faceNotes)
        for (const RawBrush::FaceNote& note : *brush.faceNotes)
            record += " ! " + std::to_string(note.face) + " " + note.message;
    return record;
}

}  // namespace

ReadRecords ReadAll(std::string_view text, const ReaderOptions& options, size_t brushLimit)
{
    ReadRecords read;
    std::vector<std::string>& records = read.records;
    TextureCatalogue catalogue(ArchiveFolder());
    RecordingConsole console(records);
    MapReader reader(text, catalogue, console, options);
    for (;;) {
        const EntityRead part = reader.ReadEntity(brushLimit);
        const RawEntity& entity = part.entity;
        for (const RawBrush& brush : entity.brushes)
            records.push_back(BrushRecord(brush, reader.Placements()));
        for (const EntityProperty& property : entity.properties)
            records.push_back("property " + property.key + "=" + property.value);
        // Marks where each part ends, so the two reads must also cut entities into parts at the
        // same places.
        records.push_back("part " + std::to_string(entity.number) + " " + std::to_string(entity.line) + " " +
                          std::to_string(part.status) + (part.more ? " more" : "") +
                          (part.closed ? " closed" : ""));
        // Tested after recording, so whatever the last part brought along is kept, with the status
        // that ended the read.
        if (part.status != ReadOk) break;
    }
    records.push_back("offset " + std::to_string(reader.Offset()) + " before wad " +
                      std::to_string(reader.FaceBeforeWadList()));
    for (const TextureEntry& texture : catalogue.Textures().Entries())
        records.push_back("texture " + texture.name + " " + std::to_string(texture.width) + " " +
                          std::to_string(texture.height));
    // Kept out of the records because it may rightly differ between two reads whose records must
    // be equal.
    read.brushesReadAhead = reader.BrushesReadAhead();
    return read;
}

void FuzzSplitRead(std::span<const uint8_t> input)
{
    // The first byte places the splits (chunks of 1 to 64 bytes), says how
    // many threads read ahead (2 or 3) and whether the read goes on past
    // missing textures; the second, how many brushes a part holds (1 to 4,
    // or whole entities). The rest is the map.
    if (input.size() < 2) return;
    const std::string_view text(reinterpret_cast<const char*>(input.data() + 2), input.size() - 2);
    // The low three bits choose: 0 to 3 give parts of 1 to 4 brushes, 4 to 7 give whole entities.
    // A byte of 10 has low bits 2, so 3 brushes a part.
    const size_t brushLimit = (input[1] & 7) < 4 ? 1 + (input[1] & 7) : SIZE_MAX;
    ReaderOptions options;
    options.keepGoing = (input[0] & 0x80) != 0;
    options.noteArchives = options.keepGoing;
    // Must run before the thread and chunk settings below are changed, as it is the reading the
    // second one is measured against. Both share the brush limit and keepGoing, which alter the
    // records themselves.
    const ReadRecords alone = ReadAll(text, options, brushLimit);
    // Bit 6 picks the thread count and the low six bits the chunk size. A first byte of 0xC5 sets
    // keepGoing, 3 threads and chunks of 6 bytes.
    options.threads = 2 + ((input[0] >> 6) & 1);
    options.prereadChunk = 1 + (input[0] & 0x3f);
    options.prereadAfter = 0;
    const ReadRecords ahead = ReadAll(text, options, brushLimit);
    if (ahead.records != alone.records) Broken("brushes read ahead read differently");
}

}  // namespace qvx::fuzz
