// A failed or killed write: whatever step fails, and whenever the run is
// killed, the earlier output stays byte for byte and nothing is left beside
// it. (Where the bytes go when the output name is a symbolic link or a
// device: posix_files_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "format/atomic_file.h"
#include "format/qvx_layout.h"
#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "platform/platform.h"
#include "platform/platform_faults.h"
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
        PlatformFault fault;
    };
    const Case cases[] = {
        {"open", {PlatformCall::CreateReplacement, 1, EACCES}},
        {"first byte", {PlatformCall::WriteReplacement, 1, ENOSPC, 0}},
        {"first byte after the preview", {PlatformCall::WriteReplacement, 1, ENOSPC, kQvxHeaderSize}},
        {"last byte", {PlatformCall::WriteReplacement, 1, EIO, written.size() - 1}},
        {"past the limit on file size", {PlatformCall::WriteReplacement, 1, EFBIG, kQvxHeaderSize + 1}},
        {"flush", {PlatformCall::FlushReplacement, 1, EIO}},
        {"rename", {PlatformCall::PlaceReplacement, 1, EXDEV}},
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
                const ScopedPlatformFault fault(c.fault);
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
        const ScopedPlatformFault fault({.noUnnamedFiles = true});
        EXPECT_EQ(Compile(Path("out.qvx"), printed), 0);
        EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), written);
        EXPECT_EQ(FolderListing(dir_.Path()), after);
    }
}

TEST_F(OutputFaultTest, AWritePastTheLimitOnFileSizeSaysSo)
{
    const ScopedPlatformFault fault({PlatformCall::WriteReplacement, 1, EFBIG});
    std::string printed;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Compile(Path("out.qvx"), printed), 1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, Printed("Error writing " + Path("out.qvx") + "!\n"));
    // The limit is named where this process has one.
    const std::optional<uint64_t> limit = FileSizeLimit();
    EXPECT_TRUE(errors.ends_with(
        "qvxc: " + Path("out.qvx") + ": cannot write the output: File too large" +
        (limit ? " (the limit on file size for this process is " + std::to_string(*limit) + " bytes)" : "") +
        "\n"))
        << errors;
}

// A large copy goes in pieces, each sent on to the disk as it is written: the
// bytes arrive whole and in order however the pieces fall (the copy starts
// off the source's start and ends off a piece's end), whether the system
// copies or this process does, and a write that fails in a later piece fails
// the file as any failed write does.
TEST_F(OutputFaultTest, ALargeCopyArrivesWholeOrNotAtAll)
{
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    std::string source(static_cast<size_t>(40 * kMiB + 123), '\0');
    uint32_t state = 1;
    for (char& byte : source) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    // In a folder of its own: on Windows it has a name while it is open.
    fs::create_directory(dir_ / "scratch");
    int error = 0;
    const OsFile scratch = MakeScratchFile((dir_ / "scratch").string(), error);
    ASSERT_TRUE(scratch.IsOpen()) << ErrorText(error);
    ASSERT_EQ(WriteAt(scratch, 0, source.data(), source.size()), 0);
    const std::string head = "head";
    constexpr uint64_t kFrom = 5;
    const std::string expected = head + source.substr(kFrom);

    struct Case {
        const char* what;
        PlatformFault fault;
        bool written;
    };
    const Case cases[] = {
        {"copied by the system", {}, true},
        {"copied through this process", {.noSystemCopy = true}, true},
        {"a write in the third piece fails",
         {.call = PlatformCall::WriteReplacement, .error = ENOSPC, .atByte = 33 * kMiB},
         false},
        {"the same, copied through this process",
         {.call = PlatformCall::WriteReplacement, .error = ENOSPC, .atByte = 33 * kMiB, .noSystemCopy = true},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFileBytes(dir_ / "out.qvx", kOldOutput);
        bool committed = false;
        std::string reason;
        {
            const ScopedPlatformFault fault(c.fault);
            AtomicFile file;
            ASSERT_TRUE(file.Open(Path("out.qvx")));
            file.Write(head);
            file.Copy(scratch, kFrom, source.size() - kFrom);
            committed = file.Commit();
            reason = file.Error();
        }
        EXPECT_EQ(committed, c.written);
        EXPECT_EQ(reason, c.written ? "" : ErrorText(ENOSPC));
        const std::string bytes = ReadFileBytes(dir_ / "out.qvx");
        EXPECT_TRUE(bytes == (c.written ? expected : kOldOutput)) << bytes.size() << " bytes";
        EXPECT_EQ(FolderListing(dir_.Path()),
                  (std::vector<std::string>{"a.wad", "m.map", "out.qvx", "scratch"}));
    }
}

// Files written together (qvxinfo's model, materials and pictures): whichever
// step of whichever file fails, none is placed, an earlier file of any of
// their names stays as it was, and nothing is left beside them.
TEST_F(OutputFaultTest, FilesWrittenTogetherArePlacedAllOrNone)
{
    dir_.Write("b.txt", kOldOutput);
    fs::create_directory(dir_ / "folder");
    const std::vector<FileToWrite> files = {
        {Path("a.txt"), "new a"}, {Path("b.txt"), "new b"}, {Path("c.txt"), "new c"}};
    struct Case {
        const char* what;
        PlatformFault fault;
        std::string failed;  // the file the failure names
    };
    const Case cases[] = {
        {"the second file cannot be made", {PlatformCall::CreateReplacement, 2, EACCES}, "b.txt"},
        {"the third file's write", {PlatformCall::WriteReplacement, 3, ENOSPC}, "c.txt"},
        {"the first file's flush", {PlatformCall::FlushReplacement, 1, EIO}, "a.txt"},
        {"keeping the earlier file", {PlatformCall::KeepEarlier, 2, EACCES}, "b.txt"},
        {"placing the first", {PlatformCall::PlaceReplacement, 1, EXDEV}, "a.txt"},
        {"placing the second", {PlatformCall::PlaceReplacement, 2, EXDEV}, "b.txt"},
        {"placing the last, after the others", {PlatformCall::PlaceReplacement, 3, EFBIG}, "c.txt"},
    };
    const Lines before = FolderListing(dir_.Path());
    for (const bool named : {false, true}) {
        for (Case c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named files" : ""));
            c.fault.noUnnamedFiles = named;
            const ScopedPlatformFault fault(c.fault);
            const std::optional<FileSetFailure> failure = WriteFilesAtomically(files);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->path, Path(c.failed));
            EXPECT_EQ(failure->reason, WriteFailureReason(c.fault.error));
            EXPECT_EQ(FolderListing(dir_.Path()), before);
            EXPECT_EQ(ReadFileBytes(dir_ / "b.txt"), kOldOutput);
        }
    }
    // A folder in the way of the last name: refused before anything is placed.
    std::vector<FileToWrite> blocked = files;
    blocked.push_back({Path("folder"), "new folder"});
    const std::optional<FileSetFailure> failure = WriteFilesAtomically(blocked);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, Path("folder"));
    EXPECT_EQ(failure->reason, WriteFailureReason(EISDIR));
    EXPECT_EQ(FolderListing(dir_.Path()), before);

    EXPECT_EQ(WriteFilesAtomically(files), std::nullopt);
    EXPECT_EQ(FolderListing(dir_.Path()), (Lines{"a.txt", "a.wad", "b.txt", "c.txt", "folder", "m.map"}));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadFileBytes(dir_ / (std::string(name) + ".txt")), std::string("new ") + name);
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
            PlatformFault fault{PlatformCall::WriteReplacement, 1, ENOMEM, byte, named};
            fault.outOfMemory = true;
            const ScopedPlatformFault scoped(fault);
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
