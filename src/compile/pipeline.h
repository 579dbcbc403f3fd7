// The stages every entity goes through, for qvxc, qvxcheck and the fuzzers:
// read a part, build its brushes, merge the entity, hand it on
// (compile/compile_map.h drives them over a whole map).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/activity.h"
#include "console/console.h"
#include "format/qvx_writer.h"
#include "mapreader/map_file.h"
#include "mapreader/map_reader.h"
#include "model/model.h"
#include "model/preview_image.h"
#include "picture/top_down.h"
#include "wad/texture_catalogue.h"

namespace qvx {

// Seconds spent in each stage, for the benchmark.
struct StageTimes {
    double read = 0.0;
    double polygons = 0.0;
    double merge = 0.0;
    double write = 0.0;
    double draw = 0.0;  // drawing the preview, when it is drawn
};

// Adds the time from its making to its end to one of them.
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

// What differs between the programs that drive the stages.
struct PipelineSettings {
    unsigned threads = 1;  // for building polygons and merging brushes
    // Checking a map: the reader steps over what it can (ReaderOptions), and
    // a degenerate brush is left out instead of ending the run.
    ReaderOptions reading;
    // Kept up to date with the stage and the entity, when given.
    Activity* activity = nullptr;
};

// BrushTooLarge: a brush would need more memory than the process can have
// (its faces repeat planes), and was not built.
enum class EntityOutcome : int { Compiled, EndOfFile, ReadFailed, Degenerate, BrushTooLarge };

struct ProcessedEntity {
    EntityOutcome outcome = EntityOutcome::Compiled;
    int64_t polygonCount = 0;
    // Its properties as read (without "mapversion"), and whether its closing
    // brace was reached (only then is it merged).
    std::vector<EntityProperty> properties;
    bool closed = false;
};

class EntityPipeline {
   public:
    // The reader's lines go to `console` after the lines of the brushes read
    // before them, in the order a plain sequential run prints them. With a
    // source, the text arrives from it as the reader goes (`text` is then
    // not read).
    EntityPipeline(std::string_view text, TextureCatalogue& catalogue, Console& console,
                   const PipelineSettings& settings, StageTimes& times, TextSource* source = nullptr);
    EntityPipeline(const EntityPipeline&) = delete;
    EntityPipeline& operator=(const EntityPipeline&) = delete;

    // The text read is handed back to the system behind it as the reader
    // goes on.
    void ReleaseAsRead(MapText& text) { text_ = &text; }

    // One entity through every stage, read in parts so that a huge one is
    // never held as text and raw faces whole; once it is closed its merged
    // polygons are appended to `body` (only counted without one).
    // With a plan, the merged polygons are added to it too, as the file
    // holds them.
    ProcessedEntity ProcessEntity(QvxBody* body, TopDownPlan* plan = nullptr);

    const MapReader& Reader() const { return reader_; }

   private:
    EntityRead ReadPart();
    // Builds the part's brushes onto `brushes` and, when more of the entity
    // follows, makes `part` the next part: read while the brushes are built
    // on several threads, else after. Degenerate or BrushTooLarge at a
    // brush that cannot be built, unless the run goes on past it; else
    // Compiled.
    EntityOutcome BuildAndReadOn(EntityRead& part, std::vector<Brush>& brushes);
    // The stage now under way, for the activity.
    void Doing(const char* what);
    template <class Meanwhile>
    EntityOutcome BuildBrushes(const std::vector<RawBrush>& raws, const TextureTable& textures,
                               std::vector<Brush>& brushes, Meanwhile&& meanwhile);
    // The memory the process can have, asked of the system once, when a
    // brush first needs to know.
    const std::optional<uint64_t>& MemoryLimit();
    // Faces that repeat a plane (repeated_planes.h): a warning at the first
    // of them with what they cost, or, when the brush's vertices alone would
    // take more memory than the process can have, the failure that refuses
    // it before it is built. False when refused; else, when faces repeat,
    // `room` holds the vertices each face's polygon will get.
    bool MayBuild(const RawBrush& raw, Console& console, std::vector<uint64_t>& room);

    TextureCatalogue& catalogue_;
    Console& console_;
    PipelineSettings settings_;
    StageTimes& times_;
    // The reader runs ahead of the geometry; its lines wait here until the
    // brushes read before them have been built.
    BufferedConsole readerLines_;
    MapReader reader_;
    MapText* text_ = nullptr;
    size_t partLimit_ = 0;  // the most brushes the next part holds
    std::once_flag memoryAsked_;
    std::optional<uint64_t> memoryLimit_;
    SourcePlace entity_{0, 0, -1, -1};  // the entity under way: its number, and its line once read
};

}  // namespace qvx
