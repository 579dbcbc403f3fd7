// Runs under an address-space limit (ulimit -v): a map whose work fits
// compiles on many threads as it does without the limit, for its threads
// reserve little beyond what they use; a limit it cannot fit under ends the
// run with one line saying what it was doing, status 1, the earlier output
// kept and nothing left beside it, in qvxc and in the tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSanitizedSkip =
    "AddressSanitizer reserves terabytes of shadow memory: no run fits under an address-space limit";

std::string Box(int x0, int y0, int z0, int x1, int y1, int z1)
{
    const auto face = [](int ax, int ay, int az, int bx, int by, int bz, int cx, int cy, int cz) {
        return "( " + std::to_string(ax) + " " + std::to_string(ay) + " " + std::to_string(az) + " ) ( " +
               std::to_string(bx) + " " + std::to_string(by) + " " + std::to_string(bz) + " ) ( " +
               std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(cz) +
               " ) a [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    };
    return face(x0, y0, z1, x0, y0, z0, x0, y1, z0) + face(x1, y1, z1, x1, y1, z0, x1, y0, z0) +
           face(x1, y0, z1, x1, y0, z0, x0, y0, z0) + face(x0, y1, z1, x0, y1, z0, x1, y1, z0) +
           face(x0, y1, z0, x0, y0, z0, x1, y0, z0) + face(x0, y0, z1, x0, y1, z1, x1, y1, z1);
}

// 20,000 boxes in one entity, each overlapping its neighbours in a row, and
// a small entity after it (about 12 MB).
std::string LargeMap()
{
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n";
    for (int b = 0; b < 20000; ++b) {
        const int x = b % 200 * 32, y = b / 200 * 32;
        map += "{\n" + Box(x, y, 0, x + 48, y + 16, 16) + "}\n";
    }
    return map + "}\n{\n\"classname\" \"func_wall\"\n{\n" + Box(0, 0, 0, 32, 32, 32) + "}\n}\n";
}

// A program run by the shell after `ulimit -v KIB` (none for 0), on 16
// threads.
test::RunResult RunLimited(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                           long kib)
{
    std::vector<std::string> shellArgs = {
        "-c", (kib > 0 ? "ulimit -v " + std::to_string(kib) + " && " : std::string()) + "exec \"$0\" \"$@\"",
        test::Utf8(program)};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    test::RunOptions options;
    options.environment = {{"QVXC_THREADS", "16"}};
    options.timeLimit = std::chrono::seconds(60);
    return test::RunProgram("/bin/sh", shellArgs, dir, options);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class AddressSpaceTest : public testing::Test {
   protected:
    void SetUp() override
    {
        if (test::kAddressSanitizer) GTEST_SKIP() << kSanitizedSkip;
        dir_.Write("t.wad", test::Wad3Bytes({{"a", 64, 64}}));
        dir_.Write("m.map", LargeMap());
    }

    test::TempDir dir_;
};

TEST_F(AddressSpaceTest, SixteenThreadsCompileUnderALimitFarAboveTheWork)
{
    const test::RunResult free = RunLimited(QVXC_BINARY, {"m.map", "free.qvx", "none.bmp"}, dir_.Path(), 0);
    ASSERT_EQ(free.exitStatus, 0) << free.err;
    const test::RunResult limited =
        RunLimited(QVXC_BINARY, {"m.map", "limited.qvx", "none.bmp"}, dir_.Path(), 800000);
    EXPECT_EQ(limited.exitStatus, 0) << limited.err;
    EXPECT_EQ(limited.out, free.out);
    EXPECT_EQ(limited.err, free.err);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "limited.qvx"), test::ReadFileBytes(dir_ / "free.qvx"));
}

// Limits from too small for reading the map to enough for all of it: each
// run either compiles as without a limit or fails cleanly, wherever memory
// runs out.
TEST_F(AddressSpaceTest, ALimitTheRunCannotFitUnderEndsItWithOneLineAndStatusOne)
{
    const test::RunResult free = RunLimited(QVXC_BINARY, {"m.map", "free.qvx", "none.bmp"}, dir_.Path(), 0);
    ASSERT_EQ(free.exitStatus, 0) << free.err;
    const std::string expected = test::ReadFileBytes(dir_ / "free.qvx");
    const std::vector<std::string> freeErr = SplitLines(free.err);
    const std::regex outOfMemory(
        R"(qvxc: (m\.map(:[0-9]+)?(: entity [0-9]+)?|out\.qvx|none\.bmp): out of memory while [a-z ]+)");
    int failed = 0;
    for (const long kib : {20000L, 30000L, 40000L, 50000L, 60000L, 80000L, 120000L}) {
        const std::string earlier = "the earlier output";
        dir_.Write("out.qvx", earlier);
        const std::vector<std::string> before = test::FolderListing(dir_.Path());
        const test::RunResult run =
            RunLimited(QVXC_BINARY, {"m.map", "out.qvx", "none.bmp"}, dir_.Path(), kib);
        const std::string at = "under ulimit -v " + std::to_string(kib) + ":\n" + run.out + run.err;
        EXPECT_EQ(test::FolderListing(dir_.Path()), before) << at;
        if (run.exitStatus == 0) {
            EXPECT_EQ(run.out, free.out) << at;
            EXPECT_EQ(run.err, free.err) << at;
            EXPECT_EQ(test::ReadFileBytes(dir_ / "out.qvx"), expected) << at;
            continue;
        }
        ++failed;
        ASSERT_EQ(run.exitStatus, 1) << at;
        // What a failed run prints up to where it stopped, nothing new.
        EXPECT_TRUE(free.out.starts_with(run.out)) << at;
        EXPECT_TRUE(run.out.ends_with("Parsing m.map...\n") || run.out == free.out) << at;
        const std::vector<std::string> err = SplitLines(run.err);
        ASSERT_FALSE(err.empty()) << at;
        EXPECT_TRUE(std::regex_match(err.back(), outOfMemory)) << at;
        EXPECT_EQ(std::vector<std::string>(err.begin(), err.end() - 1),
                  std::vector<std::string>(freeErr.begin(), freeErr.begin() + (err.size() - 1)))
            << at;
        EXPECT_EQ(test::ReadFileBytes(dir_ / "out.qvx"), earlier) << at;
    }
    EXPECT_GT(failed, 0) << "every limit was enough: the runs showed no failure";
}

TEST_F(AddressSpaceTest, TheToolsEndWithOneLineAndStatusOne)
{
    ASSERT_EQ(RunLimited(QVXC_BINARY, {"m.map", "m.qvx", "none.bmp"}, dir_.Path(), 0).exitStatus, 0);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string line;  // what the line says, after "PROGRAM: "
    };
    const Case cases[] = {
        {"qvxcheck", {"m.map"}, "m.map(:[0-9]+: entity [0-9]+)?: out of memory while [a-z ]+"},
        {"qvxprep", {"m.map", "prepped.map"}, "m.map: out of memory while [a-z ]+"},
        {"qvxinfo", {"--json", "m.qvx"}, "m.qvx: out of memory while [a-z ]+"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = test::FolderListing(dir_.Path());
        const test::RunResult run = RunLimited(test::ToolPath(c.program), c.args, dir_.Path(), 20000);
        EXPECT_EQ(run.exitStatus, 1) << c.program << ": " << run.err;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.program + ": " + c.line + "\n"))) << run.err;
        EXPECT_EQ(test::FolderListing(dir_.Path()), before) << c.program;
    }
}

}  // namespace
}  // namespace qvx
