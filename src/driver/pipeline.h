// The stages of one compilation: read an entity, build its brushes' polygons,
// merge them, append; at the end write the compiled map.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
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
};

// Builds every brush of an entity read and, when the entity was closed, merges
// them into its polygons. Nothing when a brush is degenerate (the run stops).
std::optional<Entity> ProcessEntity(EntityRead& read, const TextureTable& textures, const CompileSettings& settings,
                                    Console& console, StageTimes& times);

// Reads the map, compiles it entity by entity and writes the output.
CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                          const PreviewImage& preview, const CompileSettings& settings, Console& console,
                          StageTimes& times);

}  // namespace qvx
