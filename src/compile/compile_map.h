// A whole map through the entity pipeline, entity by entity, and what came
// of it, read by one rule for every program that compiles or checks a map:
// qvxc writes what it says, qvxcheck lists it, the fuzzers compare it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "compile/pipeline.h"
#include "format/qvx_writer.h"
#include "mapreader/map_file.h"
#include "picture/top_down.h"
#include "platform/platform.h"

namespace qvx {

enum class MapOutcome : int {
    // Read to its end, every entity merged, and the first entity lists its
    // texture archives: the whole file can be written.
    Compiled,
    // Read to its end, but the first entity has no "wad" property (or the
    // map holds no entity): a file of only the header and the preview.
    NoWadList,
    // A read that failed, a brush too large to build, or a stream that
    // failed part way: nothing is written.
    Unreadable,
    // A brush that cannot be built stopped the run.
    Degenerate,
};

struct CompiledMap {
    MapOutcome outcome = MapOutcome::Unreadable;
    // Of the entities merged before the end, which the outcome counts.
    int64_t polygonCount = 0;
    // The first entity, as the writer sees it: whether its closing brace was
    // reached, and whether it has a "wad" property (the key spelled exactly
    // so). Known as soon as it is read, whatever comes of the rest.
    bool firstEntityClosed = false;
    bool firstEntityHasWadList = false;
    // The map has no list of archives for the writer: its first entity was
    // read without one, or it holds no entity at all.
    bool LacksWadList() const
    {
        return firstEntityClosed ? !firstEntityHasWadList : outcome == MapOutcome::NoWadList;
    }
};

// Every entity of the pipeline's text, until the text ends or the first that
// stops a compile (a checking pipeline steps over what it can, and stops only
// where the reading does). Each entity merged is appended to `body` and added
// to `plan` when they are given. With `file`, a stream of it that fails part
// way ends the run after the entity under way: what the reader made of the
// text up to there is not the map.
CompiledMap CompileEntities(EntityPipeline& pipeline, QvxBody* body, TopDownPlan* plan = nullptr,
                            const MapText* file = nullptr);

// The map text a thread is worth by default. On 15 hardware threads, maps of
// about 200 KB were no faster on more than 6 threads than on 6, and each
// thread more took processor time for nothing (insomnia: 1.31 times one
// thread's at 6, 1.43 at 15, the same wall time); from about 0.5 MB on every
// thread helps.
inline constexpr uint64_t kMapBytesPerThread = 32 * 1024;

// Up to `threads`: one, and one more for each `bytesPerThread` of the map
// that `map` describes (FileInfoOf its name); all of them for a map whose
// size is not known beforehand (a pipe), one where there is none to read.
unsigned ThreadsBySize(const std::optional<FileInfo>& map, unsigned threads, uint64_t bytesPerThread);

// The threads to compile or check the map on, for a run that asks for
// `wanted` (--threads, QVXC_THREADS; kMaxThreads at most). 0 is the default:
// ThreadsBySize up to every hardware thread, kMapBytesPerThread each.
unsigned ThreadsForMap(unsigned long wanted, const std::optional<FileInfo>& map);
unsigned ThreadsForMap(unsigned long wanted, const std::string& mapName);

}  // namespace qvx
