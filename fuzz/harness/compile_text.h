// Compiling map text held in memory the way qvxc compiles a file, for the
// fuzz targets: stage by stage, its output encoded in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_map.h"

namespace qvx::fuzz {

struct CompiledText {
    MapOutcome outcome = MapOutcome::Unreadable;
    std::vector<std::string> lines;  // the console lines, in order
    std::vector<uint8_t> bytes;      // the file written, when the map was read to its end
    bool hasWadList = false;
    int32_t entityCount = 0;
    int64_t polygonCount = 0;
    int32_t textureCount = 0;
};

CompiledText CompileText(std::string_view text, const std::string& mapFolder, unsigned threads);

// A folder of archives that lives as long as the process: fuzz.wad (the
// textures below), and for "wad" pieces to stumble on, damaged archives, an
// empty file, a folder and a FIFO.
const std::string& ArchiveFolder();

// The textures of fuzz.wad: name, width, height.
struct FuzzTexture {
    const char* name;
    int32_t width;
    int32_t height;
};
inline constexpr FuzzTexture kFuzzTextures[] = {
    {"tex", 64, 64}, {"a", 16, 16},           {"B", 1, 1},        {"zero", 0, 64},
    {"neg", -8, -8}, {"huge", 2147483647, 1}, {"{blue", 32, 128}, {"sixteen_chars_16", 128, 32},
};

// Aborts with the message on standard error.
[[noreturn]] void Broken(const std::string& what);

// The file decodes and agrees with the counts the run printed.
void CheckWrittenFile(const CompiledText& run);

}  // namespace qvx::fuzz
