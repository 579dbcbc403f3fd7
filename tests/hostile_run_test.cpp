// qvxc started the way a careless script or a hostile user starts it: with
// standard streams closed, or its console a pipe nobody reads. (Archives and
// previews that are no files: posix_files_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "format/qvx_layout.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

// Fits runs that are given "none.bmp" as their preview, a name that must not exist in the folder.
// The reason in the middle is the system's own text for a missing file.
constexpr const char* kNoPreviewLine =
    "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
    "place\n";

namespace fs = std::filesystem;
using test::ReadFileBytes;
using Lines = std::vector<std::string>;
using test::Stream;

// One brush, a cube from 0 to 16 on each axis. The space at the end of each face line is part of
// the format the reader expects.
const std::string kBox =
    "{\n( 0 16 16 ) ( 16 16 16 ) ( 16 0 16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n"
    "( 0 0 0 ) ( 16 0 0 ) ( 16 16 0 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n"
    "( 0 16 16 ) ( 0 0 16 ) ( 0 0 0 ) tex [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n"
    "( 16 16 0 ) ( 16 0 0 ) ( 16 0 16 ) tex [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n"
    "( 16 16 16 ) ( 0 16 16 ) ( 0 16 0 ) tex [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n"
    "( 16 0 0 ) ( 0 0 0 ) ( 0 0 16 ) tex [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n}\n";

// The archive has to be named before the brush, since a face's texture is looked up as the face is
// read.
std::string MapWithWad(const std::string& wad) { return "{\n\"wad\" \"" + wad + "\"\n" + kBox + "}\n"; }

// Runs qvxc in `dir` with each standard stream as asked (input, output,
// error). A run that has not ended after 20 seconds is killed.
test::RunResult RunWithStreams(const std::vector<std::string>& args, const fs::path& dir, Stream in,
                               Stream out, Stream err)
{
    test::RunOptions options;
    options.in = in;
    options.out = out;
    options.err = err;
    options.timeLimit = std::chrono::seconds(20);
    return test::RunQvxc(args, dir, options);
}

class HostileRunTest : public testing::Test {
   protected:
    void SetUp() override { dir_.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}})); }

    test::TempDir dir_;
};

// A newly opened file gets the lowest free descriptor number. With a standard stream closed, the
// output file could get that stream's number, and console text would then land inside it.
// Comparing the files byte for byte shows this.
TEST_F(HostileRunTest, ClosedStandardStreamsNeverReachTheOutput)
{
    dir_.Write("m.map", MapWithWad("a.wad"));
    // Without "wad" the run says so on its console while the output is open.
    dir_.Write("bare.map", "{\n\"classname\" \"worldspawn\"\n}\n");
    // These two runs with ordinary streams set the standard for the rest. The bare map exits with
    // 1 and yet leaves a file, so both outcomes are covered.
    ASSERT_EQ(test::RunQvxc({"m.map", "expected.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    ASSERT_EQ(test::RunQvxc({"bare.map", "bare_expected.qvx", "none.bmp"}, dir_.Path()).exitStatus, 1);
    const std::string expected = ReadFileBytes(dir_ / "expected.qvx");
    const std::string bareExpected = ReadFileBytes(dir_ / "bare_expected.qvx");
    // The bare output is the header and nothing more, so even one stray console line in it would
    // change its size.
    ASSERT_EQ(bareExpected.size(), kQvxHeaderSize);

    constexpr Stream C = Stream::Closed, F = Stream::File;
    // Each row gives input, output and error in that order: each stream closed alone, then output
    // and error together, then all three.
    const Stream cases[][3] = {{C, F, F}, {F, C, F}, {F, F, C}, {F, C, C}, {C, C, C}};
    for (const auto& streams : cases) {
        SCOPED_TRACE(testing::Message() << "input " << (streams[0] == C ? "closed" : "open") << ", output "
                                        << (streams[1] == C ? "closed" : "open") << ", error "
                                        << (streams[2] == C ? "closed" : "open"));
        // Removed first, so that a run that writes nothing cannot pass on the file of an earlier
        // round. The bare run below then has to replace the larger file just written.
        fs::remove(dir_ / "out.qvx");
        const test::RunResult run =
            RunWithStreams({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), streams[0], streams[1], streams[2]);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), expected);
        const test::RunResult bare = RunWithStreams({"bare.map", "out.qvx", "none.bmp"}, dir_.Path(),
                                                    streams[0], streams[1], streams[2]);
        EXPECT_EQ(bare.exitStatus, 1);
        EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), bareExpected);
        // The console text can be read back just where the output stream was open. It belongs to
        // the bare run, whose last line is the complaint about missing archives.
        if (streams[1] == F) {
            EXPECT_EQ(bare.out,
                      "Invalid preview bitmap... auto generating preview!\nParsing bare.map...\n"
                      "Entities:\t1\nPolygons:\t0\nTextures:\t0\nUnable to find WAD files used in map!\n");
        }
        if (streams[2] == F) {
            // The one finding of the run: the preview's reason.
            EXPECT_EQ(run.err, kNoPreviewLine);
        }
    }
}

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. The run
// has to get past that, exit with 0 and write the same file as an undisturbed run.
TEST_F(HostileRunTest, AConsoleNobodyReadsDoesNotEndTheRun)
{
    dir_.Write("m.map", MapWithWad("a.wad"));
    ASSERT_EQ(test::RunQvxc({"m.map", "expected.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    const test::RunResult run = RunWithStreams({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), Stream::File,
                                               Stream::BrokenPipe, Stream::File);
    EXPECT_EQ(run.exitStatus, 0);
    // The error stream is still open here, so the preview's reason has to arrive although the
    // console is gone.
    EXPECT_EQ(run.err, kNoPreviewLine);
    EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), ReadFileBytes(dir_ / "expected.qvx"));
}

}  // namespace
}  // namespace qvx
