// The compiler run: names from the arguments or the prompts, preview, parse,
// write, release. Returns the process exit status.
#pragma once

#include <string>
#include <vector>

#include "compile/pipeline.h"
#include "console/activity.h"
#include "console/console.h"
#include "format/atomic_file.h"
#include "model/preview_image.h"

namespace qvx {

int RunCompiler(int argc, char** argv);

enum class CompileOutcome : int { Written, Failed, Degenerate };

struct CompileSettings {
    unsigned threads = 1;  // for building polygons and merging brushes
    // Files the run reads besides the map and its archives (the preview
    // bitmap), which the output must not replace either.
    std::vector<InputFile> otherInputs;
    // Kept up to date with the stage, the file and the entity, when given.
    Activity* activity = nullptr;
    // Where archives kept apart from the map are looked for (--wad-path).
    std::vector<std::string> archiveFolders;
    // When given, the archives the run opened are added to it, however the
    // run ends: a log written after the run must not replace them.
    std::vector<InputFile>* filesRead = nullptr;
    // The preview written is the compiled map drawn from above
    // (picture/top_down.h), not the one given.
    bool drawPreview = false;
};

// Reads the map, compiles it (compile/compile_map.h) and writes the output.
CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                          const PreviewImage& preview, const CompileSettings& settings, Console& console,
                          StageTimes& times);

}  // namespace qvx
