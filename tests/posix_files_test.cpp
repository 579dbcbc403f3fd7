// What only POSIX systems put where files are expected, given to qvxc and
// its parts: FIFOs and devices as maps, archives, previews and outputs;
// folders as archives and previews; symbolic and hard links; permission bits;
// one archive named by a great many pieces, counted in /proc/self/fd; inputs
// that are endless or far larger than what they hold, read under a limit of
// address space with the peak memory the system counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.h"
#include "format/qvx_reader.h"
#include "format/qvx_writer.h"
#include "mapreader/map_file.h"
#include "math/little_endian.h"
#include "support/bmp_builder.h"
#include "support/qvx_bytes.h"
#include "support/run_qvxc.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

constexpr const char* kNoPreviewLine =
    "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
    "place\n";

namespace fs = std::filesystem;
using test::FolderListing;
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

// qvxc run in `dir`; a run that has not ended after 20 seconds is killed.
test::RunResult RunQvxc(const std::vector<std::string>& args, const fs::path& dir)
{
    test::RunOptions options;
    options.timeLimit = std::chrono::seconds(20);
    return test::RunQvxc(args, dir, options);
}

class HostileFilesTest : public testing::Test {
   protected:
    void SetUp() override { dir_.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}})); }

    test::TempDir dir_;
};

TEST_F(HostileFilesTest, ArchivesThatAreNoFilesAreRefusedAtOnce)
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
        const test::RunResult run = RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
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

TEST_F(HostileFilesTest, APreviewThatIsNoFileGivesTheGeneratedPicture)
{
    dir_.Write("m.map", MapWithWad("a.wad"));
    ASSERT_EQ(mkfifo((dir_ / "fifo.bmp").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.bmp");
    for (const std::string preview : {"fifo.bmp", "folder.bmp", "/dev/zero"}) {
        SCOPED_TRACE(preview);
        const test::RunResult run = RunQvxc({"m.map", "out.qvx", preview}, dir_.Path());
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

TEST_F(HostileFilesTest, OneArchiveIsOpenedOnceHoweverManyPiecesNameIt)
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

// --- Map text ----------------------------------------------------------------

TEST(MapTextTest, AFifoIsReadAsItArrives)
{
    // A pipe has no size to read by: nothing is read when it opens, its
    // bytes come as the reader asks, and the stream survives a move.
    test::TempDir dir;
    const std::string fifo = (dir / "pipe.map").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string short_text = "{\n}\n";
    std::thread writer([&] { test::WriteFileBytes(fifo, short_text); });
    std::optional<MapText> piped = MapText::Read(fifo);
    ASSERT_TRUE(piped.has_value());
    MapText moved = std::move(*piped);
    EXPECT_EQ(moved.View(), "");
    ASSERT_NE(moved.Stream(), nullptr);
    std::string got;
    char block[3];
    while (const size_t n = moved.Stream()->Fill(block, sizeof block)) got.append(block, n);
    writer.join();
    EXPECT_EQ(got, short_text);
    EXPECT_EQ(moved.StreamError(), "");
}

// --- Reads bounded by what is needed ---------------------------------------

// The address space a bounded run may have: about what the old whole reads
// ran out of, far above what the programs need.
constexpr rlim_t kAddressLimit = rlim_t{1} << 30;
// The most resident memory a bounded read may leave behind it.
constexpr long kBoundedPeakKiB = 64 << 10;

struct LimitedRun {
    int exitStatus = -1;  // -1 when killed (by the time limit, or for want of memory)
    std::string out;
    std::string err;
    long peakKiB = 0;  // the largest resident size the system saw
};

// A built program run in `dir` with its address space limited to
// kAddressLimit, killed after 20 seconds.
LimitedRun RunLimited(std::string_view program, const std::vector<std::string>& args, const fs::path& dir)
{
    const std::string path = test::ToolPath(program).string();
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const fs::path outPath = dir / "limited.out";
    const fs::path errPath = dir / "limited.err";
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    LimitedRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{kAddressLimit, kAddressLimit};
        if (chdir(dir.c_str()) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(127);
        alarm(20);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.out = ReadFileBytes(outPath);
    run.err = ReadFileBytes(errPath);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// Every occurrence of `from` in `text` made `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class BoundedReadTest : public testing::Test {
   protected:
    void SetUp() override
    {
        if (test::kAddressSanitizer)
            GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
    }

    test::TempDir dir_;
};

TEST_F(BoundedReadTest, AnEndlessDeviceEndsWhereAFileOfNulBytesDoes)
{
    // Each program refuses such an input at its first bytes; read whole,
    // /dev/zero took all the memory there was.
    dir_.Write("nul.in", std::string(size_t{1} << 20, '\0'));
    struct Case {
        const char* program;
        std::vector<std::string> args;  // "IN" stands for the input
    };
    const std::vector<Case> cases = {
        {"qvxc", {"IN", "out.qvx", "none.bmp"}}, {"qvxcheck", {"IN"}},
        {"qvxprep", {"IN", "out.map"}},          {"qvxinfo", {"IN"}},
        {"qvxwad", {"IN", "out.wad"}},           {"qvxwad", {"--list", "IN"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fromFile = c.args;
        std::vector<std::string> fromDevice = c.args;
        std::replace(fromFile.begin(), fromFile.end(), std::string("IN"), std::string("nul.in"));
        std::replace(fromDevice.begin(), fromDevice.end(), std::string("IN"), std::string("/dev/zero"));
        SCOPED_TRACE(testing::Message() << c.program << " " << fromDevice.back());
        const LimitedRun file = RunLimited(c.program, fromFile, dir_.Path());
        const LimitedRun device = RunLimited(c.program, fromDevice, dir_.Path());
        EXPECT_EQ(file.exitStatus, 1);
        EXPECT_FALSE(file.out.empty() && file.err.empty());
        EXPECT_EQ(device.exitStatus, file.exitStatus);
        EXPECT_EQ(device.out, Replaced(file.out, "nul.in", "/dev/zero"));
        EXPECT_EQ(device.err, Replaced(file.err, "nul.in", "/dev/zero"));
        EXPECT_LT(device.peakKiB, kBoundedPeakKiB);
    }
}

TEST_F(BoundedReadTest, AnEndlessQuotedStringEndsTheRunWithItsError)
{
    // A value that never closes, from a pipe: it ends where memory or the
    // longest quoted string a stream may hold does, with the reader's lines.
    const fs::path fifo = dir_ / "endless.map";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&fifo] {
        // The reader going away fails the writes instead of signalling.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::string block = "{\n\"k\" \"";
        block.resize(size_t{1} << 16, 'v');
        while (write(fd, block.data(), block.size()) > 0) std::fill(block.begin(), block.end(), 'v');
        close(fd);
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    });
    const LimitedRun run = RunLimited("qvxc", {"endless.map", "out.qvx", "none.bmp"}, dir_.Path());
    writer.join();
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out,
              "Invalid preview bitmap... auto generating preview!\nParsing endless.map...\n"
              "Error reading value of k!\nError parsing property!\nError parsing endless.map!\n");
    EXPECT_EQ(run.err, std::string(kNoPreviewLine) +
                           "qvxc: endless.map:2: entity 0: the value of \"k\" runs on without its closing "
                           "quote past the most one quoted string of a map read from a pipe or a device may "
                           "hold (1 GiB, or less when memory runs out first)\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.qvx"));
}

TEST_F(BoundedReadTest, AStreamReadWholeEndsWithTheSystemsReasonWhenMemoryRunsOut)
{
    // A check of a compiled map lists every fault of the whole file, so it
    // reads all of a stream: an endless one ends when memory does.
    const LimitedRun run = RunLimited("qvxinfo", {"--check", "/dev/zero"}, dir_.Path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qvxinfo: /dev/zero: " + std::string(std::strerror(ENOMEM)) + "\n");
}

TEST_F(BoundedReadTest, ALargeFileHoldingASmallPictureCostsThePicture)
{
    // A gigabyte of bitmap file (sparse: it takes no disk) whose header
    // describes 17 KB of pixels.
    dir_.Write("m.map", MapWithWad("a.wad"));
    dir_.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}}));
    test::BmpLayout layout;
    layout.width = 96;
    layout.height = 60;
    const std::string picture = test::BuildBmp(layout, [](int32_t row, int32_t column) {
        return static_cast<uint32_t>(row * 40503 + column * 977) & 0xFFFFFFu;
    });
    dir_.Write("small.bmp", picture);
    dir_.Write("large.bmp", picture);
    fs::resize_file(dir_ / "large.bmp", uintmax_t{1} << 30);
    const LimitedRun small = RunLimited("qvxc", {"m.map", "small.qvx", "small.bmp"}, dir_.Path());
    const LimitedRun large = RunLimited("qvxc", {"m.map", "large.qvx", "large.bmp"}, dir_.Path());
    EXPECT_EQ(small.exitStatus, 0);
    EXPECT_EQ(large.exitStatus, 0);
    EXPECT_EQ(large.out, small.out);
    EXPECT_EQ(large.err, "");
    EXPECT_EQ(ReadFileBytes(dir_ / "large.qvx"), ReadFileBytes(dir_ / "small.qvx"));
    EXPECT_LT(large.peakKiB, kBoundedPeakKiB);
}

TEST_F(BoundedReadTest, ALargeFileNamedAsAnArchiveIsRefusedAtItsHeader)
{
    // qvxinfo drawing a compiled map's textures: a gigabyte that is no
    // archive is refused as twelve bytes that are none.
    dir_.Write("m.map", MapWithWad("a.wad"));
    dir_.Write("a.wad", test::Wad3Bytes({{"tex", 64, 64}}));
    ASSERT_EQ(RunLimited("qvxc", {"m.map", "m.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    dir_.Write("a.wad", std::string(12, '\0'));
    const LimitedRun small = RunLimited("qvxinfo", {"--gltf", "small.glb", "m.qvx"}, dir_.Path());
    fs::resize_file(dir_ / "a.wad", uintmax_t{1} << 30);
    const LimitedRun large = RunLimited("qvxinfo", {"--gltf", "large.glb", "m.qvx"}, dir_.Path());
    EXPECT_EQ(small.exitStatus, 0);
    EXPECT_EQ(large.exitStatus, 0);
    EXPECT_NE(large.err.find("WAD a.wad: not a readable WAD3 archive"), std::string::npos) << large.err;
    EXPECT_EQ(large.err, small.err);
    EXPECT_EQ(ReadFileBytes(dir_ / "large.glb"), ReadFileBytes(dir_ / "small.glb"));
    EXPECT_LT(large.peakKiB, kBoundedPeakKiB);
}

// --- The output ------------------------------------------------------------------

// One entity, its "wad" property alone; or with 20,000 polygons as well,
// several blocks of output, which the writer keeps in a scratch file beside
// an output that is a file.
test::HandmadeMap OneEntityMap(bool large)
{
    test::HandmadeMap map;
    test::HandmadeEntity& world = map.entities.emplace_back();
    world.properties = {{"wad", "a.wad"}};
    if (large) map.textures = {"tex"};
    for (int i = 0; large && i < 20000; ++i) {
        Polygon& polygon = world.polygons.emplace_back();
        polygon.plane = {{0, 1, 0}, -1.0 * i};
        polygon.vertices = {{0, 1.0 * i, 0, 0, 0}, {0, 1.0 * i, 8, 0, 1}, {8, 1.0 * i, 8, 1, 1}};
    }
    return map;
}

struct Written {
    WriteOutcome outcome = WriteOutcome::Failed;
    int scratchFiles = 0;  // held in the target's folder once the body was complete
};

// The writer itself writes the map.
Written WriteMap(const test::HandmadeMap& map, const fs::path& target)
{
    QvxBody body(target.string());
    for (const test::HandmadeEntity& entity : map.entities) test::AppendEntity(body, entity, 100);
    Written written;
    written.scratchFiles = test::TemporaryFilesWritten(test::CurrentProcessId(), target.parent_path());
    BufferedConsole console;
    written.outcome = WriteCompiledMap(body, test::TexturesOf(map), map.preview, target.string(), console);
    return written;
}

WriteOutcome WriteSmallMap(const fs::path& target) { return WriteMap(OneEntityMap(false), target).outcome; }

TEST(QvxWriterTest, ReplacedFileKeepsItsLinkAndPermissions)
{
    test::TempDir dir;
    const auto real = dir.Write("real.qvx", "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.qvx", dir / "link.qvx");
    ASSERT_EQ(WriteSmallMap(dir / "link.qvx"), WriteOutcome::Written);
    EXPECT_TRUE(fs::is_symlink(dir / "link.qvx"));
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    QvxFile qvx;
    EXPECT_EQ(ReadQvx(AsBytes(ReadFileBytes(real)), qvx), std::nullopt);
    EXPECT_EQ(FolderListing(dir.Path()), (Lines{"link.qvx", "real.qvx"}));
}

TEST(QvxWriterTest, PipesAreWrittenToNotReplaced)
{
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        test::TempDir dir;
        const std::string pipe = (dir / "pipe").string();
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // The test holds both ends open while the writer runs, so the reader sees
        // the end of input only once the test lets go, whatever the writer did.
        const int readEnd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(readEnd, 0);
        const int keepOpen = open(pipe.c_str(), O_WRONLY);
        ASSERT_GE(keepOpen, 0);
        fcntl(readEnd, F_SETFL, 0);
        std::string received;
        std::thread reader([&] {
            char chunk[4096];
            for (ssize_t n; (n = read(readEnd, chunk, sizeof chunk)) > 0;)
                received.append(chunk, static_cast<size_t>(n));
        });
        const test::HandmadeMap map = OneEntityMap(large);
        const Written written = WriteMap(map, pipe);
        close(keepOpen);
        reader.join();
        close(readEnd);
        EXPECT_EQ(written.outcome, WriteOutcome::Written);
        // Nothing is kept beside a pipe.
        EXPECT_EQ(written.scratchFiles, 0);
        if (!large) {
            EXPECT_EQ(received.size(), 65560u + 6 + 6 + 8);
        }
        EXPECT_TRUE(received == test::QvxBytes(map));
        EXPECT_TRUE(fs::is_fifo(pipe));
        EXPECT_EQ(FolderListing(dir.Path()), Lines{"pipe"});
    }
}

TEST(QvxWriterTest, DevicesGetNoScratchFile)
{
    const test::HandmadeMap map = OneEntityMap(true);
    EXPECT_EQ(WriteMap(map, "/dev/null").outcome, WriteOutcome::Written);
    EXPECT_EQ(WriteMap(map, "/dev/null").scratchFiles, 0);
    EXPECT_EQ(WriteMap(map, "/dev/full").outcome, WriteOutcome::Failed);
}

class OutputFaultTest : public HostileFilesTest {
   protected:
    void SetUp() override
    {
        HostileFilesTest::SetUp();
        dir_.Write("m.map", MapWithWad("a.wad"));
    }
};

TEST_F(OutputFaultTest, AFullDeviceFailsTheRun)
{
    const test::RunResult run = RunQvxc({"m.map", "/dev/full", "none.bmp"}, dir_.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out,
              "Invalid preview bitmap... auto generating preview!\nParsing m.map...\n"
              "Entities:\t1\nPolygons:\t6\nTextures:\t1\nError writing /dev/full!\n");
}

TEST_F(OutputFaultTest, ALinkIsFollowedWhetherOrNotItsFileExists)
{
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("real.qvx", dir_ / "dangling.qvx");
    fs::create_symlink("chain2.qvx", dir_ / "chain1.qvx");
    fs::create_symlink("sub/chained.qvx", dir_ / "chain2.qvx");
    fs::create_symlink(dir_ / "sub" / "absolute.qvx", dir_ / "absolute.qvx");
    fs::create_symlink("../sub/up.qvx", dir_ / "sub" / "up_link.qvx");
    struct Case {
        const char* name;
        const char* written;
    };
    for (const Case& c : {Case{"dangling.qvx", "real.qvx"}, Case{"chain1.qvx", "sub/chained.qvx"},
                          Case{"absolute.qvx", "sub/absolute.qvx"}, Case{"sub/up_link.qvx", "sub/up.qvx"}}) {
        SCOPED_TRACE(c.name);
        const test::RunResult run = RunQvxc({"m.map", c.name, "none.bmp"}, dir_.Path());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(fs::is_symlink(dir_ / c.name));
        QvxFile decoded;
        EXPECT_EQ(ReadQvx(AsBytes(ReadFileBytes(dir_ / c.written)), decoded), std::nullopt);
    }
    // The file named exists now: the second run replaces it the same way.
    const test::RunResult again = RunQvxc({"m.map", "dangling.qvx", "none.bmp"}, dir_.Path());
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.qvx"));
}

TEST_F(OutputFaultTest, ALinkToNowhereFailsAndStays)
{
    fs::create_symlink("loop_b", dir_ / "loop_a");
    fs::create_symlink("loop_a", dir_ / "loop_b");
    fs::create_symlink("missing_folder/out.qvx", dir_ / "no_folder.qvx");
    const Lines before = FolderListing(dir_.Path());
    for (const std::string name : {"loop_a", "no_folder.qvx"}) {
        SCOPED_TRACE(name);
        const test::RunResult run = RunQvxc({"m.map", name, "none.bmp"}, dir_.Path());
        EXPECT_EQ(run.exitStatus, 1);
        ASSERT_FALSE(run.Lines().empty());
        EXPECT_EQ(run.Lines().back(), "Error writing " + name + "!");
        EXPECT_EQ(FolderListing(dir_.Path()), before);
        EXPECT_TRUE(fs::is_symlink(dir_ / name));
    }
}

}  // namespace
}  // namespace qvx
