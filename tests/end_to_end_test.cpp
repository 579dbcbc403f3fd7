// The built qvxc run on small maps in a temporary folder: console lines, exit
// status and the decoded output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "support/bmp_builder.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

using test::ReadFileBytes;
using Lines = std::vector<std::string>;

// A valid WAD3 archive without lumps: header, no entries, directory at 12.
const std::string kEmptyWad("WAD3\0\0\0\0\x0c\0\0\0", 12);

// Expected first when a run has two arguments, ahead of the fallback line; a third argument makes
// it disappear.
const char* const kAssuming = "Assuming m.bmp for preview bitmap (use commandline to specify).";
const char* const kFallback = "Invalid preview bitmap... auto generating preview!";
// The standard error line that goes with it.
std::string NoPreview(const std::string& name)
{
    return "qvxc: " + name +
           ": preview bitmap not used: No such file or directory; a generated picture takes its "
           "place\n";
}

// Both archives are valid but empty, so a "wad" list loads without error while no texture can be
// found. The maps here therefore have no brushes.
class EndToEndTest : public testing::Test {
   protected:
    void SetUp() override
    {
        dir_.Write("a.wad", kEmptyWad);
        dir_.Write("b.wad", kEmptyWad);
    }

    test::RunResult Run(const std::vector<std::string>& args) { return test::RunQvxc(args, dir_.Path()); }

    // Reads the bytes afresh at each call, so a test that runs qvxc several times sees the latest
    // result.
    std::string Output(const char* name = "out.qvx") { return ReadFileBytes(dir_ / name); }
    bool Exists(const char* name) { return std::filesystem::exists(dir_ / name); }

    test::TempDir dir_;
};

TEST_F(EndToEndTest, CompilesEntitiesWithTheirProperties)
{
    // The raw string keeps the line feed inside the "message" value and its double blank. The
    // third entity has no properties at all, and still counts as one of the four.
    dir_.Write("m.map", R"({
"classname" "worldspawn"
"wad" "a.wad;b.wad"
"message" "Two  spaces and
a line feed"
}
{
"classname" "info_player_start"
}
{
}
{
"classname" "light"
"light" "300"
}
)");
    const test::RunResult run = Run({"m.map", "out.qvx"});
    EXPECT_EQ(run.Lines(), (Lines{kAssuming, kFallback, "Parsing m.map...", "Entities:\t4", "Polygons:\t0",
                                  "Textures:\t0"}));
    EXPECT_EQ(run.err, NoPreview("m.bmp"));
    EXPECT_EQ(run.exitStatus, 0);

    const std::string bytes = Output();
    // The first generated pixel, 0xFF2923BE, stands as B, G, R, 255.
    EXPECT_EQ(bytes.substr(12, 4), "\xBE\x23\x29\xFF");
    QvxFile qvx;
    // An empty result means the file was read. The test stops otherwise, because the checks below
    // index into what was decoded.
    ASSERT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    // A fixed value for the fourth pixel: the generated picture is the same on each run.
    EXPECT_EQ(qvx.preview[3], 0xFF9049F1u);
    EXPECT_EQ(qvx.wads, (Lines{"a.wad", "b.wad"}));
    EXPECT_TRUE(qvx.textures.empty());
    ASSERT_EQ(qvx.entities.size(), 4u);
    // The value of the entity's first property, here the class name, is stored apart and does not
    // come back in the list of properties.
    EXPECT_EQ(qvx.entities[0].firstValue, "worldspawn");
    using Properties = std::vector<std::pair<std::string, std::string>>;
    // "wad" stays an ordinary property as well, in its original spelling, although the archives
    // were already split into a list of their own.
    EXPECT_EQ(qvx.entities[0].properties,
              (Properties{{"wad", "a.wad;b.wad"}, {"message", "Two  spaces and\na line feed"}}));
    EXPECT_EQ(qvx.entities[1].firstValue, "info_player_start");
    EXPECT_TRUE(qvx.entities[1].properties.empty());
    // An entity without properties: an empty value and no further properties.
    EXPECT_EQ(qvx.entities[2].firstValue, "");
    EXPECT_TRUE(qvx.entities[2].properties.empty());
    EXPECT_EQ(qvx.entities[3].properties, (Properties{{"light", "300"}}));
    for (const QvxEntity& entity : qvx.entities) EXPECT_TRUE(entity.polygons.empty());
}

TEST_F(EndToEndTest, PreviewBitmapHeadsTheFile)
{
    dir_.Write("m.map", "{\n\"wad\" \"a.wad\"\n}\n");
    test::BmpLayout layout;
    // Two by two pixels, to be stretched over the 128 by 128 preview. Each source pixel then ends
    // up in a corner, where it can be checked.
    layout.width = 2;
    layout.height = 2;
    const uint32_t colors[2][2] = {{0x102030, 0x405060}, {0x708090, 0xA0B0C0}};
    const std::string picture = test::BuildBmp(layout, [&](int32_t r, int32_t c) { return colors[r][c]; });
    dir_.Write("m.bmp", picture);
    dir_.Write("other.bmp", picture);

    // Named on the command line, or found under the derived name: no fallback.
    const std::vector<std::vector<std::string>> calls = {{"m.map", "out.qvx", "other.bmp"},
                                                         {"m.map", "out.qvx"}};
    for (const auto& args : calls) {
        SCOPED_TRACE(args.size());
        const test::RunResult run = Run(args);
        Lines expected{"Parsing m.map...", "Entities:\t1", "Polygons:\t0", "Textures:\t0"};
        // Just the call with two arguments has to derive the name. Both bitmaps hold the same
        // picture, so the other checks fit either call.
        if (args.size() == 2) expected.insert(expected.begin(), kAssuming);
        EXPECT_EQ(run.Lines(), expected);
        EXPECT_EQ(run.err, "") << "a clean run says nothing on standard error";
        EXPECT_EQ(run.exitStatus, 0);
        QvxFile qvx;
        ASSERT_EQ(ReadQvx(AsBytes(Output()), qvx), std::nullopt);
        EXPECT_EQ(qvx.preview[0], 0xFF102030u);
        // The index is row * 128 + column: 127 is the top right corner, and 127 * 128 is the start
        // of the last row.
        EXPECT_EQ(qvx.preview[127], 0xFF405060u);
        EXPECT_EQ(qvx.preview[127 * 128], 0xFF708090u);
        // The same first pixel, 0xFF102030, as stored: lowest byte first, which gives blue, green,
        // red, alpha.
        EXPECT_EQ(Output().substr(12, 4), "\x30\x20\x10\xFF");
    }
}

TEST_F(EndToEndTest, ParseFailureWritesNothing)
{
    dir_.Write("bad.map", "{\n\"mapversion\" \"200\"\n}\n");
    // Stands for the result of an earlier compile, which a failed parse must leave as it was.
    dir_.Write("kept.qvx", "earlier result");
    struct Case {
        const char* input;
        const char* output;
        Lines lines;
        std::string err;  // after the preview's line
    };
    const std::string badVersion =
        "qvxc: bad.map:2: entity 0: \"mapversion\" is \"200\": only map version 220 can "
        "be read\n";
    // The first two cases differ just in the output: one does not exist yet and must not appear,
    // the other exists and must survive.
    const Case cases[] = {
        {"bad.map",
         "out.qvx",
         {"Parsing bad.map...", "Wrong map version!", "Error parsing property!", "Error parsing bad.map!"},
         badVersion},
        {"bad.map",
         "kept.qvx",
         {"Parsing bad.map...", "Wrong map version!", "Error parsing property!", "Error parsing bad.map!"},
         badVersion},
        {"missing.map",
         "out.qvx",
         {"Parsing missing.map...", "Error parsing missing.map!"},
         "qvxc: missing.map: cannot read the map: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const test::RunResult run = Run({c.input, c.output, "none.bmp"});
        Lines expected{kFallback};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(run.Lines(), expected);
        EXPECT_EQ(run.err, NoPreview("none.bmp") + c.err);
        EXPECT_EQ(run.exitStatus, 1);
        // Checked after each case, so a file created by one run is not blamed on a later one.
        EXPECT_FALSE(Exists("out.qvx"));
        EXPECT_EQ(Output("kept.qvx"), "earlier result");
    }
}

TEST_F(EndToEndTest, UnwritableOutputIsReported)
{
    dir_.Write("m.map", "{\n\"wad\" \"a.wad\"\n}\n");
    // The folder of the output does not exist. The map still compiles and its counts are printed;
    // the failure shows when the file is to be written.
    const test::RunResult run = Run({"m.map", "missing/out.qvx", "m.bmp"});
    EXPECT_EQ(run.Lines(), (Lines{kFallback, "Parsing m.map...", "Entities:\t1", "Polygons:\t0",
                                  "Textures:\t0", "Error writing missing/out.qvx!"}));
    EXPECT_EQ(run.err, NoPreview("m.bmp") +
                           "qvxc: missing/out.qvx: cannot write the output: No such file or directory\n");
    EXPECT_EQ(run.exitStatus, 1);
    // The missing folder is not created on the way.
    EXPECT_FALSE(Exists("missing"));
}

TEST_F(EndToEndTest, MapWithoutWadListGivesTheHeaderOnly)
{
    // The "wad" line of the second entity does not count.
    dir_.Write("m.map", "{\n\"classname\" \"worldspawn\"\n}\n{\n\"wad\" \"a.wad\"\n}\n");
    // Longer than the header, so the size check below also proves that the old content was cut
    // off.
    dir_.Write("out.qvx", std::string(100000, 'x'));
    const test::RunResult run = Run({"m.map", "out.qvx"});
    EXPECT_EQ(run.Lines(), (Lines{kAssuming, kFallback, "Parsing m.map...", "Entities:\t2", "Polygons:\t0",
                                  "Textures:\t0", "Unable to find WAD files used in map!"}));
    EXPECT_EQ(run.err,
              NoPreview("m.bmp") +
                  "qvxc: m.map:1: entity 0: the first entity has no \"wad\" property listing the texture "
                  "archives (\"wad\" \"a.wad;b.wad\"): the output holds only the header and the preview\n");
    // The run counts as failed although it leaves a file behind, unlike a parse error, which
    // writes nothing.
    EXPECT_EQ(run.exitStatus, 1);
    const std::string bytes = Output();
    ASSERT_EQ(bytes.size(), kQvxHeaderSize);
    // The mark, then width and height of 0x80 = 128, lowest byte first, then the first generated
    // pixel. The length is given because of the zero bytes.
    EXPECT_EQ(bytes.substr(0, 16), std::string("QVX\x03\x80\0\0\0\x80\0\0\0\xBE\x23\x29\xFF", 16));
}

TEST_F(EndToEndTest, WritingOverALongerFileLeavesNoOldBytes)
{
    dir_.Write("m.map", "{\n\"wad\" \"a.wad\"\n}\n");
    // Far longer than the new file, which comes to 65580 bytes; old bytes left at the end would
    // show in the size.
    dir_.Write("out.qvx", std::string(500000, '\xFF'));
    const test::RunResult run = Run({"m.map", "out.qvx", "none.bmp"});
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, NoPreview("none.bmp"));
    const std::string bytes = Output();
    EXPECT_EQ(bytes.size(), 65560u + 6 + 6 + 8);
    QvxFile qvx;
    EXPECT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    // The complete listing is compared, so a leftover under any name would be noticed.
    EXPECT_EQ(test::FolderListing(dir_.Path()), (Lines{"a.wad", "b.wad", "m.map", "out.qvx"}))
        << "no temporary file left";
}

// File names in any language: a map in a folder whose name, like the map's,
// the preview's derived from it and the output's, is not ASCII. Cyrillic lies
// outside the Western code pages: on Windows only the UTF-16 calls reach it.
// The names stay as given, in the console lines and in the .qvx file.
TEST_F(EndToEndTest, NamesThatAreNotAsciiWork)
{
    const std::string folder = "карты";
    std::filesystem::create_directory(dir_ / folder);
    dir_.Write(folder + "/ß.map", "{\n\"wad\" \"à.wad\"\n}\n");
    // Lies beside the map, not in the folder the run's names are relative to, so it has to be
    // looked for next to the map.
    dir_.Write(folder + "/à.wad", kEmptyWad);
    test::BmpLayout layout;
    // One colour for the whole picture, so the check of the first pixel does not depend on how the
    // bitmap is scaled.
    dir_.Write(folder + "/ß.bmp", test::BuildBmp(layout, [](int32_t, int32_t) { return 0xFF336699u; }));

    const test::RunResult run = Run({folder + "/ß.map", "выход.qvx"});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.Lines(),
              (Lines{"Assuming " + folder + "/ß.bmp for preview bitmap (use commandline to specify).",
                     "Parsing " + folder + "/ß.map...", "Entities:\t1", "Polygons:\t0", "Textures:\t0"}));
    EXPECT_EQ(run.err, "");
    QvxFile qvx;
    // The output name has no folder in front, so the file lands in the test's own folder and not
    // beside the map.
    ASSERT_EQ(ReadQvx(AsBytes(ReadFileBytes(dir_ / "выход.qvx")), qvx), std::nullopt);
    // The archive keeps the name written in the map, without the folder it was found in.
    EXPECT_EQ(qvx.wads, Lines{"à.wad"});
    EXPECT_EQ(qvx.preview[0], 0xFF336699u) << "the preview bitmap was not read";
}

// Console lines end as the system's console streams end them: CR LF on
// Windows, where they are text streams, LF elsewhere.
TEST_F(EndToEndTest, ConsoleLinesEndAsTheSystemEndsThem)
{
    dir_.Write("m.map", "{\n\"wad\" \"a.wad\"\n}\n");
    const test::RunResult run = Run({"m.map", "out.qvx", "none.bmp"});
    EXPECT_EQ(run.exitStatus, 0);
    std::string expected;
    for (const char* line : {kFallback, "Parsing m.map...", "Entities:\t1", "Polygons:\t0", "Textures:\t0"})
        expected += line + std::string(test::kConsoleLineEnd);
    // Uses the bytes as they came, since the list that Lines returns does not show how the lines
    // ended.
    EXPECT_EQ(run.rawOut, expected);
}

}  // namespace
}  // namespace qvx
