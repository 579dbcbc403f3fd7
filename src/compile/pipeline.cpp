#include "compile/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "format/qvx_layout.h"
#include "geometry/brush_polygons.h"
#include "geometry/brush_union.h"
#include "geometry/repeated_planes.h"
#include "math/saturating.h"
#include "parallel/parallel.h"
#include "platform/platform.h"

namespace qvx {
namespace {

// Raw brushes handed over from the reader at a time.
constexpr size_t kBrushesPerPart = 4096;
// Brushes handed to a thread at a time.
constexpr size_t kBrushesPerBlock = 32;

// What the stages are doing, for the line that ends a run short of memory
// ("m.map:3: entity 0: out of memory while merging its brushes").
constexpr const char* kReadingEntity = "reading its properties and brushes";
constexpr const char* kBuildingPolygons = "building its brush polygons";
constexpr const char* kMergingBrushes = "merging its brushes";

// The merged polygons, encoded as the compiled map holds them (and read back
// from that encoding into the plan of the drawn preview, when there is one).
class BodyOutput final : public MergeOutput {
   public:
    BodyOutput(QvxBody& body, TopDownPlan* plan) : body_(body), plan_(plan) {}
    size_t EncodedSize(const Polygon& polygon) const override { return QvxBody::EncodedSize(polygon); }
    void Encode(const Polygon& polygon, std::vector<uint8_t>& bytes) const override
    {
        QvxBody::Pack(polygon, bytes);
    }
    void Take(std::vector<uint8_t>& bytes, size_t polygons) override
    {
        if (plan_ != nullptr)
            ReadPolygonRecords(bytes, [&](const QvxPolygon& polygon) { plan_->Add(polygon); });
        body_.AppendPacked(bytes, polygons);
    }

   private:
    QvxBody& body_;
    TopDownPlan* plan_;
};

// A count as findings write large ones: 5,184,000.
std::string Grouped(uint64_t n)
{
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string InGiB(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// The bytes a brush's polygons add to the output before the union cuts them.
uint64_t OutputBytes(uint64_t polygons, uint64_t vertices)
{
    return SaturatingSum(SaturatingProduct(vertices, kQvxVertexSize),
                         SaturatingProduct(polygons, kQvxPolygonFixedSize));
}

// The reader reads brushes ahead on the run's threads.
ReaderOptions ReadingOn(ReaderOptions options, unsigned threads)
{
    options.threads = threads;
    return options;
}

}  // namespace

EntityPipeline::EntityPipeline(std::string_view text, TextureCatalogue& catalogue, Console& console,
                               const PipelineSettings& settings, StageTimes& times, TextSource* source)
    : catalogue_(catalogue),
      console_(console),
      settings_(settings),
      times_(times),
      reader_(text, catalogue, readerLines_, ReadingOn(settings.reading, settings.threads), source)
{
}

void EntityPipeline::Doing(const char* what)
{
    if (settings_.activity != nullptr) settings_.activity->Doing(what, entity_);
}

ProcessedEntity EntityPipeline::ProcessEntity(QvxBody* body, TopDownPlan* plan)
{
    ProcessedEntity processed;
    entity_.line = 0;  // known once its first part is read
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
    entity_ = {part.entity.line, part.entity.number, -1, -1};
    Doing(kReadingEntity);
    std::vector<Brush> brushes;
    for (;;) {
        for (EntityProperty& property : part.entity.properties)
            processed.properties.push_back(std::move(property));
        const bool more = part.more;
        if (const EntityOutcome built = BuildAndReadOn(part, brushes); built != EntityOutcome::Compiled) {
            // What the reader said since is never printed: a sequential run
            // would have stopped before reading it.
            processed.outcome = built;
            return processed;
        }
        if (!more) break;
    }
    processed.closed = part.closed;
    if (part.closed) {
        Doing(kMergingBrushes);
        StageClock clock(times_.merge);
        std::optional<BodyOutput> output;
        if (body != nullptr) {
            body->BeginEntity(processed.properties);
            output.emplace(*body, plan);
        }
        const PolygonSource source{catalogue_.Textures(), reader_.Placements()};
        processed.polygonCount = static_cast<int64_t>(
            MergeBrushes(brushes, console_, settings_.threads, output ? &*output : nullptr, &source));
        if (body != nullptr) body->EndEntity();
    }
    readerLines_.MoveTo(console_);
    if (part.status != ReadOk) processed.outcome = EntityOutcome::ReadFailed;
    entity_ = {0, entity_.entity + 1, -1, -1};
    return processed;
}

EntityRead EntityPipeline::ReadPart()
{
    Doing(kReadingEntity);
    StageClock clock(times_.read);
    EntityRead part = reader_.ReadEntity(partLimit_);
    partLimit_ = std::min(partLimit_ * 2, kBrushesPerPart);
    if (text_ != nullptr) text_->ReleaseBefore(reader_.Offset());
    return part;
}

EntityOutcome EntityPipeline::BuildAndReadOn(EntityRead& part, std::vector<Brush>& brushes)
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
    EntityOutcome built = EntityOutcome::Compiled;
    {
        Doing(kBuildingPolygons);
        StageClock clock(times_.polygons);
        built = BuildBrushes(part.entity.brushes, known ? *known : catalogue_.Textures(), brushes, [&] {
            if (!readAhead) return;
            next = ReadPart();
            Doing(kBuildingPolygons);  // what the other threads are still at
        });
    }
    // The reading done meanwhile is the read stage's.
    times_.polygons -= times_.read - readBefore;
    if (built != EntityOutcome::Compiled || !part.more) return built;
    if (readAhead) {
        part = std::move(next);
    } else {
        part = {};  // its raw brushes go before the next part's come
        part = ReadPart();
    }
    return EntityOutcome::Compiled;
}

// Every brush built on its own, its lines kept; then, in brush order, the
// lines are handed on and the brushes kept, exactly as building them one
// after the other would have: up to the first that cannot be built
// (degenerate, or too large for memory), or, checking a map, all but those.
// `meanwhile` runs on the calling thread while the other threads start on
// the brushes.
template <class Meanwhile>
EntityOutcome EntityPipeline::BuildBrushes(const std::vector<RawBrush>& raws, const TextureTable& textures,
                                           std::vector<Brush>& brushes, Meanwhile&& meanwhile)
{
    struct Slot {
        std::optional<Brush> brush;
        bool refused = false;  // too large to build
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
        [&](size_t i) {
            std::vector<uint64_t> room;
            if (!MayBuild(raws[i], slots[i].lines, room)) {
                slots[i].refused = true;
                return;
            }
            slots[i].brush =
                BuildPackedBrush(raws[i], textures, slots[i].lines, inner, room.empty() ? nullptr : &room);
        },
        meanwhile);
    for (Slot& slot : slots) {
        slot.lines.MoveTo(console_);
        if (slot.brush) {
            brushes.push_back(std::move(*slot.brush));
        } else if (!settings_.reading.keepGoing) {
            return slot.refused ? EntityOutcome::BrushTooLarge : EntityOutcome::Degenerate;
        }
    }
    return EntityOutcome::Compiled;
}

const std::optional<uint64_t>& EntityPipeline::MemoryLimit()
{
    std::call_once(memoryAsked_, [&] { memoryLimit_ = MemoryForProcess(); });
    return memoryLimit_;
}

bool EntityPipeline::MayBuild(const RawBrush& raw, Console& console, std::vector<uint64_t>& room)
{
    const std::optional<RepeatedPlanes> repeated = FindRepeatedPlanes(raw.faces);
    if (!repeated) return true;
    const size_t faces = raw.faces.size();
    const size_t planes = faces - repeated->repeating;
    const std::string vertices = Grouped(repeated->vertices) + " vertices";
    const std::string once = Grouped(repeated->verticesOnce) + " with each plane once";
    // What the vertices alone take as the polygons hold them: the least
    // the brush needs.
    const uint64_t needed = SaturatingProduct(repeated->vertices, sizeof(PolyVertex));
    const std::optional<uint64_t>& memory = MemoryLimit();
    Finding finding;
    if (memory && needed > *memory) {
        finding.kind = FindingKind::BrushTooLarge;
        finding.place = {raw.place.line, raw.place.entity, raw.place.brush, -1};
        finding.message = "the brush would need at least " + InGiB(needed) + " of memory for the " +
                          vertices + " of its polygons, and the process can have " + InGiB(*memory) + ": " +
                          Grouped(repeated->repeating) + " of its " + Grouped(faces) +
                          " faces repeat the plane of an earlier face (the first: face " +
                          std::to_string(repeated->first) + ", line " +
                          std::to_string(raw.faces[repeated->first].line) + ", repeats face " +
                          std::to_string(repeated->firstOf) +
                          "), and every corner is kept once for each triple of faces that meet there (" +
                          once + "); qvxc stops at it: remove the repeated faces";
        console.Report(finding);
        return false;
    }
    finding.kind = FindingKind::RepeatedPlane;
    finding.place = {raw.faces[repeated->first].line, raw.place.entity, raw.place.brush,
                     static_cast<int32_t>(repeated->first)};
    finding.message = "the face repeats the plane of face " + std::to_string(repeated->firstOf);
    if (repeated->repeating > 1)
        finding.message += ", as do " + Grouped(repeated->repeating - 1) + " more of the brush's " +
                           Grouped(faces) + " faces (" + Grouped(planes) + " planes)";
    finding.message += ": every corner is kept once for each triple of faces that meet there, " + vertices +
                       " (" + once + "), " + Grouped(OutputBytes(faces, repeated->vertices)) +
                       " bytes of output before the union (" +
                       Grouped(OutputBytes(planes, repeated->verticesOnce)) + "); remove the repeated faces";
    console.Report(finding);
    // Room made at once only where the brush is known to fit.
    if (memory) room = repeated->ofFace;
    return true;
}

}  // namespace qvx
