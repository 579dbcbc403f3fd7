// qvxcheck run as a level designer would: every problem of a broken map in
// one run, the exit status saying whether qvxc would compile it, and
// placeholder archives that let it compile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qvxcheck/check.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"
#include "wad3/wad3_archive.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

// A file in a folder as the system joins them ("out/a.wad", "out\\a.wad" on Windows).
std::string InFolder(const std::string& folder, const std::string& name)
{
    // Expected messages need the separator that the tool itself would print, so the join is left
    // to the path type and not done by hand.
    return test::Utf8(test::PathFromUtf8(folder) / test::PathFromUtf8(name));
}

// Three points on each plane of a box from (-64, -64, -16) to (64, 64, 16). The first three planes
// meet at the low corner and are x = -64, y = -64 and z = -16; the last three meet at the high
// corner and are z = 16, y = 64 and x = 64. A box therefore has faces 0 to 5.
const Lines kBoxPoints = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
// The rest of a face line in the layout qvxc reads: two texture axes with their offsets in
// brackets, then rotation and two scales.
const std::string kTail = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
// A seventh face that grazes the box along an edge, and one that lies outside it.
const std::string kGrazing = "( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 )";
// The plane x = 200, while the box ends at x = 64, so nothing of the face is left. The grazing
// plane above is x + y = 128, which meets the box only where x = 64 and y = 64. That edge has two
// ends, each lying on both of these faces, which is how 4 corners fall on two points.
const std::string kOutside = "( 200 0 0 ) ( 200 0 1 ) ( 200 1 0 )";

// Eight lines, or nine with an extra face.
std::string Box(const std::string& texture, const std::string& extra = "")
{
    // The opening brace has a line of its own, so for a box starting at line n face 0 is at n + 1
    // and the extra face, number 6, at n + 7. The line numbers expected in the tests follow from
    // this.
    std::string text = "{\n";
    for (const std::string& points : kBoxPoints) text += points + " " + texture + kTail;
    if (!extra.empty()) text += extra + " " + texture + kTail;
    return text + "}\n";
}

// The closing line of the text output for "m.map". The verdict is passed separately from the
// counts because some counts above zero still let the map compile.
std::string Summary(const std::string& counts, bool compiles)
{
    return "m.map: " + counts + (compiles ? ": qvxc would compile it" : ": qvxc would not compile it");
}

// The note for a piece of a "wad" value that opened as written.
std::string Opened(int line, int entity, const std::string& piece)
{
    // The piece appears twice because an archive opened as written has the same name in the map
    // and on disk. Archives found elsewhere have their lines spelled out in the tests.
    return "m.map:" + std::to_string(line) + ": entity " + std::to_string(entity) + ": texture archive \"" +
           piece + "\" opened from \"" + piece + "\", as written";
}

// Tests append further counts to this text, such as placeholder archives, which are only printed
// when there are some.
const std::string kClean =
    "0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing textures (0 faces), "
    "0 "
    "degenerate brushes, 0 polygons with fewer than 3 vertices";

// Each test gets a fresh folder that serves as the working folder of the tools, so relative names
// in maps and arguments resolve inside it.
class QvxcheckTest : public testing::Test {
   protected:
    void SetUp() override
    {
        dir_.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}, {"other", 32, 16}}));
        // Twelve bytes, as long as a WAD3 header, but with another id. The file opens, and the
        // fault only comes out when its contents are needed to look for a texture.
        dir_.Write("bad.wad", std::string("WAD2") + std::string(8, '\0'));
    }

    test::RunResult Check(const Lines& args) { return test::RunTool("qvxcheck", args, dir_.Path()); }

    test::TempDir dir_;
};

// A table of whole maps with the complete output expected for each, so an extra, lost or reordered
// finding fails as surely as a wrong one. The same maps then go through qvxc, which ties the
// checker's verdict to what the compiler does.
TEST_F(QvxcheckTest, ListsEveryProblemInOneRun)
{
    const std::string head =
        "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad;\\old\\gone.wad;bad.wad;more/absent.wad\"\n";
    struct Case {
        const char* what;
        std::string map;
        Lines out;
        // 0 when qvxc would compile the map, 1 when it would not. A polygon with too few vertices
        // is only a warning and leaves it at 0.
        int exitStatus;
    };
    const std::vector<Case> cases = {
        {"a map qvxc compiles",
         "{\n\"wad\" \"t.wad\"\n" + Box("tex") + "}\n{\n\"classname\" \"light\"\n}\n",
         {Opened(2, 0, "t.wad"), Summary(kClean, true)},
         0},
        {"a warning alone",
         "{\n\"wad\" \"t.wad\"\n" + Box("tex", kOutside) + "}\n",
         {Opened(2, 0, "t.wad"),
          "m.map:10: entity 0, brush 0, face 6: polygon has 0 vertices, fewer than 3: the face's plane " +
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
         {Opened(3, 0, "t.wad"),
          "m.map:3: entity 0: texture archive \"\\old\\gone.wad\" cannot be loaded: No such file or "
          "directory (tried "
          "\"\\old\\gone.wad\" as written, then \"./gone.wad\" in any letter case)",
          Opened(3, 0, "bad.wad"),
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
        // A name longer than any archive can hold is told as such.
        {"a texture name too long for an archive",
         "{\n\"wad\" \"t.wad\"\n" + Box("base/checkerboard") + "}\n",
         {Opened(2, 0, "t.wad"),
          "m.map:4: entity 0, brush 0, face 0: texture \"base/checkerboard\" has a name of 17 characters, "
          "and "
          "a WAD3 archive holds names of at most 16: no archive can hold it (6 faces use it; this is the "
          "first)",
          Summary(
              "0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 1 missing texture "
              "(6 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices",
              false)},
         1},
        // qvxc stops at the comment; the map read as qvxprep rewrites it has
        // nothing else wrong but the texture.
        {"a newer editor's layout",
         "{\n\"wad\" \"t.wad\"\n" + Box("nosuch") + "}\n// entity 1\n{\n}\n",
         {Opened(2, 0, "t.wad"),
          "m.map:4: entity 0, brush 0, face 0: texture \"nosuch\" is in none of the archives searched: "
          "\"t.wad\" (6 faces use it; this is the first)",
          "m.map:12: the map is in a newer editor's layout, which qvxc does not read (here: expected \"{\" "
          "to "
          "open an entity, found \"//\"): rewrite it with qvxprep first (qvxprep --wad-basenames IN.map "
          "OUT.map) and compile OUT.map; the other findings are those of that rewrite, at the lines of this "
          "file",
          Summary(
              "1 layout error, 0 archives that cannot be loaded, 0 malformed archives, 1 missing texture (6 "
              "faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices",
              false)},
         1},
        // Nor can qvxprep read the stray word: the reading ends there.
        {"a layout error ends the reading",
         "{\n\"wad\" \"t.wad\"\n" + Box("tex") + "x\n}\n{\n}\n",
         {Opened(2, 0, "t.wad"),
          "m.map:11: entity 0: expected a property (\"key\" \"value\"), a brush (\"{\") or the entity's "
          "closing \"}\" at the start of the line, found \"x\"",
          Summary(
              "1 layout error, 0 archives that cannot be loaded, 0 malformed archives, 0 missing textures (0 "
              "faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices",
              false)},
         1},
        {"no wad list",
         "{\n\"classname\" \"worldspawn\"\n}\n{\n\"wad\" \"t.wad\"\n}\n",
         {"m.map:1: entity 0: the first entity has no \"wad\" property listing the texture archives: qvxc "
          "writes a file of only the header and the preview (65,548 bytes) and ends with status 1; add the "
          "line \"wad\" \"placeholders.wad\" to the first entity (qvxcheck --placeholders writes that "
          "archive)",
          Opened(5, 1, "t.wad"), Summary(kClean + ", no \"wad\" list", false)},
         1},
        {"no wad list before the first face",
         "{\n\"classname\" \"worldspawn\"\n" + Box("tex") + "}\n",
         {"m.map:1: entity 0: the first entity has no \"wad\" property listing the texture archives: qvxc "
          "stops at the first face, whose texture it cannot look up, and writes nothing; add the line "
          "\"wad\" "
          "\"placeholders.wad\" to the first entity (qvxcheck --placeholders writes that archive)",
          "m.map:4: entity 0, brush 0, face 0: texture \"tex\" cannot be looked up: no \"wad\" property "
          "before this face lists the texture archives (6 faces use it; this is the first)",
          Summary(
              "0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 1 missing texture "
              "(6 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices, no \"wad\" list",
              false)},
         1},
        {"no entity",
         "",
         {"m.map: the map holds no entity: qvxc writes a file of only the header and the preview (65,548 "
          "bytes) and ends with status 1",
          Summary(kClean + ", no \"wad\" list", false)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the map of the previous case; the archives from SetUp stay.
        dir_.Write("m.map", c.map);
        const test::RunResult run = Check({"m.map"});
        EXPECT_EQ(run.Lines(), c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // What qvxc makes of it agrees.
        const test::RunResult qvxc = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
        // Only success is compared, not the messages. "none.bmp" does not exist, but that makes
        // qvxc generate a preview and does not fail the run.
        EXPECT_EQ(qvxc.exitStatus == 0, c.exitStatus == 0) << qvxc.out;
    }
}

// Near names follow how many faces use the texture; the archives beside the
// map that no "wad" value lists are named at the "wad" property with the
// value to write (the pieces that cannot be loaded left out), the one that
// holds the most first; in JSON as fields.
TEST_F(QvxcheckTest, MissingTexturesNameNearNamesAndArchivesNotListed)
{
    dir_.Write("a.wad", test::Wad3Bytes({{"brick", 64, 64}}));
    // Holds three of the missing textures, "gravel" matching "Gravel" without regard to case.
    // "a.wad" has only "brick", which this archive covers too, so naming it would add nothing and
    // it stays out of the advice.
    dir_.Write("b.wad", test::Wad3Bytes({{"stone", 64, 64}, {"brick", 64, 64}, {"gravel", 64, 64}}));
    dir_.Write("m.map", "{\n\"wad\" \"t.wad;gone.wad\"\n" + Box("tex") + Box("brick") + Box("stone") +
                            Box("Gravel") + Box("mud") + Box("others") + "}\n");
    const std::string none =
        "is in none of the archives searched: \"t.wad\" (6 faces use it; this is the first)";
    // The advice about "b.wad" belongs to the "wad" line, so it comes before the findings for
    // single faces. Only "others" gets a near name, since "t.wad" holds "other".
    const Lines expected = {
        Opened(2, 0, "t.wad"),
        "m.map:2: entity 0: texture archive \"gone.wad\" cannot be loaded: No such file or directory (tried "
        "\"gone.wad\" as written, then \"./gone.wad\" in any letter case)",
        "m.map:2: entity 0: \"b.wad\" beside the map holds 3 of the 5 missing textures but is not in the "
        "\"wad\" "
        "value: add it (\"wad\" \"t.wad;b.wad\", leaving out the piece that cannot be loaded)",
        "m.map:12: entity 0, brush 1, face 0: texture \"brick\" " + none,
        "m.map:20: entity 0, brush 2, face 0: texture \"stone\" " + none,
        "m.map:28: entity 0, brush 3, face 0: texture \"Gravel\" " + none,
        "m.map:36: entity 0, brush 4, face 0: texture \"mud\" " + none,
        "m.map:44: entity 0, brush 5, face 0: texture \"others\" " + none +
            "; did you mean \"other\" (in \"t.wad\")?",
        Summary(
            "0 layout errors, 1 archive that cannot be loaded, 0 malformed archives, 5 missing textures (30 "
            "faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices",
            false)};
    const test::RunResult run = Check({"m.map"});
    EXPECT_EQ(run.Lines(), expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);

    // Only the records of interest are searched for, as the complete JSON layout has a test of its
    // own.
    const test::RunResult json = Check({"--json", "m.map"});
    EXPECT_NE(json.out.find(
                  "{\"kind\": \"unlisted-archive\", \"line\": 2, \"entity\": 0, \"archives\": [\"b.wad\"], "
                  "\"wad_value\": \"t.wad;b.wad\", \"message\": "),
              std::string::npos)
        << json.out;
    EXPECT_NE(
        json.out.find("\"texture\": \"Gravel\", \"faces\": 6, \"unlisted_archive\": \"b.wad\", \"message\""),
        std::string::npos)
        << json.out;
    // "message" directly after "faces" proves that a texture with neither an unlisted archive nor
    // a near name has no field for them, rather than an empty one.
    EXPECT_NE(json.out.find("\"texture\": \"mud\", \"faces\": 6, \"message\""), std::string::npos)
        << json.out;
    EXPECT_NE(
        json.out.find("\"texture\": \"others\", \"faces\": 6, \"suggestions\": [{\"texture\": \"other\", "
                      "\"archive\": \"t.wad\"}], \"message\""),
        std::string::npos)
        << json.out;

    // When one archive does not hold them all, the next that adds the most
    // is named beside it.
    dir_.Write("c.wad", test::Wad3Bytes({{"mud", 64, 64}}));
    // "b.wad" still comes first with 3. "c.wad" adds "mud", making 4 of 5, while "a.wad" would add
    // nothing new. "others" is in none of them.
    const test::RunResult two = Check({"m.map"});
    const Lines lines = two.Lines();
    // An assertion that stops the test, because the third line is indexed next. The first two
    // lines are about the archives "t.wad" and "gone.wad".
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(
        lines[2],
        "m.map:2: entity 0: \"b.wad\" and \"c.wad\" beside the map hold 4 of the 5 missing textures (3 "
        "and 1) but are not in the \"wad\" value: add them (\"wad\" \"t.wad;b.wad;c.wad\", leaving out the "
        "piece that cannot be loaded)");
}

TEST_F(QvxcheckTest, JsonHoldsTheSameFindings)
{
    // The map file itself holds doubled backslashes. They are taken literally, not as escapes, so
    // JSON doubles them once more, while the fallback name is still just what follows the last
    // one.
    dir_.Write("m.map", "{\n\"wad\" \"t.wad;\\\\x\\\\gone.wad\"\n" + Box("tab\tname") + "}\n");
    const test::RunResult run = Check({"--json", "m.map"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    // Compared as a whole, so field names, their order, the spacing and the counts that are zero
    // are all fixed. Programs reading this output depend on them, and a new count must be added
    // here too.
    EXPECT_EQ(
        run.out,
        "{\n  \"map\": \"m.map\",\n  \"readable\": true,\n  \"compiles\": false,\n  \"needs_qvxprep\": "
        "false,\n"
        "  \"findings\": [\n"
        "    {\"kind\": \"archive-opened\", \"line\": 2, \"entity\": 0, \"archive\": \"t.wad\", \"opened\": "
        "\"t.wad\", \"message\": \"texture archive \\\"t.wad\\\" opened from \\\"t.wad\\\", as written\"},\n"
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
        "\"no_wad_list\": false, \"placeholder_archives\": 0, \"shadowed_archives\": 0, "
        "\"repeated_plane_brushes\": 0, \"brushes_too_large\": 0, \"open_brushes\": 0, "
        "\"partial_number_faces\": 0, \"non_number_texture_faces\": 0},\n"
        "  \"placeholder_archives\": []\n}\n");

    // With placeholders: the check made again, its counts and what it finds
    // that is new (the texture, whose name no archive can take, still missing).
    const test::RunResult placed = Check({"--json", "--placeholders", ".", "m.map"});
    // Still 1, although the archive has been supplied: the name with a tab gets no placeholder, so
    // its texture stays missing.
    EXPECT_EQ(placed.exitStatus, 1);
    // When the key is not there, find gives npos, and substr would throw on it. Clamping to the
    // size gives an empty string, so the next check fails with the output printed.
    const std::string recheck =
        placed.out.substr(std::min(placed.out.find("\"recheck\""), placed.out.size()));
    // The first check counted one archive that cannot be loaded. Now it is 0, because "gone.wad"
    // has been written beside the map.
    EXPECT_TRUE(
        recheck.starts_with("\"recheck\": {\"compiles\": false, \"counts\": {\"layout_errors\": 0, "
                            "\"unloadable_archives\": 0, "))
        << placed.out;
    EXPECT_NE(recheck.find("{\"kind\": \"missing-texture\", \"line\": 4, \"entity\": 0, \"brush\": 0, "
                           "\"face\": 0, \"texture\": \"tab\\u0009name\", \"faces\": 6, "),
              std::string::npos)
        << recheck;
    EXPECT_NE(recheck.find("{\"kind\": \"placeholder-archives\", \"message\": \"1 archive is a placeholder"),
              std::string::npos)
        << recheck;

    // A map that cannot be read gives status 2, apart from the 1 of a map that fails the check.
    // JSON still goes to standard output, so a caller parsing it gets an answer, and the message
    // goes to standard error.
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
    // Two of the three pieces cannot be opened as written, and their base names give the files to
    // create. "late.wad" is listed only in the second entity, after the faces, so "wide" is still
    // missing where it is used.
    const std::string map = "{\n\"wad\" \"t.wad;C:\\mod\\gone.wad;\\mod\\ALSO.wad\"\n" + Box("lost") +
                            Box("wide") + "}\n{\n\"wad\" \"late.wad\"\n}\n";
    dir_.Write("m.map", map);
    // Establishes that the map does not compile beforehand, so the later success must come from
    // the placeholders.
    ASSERT_EQ(test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus, 1);

    // The map as it was, the files written, what the check made again finds
    // new, and what qvxc will now do: compile it.
    const std::string placeholders =
        "m.map: 2 archives are placeholders written by qvxcheck, with checkered stand-ins for textures: "
        "\"./gone.wad\", \"./ALSO.wad\"; replace them with the real archives";
    const test::RunResult run = Check({"--placeholders", ".", "m.map"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const Lines lines = run.Lines();
    ASSERT_GE(lines.size(), 7u);
    // The last seven lines are the first verdict, the two files written, the two pieces now
    // opening beside the map, the placeholder notice and the second verdict. The exit status
    // follows the second verdict. The missing textures, 12 faces of 2 boxes, all go into the first
    // archive that could not be loaded, and the other gets none.
    EXPECT_EQ(
        Lines(lines.end() - 7, lines.end()),
        (Lines{
            Summary("0 layout errors, 2 archives that cannot be loaded, 0 malformed archives, 2 missing "
                    "textures (12 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices",
                    false),
            "wrote " + InFolder(".", "gone.wad") + " (2 placeholder textures)",
            "wrote " + InFolder(".", "ALSO.wad") + " (no textures)",
            "m.map:2: entity 0: texture archive \"C:\\mod\\gone.wad\" opened from \"./gone.wad\", beside the "
            "map (as written it does not open)",
            "m.map:2: entity 0: texture archive \"\\mod\\ALSO.wad\" opened from \"./ALSO.wad\", beside the "
            "map "
            "(as written it does not open)",
            placeholders, Summary(kClean + ", 2 placeholder archives", true)}));

    // Each archive written carries the marker after its textures.
    std::string error;
    const std::optional<std::vector<qvxtools::WadDirectoryEntry>> entries =
        qvxtools::ReadWad3Directory(test::ReadFileBytes(dir_ / "gone.wad"), error);
    ASSERT_TRUE(entries) << error;
    // Two textures and the marker. "lost" is in no archive and gets a width of 64, whereas "wide"
    // takes its 128 by 32 from "late.wad".
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "lost");
    EXPECT_EQ((*entries)[0].width, 64u);
    EXPECT_EQ((*entries)[1].name, "wide");
    EXPECT_EQ((*entries)[1].width, 128u);
    EXPECT_EQ((*entries)[1].height, 32u);
    EXPECT_EQ((*entries)[2].name, qvxtools::kPlaceholderMarkerName);
    EXPECT_EQ((*entries)[2].type, qvxtools::kPlaceholderMarkerType);
    const std::optional<std::vector<qvxtools::WadDirectoryEntry>> empty =
        qvxtools::ReadWad3Directory(test::ReadFileBytes(dir_ / "ALSO.wad"), error);
    ASSERT_TRUE(empty) << error;
    // An archive without textures is still written, with the marker as its one entry, because the
    // piece in the map needs a file to open.
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_EQ((*empty)[0].name, qvxtools::kPlaceholderMarkerName);

    const test::RunResult compiled = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
    EXPECT_EQ(compiled.exitStatus, 0) << compiled.out;
    // The complete error output: apart from the preview note, qvxc has nothing to say about the
    // placeholders.
    EXPECT_EQ(compiled.err,
              "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes "
              "its place\n");

    // Every later check lists them, until they are replaced.
    const test::RunResult again = Check({"m.map"});
    EXPECT_EQ(again.exitStatus, 0);
    const Lines againLines = again.Lines();
    ASSERT_GE(againLines.size(), 2u);
    EXPECT_EQ(Lines(againLines.end() - 2, againLines.end()),
              (Lines{placeholders, Summary(kClean + ", 2 placeholder archives", true)}));

    // The compiler reads the marker no more than any lump that is not a
    // texture: archives without it give the same file.
    dir_.Write("gone.wad", test::Wad3Bytes({{"lost", 64, 64}, {"wide", 128, 32}}));
    dir_.Write("ALSO.wad", test::Wad3Bytes({}));
    // Read before the next run, which writes to the same output and would otherwise leave the new
    // file to be compared with itself.
    const std::string withMarker = test::ReadFileBytes(dir_ / "out.qvx");
    ASSERT_EQ(test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "out.qvx"), withMarker);
    // The notice goes by the marker and not by the file name: archives of the same names without
    // it count as real ones.
    EXPECT_EQ(Check({"m.map"}).Lines().back(), Summary(kClean, true));
}

// Here the archive in the map opens and only a texture is missing, so there is no absent name to
// reuse. The file is then called "placeholders.wad", and the map has to be edited to use it.
TEST_F(QvxcheckTest, PlaceholdersNeverReplaceAFile)
{
    dir_.Write("m.map", "{\n\"wad\" \"t.wad\"\n" + Box("lost") + "}\n");
    std::filesystem::create_directory(dir_ / "out");
    const test::RunResult run = Check({"--placeholders", "out", "m.map"});
    // Writing the archive does not change the verdict, because the map does not list it yet.
    EXPECT_EQ(run.exitStatus, 1);
    const Lines lines = run.Lines();
    ASSERT_GE(lines.size(), 3u);
    // The range leaves out the very last line, the verdict, and takes the two before it.
    EXPECT_EQ(Lines(lines.end() - 3, lines.end() - 1),
              (Lines{"wrote " + InFolder("out", "placeholders.wad") + " (1 placeholder texture)",
                     "add \"placeholders.wad\" to the first entity's \"wad\" value to use it"}));
    EXPECT_EQ(run.err,
              "qvxcheck: out is not the map's folder, where qvxc looks for archives it cannot open as the "
              "map names them: move the archives there\n");
    // Kept so that the second run can be shown to leave the file byte for byte as it was.
    const std::string written = test::ReadFileBytes(dir_ / "out/placeholders.wad");

    const test::RunResult again = Check({"--placeholders", "out", "m.map"});
    EXPECT_EQ(again.exitStatus, 1);
    // Only the refusal is reported. The advice to move the archives from "out" does not appear
    // this time, since nothing was written.
    EXPECT_EQ(again.err, "qvxcheck: " + InFolder("out", "placeholders.wad") +
                             ": a file of that name exists: not replaced\n");
    EXPECT_EQ(test::ReadFileBytes(dir_ / "out/placeholders.wad"), written);

    // Named in the map, the archive lets it compile.
    std::filesystem::rename(dir_ / "out/placeholders.wad", dir_ / "placeholders.wad");
    dir_.Write("m.map", "{\n\"wad\" \"t.wad;placeholders.wad\"\n" + Box("lost") + "}\n");
    EXPECT_EQ(test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
}

// A map as a newer editor saves it: read as qvxprep rewrites it, every
// finding at its line in the file the designer edits.
TEST_F(QvxcheckTest, NewerEditorsMapIsCheckedAtItsOwnLines)
{
    std::string map =
        "// Game: Generic\r\n\r\n{\r\n\"classname\" \"worldspawn\"\r\n\"wad\" \"/home/me/t.wad\"\r\n"
        "// brush 0\r\n{\r\n";
    // Written out without kTail, since these face lines are indented and have no space before the
    // line end.
    for (const std::string& points : kBoxPoints)
        map += "  " + points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\r\n";
    map += "  " + kGrazing + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\r\n}\r\n{\r\n";
    for (const std::string& points : kBoxPoints)
        map += "  " + points + " nosuch [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\r\n";
    map += "}\r\n}\r\n";
    dir_.Write("m.map", map);

    const test::RunResult run = Check({"m.map"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.Lines(),
        (Lines{"m.map:1: the map is in a newer editor's layout, which qvxc does not read (here: expected "
               "\"{\" to open an entity, found \"//\"): rewrite it with qvxprep first (qvxprep "
               "--wad-basenames IN.map OUT.map) and compile OUT.map; the other findings are those of that "
               "rewrite, at the lines of this file",
               Opened(5, 0, "t.wad"),
               "m.map:14: entity 0, brush 0, face 6: degenerate polygon: the face's 4 corners cannot be put "
               "in order around it: the face's plane " +
                   kGrazing +
                   " meets the brush only along an edge; qvxc stops at it: remove the face or mend the "
                   "brush",
               "m.map:17: entity 0, brush 1, face 0: texture \"nosuch\" is in none of the archives "
               "searched: \"t.wad\" (6 faces use it; this is the first)",
               Summary("1 layout error, 0 archives that cannot be loaded, 0 malformed archives, 1 missing "
                       "texture (6 faces), 1 degenerate brush, 0 polygons with fewer than 3 vertices",
                       false)}));
    // Tells a program that the layout can be mended by qvxprep, which the verdict alone does not
    // say.
    EXPECT_NE(Check({"--json", "m.map"}).out.find("\n  \"needs_qvxprep\": true,\n"), std::string::npos);
    EXPECT_EQ(test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus, 1);
}

// A classic map in the standard face format, one brush in a Quake 2
// layout: checked as qvxprep rewrites it, at the lines of the file.
TEST_F(QvxcheckTest, StandardFormatMapIsCheckedAtItsOwnLines)
{
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n{\n";
    for (const std::string& points : kBoxPoints) map += points + " tex 0 0 0 1 1 \n";
    map += kGrazing + " tex 0 0 90 1 1 \n}\n\n{\n";
    // The three extra numbers are the content flags, surface flags and value. They are on 6 face
    // lines, the number the message gives for what qvxprep drops.
    for (const std::string& points : kBoxPoints) map += points + " nosuch 0 0 0 1 1 0 0 0\n";
    map += "}\n}\n";
    dir_.Write("m.map", map);

    const test::RunResult run = Check({"m.map"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.Lines(),
        (Lines{
            Opened(3, 0, "t.wad"),
            "m.map:5: entity 0, brush 0, face 0: the map has faces in the standard format, without texture "
            "axes in [ ], which qvxc does not read (here: cannot read the face's texture axes: expected "
            "\"[\", found \"0\" (map version 220 writes each as [ x y z offset ])): rewrite it with "
            "qvxprep first (qvxprep --wad-basenames IN.map OUT.map) and compile OUT.map; qvxprep drops the "
            "content flags, surface flags and value of 6 face lines (a Quake 2 layout), which qvxc does "
            "not use; the other findings are those of that rewrite, at the lines of this file",
            "m.map:11: entity 0, brush 0, face 6: degenerate polygon: the face's 4 corners cannot be put "
            "in order around it: the face's plane " +
                kGrazing +
                " meets the brush only along an edge; qvxc stops at it: remove the face or mend the brush",
            "m.map:15: entity 0, brush 1, face 0: texture \"nosuch\" is in none of the archives "
            "searched: \"t.wad\" (6 faces use it; this is the first)",
            Summary("1 layout error, 0 archives that cannot be loaded, 0 malformed archives, 1 missing "
                    "texture (6 faces), 1 degenerate brush, 0 polygons with fewer than 3 vertices",
                    false)}));
    EXPECT_NE(Check({"--json", "m.map"}).out.find("\n  \"needs_qvxprep\": true,\n"), std::string::npos);
}

// A map as a newer editor saves it, with nothing else wrong but what
// `texture` and `archive` make: two boxes, the second's first face at line 16.
std::string NewerMap(const std::string& texture, const std::string& archive = "t.wad")
{
    std::string map = "// Game: Generic\r\n\r\n{\r\n\"classname\" \"worldspawn\"\r\n\"wad\" \"/home/me/" +
                      archive + "\"\r\n// brush 0\r\n{\r\n";
    for (const std::string& points : kBoxPoints)
        map += "  " + points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\r\n";
    map += "}\r\n{\r\n";
    for (const std::string& points : kBoxPoints)
        map += "  " + points + " " + texture + " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\r\n";
    return map + "}\r\n}\r\n";
}

// For a map that qvxc gets after qvxprep, as an editor's profile runs them,
// the layout qvxprep mends is a note and the verdict is that of the rewrite:
// what qvxprep and then qvxc do with it.
TEST_F(QvxcheckTest, AfterQvxprepTheVerdictIsTheRewrites)
{
    const std::string note =
        "m.map:1: the map is in a newer editor's layout, which qvxc does not read (here: expected \"{\" to "
        "open an entity, found \"//\"): rewrite it with qvxprep first (qvxprep --wad-basenames IN.map "
        "OUT.map) and compile OUT.map; the other findings are those of that rewrite, at the lines of this "
        "file";
    // Runs the two tools on whatever "m.map" holds at the time of the call and returns the status
    // of qvxc. The check on qvxprep is an EXPECT because an ASSERT returns without a value and
    // cannot be used in a lambda that returns one.
    const auto prepareAndCompile = [&] {
        const test::RunResult prep =
            test::RunTool("qvxprep", {"--wad-basenames", "m.map", "strict.map"}, dir_.Path());
        EXPECT_EQ(prep.exitStatus, 0) << prep.err;
        return test::RunQvxc({"strict.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus;
    };

    dir_.Write("m.map", NewerMap("tex"));
    const test::RunResult sound = Check({"--after-qvxprep", "m.map"});
    // The layout note is still listed, but it no longer counts as an error, and the verdict names
    // the step it relies on.
    EXPECT_EQ(sound.Lines(), (Lines{note, Opened(5, 0, "t.wad"), Summary(kClean, true) + " after qvxprep"}));
    EXPECT_EQ(sound.err, "");
    EXPECT_EQ(sound.exitStatus, 0);
    EXPECT_EQ(prepareAndCompile(), 0);
    // Without the option, the file as it is: qvxc stops at its first line.
    EXPECT_EQ(Check({"m.map"}).exitStatus, 1);
    // Both fields are true together: the map compiles, provided that qvxprep is run first. The
    // finding has the kind "needs-qvxprep", and the layout error count stays 0.
    const test::RunResult json = Check({"--json", "--after-qvxprep", "m.map"});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_NE(json.out.find("\n  \"compiles\": true,\n  \"needs_qvxprep\": true,\n"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\n    {\"kind\": \"needs-qvxprep\", \"line\": 1, \"message\": \"the map is in a "
                            "newer editor's layout"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"counts\": {\"layout_errors\": 0, "), std::string::npos) << json.out;

    // A fault of the map itself fails it, at the line of the file as saved.
    dir_.Write("m.map", NewerMap("nosuch"));
    const test::RunResult faulty = Check({"--after-qvxprep", "m.map"});
    EXPECT_EQ(faulty.Lines(),
              (Lines{note, Opened(5, 0, "t.wad"),
                     "m.map:16: entity 0, brush 1, face 0: texture \"nosuch\" is in none of the archives "
                     "searched: \"t.wad\" (6 faces use it; this is the first)",
                     Summary("0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 1 "
                             "missing texture (6 faces), 0 degenerate brushes, 0 polygons with fewer than 3 "
                             "vertices",
                             false) +
                         " after qvxprep"}));
    EXPECT_EQ(faulty.exitStatus, 1);
    // The two tools really run, so the checker's status 1 is confirmed by qvxc failing on the
    // rewritten map.
    EXPECT_EQ(prepareAndCompile(), 1);

    // The check made again after placeholders are written judges the rewrite
    // too.
    dir_.Write("m.map", NewerMap("nosuch", "gone.wad"));
    const test::RunResult placed = Check({"--after-qvxprep", "--placeholders", ".", "m.map"});
    EXPECT_EQ(placed.exitStatus, 0) << placed.out;
    ASSERT_FALSE(placed.Lines().empty());
    EXPECT_EQ(placed.Lines().back(), Summary(kClean + ", 1 placeholder archive", true) + " after qvxprep");
    EXPECT_EQ(prepareAndCompile(), 0);
}

// A map in the classic layout, or one whose layout qvxprep cannot mend
// either, is checked with the option exactly as without it.
TEST_F(QvxcheckTest, AfterQvxprepLeavesOtherMapsAsTheyAre)
{
    // The first four need no rewrite: one sound, one with a missing texture, one with a stray word
    // and one without a wad list. The last has a comment that qvxprep could mend but also a word
    // that it cannot read.
    const std::vector<std::string> maps = {
        "{\n\"wad\" \"t.wad\"\n" + Box("tex") + "}\n",
        "{\n\"wad\" \"t.wad\"\n" + Box("nosuch") + "}\n",
        "{\n\"wad\" \"t.wad\"\n" + Box("tex") + "x\n}\n{\n}\n",
        "{\n\"classname\" \"worldspawn\"\n}\n",
        // qvxprep too stops at the stray word.
        "// entity 0\n{\n\"wad\" \"t.wad\"\nx\n}\n",
    };
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        dir_.Write("m.map", map);
        // Both forms of output are compared, as the option could change the wording of one and the
        // fields of the other.
        for (const Lines& args : {Lines{"m.map"}, Lines{"--json", "m.map"}}) {
            Lines with = args;
            with.insert(with.begin(), "--after-qvxprep");
            const test::RunResult plain = Check(args);
            const test::RunResult after = Check(with);
            // The two runs are compared with each other and not with fixed text, so this test
            // holds whatever the messages say.
            EXPECT_EQ(after.out, plain.out);
            EXPECT_EQ(after.err, plain.err);
            EXPECT_EQ(after.exitStatus, plain.exitStatus);
        }
    }
}

// Which file each piece of a "wad" value opened; one taken from the working
// folder over another of its name beside the map is a warning, from qvxc too.
TEST_F(QvxcheckTest, TheArchiveUsedIsNamed)
{
    std::filesystem::create_directory(dir_ / "maps");
    // A second "t.wad", beside the map. The one from SetUp is in the working folder, where the
    // tool is started, and that one is tried first for a plain name.
    dir_.Write("maps/t.wad", test::Wad3Bytes({{"tex", 64, 64}}));
    // The first piece opens as written in the working folder. The second does not open as written,
    // so its base name is looked up beside the map, and the two pieces end at different files.
    dir_.Write("maps/m.map", "{\n\"wad\" \"t.wad;\\old\\t.wad\"\n" + Box("tex") + "}\n");
    // Shared by both tools: qvxcheck prints it as a finding, and qvxc prints the same text after
    // its own prefix on standard error.
    const std::string shadowed =
        "maps/m.map:2: entity 0: texture archive \"t.wad\" was opened from the working folder (\"t.wad\"), "
        "while the map's folder holds another file of that name (\"maps/t.wad\"), which was not used";

    const test::RunResult run = Check({"maps/m.map"});
    // Shadowing is a warning only, because the map compiles with the archive that was taken.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(
        run.Lines(),
        (Lines{"maps/m.map:2: entity 0: texture archive \"t.wad\" opened from \"t.wad\", as written",
               shadowed,
               "maps/m.map:2: entity 0: texture archive \"\\old\\t.wad\" opened from \"maps/t.wad\", beside "
               "the map (as written it does not open)",
               "maps/m.map: " + kClean +
                   ", 1 archive taken from the working folder over one beside the map: qvxc would compile "
                   "it"}));

    const test::RunResult qvxc = test::RunQvxc({"maps/m.map", "out.qvx", "none.bmp"}, dir_.Path());
    EXPECT_EQ(qvxc.exitStatus, 0);
    // One box gives the 6 polygons and one texture. The warning is not among these lines, so
    // standard output stays the same whether or not an archive is shadowed.
    EXPECT_EQ(qvxc.Lines(), (Lines{"Invalid preview bitmap... auto generating preview!",
                                   "Parsing maps/m.map...", "Entities:\t1", "Polygons:\t6", "Textures:\t1"}));
    EXPECT_EQ(
        qvxc.err,
        "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
        "place\nqvxc: " +
            shadowed + "\n");

    // Run from the map's folder, both pieces find the file beside it.
    const test::RunResult inside = test::RunTool("qvxcheck", {"m.map"}, dir_ / "maps");
    EXPECT_EQ(inside.Lines().back(), "m.map: " + kClean + ": qvxc would compile it");
}

// Without a "wad" property the remedy is the property itself; a name longer
// than an archive can hold gets no placeholder.
TEST_F(QvxcheckTest, PlaceholdersForAMapWithoutArchives)
{
    dir_.Write("m.map", "{\n\"classname\" \"worldspawn\"\n" + Box("lost") + Box("base/checkerboard") + "}\n");
    const test::RunResult run = Check({"--placeholders", ".", "m.map"});
    EXPECT_EQ(run.exitStatus, 1) << "still no \"wad\" property";
    EXPECT_EQ(
        run.err,
        "qvxcheck: no placeholder for texture \"base/checkerboard\": a WAD3 archive cannot hold a name of "
        "17 characters\n");
    const Lines lines = run.Lines();
    ASSERT_GE(lines.size(), 3u);
    // The advice differs from that for a map with a wad list: here a whole line must be added, not
    // a piece of a value. The verdict line after these two is left out.
    EXPECT_EQ(Lines(lines.end() - 3, lines.end() - 1),
              (Lines{"wrote " + InFolder(".", "placeholders.wad") + " (1 placeholder texture)",
                     "add the line \"wad\" \"placeholders.wad\" to the first entity to use it"}));

    // Follows the advice, and drops the texture with the long name, which would still keep the map
    // from compiling.
    dir_.Write("m.map",
               "{\n\"classname\" \"worldspawn\"\n\"wad\" \"placeholders.wad\"\n" + Box("lost") + "}\n");
    EXPECT_EQ(test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    // The whole output is compared, so the archive counts as opened normally and the placeholder
    // notice is the only addition. With one archive its wording is singular.
    EXPECT_EQ(Check({"m.map"}).Lines(),
              (Lines{Opened(3, 0, "placeholders.wad"),
                     "m.map: 1 archive is a placeholder written by qvxcheck, with checkered stand-ins for "
                     "textures: \"placeholders.wad\"; replace it with the real archive",
                     Summary(kClean + ", 1 placeholder archive", true)}));
}

TEST_F(QvxcheckTest, OptionsAndUsage)
{
    const test::RunResult help = Check({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(
        help.out.starts_with("Usage: qvxcheck [--json] [--placeholders DIR] [--wad-path DIR]... "
                             "[--threads N]\n                [--after-qvxprep] MAP\n"))
        << help.out;
    const test::RunResult version = Check({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // Only the first part of the number is compared, so later releases of the same major version
    // pass.
    EXPECT_TRUE(version.out.starts_with("qvxcheck 1.")) << version.out;
    // No map, two maps, an option without its value and an unknown option. Each must end with
    // status 2 and leave standard output empty, so a script cannot take the message for findings.
    for (const Lines& args :
         {Lines{}, Lines{"a.map", "b.map"}, Lines{"--placeholders"}, Lines{"--fast", "m.map"}}) {
        const test::RunResult run = Check(args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("qvxcheck: ")) << run.err;
    }
    // A folder exists and yet cannot be read as a map, so it ends with status 2, like a file that
    // does not exist, and not with a verdict of 1.
    const test::RunResult folder = Check({"."});
    EXPECT_EQ(folder.exitStatus, 2);
    EXPECT_EQ(folder.err, "qvxcheck: .: cannot read the map: Is a directory\n");
}

}  // namespace
}  // namespace qvx
