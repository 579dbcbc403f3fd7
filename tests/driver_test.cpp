// How qvxc takes its three names: arguments, prompts, the derived preview
// name, and the refusal of names that do not fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

// The length 12 has to be given, since a constructor that takes only the literal would stop at the
// first zero byte and keep just "WAD3". The bytes are the magic, a lump count of 0 and a directory
// offset of 12, which is the end of the header itself.
const std::string kEmptyWad("WAD3\0\0\0\0\x0c\0\0\0", 12);
// One entity with no brushes and no textures, which is why kCounts expects 1, 0 and 0. A change
// here has to be matched there and in the output spelt out in PromptsForMissingNames.
const std::string kMap = "{\n\"wad\" \"a.wad\"\n}\n";
const char* const kFallback = "Invalid preview bitmap... auto generating preview!";
const Lines kCounts = {"Entities:\t1", "Polygons:\t0", "Textures:\t0"};

std::string Assuming(const std::string& name)
{
    return "Assuming " + name + " for preview bitmap (use commandline to specify).";
}

// The standard error lines that go with the fallback preview and with a map
// that cannot be read.
std::string NoPreview(const std::string& name)
{
    return "qvxc: " + name +
           ": preview bitmap not used: No such file or directory; a generated picture takes its "
           "place\n";
}
std::string NoMap(const std::string& name)
{
    return "qvxc: " + name + ": cannot read the map: No such file or directory\n";
}

// Keeps the order of the parts and any repeated lines, so a result can be compared directly with
// RunResult::Lines().
Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each test gets a fixture, and so a folder, of its own. Runs within one test share that folder,
// so a file left by an earlier run is still there for a later one.
class DriverTest : public testing::Test {
   protected:
    void SetUp() override
    {
        dir_.Write("a.wad", kEmptyWad);
        dir_.Write("m.map", kMap);
    }

    // Runs in the temporary folder, so the relative names in the arguments are the ones that
    // Exists and dir_ refer to.
    test::RunResult Run(const std::vector<std::string>& args,
                        const std::optional<std::string>& input = std::nullopt)
    {
        return test::RunQvxc(args, dir_.Path(), input);
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

    test::TempDir dir_;
};

TEST_F(DriverTest, PromptsForMissingNames)
{
    const test::RunResult none = Run({}, "m.map\nout.qvx\n");
    // The prompts end without a line break, and the piped answers are not echoed, so both prompts
    // and the "Assuming" line stand on one line of output.
    EXPECT_EQ(none.out, "Enter input .MAP name: Enter output .QVX name: " + Assuming("m.bmp") + "\n" +
                            kFallback + "\nParsing m.map...\nEntities:\t1\nPolygons:\t0\nTextures:\t0\n");
    EXPECT_EQ(none.err, NoPreview("m.bmp"));
    EXPECT_EQ(none.exitStatus, 0);
    EXPECT_TRUE(Exists("out.qvx"));

    // A name given as an argument is not asked for again. The preview name is derived and never
    // prompted for, even when the other two are typed.
    const test::RunResult one = Run({"m.map"}, "second.qvx\n");
    EXPECT_EQ(one.out, "Enter output .QVX name: " + Assuming("m.bmp") + "\n" + kFallback +
                           "\nParsing m.map...\nEntities:\t1\nPolygons:\t0\nTextures:\t0\n");
    EXPECT_EQ(one.err, NoPreview("m.bmp"));
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_TRUE(Exists("second.qvx"));
}

TEST_F(DriverTest, ThreeArgumentsNeedNoPromptAndNoAssumption)
{
    // The second case has a fourth argument, which changes nothing in the output or the status.
    for (const Lines& args :
         {Lines{"m.map", "out.qvx", "none.bmp"}, Lines{"m.map", "out.qvx", "none.bmp", "x"}}) {
        SCOPED_TRACE(args.size());
        // Input is on offer here, but the exact comparison of the lines would fail if a prompt
        // were printed.
        const test::RunResult run = Run(args, "unread\n");
        EXPECT_EQ(run.Lines(), Concat({{kFallback, "Parsing m.map..."}, kCounts}));
        EXPECT_EQ(run.err, NoPreview("none.bmp"));
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST_F(DriverTest, DerivesThePreviewNameFromTheInputName)
{
    // From three characters up, the last three are replaced by "bmp" whether or not they are an
    // extension: "room" keeps "r" and gives "rbmp", and "abc" keeps nothing. Shorter names get
    // ".bmp" appended.
    const std::pair<std::string, std::string> cases[] = {
        {"maps/room.map", "maps/room.bmp"},
        {"Level.MAP", "Level.bmp"},
        {"room", "rbmp"},
        {"abc", "bmp"},
        {"ab", "ab.bmp"},
        {"x", "x.bmp"},
    };
    for (const auto& [input, preview] : cases) {
        SCOPED_TRACE(input);
        const test::RunResult run = Run({input, "out.qvx"});
        // None of these maps exist, so every run ends in an error. The preview is dealt with
        // before the map is read, so its lines come first on both streams.
        EXPECT_EQ(run.Lines(), (Lines{Assuming(preview), kFallback, "Parsing " + input + "...",
                                      "Error parsing " + input + "!"}));
        EXPECT_EQ(run.err, NoPreview(preview) + NoMap(input));
        EXPECT_EQ(run.exitStatus, 1);
    }
}

TEST_F(DriverTest, PromptAnswersAreWholeLines)
{
    dir_.Write("my map.map", kMap);
    // Of the 300 characters typed, 255 are kept. The preview name then keeps 252 of those and adds
    // "bmp", so it is 255 long as well.
    const std::string typed300(300, 'n');
    const std::string kept255(255, 'n');
    struct Case {
        const char* name;
        std::string input;
        Lines lines;  // after the two prompts
        int exitStatus;
        std::string err;
    };
    const Case cases[] = {
        {"blanks kept", "my map.map\n my out.qvx\n",
         Concat({{Assuming("my map.bmp"), kFallback, "Parsing my map.map..."}, kCounts}), 0,
         NoPreview("my map.bmp")},
        {"CR LF line ends", "m.map\r\ncr.qvx\r\n",
         Concat({{Assuming("m.bmp"), kFallback, "Parsing m.map..."}, kCounts}), 0, NoPreview("m.bmp")},
        {"first 255 characters kept",
         typed300 + "\nout.qvx\n",
         {Assuming(kept255.substr(0, 252) + "bmp"), kFallback, "Parsing " + kept255 + "...",
          "Error parsing " + kept255 + "!"},
         1,
         NoPreview(kept255.substr(0, 252) + "bmp") + NoMap(kept255)},
        // An empty map name shows as "" on standard error.
        {"end of input gives empty names",
         "",
         {Assuming(".bmp"), kFallback, "Parsing ...", "Error parsing !"},
         1,
         NoPreview(".bmp") + NoMap("\"\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult run = Run({}, c.input);
        const std::string prompts = "Enter input .MAP name: Enter output .QVX name: ";
        // Has to stop the test on a mismatch: the substr below throws if the output is shorter
        // than the prompts.
        ASSERT_EQ(run.out.substr(0, prompts.size()), prompts);
        // Only the output text is filled in, to reuse the line splitting of RunResult. With the
        // prompts left on, the first line would not match.
        test::RunResult afterPrompts;
        afterPrompts.out = run.out.substr(prompts.size());
        EXPECT_EQ(afterPrompts.Lines(), c.lines);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
    }
    // The files show what the output lines cannot: the leading blank of the output name is kept,
    // and the CR is not part of the name.
    EXPECT_TRUE(Exists(" my out.qvx"));
    EXPECT_TRUE(Exists("cr.qvx"));
}

TEST_F(DriverTest, RefusesNamesLongerThan255Characters)
{
    const std::string fits(255, 'a');
    const std::string tooLong(256, 'b');
    const std::string alsoTooLong(300, 'c');
    // Every argument is checked, even the fourth, which is otherwise ignored. The first one too
    // long in argument order is reported: in the last case that is the 300 characters, not the 256
    // after them.
    const std::vector<std::pair<Lines, std::string>> cases = {
        {{tooLong}, tooLong},
        {{"m.map", tooLong}, tooLong},
        {{"m.map", "out.qvx", tooLong}, tooLong},
        {{"m.map", "out.qvx", "p.bmp", tooLong}, tooLong},
        {{fits, alsoTooLong, tooLong}, alsoTooLong},
    };
    for (const auto& [args, refused] : cases) {
        SCOPED_TRACE(args.size());
        const test::RunResult run = Run(args, "m.map\nout.qvx\n");
        // Nothing but the refusal is printed, so it comes before any prompt, even where names are
        // still missing.
        EXPECT_EQ(run.out, "File name too long: " + refused + "\n");
        // Standard error gives the length and only the first 40 characters, while standard output
        // repeats the whole name.
        EXPECT_EQ(run.err, "qvxc: file name of " + std::to_string(refused.size()) +
                               " characters refused (at most 255 fit): \"" + refused.substr(0, 40) +
                               "...\"\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_FALSE(Exists("out.qvx"));
    }
    // 255 characters are fine.
    const test::RunResult run = Run({fits, "out.qvx", "p.bmp"});
    // The name is accepted and the run fails later, only because no map of that name exists.
    EXPECT_EQ(run.Lines(), (Lines{kFallback, "Parsing " + fits + "...", "Error parsing " + fits + "!"}));
    EXPECT_EQ(run.err, NoPreview("p.bmp") + NoMap(fits));
}

TEST_F(DriverTest, HelpAndVersionUnlessAFileHasTheName)
{
    const test::RunResult help = Run({"--help"});
    EXPECT_TRUE(help.out.starts_with("Usage: qvxc [OPTIONS] [INPUT.map [OUTPUT.qvx [PREVIEW.bmp]]]\n"))
        << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.exitStatus, 0);
    // The option wins over the other argument: one line is printed and no output file appears.
    const test::RunResult version = Run({"--version", "out.qvx"});
    EXPECT_TRUE(version.out.starts_with("qvxc 1.")) << version.out;
    EXPECT_EQ(version.Lines().size(), 1u);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_FALSE(Exists("out.qvx"));

    // Maps that happen to bear the names compile as any other.
    dir_.Write("--help", kMap);
    dir_.Write("--version", kMap);
    for (const std::string name : {"--help", "--version"}) {
        SCOPED_TRACE(name);
        const test::RunResult run = Run({name, "out.qvx"});
        // The usual derivation applies to these names too: "--help" gives "--hbmp" and "--version"
        // gives "--versbmp".
        const std::string preview = name.substr(0, name.size() - 3) + "bmp";
        EXPECT_EQ(run.Lines(), Concat({{Assuming(preview), kFallback, "Parsing " + name + "..."}, kCounts}));
        EXPECT_EQ(run.err, NoPreview(preview));
        EXPECT_EQ(run.exitStatus, 0);
    }
    // An option may stand anywhere; a file of its name is a name there too.
    std::filesystem::remove(dir_ / "--help");
    // With its file removed, "--help" is an option again, even in the place of the output name, so
    // nothing is compiled.
    const test::RunResult second = Run({"m.map", "--help", "none.bmp"});
    EXPECT_TRUE(second.out.starts_with("Usage: qvxc [OPTIONS]")) << second.out;
    EXPECT_FALSE(Exists("--help"));
    // The file "--version" is still there from above, so here the argument is the output name and
    // the map compiles.
    const test::RunResult named = Run({"m.map", "--version", "none.bmp"});
    EXPECT_EQ(named.Lines(), Concat({{kFallback, "Parsing m.map..."}, kCounts}));
    EXPECT_EQ(named.exitStatus, 0);
}

}  // namespace
}  // namespace qvx
