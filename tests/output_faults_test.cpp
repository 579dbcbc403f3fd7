// A failed or killed write: whatever step fails, and whenever the run is
// killed, the earlier output stays byte for byte and nothing is left beside
// it. (Where the bytes go when the output name is a symbolic link or a
// device: posix_files_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "format/atomic_file.h"
#include "format/qvx_layout.h"
#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::FolderListing;
using test::ReadFileBytes;
using Lines = std::vector<std::string>;

// A box of `size` units at `x` on the x axis, every face the texture "tex".
std::string Box(int x, int size = 16)
{
    const std::string x0 = std::to_string(x), x1 = std::to_string(x + size), s = std::to_string(size);
    const std::string rest = " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    return "{\n( " + x0 + " " + s + " " + s + " ) ( " + x1 + " " + s + " " + s + " ) ( " + x1 + " 0 " + s +
           " )" + rest + "( " + x0 + " 0 0 ) ( " + x1 + " 0 0 ) ( " + x1 + " " + s + " 0 )" + rest + "( " +
           x0 + " " + s + " " + s + " ) ( " + x0 + " 0 " + s + " ) ( " + x0 + " 0 0 )" + rest + "( " + x1 +
           " " + s + " 0 ) ( " + x1 + " 0 0 ) ( " + x1 + " 0 " + s + " )" + rest + "( " + x1 + " " + s + " " +
           s + " ) ( " + x0 + " " + s + " " + s + " ) ( " + x0 + " " + s + " 0 )" + rest + "( " + x1 +
           " 0 0 ) ( " + x0 + " 0 0 ) ( " + x0 + " 0 " + s + " )" + rest + "}\n";
}

std::string MapOfBoxes(int count)
{
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"a.wad\"\n";
    for (int i = 0; i < count; ++i) map += Box(i * 32);
    return map + "}\n";
}

const std::string kOldOutput = "the output of an earlier run";

class OutputFaultTest : public testing::Test {
   protected:
    void SetUp() override
    {
        dir_.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}}));
        dir_.Write("m.map", MapOfBoxes(3));
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // RunCompiler in this process, so that a fault can be injected.
    int Compile(const std::string& output, std::string& printed)
    {
        std::vector<std::string> args = {"qvxc", Path("m.map"), output, Path("none.bmp")};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        testing::internal::CaptureStdout();
        const int status = RunCompiler(static_cast<int>(argv.size()), argv.data());
        printed = testing::internal::GetCapturedStdout();
        return status;
    }

    std::string Printed(const std::string& last) const
    {
        return "Invalid preview bitmap... auto generating preview!\nParsing " + Path("m.map") +
               "...\nEntities:\t1\nPolygons:\t18\nTextures:\t1\n" + last;
    }

    test::TempDir dir_;
};

TEST_F(OutputFaultTest, EveryFailingStepLeavesTheFolderAsItWas)
{
    std::string printed;
    ASSERT_EQ(Compile(Path("clean.qvx"), printed), 0);
    ASSERT_EQ(printed, Printed(""));
    const std::string written = ReadFileBytes(dir_ / "clean.qvx");
    QvxFile decoded;
    ASSERT_EQ(ReadQvx(AsBytes(written), decoded), std::nullopt);
    fs::remove(dir_ / "clean.qvx");

    struct Case {
        const char* what;
        OutputFault fault;
    };
    const Case cases[] = {
        {"open", {OutputStep::Open, 0, EACCES}},
        {"first byte", {OutputStep::Write, 0, ENOSPC}},
        {"first byte after the preview", {OutputStep::Write, kQvxHeaderSize, ENOSPC}},
        {"last byte", {OutputStep::Write, written.size() - 1, EIO}},
        {"flush", {OutputStep::Flush, 0, EIO}},
        {"rename", {OutputStep::Rename, 0, EXDEV}},
    };
    for (const bool existing : {false, true}) {
        if (existing) dir_.Write("out.qvx", kOldOutput);
        const Lines before = FolderListing(dir_.Path());
        // Where the file system can make no file without a name, the named
        // file that takes its place goes as well.
        for (const bool named : {false, true}) {
            for (Case c : cases) {
                SCOPED_TRACE(std::string(c.what) +
                             (existing ? ", over an earlier output" : ", no earlier output") +
                             (named ? ", named file" : ""));
                c.fault.noUnnamedFiles = named;
                const ScopedOutputFault fault(c.fault);
                EXPECT_EQ(Compile(Path("out.qvx"), printed), 1);
                EXPECT_EQ(printed, Printed("Error writing " + Path("out.qvx") + "!\n"));
                EXPECT_EQ(FolderListing(dir_.Path()), before);
                if (existing) {
                    EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), kOldOutput);
                }
            }
        }
    }
    // Without a fault the same run writes the same bytes as before, through a
    // named file as well.
    EXPECT_EQ(Compile(Path("out.qvx"), printed), 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), written);
    const Lines after = FolderListing(dir_.Path());
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "named file over an earlier output" : "named file");
        if (!existing) fs::remove(dir_ / "out.qvx");
        const ScopedOutputFault fault({OutputStep::None, 0, 0, true});
        EXPECT_EQ(Compile(Path("out.qvx"), printed), 0);
        EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), written);
        EXPECT_EQ(FolderListing(dir_.Path()), after);
    }
}

// Memory running out while the output is written: the run says so and ends
// with status 1, the file written so far (without a name, or named) goes as
// the stack unwinds, and standard output has no line a failed run would not.
TEST_F(OutputFaultTest, RunningOutOfMemoryWhileWritingLeavesTheFolderAsItWas)
{
    std::string printed;
    ASSERT_EQ(Compile(Path("clean.qvx"), printed), 0);
    const uint64_t size = ReadFileBytes(dir_ / "clean.qvx").size();
    fs::remove(dir_ / "clean.qvx");
    dir_.Write("out.qvx", kOldOutput);
    const Lines before = FolderListing(dir_.Path());
    for (const bool named : {false, true}) {
        for (const uint64_t byte : {uint64_t{0}, size - 1}) {
            SCOPED_TRACE("at byte " + std::to_string(byte) + (named ? ", named file" : ""));
            OutputFault fault{OutputStep::Write, byte, ENOMEM, named};
            fault.outOfMemory = true;
            const ScopedOutputFault scoped(fault);
            testing::internal::CaptureStderr();
            EXPECT_EQ(Compile(Path("out.qvx"), printed), 1);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(printed, Printed(""));
            EXPECT_TRUE(
                err.ends_with("qvxc: " + Path("out.qvx") + ": out of memory while writing the output\n"))
                << err;
            EXPECT_EQ(FolderListing(dir_.Path()), before);
            EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), kOldOutput);
        }
    }
}

TEST_F(OutputFaultTest, LeftoversOfEarlierRunsAreNoObstacle)
{
    // What the writer of earlier versions left when killed, and any name alike.
    for (int i = 0; i < 1000; ++i) dir_.Write(".qvxc-" + std::to_string(i) + ".tmp", "");
    dir_.Write(".qvxc-1-0000000000000000.tmp", "");
    const Lines before = FolderListing(dir_.Path());
    const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
    EXPECT_EQ(run.exitStatus, 0);
    Lines expected = before;
    expected.push_back("out.qvx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderListing(dir_.Path()), expected);
}

TEST_F(OutputFaultTest, AKilledRunLeavesNothingBehind)
{
    // Enough output that making and writing it takes a while: most of it waits
    // in a scratch file in the output's folder until it is written.
    dir_.Write("big.map", MapOfBoxes(5000));
    dir_.Write("out.qvx", kOldOutput);
    const Lines before = FolderListing(dir_.Path());
    // Killed while the map is compiled, its bytes going to the scratch file
    // (one file without a name of its own), and while the output is written
    // (the output's file too).
    for (const int files : {1, 2}) {
        SCOPED_TRACE(files == 1 ? "killed while compiling" : "killed while writing");
        test::RunOptions options;
        options.killWhen = [&](long processId) {
            return test::TemporaryFilesWritten(processId, dir_.Path()) >= files;
        };
        int caught = 0;
        for (int attempt = 0; attempt < 5 && caught == 0; ++attempt) {
            const test::RunResult run =
                test::RunQvxc({"big.map", "out.qvx", "none.bmp"}, dir_.Path(), options);
            SCOPED_TRACE(run.killed ? "killed" : "ended before it was caught");
            if (run.killed) {
                ++caught;
                EXPECT_EQ(FolderListing(dir_.Path()), before);
                EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), kOldOutput);
            } else {
                EXPECT_EQ(run.exitStatus, 0);
                EXPECT_EQ(FolderListing(dir_.Path()), before);
                test::WriteFileBytes(dir_ / "out.qvx", kOldOutput);
            }
        }
        EXPECT_GT(caught, 0) << "no run was caught";
    }
}

}  // namespace
}  // namespace qvx
