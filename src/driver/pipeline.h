// The stages of one compilation: read an entity, build its brushes' polygons,
// merge them, append; at the end write the compiled map.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "format/qvx_writer.h"
#include "mapreader/map_file.h"
#include "mapreader/map_reader.h"
#include "model/model.h"
#include "model/preview_image.h"

namespace qvx {

enum class CompileOutcome : int { Written, Failed, Degenerate };

// Seconds spent in each stage, for the benchmark.
struct StageTimes {
    double read = 0.0;
    double polygons = 0.0;
    double merge = 0.0;
    double write = 0.0;
};

struct CompileSettings {
    unsigned threads = 1;  // for building polygons and merging brushes
    // Files the run reads besides the map and its archives (the preview
    // bitmap), which the output must not replace either.
    std::vector<InputFile> otherInputs;
};

enum class EntityOutcome : int { Compiled, EndOfFile, ReadFailed, Degenerate };

struct ProcessedEntity {
    EntityOutcome outcome = EntityOutcome::Compiled;
    int64_t polygonCount = 0;
};

// One entity through every stage: read (in parts, so a huge one is never held
// as text and raw faces whole), build each brush's polygons, and once the
// entity is closed merge them, appending the result to `body`. The reader's lines (kept in readerLines) are
// printed after the lines of the brushes read before them, in the order a
// plain sequential run prints them. `text`, when given, is handed back to the
// system behind the reader.
ProcessedEntity ProcessEntity(MapReader& reader, BufferedConsole& readerLines, MapText* text,
                              const TextureTable& textures, const CompileSettings& settings, QvxBody& body,
                              Console& console, StageTimes& times);

// Reads the map, compiles it entity by entity and writes the output.
CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                          const PreviewImage& preview, const CompileSettings& settings, Console& console,
                          StageTimes& times);
// The same on the calling thread alone.
inline CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                                 const PreviewImage& preview, Console& console, StageTimes& times)
{
    return CompileMap(inputName, outputName, preview, CompileSettings{}, console, times);
}

}  // namespace qvx
