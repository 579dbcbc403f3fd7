// A map read from a pipe (a FIFO; a named pipe on Windows) as it arrives:
// it compiles and checks as the same map in a file does, on one thread and
// on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

using test::ReadFileBytes;

// Every occurrence of `from` in `text` made `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A map of `brushes` boxes side by side, a long value of many lines in its
// first entity and `ending` after it: it spans many of the blocks a stream
// arrives in, with tokens and strings across their edges.
std::string LongMap(int brushes, const std::string& ending)
{
    std::string map = "{\n\"wad\" \"a.wad\"\n\"message\" \"";
    for (int i = 0; i < 20000; ++i) map += "line " + std::to_string(i) + " of the message\n";
    map += "\"\n";
    for (int i = 0; i < brushes; ++i) {
        const std::string x = std::to_string(32 * i);
        const std::string X = std::to_string(32 * i + 16);
        const std::string rest = " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
        map += "{\n( " + x + " 16 16 ) ( " + X + " 16 16 ) ( " + X + " 0 16 )" + rest + "( " + x +
               " 0 0 ) ( " + X + " 0 0 ) ( " + X + " 16 0 )" + rest + "( " + x + " 16 16 ) ( " + x +
               " 0 16 ) ( " + x + " 0 0 )" + rest + "( " + X + " 16 0 ) ( " + X + " 0 0 ) ( " + X +
               " 0 16 )" + rest + "( " + X + " 16 16 ) ( " + x + " 16 16 ) ( " + x + " 16 0 )" + rest + "( " +
               X + " 0 0 ) ( " + x + " 0 0 ) ( " + x + " 0 16 )" + rest + "}\n";
    }
    return map + "}\n" + ending;
}

TEST(StreamedMapTest, AMapThroughAPipeCompilesAsTheFile)
{
    test::TempDir dir;
    dir.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}}));
    struct Case {
        const char* what;
        std::string map;
        int status;
    };
    const std::vector<Case> cases = {
        {"a whole map", LongMap(3000, ""), 0},
        {"a map that ends in a bad line", LongMap(300, "{\n\"k\" \"v\"\n" + std::string(2000, 'z') + "\n"),
         1},
    };
    for (const Case& c : cases) {
        dir.Write("m.map", c.map);
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
            test::RunOptions options;
            options.timeLimit = std::chrono::seconds(60);
            options.environment = {{"QVXC_THREADS", threads}};
            const test::RunResult file =
                test::RunQvxc({"m.map", "file.qvx", "none.bmp"}, dir.Path(), options);
            EXPECT_EQ(file.exitStatus, c.status);
            const test::PipeServer pipe(c.map);
            const test::RunResult piped =
                test::RunQvxc({pipe.Name(), "pipe.qvx", "none.bmp"}, dir.Path(), options);
            EXPECT_EQ(piped.exitStatus, file.exitStatus);
            EXPECT_EQ(piped.out, Replaced(file.out, "m.map", pipe.Name()));
            EXPECT_EQ(piped.err, Replaced(file.err, "m.map", pipe.Name()));
            if (c.status == 0) {
                EXPECT_TRUE(ReadFileBytes(dir / "pipe.qvx") == ReadFileBytes(dir / "file.qvx"));
            }
        }
    }
}

TEST(StreamedMapTest, TheToolsReadAMapThroughAPipeAsTheFile)
{
    // A newer editor's layout: qvxcheck goes over the text again as
    // rewritten, so it keeps a stream's text; qvxprep rewrites it.
    test::TempDir dir;
    dir.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}}));
    const std::string map = "// written by a newer editor\n" + LongMap(300, "");
    dir.Write("m.map", map);
    struct Case {
        const char* program;
        std::vector<std::string> args;  // MAP and OUT stand for the map and the output
    };
    const std::vector<Case> cases = {
        {"qvxcheck", {"--json", "MAP"}}, {"qvxcheck", {"MAP"}}, {"qvxprep", {"MAP", "OUT"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << c.args.front());
        const auto named = [&c](const std::string& mapName, const std::string& outName) {
            std::vector<std::string> args = c.args;
            std::replace(args.begin(), args.end(), std::string("MAP"), mapName);
            std::replace(args.begin(), args.end(), std::string("OUT"), outName);
            return args;
        };
        const test::RunResult file = test::RunTool(c.program, named("m.map", "file.out"), dir.Path());
        const test::PipeServer pipe(map);
        const test::RunResult piped = test::RunTool(c.program, named(pipe.Name(), "pipe.out"), dir.Path());
        // JSON doubles the backslashes of a Windows pipe's name.
        const std::string shown =
            c.args.front() == "--json" ? Replaced(pipe.Name(), "\\", "\\\\") : pipe.Name();
        EXPECT_EQ(piped.exitStatus, file.exitStatus);
        EXPECT_EQ(piped.out, Replaced(file.out, "m.map", shown));
        EXPECT_EQ(piped.err, Replaced(file.err, "m.map", pipe.Name()));
        if (c.args.back() == "OUT") {
            EXPECT_EQ(file.exitStatus, 0);
            EXPECT_TRUE(ReadFileBytes(dir / "pipe.out") == ReadFileBytes(dir / "file.out"));
        }
    }
}

}  // namespace
}  // namespace qvx
