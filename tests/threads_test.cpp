// Brushes are built and merged on several threads; the console lines, the
// exit status and the output must be the same for any number of them, also
// when a brush prints lines or stops the run.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "wad3/wad3_archive.h"
#include "wad3/wad3_description.h"

namespace qvx {
namespace {

std::string Box(int x0, int y0, int z0, int x1, int y1, int z1, const std::string& texture)
{
    const auto face = [&](int ax, int ay, int az, int bx, int by, int bz, int cx, int cy, int cz) {
        return "( " + std::to_string(ax) + " " + std::to_string(ay) + " " + std::to_string(az) + " ) ( " +
               std::to_string(bx) + " " + std::to_string(by) + " " + std::to_string(bz) + " ) ( " +
               std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(cz) + " ) " + texture +
               " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    };
    return face(x0, y0, z1, x0, y0, z0, x0, y1, z0) + face(x1, y1, z1, x1, y1, z0, x1, y0, z0) +
           face(x1, y0, z1, x1, y0, z0, x0, y0, z0) + face(x0, y1, z1, x0, y1, z0, x1, y1, z0) +
           face(x0, y1, z0, x0, y0, z0, x1, y0, z0) + face(x0, y0, z1, x0, y1, z1, x1, y1, z1);
}

// Overlapping boxes, some with a face plane that misses the box (its polygon
// has no vertex: "Polygon has less than 3 vertices!"), and optionally, far
// into the entity, a brush with a face touching it along an edge only (the
// run stops: "Error: Degenerate polygon!").
std::string ClusterMap(int seed, bool degenerate)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> place(-40, 40);
    std::uniform_int_distribution<int> size(1, 6);
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n";
    for (int b = 0; b < 400; ++b) {
        const int x = place(random) * 16, y = place(random) * 16, z = place(random) * 4;
        const int w = size(random) * 16, d = size(random) * 16, h = size(random) * 16;
        std::string faces = Box(x, y, z, x + w, y + d, z + h, b % 3 ? "a" : "B");
        if (b % 37 == 5) {
            faces += "( " + std::to_string(x + w + 64) + " 0 0 ) ( " + std::to_string(x + w + 64) +
                     " 1 0 ) ( " + std::to_string(x + w + 64) + " 0 1 ) a [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
        }
        if (degenerate && b == 330) {
            // The plane x - z = x0 - z1 through the box's edge at x0, z1.
            faces += "( " + std::to_string(x) + " 0 " + std::to_string(z + h) + " ) ( " + std::to_string(x) +
                     " 1 " + std::to_string(z + h) + " ) ( " + std::to_string(x - 1) + " 0 " +
                     std::to_string(z + h - 1) + " ) a [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
        }
        map += "{\n" + faces + "}\n";
    }
    map += "}\n{\n\"classname\" \"func_wall\"\n{\n" + Box(0, 0, 0, 32, 32, 32, "a") + "}\n}\n";
    return map;
}

// An entity of more brushes than are read at a time, so that its later
// parts are read while the earlier ones are built: a face plane that leaves
// no solid in one brush of every few thousand, and optionally a texture missing
// from the archive far into it (a read error) or a degenerate brush early on.
std::string LargeEntityMap(bool missing, bool degenerate)
{
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n";
    for (int b = 0; b < 10000; ++b) {
        const int x = b % 100 * 32, y = b / 100 * 32;
        std::string faces = Box(x, y, 0, x + 48, y + 16, 16, missing && b == 7000 ? "missing" : "a");
        if (b % 3000 == 100) {
            faces += "( " + std::to_string(x + 500) + " 0 0 ) ( " + std::to_string(x + 500) + " 1 0 ) ( " +
                     std::to_string(x + 500) + " 0 1 ) a [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
        }
        if (degenerate && b == 2000) {
            faces += "( " + std::to_string(x) + " 0 16 ) ( " + std::to_string(x) + " 1 16 ) ( " +
                     std::to_string(x - 1) + " 0 15 ) a [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
        }
        map += "{\n" + faces + "}\n";
    }
    return map + "}\n";
}

// Runs qvxc with 1, 2, 3 and all threads; returns the first run's output.
std::string ExpectSameForEveryThreadCount(const std::string& map, int expectedStatus,
                                          std::string* firstErr = nullptr)
{
    test::TempDir dir;
    dir.Write("t.wad", qvxtools::BuildWad3FromDescription("texture a 64 64 checker #ff0000 #00ff00 8\n"
                                                          "texture B 32 128 checker #0000ff #ffffff 8\n"));
    dir.Write("m.map", map);
    std::string firstOut;
    std::string firstFile;
    for (const char* threads : {"1", "2", "3", "0"}) {
        SCOPED_TRACE(std::string("QVXC_THREADS=") + threads);
        std::filesystem::remove(dir / "m.qvx");
        test::RunOptions options;
        options.environment = {{"QVXC_THREADS", threads}};
        const test::RunResult run = test::RunQvxc({"m.map", "m.qvx", "none.bmp"}, dir.Path(), options);
        EXPECT_EQ(run.exitStatus, expectedStatus);
        const std::string file = test::ReadFileBytes(dir / "m.qvx");
        if (firstOut.empty()) {
            firstOut = run.out;
            firstFile = file;
            if (firstErr != nullptr) *firstErr = run.err;
            continue;
        }
        EXPECT_EQ(run.out, firstOut);
        if (firstErr != nullptr) {
            EXPECT_EQ(run.err, *firstErr);
        }
        EXPECT_TRUE(file == firstFile) << "output files differ";
    }
    return firstOut;
}

size_t Count(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

TEST(ThreadsTest, SameOutputForAnyNumberOfThreads)
{
    for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const std::string out = ExpectSameForEveryThreadCount(ClusterMap(seed, false), 0);
        EXPECT_GT(Count(out, "Polygon has less than 3 vertices!\n"), 0u);
    }
}

TEST(ThreadsTest, ADegenerateBrushStopsAtTheSameLineForAnyNumberOfThreads)
{
    const std::string out = ExpectSameForEveryThreadCount(ClusterMap(4, true), 3);
    // The lines of the brushes before it, then its own, then nothing.
    EXPECT_GT(Count(out, "Polygon has less than 3 vertices!\n"), 0u);
    EXPECT_TRUE(out.ends_with("Error: Degenerate polygon!\n")) << out;
}

TEST(ThreadsTest, AnEntityReadAheadPrintsWhatASequentialRunPrints)
{
    struct Case {
        bool missing;
        bool degenerate;
        int status;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{true, true, 3}}) {
        SCOPED_TRACE(std::string(c.missing ? "missing texture" : "") + (c.degenerate ? ", degenerate" : ""));
        std::string err;
        const std::string out =
            ExpectSameForEveryThreadCount(LargeEntityMap(c.missing, c.degenerate), c.status, &err);
        EXPECT_GT(Count(out, "Polygon has less than 3 vertices!\n"), 0u);
        // What the reader says of a later part is never printed after a
        // degenerate brush in an earlier one.
        const bool readError = c.missing && !c.degenerate;
        EXPECT_EQ(out.find("Unable to find texture missing!\nError parsing face!\n") != std::string::npos,
                  readError)
            << out;
        EXPECT_EQ(err.find("missing") != std::string::npos, readError) << err;
        if (c.degenerate) {
            EXPECT_TRUE(out.ends_with("Error: Degenerate polygon!\n")) << out;
        }
    }
}

}  // namespace
}  // namespace qvx
