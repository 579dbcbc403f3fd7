#include "compile/compile_map.h"

#include <algorithm>
#include <optional>

#include "parallel/parallel.h"
#include "platform/platform.h"

namespace qvx {

unsigned ThreadsBySize(const std::optional<FileInfo>& map, unsigned threads, uint64_t bytesPerThread)
{
    if (!map) return 1;                                  // nothing to read: the run ends soon
    if (map->type != FileType::Regular) return threads;  // a pipe: its size is unknown
    return static_cast<unsigned>(std::min<uint64_t>(threads, 1 + map->size / bytesPerThread));
}

unsigned ThreadsForMap(unsigned long wanted, const std::optional<FileInfo>& map)
{
    const unsigned threads = ThreadsFor(wanted);
    return wanted != 0 ? threads : ThreadsBySize(map, threads, kMapBytesPerThread);
}

unsigned ThreadsForMap(unsigned long wanted, const std::string& mapName)
{
    int error = 0;
    return ThreadsForMap(wanted, FileInfoOf(mapName, error));
}

CompiledMap CompileEntities(EntityPipeline& pipeline, QvxBody* body, TopDownPlan* plan, const MapText* file)
{
    CompiledMap compiled;
    for (bool first = true;; first = false) {
        const ProcessedEntity processed = pipeline.ProcessEntity(body, plan);
        if (first && processed.closed) {
            compiled.firstEntityClosed = true;
            compiled.firstEntityHasWadList = QvxBody::WadListOf(processed.properties) != nullptr;
        }
        // A brush too large to build stops the run as a map that cannot be
        // read does. A stream that failed part way ended the text where it
        // failed: the map was not read, whatever the reader made of what
        // came.
        switch (processed.outcome) {
            case EntityOutcome::Degenerate:
                compiled.outcome = MapOutcome::Degenerate;
                return compiled;
            case EntityOutcome::ReadFailed:
            case EntityOutcome::BrushTooLarge:
                compiled.outcome = MapOutcome::Unreadable;
                return compiled;
            case EntityOutcome::EndOfFile:
            case EntityOutcome::Compiled:
                break;
        }
        if (file != nullptr && !file->StreamError().empty()) {
            compiled.outcome = MapOutcome::Unreadable;
            return compiled;
        }
        if (processed.outcome == EntityOutcome::EndOfFile) break;
        compiled.polygonCount += processed.polygonCount;
    }
    compiled.outcome = compiled.firstEntityHasWadList ? MapOutcome::Compiled : MapOutcome::NoWadList;
    return compiled;
}

}  // namespace qvx
