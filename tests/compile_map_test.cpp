#include "compile/compile_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compile/pipeline.h"
#include "console/console.h"
#include "format/qvx_writer.h"
#include "parallel/parallel.h"
#include "support/reader_support.h"
#include "support/wad_bytes.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

// One 64-unit box; `extra` is a further face line before its closing brace.
std::string Box(const std::string& extra = {})
{
    std::string text = "{\n";
    for (const char* points :
         {"( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )",
          "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
          "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
          "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )", "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )"})
        text += std::string(points) + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    if (!extra.empty()) text += extra + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    return text + "}\n";
}

// What every program reads of a whole map: the outcome, the polygons it
// counts, and whether the writer finds no list of archives, for a compile
// and for a check (which steps over a degenerate brush), on one thread and
// on several.
TEST(CompileMapTest, OneRuleForTheOutcome)
{
    const test::ReaderTempDir dir;
    const std::string wad = "\"wad\" \"" + dir.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}})) + "\"\n";
    // A seventh plane through one edge of the box: its polygon is that edge.
    const std::string degenerate = Box("( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 )");
    struct Case {
        const char* what;
        std::string map;
        MapOutcome compiled;
        MapOutcome checked;
        int64_t polygons;  // of a compile read to its end
        bool lacksWadList;
    };
    const std::vector<Case> cases = {
        {"compiled", "{\n" + wad + Box() + "}\n{\n\"k\" \"v\"\n" + Box() + "}\n", MapOutcome::Compiled,
         MapOutcome::Compiled, 12, false},
        {"no entity", "", MapOutcome::NoWadList, MapOutcome::NoWadList, 0, true},
        {"a later entity's wad does not count", "{\n\"k\" \"v\"\n}\n{\n" + wad + "}\n", MapOutcome::NoWadList,
         MapOutcome::NoWadList, 0, true},
        {"the key spelled otherwise", "{\n\"WAD\" \"t.wad\"\n}\n", MapOutcome::NoWadList,
         MapOutcome::NoWadList, 0, true},
        // Known from the first entity, whatever comes of the rest.
        {"no wad, then a read that fails", "{\n\"k\" \"v\"\n}\n{\nx\n", MapOutcome::Unreadable,
         MapOutcome::Unreadable, 0, true},
        {"first entity unfinished", "{\n" + wad + Box(), MapOutcome::Unreadable, MapOutcome::Unreadable, 0,
         false},
        {"unfinished without wad", "{\n\"k\" \"v\"\n", MapOutcome::Unreadable, MapOutcome::Unreadable, 0,
         false},
        {"degenerate brush", "{\n" + wad + degenerate + Box() + "}\n", MapOutcome::Degenerate,
         MapOutcome::Compiled, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool checking : {false, true}) {
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(std::string(checking ? "checked" : "compiled") + " on " +
                             std::to_string(threads));
                TextureCatalogue catalogue(dir.Path());
                BufferedConsole console;
                PipelineSettings settings;
                settings.threads = threads;
                if (checking) settings.reading = ReaderOptions{true, false};
                StageTimes times;
                EntityPipeline pipeline(c.map, catalogue, console, settings, times);
                QvxBody body;
                const CompiledMap compiled = CompileEntities(pipeline, checking ? nullptr : &body);
                EXPECT_EQ(compiled.outcome, checking ? c.checked : c.compiled);
                EXPECT_EQ(compiled.LacksWadList(), c.lacksWadList);
                if (compiled.outcome == MapOutcome::Compiled && !checking) {
                    EXPECT_EQ(compiled.polygonCount, c.polygons);
                    // The writer reads the same list.
                    EXPECT_NE(body.WadList(), nullptr);
                }
                if (compiled.outcome == MapOutcome::NoWadList && !checking) {
                    EXPECT_EQ(body.WadList(), nullptr);
                }
            }
        }
    }
}

// The default follows the map's size; a number asked for is taken as it
// is; a map that is not there needs no helpers.
TEST(CompileMapTest, ThreadsByTheMapsSize)
{
    const test::ReaderTempDir dir;
    const unsigned all = ThreadsFor(0);
    const auto sized = [&](size_t bytes) {
        return dir.Write("m" + std::to_string(bytes) + ".map", std::string(bytes, ' '));
    };
    struct Case {
        unsigned long wanted;
        std::string map;
        unsigned threads;
    };
    const std::vector<Case> cases = {
        {0, sized(0), 1},
        {0, sized(kMapBytesPerThread - 1), 1},
        {0, sized(kMapBytesPerThread), std::min(2u, all)},
        {0, sized(5 * kMapBytesPerThread + 7), std::min(6u, all)},
        {0, sized(kMaxThreads * kMapBytesPerThread), all},
        {0, dir.Path() + "/missing.map", 1},
        {3, sized(0), 3},
        {1, sized(kMaxThreads * kMapBytesPerThread), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadsForMap(c.wanted, c.map), c.threads) << c.wanted << " " << c.map;
}

}  // namespace
}  // namespace qvx
