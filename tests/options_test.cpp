// The options an editor's compile profile passes, run as it runs them: the
// archive folders (--wad-path) of qvxc, qvxcheck and qvxinfo, qvxc's
// --threads and --log, and the arguments refused before anything is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "wad3/wad3_archive.h"

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

const Lines kBoxPoints = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};

// One box in "stone", the archive named by a path of the machine the map
// was made on.
std::string BoxMap(const std::string& wadValue = "\\games\\valve\\Tex.wad")
{
    std::string text = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"" + wadValue + "\"\n{\n";
    for (const std::string& points : kBoxPoints) text += points + " stone [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    return text + "}\n}\n";
}

// An archive holding "stone" at this size, with pixels (qvxinfo draws them).
std::string StoneWad(uint32_t size)
{
    qvxtools::MipTexture stone{"stone", size, size, std::vector<uint8_t>(size_t{size} * size, 7), {}};
    return qvxtools::BuildWad3({qvxtools::MakeTextureLump(stone)});
}

const std::string kFallback = "Invalid preview bitmap... auto generating preview!";
const Lines kCounts = {"Entities:\t1", "Polygons:\t6", "Textures:\t1"};
const std::string kShortUsage =
    "Usage: qvxc [--wad-path DIR]... [--threads N] [--log] [--draw-preview] [INPUT.map [OUTPUT.qvx "
    "[PREVIEW.bmp]]] (see --help)\n";

std::string NoPreview(const std::string& name)
{
    return "qvxc: " + name +
           ": preview bitmap not used: No such file or directory; a generated picture takes its place";
}

Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Lines SplitAt(const std::string& text, const std::string& end)
{
    Lines lines;
    for (size_t at = 0; at < text.size();) {
        const size_t next = text.find(end, at);
        if (next == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, next - at));
        at = next + end.size();
    }
    return lines;
}

// The map in maps/, its archive in other folders; "beside" holds the same
// map with the archive beside it, for the bytes it compiles to.
class OptionsTest : public testing::Test {
   protected:
    void SetUp() override
    {
        for (const char* folder : {"maps", "beside", "empty", "small", "large"})
            std::filesystem::create_directory(dir_ / folder);
        dir_.Write("maps/m.map", BoxMap());
        dir_.Write("beside/m.map", BoxMap());
        dir_.Write("beside/tex.wad", StoneWad(16));
        dir_.Write("small/TEX.WAD", StoneWad(16));
        dir_.Write("large/tex.wad", StoneWad(32));
    }

    RunResult Qvxc(const Lines& args, const std::optional<std::string>& input = std::nullopt)
    {
        return RunQvxc(args, dir_.Path(), input);
    }

    // The output of qvxc ARGS... (after the names "MAP out.qvx none.bmp").
    std::string Compiled(const std::string& map, const Lines& options)
    {
        std::filesystem::remove(dir_ / "out.qvx");
        Lines args{map, "out.qvx", "none.bmp"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult run = Qvxc(args);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        return ReadFileBytes(dir_ / "out.qvx");
    }

    TempDir dir_;
};

TEST_F(OptionsTest, WadPathFindsTheArchiveKeptElsewhere)
{
    const std::string besideMap = Compiled("beside/m.map", {});
    ASSERT_FALSE(besideMap.empty());
    // Not found without it: the compile fails and writes nothing.
    std::filesystem::remove(dir_ / "out.qvx");
    const RunResult without = Qvxc({"maps/m.map", "out.qvx", "none.bmp"});
    EXPECT_EQ(without.exitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.qvx"));

    // Each folder in turn, by file name in any letter case; the output keeps
    // the name as the map writes it, so it is the same as beside the map.
    EXPECT_EQ(Compiled("maps/m.map", {"--wad-path", "empty", "--wad-path=small"}), besideMap);
    EXPECT_EQ(Compiled("maps/m.map", {"--wad-path", "small", "--wad-path", "large"}), besideMap);
    EXPECT_NE(Compiled("maps/m.map", {"--wad-path", "large", "--wad-path", "small"}), besideMap);
    // Options among or before the names, as editors append or prepend them.
    const RunResult before = Qvxc({"--wad-path", "small", "maps/m.map", "out.qvx", "none.bmp"});
    EXPECT_EQ(before.exitStatus, 0);
    EXPECT_EQ(before.Lines(), Concat({{kFallback, "Parsing maps/m.map..."}, kCounts}));
    EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), besideMap);

    // A folder that is none is said once and left out; the run goes on.
    dir_.Write("file", "x");
    const RunResult missing = Qvxc({"maps/m.map", "out.qvx", "none.bmp", "--wad-path", "nowhere",
                                    "--wad-path", "file", "--wad-path", "small"});
    EXPECT_EQ(missing.exitStatus, 0);
    EXPECT_EQ(missing.err,
              "qvxc: --wad-path folder \"nowhere\" not searched: No such file or directory\n"
              "qvxc: --wad-path folder \"file\" not searched: it is not a folder\n" +
                  NoPreview("none.bmp") + "\n");
    EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), besideMap);
}

TEST_F(OptionsTest, ThreadsGiveTheSameBytes)
{
    const std::string one = Compiled("beside/m.map", {"--threads", "1"});
    for (const Lines& threads :
         {Lines{"--threads", "2"}, Lines{"--threads=0"}, Lines{"--threads", "99999999999999999999"}}) {
        SCOPED_TRACE(threads.back());
        EXPECT_EQ(Compiled("beside/m.map", threads), one);
    }
    // The option wins over a variable qvxc would refuse no value of.
    RunOptions options;
    options.environment = {{"QVXC_THREADS", "3"}};
    const RunResult run =
        RunQvxc({"beside/m.map", "out.qvx", "none.bmp", "--threads", "2"}, dir_.Path(), options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "out.qvx"), one);
}

TEST_F(OptionsTest, WrongOptionsAreRefusedBeforeAnythingIsRead)
{
    const std::pair<Lines, std::string> cases[] = {
        {{"--fast"}, "unknown option \"--fast\""},
        {{"beside/m.map", "out.qvx", "--low"}, "unknown option \"--low\""},
        {{"--wad-path"}, "--wad-path needs a folder"},
        {{"beside/m.map", "--threads"}, "--threads needs a number of threads"},
        {{"--threads", "x", "beside/m.map"}, "--threads needs a whole number, 0 or more, not \"x\""},
        {{"--threads=-2", "beside/m.map"}, "--threads needs a whole number, 0 or more, not \"-2\""},
        {{"--threads=", "beside/m.map"}, "--threads needs a whole number, 0 or more, not \"\""},
        {{"--log=yes", "beside/m.map"}, "--log takes no value"},
    };
    const Lines before = FolderListing(dir_.Path());
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        // No prompt reads the answers waiting.
        const RunResult run = Qvxc(args, "beside/m.map\nout.qvx\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qvxc: " + message + "\n" + kShortUsage);
        EXPECT_EQ(FolderListing(dir_.Path()), before);
    }
}

TEST_F(OptionsTest, NamesThatLookLikeOptions)
{
    // A file of an option's name is a name; so is every argument after "--".
    dir_.Write("--log", BoxMap("beside/tex.wad"));
    const RunResult named = Qvxc({"--log", "out.qvx", "none.bmp"});
    EXPECT_EQ(named.exitStatus, 0);
    EXPECT_EQ(named.Lines(), Concat({{kFallback, "Parsing --log..."}, kCounts}));
    EXPECT_EQ(named.err, NoPreview("none.bmp") + "\n");
    const RunResult ended = Qvxc({"--", "--threads", "out.qvx", "none.bmp"});
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_EQ(ended.Lines(), (Lines{kFallback, "Parsing --threads...", "Error parsing --threads!"}));

    // A single dash makes no option: a name, with a line saying so, unless a
    // file has that name or it follows "--".
    std::filesystem::remove(dir_ / "out.qvx");
    const RunResult low = Qvxc({"beside/m.map", "-low"});
    EXPECT_EQ(low.exitStatus, 0);
    EXPECT_EQ(low.Lines(), Concat({{"Assuming beside/m.bmp for preview bitmap (use commandline to specify).",
                                    kFallback, "Parsing beside/m.map..."},
                                   kCounts}));
    EXPECT_EQ(low.err, "qvxc: \"-low\" is taken as a file name: options start with \"--\"\n" +
                           NoPreview("beside/m.bmp") + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "-low"));
    for (const Lines& args :
         {Lines{"beside/m.map", "-low", "none.bmp"}, Lines{"--", "beside/m.map", "-x", "none.bmp"}}) {
        const RunResult quiet = Qvxc(args);
        EXPECT_EQ(quiet.exitStatus, 0);
        EXPECT_EQ(quiet.err, NoPreview("none.bmp") + "\n");
    }
}

TEST_F(OptionsTest, LogHoldsWhatTheRunPrintedInOrder)
{
    const std::string version = RunQvxc({"--version"}, dir_.Path()).Lines().at(0);
    const auto checkLog = [&](const std::filesystem::path& log, const std::string& command,
                              const Lines& lines, const std::string& ending) {
        const std::string raw = ReadFileBytes(log);
        ASSERT_FALSE(raw.empty()) << log;
        ASSERT_TRUE(raw.ends_with(kConsoleLineEnd));
        // Notepad's line ends on Windows, and no other.
        Lines all = SplitAt(raw.substr(0, raw.size() - std::string(kConsoleLineEnd).size()), kConsoleLineEnd);
        for (const std::string& line : all) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        ASSERT_GE(all.size(), 3u);
        EXPECT_TRUE(
            std::regex_match(all[0], std::regex(version + " log, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
            << all[0];
        EXPECT_EQ(all[1], "Command: qvxc " + command);
        EXPECT_TRUE(
            std::regex_match(all.back(), std::regex("Ended after \\d+\\.\\d{3} seconds with " + ending)))
            << all.back();
        EXPECT_EQ(Lines(all.begin() + 2, all.end() - 1), lines);
    };

    // Standard output and standard error as they came; the console shows
    // just what it shows without the log.
    const RunResult written = Qvxc({"beside/m.map", "out.qvx", "--log"});
    EXPECT_EQ(written.exitStatus, 0);
    const Lines shown =
        Concat({{"Assuming beside/m.bmp for preview bitmap (use commandline to specify).", kFallback},
                {NoPreview("beside/m.bmp"), "Parsing beside/m.map..."},
                kCounts});
    EXPECT_EQ(written.Lines(), Concat({{shown[0], shown[1], shown[3]}, kCounts}));
    EXPECT_EQ(written.err, NoPreview("beside/m.bmp") + "\n");
    checkLog(dir_ / "beside" / "m.log", "beside/m.map out.qvx --log", shown,
             "exit status 0 \\(written\\)\\.");

    // A failed run is logged too, and the names typed at the prompts.
    dir_.Write("maps/Broken.MAP", "{\n\"wad\" \"\"\n}\n{\n\"a\" \"b\" (\n");
    const RunResult failed = Qvxc({"--log", "--wad-path", "empty"}, "maps/Broken.MAP\nout.qvx\n");
    EXPECT_EQ(failed.exitStatus, 1);
    const Lines findings = SplitAt(failed.err.substr(0, failed.err.size() - 1), "\n");
    ASSERT_EQ(findings.size(), 2u) << failed.err;
    EXPECT_EQ(findings[0], NoPreview("maps/Broken.bmp"));
    checkLog(dir_ / "maps" / "Broken.log", "--log --wad-path empty",
             {"Enter input .MAP name: maps/Broken.MAP", "Enter output .QVX name: out.qvx",
              "Assuming maps/Broken.bmp for preview bitmap (use commandline to specify).", kFallback,
              findings[0], "Parsing maps/Broken.MAP...", "Error loading WAD file : No such file or directory",
              findings[1], "Error parsing property!", "Error parsing maps/Broken.MAP!"},
             "exit status 1 \\(failed\\)\\.");
}

TEST_F(OptionsTest, LogNeverReplacesWhatTheRunReadOrWrote)
{
    // The map named m.log is its own log's name; an output of the log's name.
    dir_.Write("beside/m.log", BoxMap());
    const std::string map = ReadFileBytes(dir_ / "beside" / "m.log");
    const RunResult own = Qvxc({"beside/m.log", "out.qvx", "none.bmp", "--log"});
    EXPECT_EQ(own.exitStatus, 0);
    EXPECT_EQ(own.err, NoPreview("none.bmp") +
                           "\nqvxc: beside/m.log: log not written: it is the map being compiled "
                           "(\"beside/m.log\"), which would be lost: nothing was written\n");
    EXPECT_EQ(ReadFileBytes(dir_ / "beside" / "m.log"), map);

    const RunResult output = Qvxc({"beside/m.map", "beside/m.log", "none.bmp", "--log"});
    EXPECT_EQ(output.exitStatus, 0);
    EXPECT_EQ(output.err, NoPreview("none.bmp") +
                              "\nqvxc: beside/m.log: log not written: it is the compiled map "
                              "(\"beside/m.log\"), which would be lost: nothing was written\n");
    EXPECT_EQ(ReadFileBytes(dir_ / "beside" / "m.log"), Compiled("beside/m.map", {}));
}

TEST_F(OptionsTest, QvxcheckSearchesTheSameFolders)
{
    const RunResult without = RunTool("qvxcheck", {"maps/m.map"}, dir_.Path());
    EXPECT_EQ(without.exitStatus, 1);
    const RunResult found = RunTool(
        "qvxcheck", {"--wad-path", "nowhere", "--wad-path=empty", "--wad-path", "small", "maps/m.map"},
        dir_.Path());
    EXPECT_EQ(found.exitStatus, 0);
    EXPECT_EQ(found.err, "qvxcheck: --wad-path folder \"nowhere\" not searched: No such file or directory\n");
    const Lines lines = found.Lines();
    ASSERT_EQ(lines.size(), 2u) << found.out;
    EXPECT_EQ(
        lines[0],
        std::string("maps/m.map:3: entity 0: texture archive \"\\games\\valve\\Tex.wad\" opened from \"") +
            // Windows opens the name as written in any letter case.
            (kWindowsNames ? "small/Tex.wad" : "small/TEX.WAD") +
            "\", in a --wad-path folder (neither as written nor beside the map does it open)");
    EXPECT_TRUE(lines[1].ends_with(": qvxc would compile it")) << lines[1];
    for (const char* threads : {"1", "2", "0"}) {
        const RunResult run =
            RunTool("qvxcheck", {"--threads", threads, "--wad-path", "small", "maps/m.map"}, dir_.Path());
        EXPECT_EQ(run.out, found.out);
    }
    for (const Lines& args : {Lines{"--threads", "two", "maps/m.map"}, Lines{"maps/m.map", "--wad-path"}}) {
        const RunResult run = RunTool("qvxcheck", args, dir_.Path());
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("qvxcheck: --")) << run.err;
    }
}

TEST_F(OptionsTest, QvxinfoFindsTexturePicturesInTheSameFolders)
{
    ASSERT_FALSE(Compiled("maps/m.map", {"--wad-path", "small"}).empty());
    std::filesystem::rename(dir_ / "out.qvx", dir_ / "maps" / "m.qvx");
    const RunResult without = RunTool("qvxinfo", {"--obj", "m.obj", "--textures", "maps/m.qvx"}, dir_.Path());
    EXPECT_EQ(without.exitStatus, 0);
    EXPECT_NE(without.err.find("texture stone: in none of the archives"), std::string::npos) << without.err;
    for (const Lines& args : {Lines{"--obj", "m.obj", "--textures", "--wad-path", "small", "maps/m.qvx"},
                              Lines{"--wad-path=small", "--gltf", "m.glb", "maps/m.qvx"}}) {
        const RunResult run = RunTool("qvxinfo", args, dir_.Path());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "m_stone.bmp"));
    const RunResult misplaced =
        RunTool("qvxinfo", {"--json", "--wad-path", "small", "maps/m.qvx"}, dir_.Path());
    EXPECT_EQ(misplaced.exitStatus, 2);
    EXPECT_TRUE(misplaced.err.starts_with(
        "qvxinfo: --wad-path goes with --textures, --gltf, --html or --draw-preview\n"))
        << misplaced.err;
}

}  // namespace
}  // namespace qvx::test
