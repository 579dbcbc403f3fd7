#include "driver/pipeline.h"

#include <chrono>
#include <utility>
#include <vector>

#include "geometry/brush_polygons.h"
#include "geometry/brush_union.h"
#include "geometry/parallel.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

// Raw brushes handed over from the reader at a time.
constexpr size_t kBrushesPerPart = 4096;
// Brushes handed to a thread at a time.
constexpr size_t kBrushesPerBlock = 32;

class StageClock {
   public:
    explicit StageClock(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~StageClock()
    {
        total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;

   private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

// Every brush built on its own, its lines kept; then, in brush order, the lines
// are printed and the brushes kept up to the first degenerate one, exactly as
// building them one after the other would have. False at a degenerate brush.
// `meanwhile` runs on the calling thread while the other threads start on the
// brushes.
template <class Meanwhile = void (*)()>
bool BuildBrushes(
    const std::vector<RawBrush>& raws, const TextureTable& textures, unsigned threads, Console& console,
    std::vector<Brush>& brushes, Meanwhile&& meanwhile = [] {})
{
    struct Slot {
        std::optional<Brush> brush;
        BufferedConsole lines;
    };
    std::vector<Slot> slots(raws.size());
    // Few brushes leave threads idle: each brush may then use them itself.
    const unsigned inner = raws.size() < size_t{kBrushesPerBlock} * threads ? threads : 1;
    ParallelFor(
        raws.size(), threads, kBrushesPerBlock,
        [&](size_t i) { slots[i].brush = BuildBrushPolygons(raws[i], textures, slots[i].lines, inner); },
        meanwhile);
    for (Slot& slot : slots) {
        slot.lines.MoveTo(console);
        if (!slot.brush) return false;
        brushes.push_back(std::move(*slot.brush));
    }
    return true;
}

}  // namespace

ProcessedEntity ProcessEntity(MapReader& reader, BufferedConsole& readerLines, MapText* text,
                              const TextureTable& textures, const CompileSettings& settings, QvxBody& body,
                              Console& console, StageTimes& times)
{
    ProcessedEntity processed;
    std::vector<EntityProperty> properties;
    std::vector<Brush> brushes;
    const auto read = [&] {
        StageClock clock(times.read);
        EntityRead read = reader.ReadEntity(kBrushesPerPart);
        if (text != nullptr) text->ReleaseBefore(reader.Offset());
        return read;
    };
    EntityRead part = read();
    bool built = false;
    for (;;) {
        if (part.status == ReadEndOfFile) {
            processed.outcome = EntityOutcome::EndOfFile;
            return processed;
        }
        for (EntityProperty& property : part.entity.properties) properties.push_back(std::move(property));
        if (part.more && settings.threads > 1) {
            // A large entity: its next part is read while this one is built.
            // Reading has no effect a sequential run would not have had
            // by the time it prints anything: its lines wait in the reader's
            // console, which a degenerate brush here throws away. New
            // textures go into the table as it reads, so the brushes are built
            // with a copy of the table as it is now.
            const TextureTable known = textures;
            EntityRead next;
            const double readBefore = times.read;
            {
                StageClock clock(times.polygons);
                built = BuildBrushes(part.entity.brushes, known, settings.threads, console, brushes,
                                     [&] { next = read(); });
            }
            times.polygons -= times.read - readBefore;
            part = std::move(next);
            if (!built) break;
            continue;
        }
        {
            StageClock clock(times.polygons);
            built = BuildBrushes(part.entity.brushes, textures, settings.threads, console, brushes);
        }
        if (!built || !part.more) break;
        part = read();
    }
    if (!built) {
        processed.outcome = EntityOutcome::Degenerate;
        return processed;
    }
    if (part.closed) {
        StageClock clock(times.merge);
        body.BeginEntity(properties);
        MergeOutput output;
        output.size = &QvxBody::EncodedSize;
        output.pack = &QvxBody::Pack;
        output.take = [&](std::vector<uint8_t>& packed, size_t polygons) {
            body.AppendPacked(packed, polygons);
        };
        processed.polygonCount =
            static_cast<int64_t>(MergeBrushes(brushes, console, settings.threads, output));
        body.EndEntity();
    }
    readerLines.MoveTo(console);
    if (part.status != ReadOk) processed.outcome = EntityOutcome::ReadFailed;
    return processed;
}

CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                          const PreviewImage& preview, const CompileSettings& settings, Console& console,
                          StageTimes& times)
{
    console.Line("Parsing " + inputName + "...");
    std::optional<MapText> text;
    std::string why;
    {
        StageClock clock(times.read);
        text = MapText::Read(inputName, &why);
    }
    if (!text) {
        console.Line("Error parsing " + inputName + "!");
        Finding finding;
        finding.kind = FindingKind::MapUnreadable;
        finding.message = "cannot read the map: " + why;
        console.Report(finding);
        return CompileOutcome::Failed;
    }

    TextureCatalogue catalogue(MapFolderOf(inputName));
    // The reader runs ahead of the geometry; its lines wait until the brushes
    // read before them have been built.
    BufferedConsole readerLines;
    MapReader reader(text->View(), catalogue, readerLines);
    QvxBody body(outputName);
    int64_t polygonCount = 0;
    for (;;) {
        const ProcessedEntity processed =
            ProcessEntity(reader, readerLines, &*text, catalogue.Textures(), settings, body, console, times);
        if (processed.outcome == EntityOutcome::EndOfFile) break;
        if (processed.outcome == EntityOutcome::Degenerate) return CompileOutcome::Degenerate;
        if (processed.outcome == EntityOutcome::ReadFailed) {
            console.Line("Error parsing " + inputName + "!");
            return CompileOutcome::Failed;
        }
        polygonCount += processed.polygonCount;
    }
    // The output must not replace what the run read.
    std::vector<InputFile> inputs = settings.otherInputs;
    if (text->Identity())
        inputs.push_back({*text->Identity(), "the map being compiled (\"" + inputName + "\")"});
    for (const auto& [identity, path] : catalogue.ArchiveFiles())
        inputs.push_back({identity, "the texture archive \"" + path + "\" that the map uses"});
    text.reset();

    console.Line("Entities:\t" + std::to_string(body.EntityCount()));
    console.Line("Polygons:\t" + std::to_string(static_cast<int32_t>(polygonCount)));
    console.Line("Textures:\t" + std::to_string(catalogue.Textures().Count()));

    StageClock clock(times.write);
    const WriteOutcome outcome =
        WriteCompiledMap(body, catalogue.Textures(), preview, outputName, console, inputs);
    return outcome == WriteOutcome::Written ? CompileOutcome::Written : CompileOutcome::Failed;
}

}  // namespace qvx
