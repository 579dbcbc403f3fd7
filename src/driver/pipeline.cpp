#include "driver/pipeline.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "geometry/brush_polygons.h"
#include "geometry/brush_union.h"
#include "parallel/parallel.h"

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

// The merged polygons, encoded as the compiled map holds them.
class BodyOutput final : public MergeOutput {
   public:
    explicit BodyOutput(QvxBody& body) : body_(body) {}
    size_t EncodedSize(const Polygon& polygon) const override { return QvxBody::EncodedSize(polygon); }
    void Encode(const Polygon& polygon, std::vector<uint8_t>& bytes) const override
    {
        QvxBody::Pack(polygon, bytes);
    }
    void Take(std::vector<uint8_t>& bytes, size_t polygons) override { body_.AppendPacked(bytes, polygons); }

   private:
    QvxBody& body_;
};

}  // namespace

EntityPipeline::EntityPipeline(std::string_view text, TextureCatalogue& catalogue, Console& console,
                               const PipelineSettings& settings, StageTimes& times, TextSource* source)
    : catalogue_(catalogue),
      console_(console),
      settings_(settings),
      times_(times),
      reader_(text, catalogue, readerLines_, settings.reading, source)
{
}

ProcessedEntity EntityPipeline::ProcessEntity(QvxBody* body)
{
    ProcessedEntity processed;
    // With several threads, an entity's first part is a block for each
    // thread and each next part twice the last: the first brushes are built
    // while the rest are read, even in an entity of a few hundred.
    partLimit_ = settings_.threads > 1 ? std::min(kBrushesPerBlock * settings_.threads, kBrushesPerPart)
                                       : kBrushesPerPart;
    EntityRead part = ReadPart();
    if (part.status == ReadEndOfFile) {
        processed.outcome = EntityOutcome::EndOfFile;
        return processed;
    }
    std::vector<Brush> brushes;
    for (;;) {
        for (EntityProperty& property : part.entity.properties)
            processed.properties.push_back(std::move(property));
        const bool more = part.more;
        if (!BuildAndReadOn(part, brushes)) {
            // What the reader said since is never printed: a sequential run
            // would have stopped before reading it.
            processed.outcome = EntityOutcome::Degenerate;
            return processed;
        }
        if (!more) break;
    }
    processed.closed = part.closed;
    if (part.closed) {
        StageClock clock(times_.merge);
        std::optional<BodyOutput> output;
        if (body != nullptr) {
            body->BeginEntity(processed.properties);
            output.emplace(*body);
        }
        const PolygonSource source{catalogue_.Textures(), reader_.Placements()};
        processed.polygonCount = static_cast<int64_t>(
            MergeBrushes(brushes, console_, settings_.threads, output ? &*output : nullptr, &source));
        if (body != nullptr) body->EndEntity();
    }
    readerLines_.MoveTo(console_);
    if (part.status != ReadOk) processed.outcome = EntityOutcome::ReadFailed;
    return processed;
}

EntityRead EntityPipeline::ReadPart()
{
    StageClock clock(times_.read);
    EntityRead part = reader_.ReadEntity(partLimit_);
    partLimit_ = std::min(partLimit_ * 2, kBrushesPerPart);
    if (text_ != nullptr) text_->ReleaseBefore(reader_.Offset());
    return part;
}

bool EntityPipeline::BuildAndReadOn(EntityRead& part, std::vector<Brush>& brushes)
{
    // With several threads, the next part of a large entity is read while
    // this one is built. Reading has no effect a sequential run would not
    // have had by the time it prints anything: its lines wait in
    // readerLines_. New textures go into the table as it reads, so the
    // brushes are then built with a copy of the table as it is now.
    const bool readAhead = part.more && settings_.threads > 1;
    std::optional<TextureTable> known;
    if (readAhead) known = catalogue_.Textures();
    EntityRead next;
    const double readBefore = times_.read;
    bool built = false;
    {
        StageClock clock(times_.polygons);
        built = BuildBrushes(part.entity.brushes, known ? *known : catalogue_.Textures(), brushes, [&] {
            if (readAhead) next = ReadPart();
        });
    }
    // The reading done meanwhile is the read stage's.
    times_.polygons -= times_.read - readBefore;
    if (!built) return false;
    if (!part.more) return true;
    if (readAhead) {
        part = std::move(next);
    } else {
        part = {};  // its raw brushes go before the next part's come
        part = ReadPart();
    }
    return true;
}

// Every brush built on its own, its lines kept; then, in brush order, the
// lines are handed on and the brushes kept, exactly as building them one
// after the other would have: up to the first degenerate one, or, checking a
// map, all but the degenerate ones. `meanwhile` runs on the calling thread
// while the other threads start on the brushes.
template <class Meanwhile>
bool EntityPipeline::BuildBrushes(const std::vector<RawBrush>& raws, const TextureTable& textures,
                                  std::vector<Brush>& brushes, Meanwhile&& meanwhile)
{
    struct Slot {
        std::optional<Brush> brush;
        BufferedConsole lines;
    };
    std::vector<Slot> slots(raws.size());
    const unsigned threads = settings_.threads;
    // Few brushes leave threads idle: each brush may then use them itself.
    const unsigned inner = raws.size() < size_t{kBrushesPerBlock} * threads ? threads : 1;
    ParallelFor(
        raws.size(), threads, kBrushesPerBlock,
        // Until the union, the brush waits packed: a large entity would
        // otherwise hold every vertex of it, with its texture coordinates.
        [&](size_t i) { slots[i].brush = BuildPackedBrush(raws[i], textures, slots[i].lines, inner); },
        meanwhile);
    for (Slot& slot : slots) {
        slot.lines.MoveTo(console_);
        if (slot.brush) {
            brushes.push_back(std::move(*slot.brush));
        } else if (!settings_.reading.keepGoing) {
            return false;
        }
    }
    return true;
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
    PipelineSettings stages;
    stages.threads = settings.threads;
    EntityPipeline pipeline(text->View(), catalogue, console, stages, times, text->Stream());
    pipeline.ReleaseAsRead(*text);
    QvxBody body(outputName);
    int64_t polygonCount = 0;
    for (;;) {
        const ProcessedEntity processed = pipeline.ProcessEntity(&body);
        if (processed.outcome == EntityOutcome::Degenerate) return CompileOutcome::Degenerate;
        // A stream that failed part way ended the text where it failed: the
        // map was not read, whatever the reader made of what came.
        if (processed.outcome == EntityOutcome::ReadFailed || !text->StreamError().empty()) {
            console.Line("Error parsing " + inputName + "!");
            if (!text->StreamError().empty()) {
                Finding finding;
                finding.kind = FindingKind::MapUnreadable;
                finding.message = "cannot read the map: " + text->StreamError();
                console.Report(finding);
            }
            return CompileOutcome::Failed;
        }
        if (processed.outcome == EntityOutcome::EndOfFile) break;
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
