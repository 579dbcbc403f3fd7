// qvxcheck run as a level designer would: every problem of a broken map in
// one run, the exit status saying whether qvxc would compile it, and
// placeholder archives that let it compile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"
#include "wad3/wad3_archive.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

const Lines kBoxPoints = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
const std::string kTail = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
// A seventh face that grazes the box along an edge, and one that lies outside it.
const std::string kGrazing = "( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 )";
const std::string kOutside = "( 200 0 0 ) ( 200 0 1 ) ( 200 1 0 )";

// Eight lines, or nine with an extra face.
std::string Box(const std::string& texture, const std::string& extra = "")
{
    std::string text = "{\n";
    for (const std::string& points : kBoxPoints) text += points + " " + texture + kTail;
    if (!extra.empty()) text += extra + " " + texture + kTail;
    return text + "}\n";
}

std::string Summary(const std::string& counts, bool compiles)
{
    return "m.map: " + counts + (compiles ? ": qvxc would compile it" : ": qvxc would not compile it");
}

const std::string kClean =
    "0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing textures (0 faces), "
    "0 "
    "degenerate brushes, 0 polygons with fewer than 3 vertices";

class QvxcheckTest : public testing::Test {
   protected:
    void SetUp() override
    {
        dir_.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}, {"other", 32, 16}}));
        dir_.Write("bad.wad", std::string("WAD2") + std::string(8, '\0'));
    }

    test::RunResult Check(const Lines& args) { return test::RunTool("qvxcheck", args, dir_.Path()); }

    test::TempDir dir_;
};

TEST_F(QvxcheckTest, ListsEveryProblemInOneRun)
{
    const std::string head =
        "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad;\\old\\gone.wad;bad.wad;more/absent.wad\"\n";
    struct Case {
        const char* what;
        std::string map;
        Lines out;
        int exitStatus;
    };
    const std::vector<Case> cases = {
        {"a map qvxc compiles",
         "{\n\"wad\" \"t.wad\"\n" + Box("tex") + "}\n{\n\"classname\" \"light\"\n}\n",
         {Summary(kClean, true)},
         0},
        {"a warning alone",
         "{\n\"wad\" \"t.wad\"\n" + Box("tex", kOutside) + "}\n",
         {"m.map:10: entity 0, brush 0, face 6: polygon has 0 vertices, fewer than 3: the face's plane " +
              kOutside + " does not touch the brush: the other faces cut it off",
          Summary("0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing "
                  "textures (0 "
                  "faces), 0 degenerate brushes, 1 polygon with fewer than 3 vertices",
                  true)},
         0},
        // Archives that cannot be loaded, a malformed one, a texture missing
        // from the rest (in two letter cases), a degenerate brush, a short
        // polygon, and the brushes after them: all of it, in map order.
        {"every kind of problem past which the reader goes on",
         head + Box("tex") + Box("nosuch") + Box("tex", kGrazing) + Box("tex", kOutside) + Box("NOSUCH") +
             "}\n{\n\"classname\" \"func_wall\"\n" + Box("other", kGrazing) + "}\n",
         {"m.map:3: entity 0: texture archive \"\\old\\gone.wad\" cannot be loaded: No such file or "
          "directory (tried "
          "\"\\old\\gone.wad\" as written, then \"./gone.wad\" in any letter case)",
          "m.map:3: entity 0: texture archive \"more/absent.wad\" cannot be loaded: No such file or "
          "directory (tried "
          "\"more/absent.wad\" as written, then \"./absent.wad\" in any letter case)",
          "m.map:13: entity 0, brush 1, face 0: texture archive \"bad.wad\" cannot be used: Invalid WAD3 "
          "header id. "
          "(reached looking for texture \"nosuch\")",
          "m.map:13: entity 0, brush 1, face 0: texture \"nosuch\" is in none of the archives searched: "
          "\"t.wad\" "
          "(12 faces use it; this is the first)",
          "m.map:27: entity 0, brush 2, face 6: degenerate polygon: the face's 4 corners cannot be put in "
          "order around it: the face's plane " +
              kGrazing +
              " meets the brush only along an edge; qvxc stops at it: remove the face or mend the brush",
          "m.map:36: entity 0, brush 3, face 6: polygon has 0 vertices, fewer than 3: the face's plane " +
              kOutside + " does not touch the brush: the other faces cut it off",
          "m.map:56: entity 1, brush 0, face 6: degenerate polygon: the face's 4 corners cannot be put in "
          "order around it: the face's plane " +
              kGrazing +
              " meets the brush only along an edge; qvxc stops at it: remove the face or mend the brush",
          Summary(
              "0 layout errors, 2 archives that cannot be loaded, 1 malformed archive, 1 missing texture (12 "
              "faces), 2 degenerate brushes, 1 polygon with fewer than 3 vertices",
              false)},
         1},
        {"a layout error ends the reading, with the remedy",
         "{\n\"wad\" \"t.wad\"\n" + Box("nosuch") + "}\n// entity 1\n{\n}\n",
         {"m.map:4: entity 0, brush 0, face 0: texture \"nosuch\" is in none of the archives searched: "
          "\"t.wad\" (6 "
          "faces use it; this is the first)",
          "m.map:12: expected \"{\" to open an entity, found \"//\"",
          "m.map: this looks like a newer editor's layout (comment lines), which qvxc does not read: rewrite "
          "the "
          "map with qvxprep first (qvxprep --wad-basenames IN.map OUT.map) and compile OUT.map",
          Summary(
              "1 layout error, 0 archives that cannot be loaded, 0 malformed archives, 1 missing texture (6 "
              "faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices",
              false)},
         1},
        {"no wad list",
         "{\n\"classname\" \"worldspawn\"\n}\n{\n\"wad\" \"t.wad\"\n}\n",
         {"m.map:1: entity 0: the first entity has no \"wad\" property listing the texture archives: qvxc "
          "would "
          "write only the header and the preview",
          Summary(kClean + ", no \"wad\" list", false)},
         1},
        {"no entity",
         "",
         {"m.map: the map holds no entity: qvxc would write only the header and the preview",
          Summary(kClean + ", no \"wad\" list", false)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.Write("m.map", c.map);
        const test::RunResult run = Check({"m.map"});
        EXPECT_EQ(run.Lines(), c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // What qvxc makes of it agrees.
        const test::RunResult qvxc = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
        EXPECT_EQ(qvxc.exitStatus == 0, c.exitStatus == 0) << qvxc.out;
    }
}

TEST_F(QvxcheckTest, JsonHoldsTheSameFindings)
{
    dir_.Write("m.map", "{\n\"wad\" \"t.wad;\\\\x\\\\gone.wad\"\n" + Box("tab\tname") + "}\n");
    const test::RunResult run = Check({"--json", "m.map"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out,
        "{\n  \"map\": \"m.map\",\n  \"readable\": true,\n  \"compiles\": false,\n  \"findings\": [\n"
        "    {\"kind\": \"archive-unloadable\", \"line\": 2, \"entity\": 0, "
        "\"archive\": \"\\\\\\\\x\\\\\\\\gone.wad\", \"tried\": [\"\\\\\\\\x\\\\\\\\gone.wad\", "
        "\"./gone.wad\"], \"message\": \"texture archive "
        "\\\"\\\\\\\\x\\\\\\\\gone.wad\\\" cannot be loaded: No such file or directory (tried "
        "\\\"\\\\\\\\x\\\\\\\\gone.wad\\\" as written, then \\\"./gone.wad\\\" in any letter case)\"},\n"
        // A tab in a name is escaped once for the message, once more for JSON.
        "    {\"kind\": \"missing-texture\", \"line\": 4, \"entity\": 0, \"brush\": 0, \"face\": 0, "
        "\"texture\": \"tab\\u0009name\", \"faces\": 6, \"message\": \"texture \\\"tab\\\\tname\\\" is in "
        "none of the archives searched: \\\"t.wad\\\" (6 faces use it; this is the first)\"}\n  ],\n"
        "  \"counts\": {\"layout_errors\": 0, \"unloadable_archives\": 1, \"malformed_archives\": 0, "
        "\"missing_textures\": 1, \"missing_texture_faces\": 6, \"degenerate_brushes\": 0, "
        "\"short_polygons\": 0, "
        "\"no_wad_list\": false}\n}\n");

    const test::RunResult missing = Check({"--json", "none.map"});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(missing.out,
              "{\n  \"map\": \"none.map\",\n  \"readable\": false,\n  \"error\": \"No such file or "
              "directory\"\n}\n");
    EXPECT_EQ(missing.err, "qvxcheck: none.map: cannot read the map: No such file or directory\n");
}

TEST_F(QvxcheckTest, PlaceholdersLetTheMapCompile)
{
    // Sizes come from an archive that holds the texture but is named after
    // the face that uses it.
    dir_.Write("late.wad", test::Wad3Bytes({{"wide", 128, 32}}));
    const std::string map = "{\n\"wad\" \"t.wad;C:\\mod\\gone.wad;\\mod\\ALSO.wad\"\n" + Box("lost") +
                            Box("wide") + "}\n{\n\"wad\" \"late.wad\"\n}\n";
    dir_.Write("m.map", map);
    ASSERT_EQ(test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus, 1);

    const test::RunResult run = Check({"--placeholders", ".", "m.map"});
    EXPECT_EQ(run.exitStatus, 1) << "the map as it was";
    EXPECT_EQ(run.err, "");
    const Lines lines = run.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end() - 1),
              (Lines{"wrote ./gone.wad (2 placeholder textures)", "wrote ./ALSO.wad (no textures)"}));
    std::string error;
    const std::optional<std::vector<qvxtools::WadDirectoryEntry>> entries =
        qvxtools::ReadWad3Directory(test::ReadFileBytes(dir_ / "gone.wad"), error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, "lost");
    EXPECT_EQ((*entries)[0].width, 64u);
    EXPECT_EQ((*entries)[1].name, "wide");
    EXPECT_EQ((*entries)[1].width, 128u);
    EXPECT_EQ((*entries)[1].height, 32u);

    const test::RunResult compiled = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
    EXPECT_EQ(compiled.exitStatus, 0) << compiled.out;
    const test::RunResult again = Check({"--placeholders", ".", "m.map"});
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(again.Lines(), Lines{Summary(kClean, true)});
}

TEST_F(QvxcheckTest, PlaceholdersNeverReplaceAFile)
{
    dir_.Write("m.map", "{\n\"wad\" \"t.wad\"\n" + Box("lost") + "}\n");
    std::filesystem::create_directory(dir_ / "out");
    const test::RunResult run = Check({"--placeholders", "out", "m.map"});
    EXPECT_EQ(run.exitStatus, 1);
    const Lines lines = run.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end() - 1),
              (Lines{"wrote out/placeholders.wad (1 placeholder texture)",
                     "add \"placeholders.wad\" to the first entity's \"wad\" value to use it"}));
    EXPECT_EQ(run.err,
              "qvxcheck: out is not the map's folder, where qvxc looks for archives it cannot open as the "
              "map names them: move the archives there\n");
    const std::string written = test::ReadFileBytes(dir_ / "out/placeholders.wad");

    const test::RunResult again = Check({"--placeholders", "out", "m.map"});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.err, "qvxcheck: out/placeholders.wad: a file of that name exists: not replaced\n");
    EXPECT_EQ(test::ReadFileBytes(dir_ / "out/placeholders.wad"), written);

    // Named in the map, the archive lets it compile.
    std::filesystem::rename(dir_ / "out/placeholders.wad", dir_ / "placeholders.wad");
    dir_.Write("m.map", "{\n\"wad\" \"t.wad;placeholders.wad\"\n" + Box("lost") + "}\n");
    EXPECT_EQ(test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
}

TEST_F(QvxcheckTest, OptionsAndUsage)
{
    const test::RunResult help = Check({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: qvxcheck [--json] [--placeholders DIR] MAP\n")) << help.out;
    const test::RunResult version = Check({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.out.starts_with("qvxcheck 1.")) << version.out;
    for (const Lines& args :
         {Lines{}, Lines{"a.map", "b.map"}, Lines{"--placeholders"}, Lines{"--fast", "m.map"}}) {
        const test::RunResult run = Check(args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("qvxcheck: ")) << run.err;
    }
    const test::RunResult folder = Check({"."});
    EXPECT_EQ(folder.exitStatus, 2);
    EXPECT_EQ(folder.err, "qvxcheck: .: cannot read the map: Is a directory\n");
}

}  // namespace
}  // namespace qvx
