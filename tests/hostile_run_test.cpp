// qvxc started the way a careless script or a hostile user starts it: with
// standard streams closed, its console a pipe nobody reads, archives that are
// FIFOs, devices or folders, one archive named by a great many pieces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "format/qvx_layout.h"
#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/wad_bytes.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

constexpr const char* kNoPreviewLine =
    "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
    "place\n";

namespace fs = std::filesystem;
using test::ReadFileBytes;
using Lines = std::vector<std::string>;

const std::string kBox =
    "{\n( 0 16 16 ) ( 16 16 16 ) ( 16 0 16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n"
    "( 0 0 0 ) ( 16 0 0 ) ( 16 16 0 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n"
    "( 0 16 16 ) ( 0 0 16 ) ( 0 0 0 ) tex [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n"
    "( 16 16 0 ) ( 16 0 0 ) ( 16 0 16 ) tex [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n"
    "( 16 16 16 ) ( 0 16 16 ) ( 0 16 0 ) tex [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n"
    "( 16 0 0 ) ( 0 0 0 ) ( 0 0 16 ) tex [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n}\n";

std::string MapWithWad(const std::string& wad) { return "{\n\"wad\" \"" + wad + "\"\n" + kBox + "}\n"; }

// How a child's standard stream is set up.
enum class Stream { Closed, File, BrokenPipe };

struct ChildRun {
    int exitStatus = -1;  // -1: killed, or it did not end within the time allowed
    std::string out;
    std::string err;
};

// Runs qvxc in `dir` with each standard stream as asked (input, output,
// error). A run that has not ended after 20 seconds is killed.
ChildRun RunWithStreams(const std::vector<std::string>& args, const fs::path& dir, Stream in, Stream out,
                        Stream err)
{
    test::TempDir streams;
    const std::string paths[3] = {streams.Write("in", "").string(), (streams / "out").string(),
                                  (streams / "err").string()};
    int pipeEnds[2] = {-1, -1};
    if ((out == Stream::BrokenPipe || err == Stream::BrokenPipe) && pipe(pipeEnds) != 0) return {};
    std::vector<std::string> storage{QVXC_BINARY};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const Stream kinds[3] = {in, out, err};
        for (int fd = 0; fd < 3; ++fd) {
            int source = -1;
            if (kinds[fd] == Stream::File) {
                source = open(paths[fd].c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
            } else if (kinds[fd] == Stream::BrokenPipe) {
                source = pipeEnds[1];
            }
            if (source >= 0 && dup2(source, fd) < 0) _exit(127);
        }
        for (int fd = 0; fd < 3; ++fd)
            if (kinds[fd] == Stream::Closed) close(fd);
        if (pipeEnds[0] >= 0) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        if (chdir(dir.c_str()) != 0) _exit(127);
        // The parent ignores nothing: the child starts with SIGPIPE as it is by default.
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Nobody will ever read the pipe.
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
    }
    ChildRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFileBytes(paths[1]);
    run.err = ReadFileBytes(paths[2]);
    return run;
}

class HostileRunTest : public testing::Test {
   protected:
    void SetUp() override { dir_.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}})); }

    test::TempDir dir_;
};

TEST_F(HostileRunTest, ClosedStandardStreamsNeverReachTheOutput)
{
    dir_.Write("m.map", MapWithWad("a.wad"));
    // Without "wad" the run says so on its console while the output is open.
    dir_.Write("bare.map", "{\n\"classname\" \"worldspawn\"\n}\n");
    ASSERT_EQ(test::RunQvxc({"m.map", "expected.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    ASSERT_EQ(test::RunQvxc({"bare.map", "bare_expected.qvx", "none.bmp"}, dir_.Path()).exitStatus, 1);
    const std::string expected = ReadFileBytes(dir_ / "expected.qvx");
    const std::string bareExpected = ReadFileBytes(dir_ / "bare_expected.qvx");
    ASSERT_EQ(bareExpected.size(), kQvxHeaderSize);

    constexpr Stream C = Stream::Closed, F = Stream::File;
    const Stream cases[][3] = {{C, F, F}, {F, C, F}, {F, F, C}, {F, C, C}, {C, C, C}};
    for (const auto& streams : cases) {
        SCOPED_TRACE(testing::Message() << "input " << (streams[0] == C ? "closed" : "open") << ", output "
                                        << (streams[1] == C ? "closed" : "open") << ", error "
                                        << (streams[2] == C ? "closed" : "open"));
        fs::remove(dir_ / "out.qvx");
        const ChildRun run =
            RunWithStreams({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), streams[0], streams[1], streams[2]);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), expected);
        const ChildRun bare = RunWithStreams({"bare.map", "out.qvx", "none.bmp"}, dir_.Path(), streams[0],
                                             streams[1], streams[2]);
        EXPECT_EQ(bare.exitStatus, 1);
        EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), bareExpected);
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

TEST_F(HostileRunTest, AConsoleNobodyReadsDoesNotEndTheRun)
{
    dir_.Write("m.map", MapWithWad("a.wad"));
    ASSERT_EQ(test::RunQvxc({"m.map", "expected.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    const ChildRun run = RunWithStreams({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), Stream::File,
                                        Stream::BrokenPipe, Stream::File);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, kNoPreviewLine);
    EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), ReadFileBytes(dir_ / "expected.qvx"));
}

TEST_F(HostileRunTest, ArchivesThatAreNoFilesAreRefusedAtOnce)
{
    ASSERT_EQ(mkfifo((dir_ / "fifo.wad").c_str(), 0600), 0);
    fs::create_symlink("fifo.wad", dir_ / "fifo_link.wad");
    fs::create_directory(dir_ / "folder.wad");
    fs::create_directory(dir_ / "sub");
    ASSERT_EQ(mkfifo((dir_ / "sub" / "a.wad").c_str(), 0600), 0);
    const std::string parse = "Error parsing property!\nError parsing m.map!\n";
    struct Case {
        std::string piece;
        std::string failure;  // empty: the run succeeds
    };
    const Case cases[] = {
        {"fifo.wad", "fifo.wad: Not a regular file"},
        {"fifo_link.wad", "fifo_link.wad: Not a regular file"},
        {"/dev/null", "/dev/null: Not a regular file"},
        {"/dev/zero", "/dev/zero: Not a regular file"},
        {"folder.wad", "folder.wad: Is a directory"},
        // Refused as written, the archive is looked for beside the map as ever:
        {"sub/a.wad", ""},
        // and a FIFO found there is passed over as well.
        {"/no/such/folder/fifo.wad", "/no/such/folder/fifo.wad: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        dir_.Write("m.map", MapWithWad(c.piece));
        fs::remove(dir_ / "out.qvx");
        const ChildRun run = RunWithStreams({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), Stream::File,
                                            Stream::File, Stream::File);
        const std::string head = "Invalid preview bitmap... auto generating preview!\nParsing m.map...\n";
        if (c.failure.empty()) {
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.out, head + "Entities:\t1\nPolygons:\t6\nTextures:\t1\n");
        } else {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.out, head + "Error loading WAD file " + c.failure + "\n" + parse);
            EXPECT_FALSE(fs::exists(dir_ / "out.qvx"));
        }
    }
}

TEST_F(HostileRunTest, APreviewThatIsNoFileGivesTheGeneratedPicture)
{
    dir_.Write("m.map", MapWithWad("a.wad"));
    ASSERT_EQ(mkfifo((dir_ / "fifo.bmp").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.bmp");
    for (const std::string preview : {"fifo.bmp", "folder.bmp", "/dev/zero"}) {
        SCOPED_TRACE(preview);
        const ChildRun run = RunWithStreams({"m.map", "out.qvx", preview}, dir_.Path(), Stream::File,
                                            Stream::File, Stream::File);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out,
                  "Invalid preview bitmap... auto generating preview!\nParsing m.map...\n"
                  "Entities:\t1\nPolygons:\t6\nTextures:\t1\n");
    }
}

// The descriptors this process holds open on a file, by its inode.
int DescriptorsOf(const fs::path& file)
{
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return -1;
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        struct stat open {};
        if (stat(entry.path().c_str(), &open) == 0 && open.st_ino == info.st_ino &&
            open.st_dev == info.st_dev)
            ++count;
    }
    return count;
}

TEST_F(HostileRunTest, OneArchiveIsOpenedOnceHoweverManyPiecesNameIt)
{
    dir_.Write("b.wad", test::Wad3Bytes({{"tex", 8, 8}, {"only_b", 4, 2}}));
    dir_.Write("bad.wad", "WAD3");
    fs::create_hard_link(dir_ / "a.wad", dir_ / "hard.wad");
    fs::create_symlink("a.wad", dir_ / "soft.wad");
    const std::string folder = dir_.Path().string();
    // Every name of a.wad: as written, through the map's folder, hard and soft links.
    const std::string names = folder + "/a.wad;" + folder + "/./a.wad;\\elsewhere\\A.WAD;" + folder +
                              "/hard.wad;" + folder + "/soft.wad";
    std::string value;
    for (int i = 0; i < 20000; ++i) value += names + ";";
    value += folder + "/b.wad";
    {
        TextureCatalogue catalogue(folder);
        ASSERT_EQ(catalogue.AddWadList(value), std::nullopt);
        EXPECT_EQ(catalogue.ArchiveCount(), 100001u);
        EXPECT_EQ(DescriptorsOf(dir_ / "a.wad"), 1);
        EXPECT_EQ(DescriptorsOf(dir_ / "b.wad"), 1);
        // The answers are those of each piece searched in turn.
        const TextureSearch tex = catalogue.Find("tex");
        ASSERT_EQ(tex.outcome, TextureFound::Found);
        EXPECT_EQ(catalogue.Textures()[tex.index].width, 64);
        EXPECT_EQ(catalogue.Find("only_b").outcome, TextureFound::Found);
        EXPECT_EQ(catalogue.Find("nowhere").outcome, TextureFound::NotFound);
    }
    EXPECT_EQ(DescriptorsOf(dir_ / "a.wad"), 0);

    // A damaged archive named twice fails under the name of its first piece.
    TextureCatalogue catalogue(folder);
    ASSERT_EQ(catalogue.AddWadList("a.wad;bad.wad;./bad.wad"), std::nullopt);
    const TextureSearch search = catalogue.Find("nowhere");
    EXPECT_EQ(search.outcome, TextureFound::ArchiveFailed);
    EXPECT_EQ(search.failure.path, "bad.wad");
    EXPECT_EQ(search.failure.reason, "WAD3 file is malformed.");
}

}  // namespace
}  // namespace qvx
