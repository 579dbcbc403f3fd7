#include "driver/pipeline.h"

#include <chrono>
#include <utility>
#include <vector>

#include "format/qvx_writer.h"
#include "geometry/brush_polygons.h"
#include "geometry/brush_union.h"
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

std::optional<Entity> ProcessEntity(EntityRead& read, const TextureTable& textures, Console& console,
                                    StageTimes& times)
{
    std::vector<Brush> brushes;
    brushes.reserve(read.entity.brushes.size());
    {
        StageClock clock(times.polygons);
        for (const RawBrush& raw : read.entity.brushes) {
            std::optional<Brush> brush = BuildBrushPolygons(raw, textures, console);
            if (!brush) return std::nullopt;
            brushes.push_back(std::move(*brush));
        }
        read.entity.brushes.clear();
        read.entity.brushes.shrink_to_fit();
    }
    Entity entity;
    entity.properties = std::move(read.entity.properties);
    if (read.closed) {
        StageClock clock(times.merge);
        entity.polygons = UnionBrushes(brushes, console);
    }
    return entity;
}

CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                          const PreviewImage& preview, Console& console, StageTimes& times)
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
        std::optional<Entity> entity = ProcessEntity(read, catalogue.Textures(), console, times);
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
