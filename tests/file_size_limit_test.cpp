// Every program that writes a file, run under a limit on file size (as
// `ulimit -f` sets it) that its output goes past: the write fails as any
// failed write does, one line says so and names the limit, the earlier file
// stays and nothing is left beside it. Without the programs' care the system
// would stop them with SIGXFSZ instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::FolderListing;
using test::ReadFileBytes;
using Lines = std::vector<std::string>;

constexpr const char* kNoPreviewLine =
    "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
    "place\n";
const std::string kEarlier = "the file of an earlier run";

// `count` boxes of 16 units in a row, every face the texture "tex" of `wad`.
std::string MapOfBoxes(int count, const std::string& wad = "a.wad")
{
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"" + wad + "\"\n";
    const std::string rest = " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    for (int i = 0; i < count; ++i) {
        const std::string x0 = std::to_string(i * 32), x1 = std::to_string(i * 32 + 16);
        map += "{\n( " + x0 + " 16 16 ) ( " + x1 + " 16 16 ) ( " + x1 + " 0 16 )" + rest + "( " + x0 +
               " 0 0 ) ( " + x1 + " 0 0 ) ( " + x1 + " 16 0 )" + rest + "( " + x0 + " 16 16 ) ( " + x0 +
               " 0 16 ) ( " + x0 + " 0 0 )" + rest + "( " + x1 + " 16 0 ) ( " + x1 + " 0 0 ) ( " + x1 +
               " 0 16 )" + rest + "( " + x1 + " 16 16 ) ( " + x0 + " 16 16 ) ( " + x0 + " 16 0 )" + rest +
               "( " + x1 + " 0 0 ) ( " + x0 + " 0 0 ) ( " + x0 + " 0 16 )" + rest + "}\n";
    }
    return map + "}\n";
}

std::string TooLarge(uint64_t limit)
{
    return "File too large (the limit on file size for this process is " + std::to_string(limit) + " bytes)";
}

class FileSizeLimitTest : public testing::Test {
   protected:
    void SetUp() override { dir_.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}})); }

    test::RunResult Run(std::string_view program, const std::vector<std::string>& args, uint64_t limit)
    {
        test::RunOptions options;
        options.fileSizeLimit = limit;
        options.timeLimit = std::chrono::seconds(60);
        return program == "qvxc" ? test::RunQvxc(args, dir_.Path(), options)
                                 : test::RunTool(program, args, dir_.Path(), options);
    }

    test::TempDir dir_;
};

TEST_F(FileSizeLimitTest, TheCompilersOutputFailsAndSaysTheLimit)
{
    // Under 1 MiB of output the body waits in memory; beyond, in a scratch
    // file, which meets the limit first.
    struct Case {
        int boxes;
        uint64_t limit;
    };
    for (const Case c : {Case{200, 100 * 1024}, Case{3000, 1536 * 1024}}) {
        SCOPED_TRACE(c.boxes);
        dir_.Write("m.map", MapOfBoxes(c.boxes));
        dir_.Write("out.qvx", kEarlier);
        const Lines before = FolderListing(dir_.Path());
        const test::RunResult run = Run("qvxc", {"m.map", "out.qvx", "none.bmp"}, c.limit);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out,
                  "Invalid preview bitmap... auto generating preview!\nParsing m.map...\nEntities:\t1\n"
                  "Polygons:\t" +
                      std::to_string(6 * c.boxes) + "\nTextures:\t1\nError writing out.qvx!\n");
        EXPECT_EQ(run.err,
                  kNoPreviewLine + ("qvxc: out.qvx: cannot write the output: " + TooLarge(c.limit)) + "\n");
        EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), kEarlier);
        EXPECT_EQ(FolderListing(dir_.Path()), before);
    }
}

TEST_F(FileSizeLimitTest, EveryToolsOutputFailsAndSaysTheLimit)
{
    // An archive with the texture's pixels, which the model's picture shows.
    dir_.Write("tex.wadsrc", "texture tex 64 64 checker #000000 #ffffff 8\n");
    ASSERT_EQ(test::RunTool("qvxwad", {"tex.wadsrc", "a.wad"}, dir_.Path()).exitStatus, 0);
    dir_.Write("m.map", MapOfBoxes(200));
    ASSERT_EQ(test::RunQvxc({"m.map", "m.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    dir_.Write("n.map", MapOfBoxes(200, "lost.wad"));
    fs::create_directory(dir_ / "ph");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string output;  // the file of an earlier run, kept
        Lines failures;      // the lines on standard error, each ended by the limit's words
    };
    const Case cases[] = {
        {"qvxinfo", {"--svg", "x.svg", "m.qvx"}, "x.svg", {"x.svg"}},
        {"qvxinfo", {"--gltf", "x.glb", "m.qvx"}, "x.glb", {"x.glb"}},
        {"qvxinfo", {"--html", "x.html", "m.qvx"}, "x.html", {"x.html"}},
        {"qvxinfo", {"--preview", "x.bmp", "m.qvx"}, "x.bmp", {"x.bmp"}},
        // The picture is the first of the set to fail; the model and its
        // materials, which would fail after it, are not left either.
        {"qvxinfo", {"--obj", "x.obj", "--textures", "m.qvx"}, "x.obj", {"x_tex.bmp"}},
        {"qvxprep", {"m.map", "x.map"}, "x.map", {"x.map"}},
        {"qvxwad", {"tex.wadsrc", "x.wad"}, "x.wad", {"x.wad"}},
        // The archive named, then the one for every texture instead.
        {"qvxcheck", {"--placeholders", "ph", "n.map"}, "", {"ph/lost.wad", "ph/placeholders.wad"}},
    };
    constexpr uint64_t kLimit = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.args[0]);
        if (!c.output.empty()) dir_.Write(c.output, kEarlier);
        const Lines before = FolderListing(dir_.Path());
        const test::RunResult run = Run(c.program, c.args, kLimit);
        if (run.err.find("--html is not available") != std::string::npos) continue;
        EXPECT_EQ(run.exitStatus, 1);
        std::string expected;
        for (const std::string& file : c.failures)
            expected += c.program + ": " + file + ": " + TooLarge(kLimit) + "\n";
        // qvxcheck reports the map as well, before what it could not write.
        if (c.program == "qvxcheck") {
            EXPECT_TRUE(run.err.ends_with(expected)) << run.err;
        } else {
            EXPECT_EQ(run.err, expected);
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(FolderListing(dir_.Path()), before);
        EXPECT_EQ(FolderListing(dir_ / "ph"), Lines{});
        if (!c.output.empty()) {
            EXPECT_EQ(ReadFileBytes(dir_ / c.output), kEarlier);
        }
    }
}

}  // namespace
}  // namespace qvx
