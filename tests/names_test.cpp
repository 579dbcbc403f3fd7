// Names as each system reads them: the folder of a map, a file beside it,
// Windows' drive-relative and "\\?\" names, names Windows refuses, an output
// another program holds, many runs onto one output, and names longer than
// Windows' old limit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

using test::ReadFileBytes;
using Lines = std::vector<std::string>;

TEST(NamesTest, TheFolderOfAMapAndAFileInIt)
{
    struct Case {
        std::string path;
        std::string posix;
        std::string windows;
    };
    const std::vector<Case> folders = {
        {"m.map", ".", "."},
        {"dir/m.map", "dir", "dir"},
        {"/m.map", "/", "/"},
        {"dir\\sub/m.map", "dir\\sub", "dir\\sub"},
        {"dir/sub\\m.map", "dir", "dir/sub"},
        // The current folder of drive C:, and its root.
        {"C:m.map", ".", "C:"},
        {"C:\\m.map", ".", "C:\\"},
        {"C:\\dir\\m.map", ".", "C:\\dir"},
        // Under "\\?\" only "\" separates folders.
        {"\\\\?\\C:\\dir\\m.map", ".", "\\\\?\\C:\\dir"},
        {"\\\\?\\C:\\m.map", ".", "\\\\?\\C:\\"},
        {"\\\\?\\C:\\dir/m.map", "\\\\?\\C:\\dir", "\\\\?\\C:\\"},
        {"\\\\server\\share\\m.map", ".", "\\\\server\\share"},
    };
    for (const Case& c : folders)
        EXPECT_EQ(FolderOfName(c.path), test::kWindowsNames ? c.windows : c.posix) << c.path;

    const std::vector<Case> joined = {
        {".", "./room.wad", "./room.wad"},
        {"dir\\sub", "dir\\sub/room.wad", "dir\\sub/room.wad"},
        {"/", "//room.wad", "/room.wad"},
        {"C:", "C:/room.wad", "C:room.wad"},
        {"C:\\", "C:\\/room.wad", "C:\\room.wad"},
        {"\\\\?\\C:\\dir", "\\\\?\\C:\\dir/room.wad", "\\\\?\\C:\\dir\\room.wad"},
        {"\\\\?\\C:\\", "\\\\?\\C:\\/room.wad", "\\\\?\\C:\\room.wad"},
    };
    for (const Case& c : joined)
        EXPECT_EQ(NameInFolder(c.path, "room.wad"), test::kWindowsNames ? c.windows : c.posix) << c.path;
}

TEST(NamesTest, ErrorsWithoutANumberOfTheCLibraryHaveTheirText)
{
    EXPECT_EQ(ErrorText(kErrorInUse), "Another program is using the file");
    EXPECT_EQ(ErrorText(kErrorInvalidName),
              "The name is not valid on Windows (it holds a control character, one of * ? < > | \" or a "
              "misplaced :)");
    EXPECT_EQ(ErrorText(ENOENT), std::strerror(ENOENT));
}

// A box with a texture of the archive beside the map, named as another
// machine's path in other letter case (a face line ends with a space).
constexpr const char* kMap = R"({
"classname" "worldspawn"
"wad" "\games\ROOM.WAD"
{
( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
}
}
)";

// The archive with one 16 x 16 texture "tex".
std::string RoomWad() { return test::Wad3Bytes({{"tex", 16, 16}}); }

class NamesRunTest : public testing::Test {
   protected:
    void SetUp() override
    {
        dir_.Write("m.map", kMap);
        dir_.Write("room.wad", RoomWad());
        const test::RunResult run = test::RunQvxc({"m.map", "plain.qvx", "m.bmp"}, dir_.Path());
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        expected_ = ReadFileBytes(dir_ / "plain.qvx");
    }

    static std::string Windows(std::string name)
    {
        for (char& c : name)
            if (c == '/') c = '\\';
        return name;
    }

    test::TempDir dir_;
    std::string expected_;
};

TEST_F(NamesRunTest, DriveRelativeAndLongPrefixedNamesFindTheArchiveBesideTheMap)
{
    if (!test::kWindowsNames) GTEST_SKIP() << "Windows names";
    const std::string folder = Windows(test::Utf8(dir_.Path()));
    ASSERT_EQ(folder[1], ':') << folder;
    const std::string drive = folder.substr(0, 2);
    // The working folder is the map's: drive-relative names lead there.
    const std::vector<std::string> maps = {drive + "m.map", "\\\\?\\" + folder + "\\m.map",
                                           folder + "/m.map"};
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        std::filesystem::remove(dir_ / "out.qvx");
        const test::RunResult run = test::RunQvxc({map, drive + "out.qvx", "m.bmp"}, dir_.Path());
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.err,
                  "qvxc: m.bmp: preview bitmap not used: No such file or directory; a generated "
                  "picture takes its place\n");
        EXPECT_TRUE(ReadFileBytes(dir_ / "out.qvx") == expected_);
    }
}

// A piece on a drive's current folder ("q:ROOM.WAD") that does not open as
// written is looked for beside the map by the name after the colon, on
// every system.
TEST_F(NamesRunTest, APieceOnADriveIsLookedForBesideTheMapByItsName)
{
    std::filesystem::create_directory(dir_ / "maps");
    std::filesystem::rename(dir_ / "room.wad", dir_ / "maps" / "room.wad");
    std::string map = kMap;
    map.replace(map.find("\\games\\ROOM.WAD"), 15, "q:ROOM.WAD");
    dir_.Write("maps/m.map", map);
    const test::RunResult run = test::RunQvxc({"maps/m.map", "maps/out.qvx", "m.bmp"}, dir_.Path());
    EXPECT_EQ(run.Lines().back(), "Textures:\t1");
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
}

TEST_F(NamesRunTest, NamesWindowsRefuseAndOutputsHeldOpenAreSaidSo)
{
    if (!test::kWindowsNames) GTEST_SKIP() << "Windows names";
    const std::string noPreview =
        "qvxc: m.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
        "place\n";
    for (const std::string name : {"out?.qvx", "out*.qvx", "out<.qvx", "out>.qvx", "out|.qvx", "out\".qvx"}) {
        SCOPED_TRACE(name);
        const test::RunResult run = test::RunQvxc({"m.map", name, "m.bmp"}, dir_.Path());
        EXPECT_EQ(run.Lines().back(), "Error writing " + name + "!");
        EXPECT_EQ(run.err, noPreview + "qvxc: " + name +
                               ": cannot write the output: The name is not valid on Windows (it holds a "
                               "control character, one of * ? < > | \" or a misplaced :)\n");
        EXPECT_EQ(run.exitStatus, 1);
    }

    dir_.Write("held.qvx", "earlier");
    {
        const std::shared_ptr<void> hold = test::HoldWithoutSharing(dir_ / "held.qvx");
        const test::RunResult run = test::RunQvxc({"m.map", "held.qvx", "m.bmp"}, dir_.Path());
        EXPECT_EQ(run.Lines().back(), "Error writing held.qvx!");
        EXPECT_EQ(run.err,
                  noPreview + "qvxc: held.qvx: cannot write the output: Another program is using the file\n");
        EXPECT_EQ(run.exitStatus, 1);
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "held.qvx"), "earlier");
}

// Runs started together onto one output each replace it whole, on every
// system: none fails because another is replacing it at that moment.
TEST_F(NamesRunTest, RunsStartedTogetherOntoOneOutputAllSucceed)
{
    constexpr int kRuns = 10;
    std::vector<test::RunResult> runs(kRuns);
    {
        std::vector<std::jthread> threads;
        for (test::RunResult& run : runs)
            threads.emplace_back([&] { run = test::RunQvxc({"m.map", "same.qvx", "m.bmp"}, dir_.Path()); });
    }
    for (const test::RunResult& run : runs) EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(ReadFileBytes(dir_ / "same.qvx") == expected_);
    // Nothing but the output is left behind.
    EXPECT_EQ(test::FolderListing(dir_.Path()), (Lines{"m.map", "plain.qvx", "room.wad", "same.qvx"}));
}

// Folders nested past 300 characters: Windows refuses such names unless they
// come in their "\\?\" form or the program declares itself aware of them.
// qvxc takes names of up to 255 characters: the map is named from a folder
// part of the way down.
TEST_F(NamesRunTest, ADeepFolderPastThreeHundredCharactersCompiles)
{
    const std::filesystem::path work = dir_ / std::string(80, 'w');
    std::string relative;
    for (char c = 'a'; c < 'f'; ++c) relative += std::string(40, c) + "/";
    std::filesystem::create_directories(work / relative);
    test::WriteFileBytes(work / (relative + "m.map"), kMap);
    test::WriteFileBytes(work / (relative + "room.wad"), RoomWad());
    ASSERT_GT(test::Utf8(work / (relative + "m.map")).size(), 300u);
    const test::RunResult run = test::RunQvxc({relative + "m.map", relative + "out.qvx", "m.bmp"}, work);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(ReadFileBytes(work / (relative + "out.qvx")) == expected_);
}

TEST(NamesProgramsTest, EveryWindowsProgramDeclaresItselfAwareOfLongNames)
{
    if (!test::kWindowsNames) GTEST_SKIP() << "Windows programs";
    int programs = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(QVXC_BIN_DIR)) {
        if (entry.path().extension() != ".exe") continue;
        ++programs;
        const std::string bytes = ReadFileBytes(entry.path());
        EXPECT_NE(bytes.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                             "true</longPathAware>"),
                  std::string::npos)
            << entry.path();
    }
    EXPECT_GE(programs, 5);
}

}  // namespace
}  // namespace qvx
