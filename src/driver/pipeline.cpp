#include "driver/pipeline.h"

#include <chrono>
#include <utility>
#include <vector>

#include "format/qvx_writer.h"
#include "geometry/brush_polygons.h"
#include "geometry/brush_union.h"
#include "geometry/parallel.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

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

}  // namespace

namespace {

// Brushes handed to a thread at a time.
constexpr size_t kBrushesPerBlock = 32;

// Every brush built on its own, its lines kept; then, in brush order, the lines
// are printed and the brushes kept up to the first degenerate one, exactly as
// building them one after the other would have.
std::optional<std::vector<Brush>> BuildBrushes(const std::vector<RawBrush>& raws, const TextureTable& textures,
                                               unsigned threads, Console& console)
{
    struct Slot {
        std::optional<Brush> brush;
        BufferedConsole lines;
    };
    std::vector<Slot> slots(raws.size());
    ParallelFor(raws.size(), threads, kBrushesPerBlock,
                [&](size_t i) { slots[i].brush = BuildBrushPolygons(raws[i], textures, slots[i].lines); });
    std::vector<Brush> brushes;
    brushes.reserve(raws.size());
    for (Slot& slot : slots) {
        slot.lines.MoveTo(console);
        if (!slot.brush) return std::nullopt;
        brushes.push_back(std::move(*slot.brush));
    }
    return brushes;
}

}  // namespace

std::optional<Entity> ProcessEntity(EntityRead& read, const TextureTable& textures, const CompileSettings& settings,
                                    Console& console, StageTimes& times)
{
    std::optional<std::vector<Brush>> brushes;
    {
        StageClock clock(times.polygons);
        brushes = BuildBrushes(read.entity.brushes, textures, settings.threads, console);
        if (!brushes) return std::nullopt;
        read.entity.brushes.clear();
        read.entity.brushes.shrink_to_fit();
    }
    Entity entity;
    entity.properties = std::move(read.entity.properties);
    if (read.closed) {
        StageClock clock(times.merge);
        entity.polygons = UnionBrushes(*brushes, console, settings.threads);
    }
    return entity;
}

CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                          const PreviewImage& preview, const CompileSettings& settings, Console& console,
                          StageTimes& times)
{
    console.Line("Parsing " + inputName + "...");
    std::optional<std::string> text;
    {
        StageClock clock(times.read);
        text = ReadMapFile(inputName);
    }
    if (!text) {
        console.Line("Error parsing " + inputName + "!");
        return CompileOutcome::Failed;
    }

    TextureCatalogue catalogue(MapFolderOf(inputName));
    // The reader runs a whole entity ahead of the geometry; its lines wait
    // until the brushes read before them have been built.
    BufferedConsole readerLines;
    MapReader reader(*text, catalogue, readerLines);
    CompiledMap map;
    int32_t polygonCount = 0;
    for (;;) {
        EntityRead read;
        {
            StageClock clock(times.read);
            read = reader.ReadEntity();
        }
        if (read.status == ReadEndOfFile) break;
        std::optional<Entity> entity = ProcessEntity(read, catalogue.Textures(), settings, console, times);
        if (!entity) return CompileOutcome::Degenerate;
        readerLines.MoveTo(console);
        if (read.status != ReadOk) {
            console.Line("Error parsing " + inputName + "!");
            return CompileOutcome::Failed;
        }
        polygonCount += static_cast<int32_t>(entity->polygons.size());
        map.entities.push_back(std::move(*entity));
    }
    text.reset();

    console.Line("Entities:\t" + std::to_string(map.entities.size()));
    console.Line("Polygons:\t" + std::to_string(polygonCount));
    console.Line("Textures:\t" + std::to_string(catalogue.Textures().Count()));
    map.textures = catalogue.TakeTextures();

    StageClock clock(times.write);
    const WriteOutcome outcome = WriteCompiledMap(map, preview, outputName, console);
    return outcome == WriteOutcome::Written ? CompileOutcome::Written : CompileOutcome::Failed;
}

}  // namespace qvx
