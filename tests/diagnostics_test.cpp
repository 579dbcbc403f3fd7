// What qvxc says on standard error, one case for each kind of finding: the
// exact line, beside the standard output lines that stay as they always were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

// Standard output line expected first whenever the preview picture cannot be used. It reads the
// same for a missing file and for one that is not a BMP; the difference shows on standard error.
const char* const kFallback = "Invalid preview bitmap... auto generating preview!";
// Nothing in these tests creates none.bmp, so a run given that name puts this line on standard
// error ahead of its findings about the map. Tests prepend it to the text they expect.
const std::string kNoPreview =
    "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
    "place\n";

// A box from (-64 -64 -16) to (64 64 16), one face line each (lines 5 to 10
// after the head below), and the tail of a face line.
const Lines kBoxPoints = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
// The space before the newline matters: the classic layout needs a face line to end with one. An
// editor that strips trailing blanks from this string would turn the maps built from it into the
// "does not end with a space" case.
const std::string kTail = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
const std::string kHead = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n";

// Returns one brush as map text: "{", the six faces of the box, one line for each extra plane, and
// "}". Extra planes come last, so the first of them is face 6, seven lines below the brush's "{".
// The texture goes on all the faces, extra ones too, so an unknown name already fails at face 0.
std::string Box(const std::string& texture = "tex", const Lines& extraPoints = {})
{
    std::string text = "{\n";
    for (const std::string& points : kBoxPoints) text += points + " " + texture + kTail;
    for (const std::string& points : extraPoints) text += points + " " + texture + kTail;
    return text + "}\n";
}

// The "%" stands for the sign that gave the newer layout away, and Hint() fills it in. Keep
// exactly one in the text: Hint() replaces the first it finds, and with none the replace call
// throws std::out_of_range.
const std::string kHint =
    "this looks like a newer editor's layout (%), which qvxc does not read: rewrite the map with qvxprep "
    "first "
    "(qvxprep --wad-basenames IN.map OUT.map) and compile OUT.map";

// Builds the second line that follows some parse findings. Hint("comment lines") gives "qvxc:
// m.map: this looks like a newer editor's layout (comment lines), ...". The prefix names the map
// without a line number, as the advice is about the file as a whole.
std::string Hint(const std::string& sign)
{
    std::string text = kHint;
    return "qvxc: m.map: " + text.replace(text.find('%'), 1, sign) + "\n";
}

// GoogleTest makes a new fixture object for each test, so a test may overwrite the archives or add
// files without another one seeing it.
class DiagnosticsTest : public testing::Test {
   protected:
    void SetUp() override
    {
        // The one texture here is Box()'s default, so a map made of kHead and Box() finds all its
        // textures. Names such as "other" or "nosuch" are missing because they are not in this
        // list.
        dir_.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}}));
        // Twelve bytes: an id that is not WAD3's, then eight zeros. The explicit length is needed
        // because a string built from a "\0" literal alone would come out empty.
        dir_.Write("bad.wad", std::string("WAD2") + std::string(8, '\0'));
    }

    // Serves as the working folder of the runs, so the tests can use bare names such as "m.map"
    // and messages repeat those names instead of a path that changes from run to run.
    test::TempDir dir_;
};

TEST_F(DiagnosticsTest, EveryFindingHasItsLine)
{
    const std::string parseFailed = "Error parsing m.map!";
    const Lines inFace = {"Error parsing face!", "Error parsing brush!", parseFailed};
    // One run of qvxc on one map. In this table exit status 1 goes with a map that fails to parse,
    // 3 with a degenerate polygon, which stops the run, and 0 with a polygon of too few vertices,
    // which is reported while the run still finishes.
    struct Case {
        const char* what;
        std::string map;
        Lines lines;  // after the preview and "Parsing" lines
        int exitStatus;
        std::string err;  // after the preview's line
    };
    std::string spaceless = kHead + "{\n" + kBoxPoints[0] + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n";
    for (size_t i = 1; i < kBoxPoints.size(); ++i) spaceless += kBoxPoints[i] + " tex" + kTail;
    spaceless += "}\n}\n";
    std::vector<Case> cases = {
        {"face line without its trailing space",
         spaceless,
         {"Expected:\t( or }", "Found:\t-", "Error parsing brush!", parseFailed},
         1,
         "qvxc: m.map:5: entity 0, brush 0, face 0: the face line does not end with a space, as the classic "
         "layout needs: the next line's first item, \"(\", was read as part of it\n" +
             Hint("face line 5 does not end with a space")},
        {"comment line",
         "// Game: Half-Life\n" + kHead + Box() + "}\n",
         {"Expected:\t{", "Found:\t//", parseFailed},
         1,
         "qvxc: m.map:1: expected \"{\" to open an entity, found \"//\"\n" + Hint("comment lines")},
        {"indented property",
         kHead + "  \"message\" \"hi\"\n" + Box() + "}\n",
         {"Expected:\t\", {, or }", "Found:\t ", parseFailed},
         1,
         "qvxc: m.map:4: entity 0: expected a property (\"key\" \"value\"), a brush (\"{\") or the entity's "
         "closing "
         "\"}\" at the start of the line, found \"  \"message\" \"hi\"\"\n" +
             Hint("indented lines")},
        {"two spaces in a point",
         kHead + "{\n( 0 0 0 ) ( 1  0 0 ) ( 0 1 0 ) tex" + kTail + "}\n}\n",
         {"Error reading plane definition!", "Error parsing face!", "Error parsing brush!", parseFailed},
         1,
         "qvxc: m.map:5: entity 0, brush 0, face 0: cannot read the face's three points: expected \")\", "
         "found "
         "\"0\"\n"},
        {"face line of an older format",
         kHead + "{\n" + kBoxPoints[0] + " tex 0 0 0 1 1\n}\n}\n",
         {"Error reading texture axis! (Wrong WorldCraft version?)", "Error parsing face!",
          "Error parsing brush!", parseFailed},
         1,
         "qvxc: m.map:5: entity 0, brush 0, face 0: cannot read the face's texture axes: expected \"[\", "
         "found "
         "\"0\" (map version 220 writes each as [ x y z offset ])\n"},
        {"file cut off in a face",
         kHead + "{\n" + kBoxPoints[0] + " tex [ 1 0",
         {"Error reading texture axis! (Wrong WorldCraft version?)", "Error parsing face!",
          "Error parsing brush!", parseFailed},
         1,
         "qvxc: m.map:5: entity 0, brush 0, face 0: cannot read the face's texture axes: the file ends "
         "inside the "
         "face line (map version 220 writes each as [ x y z offset ])\n"},
        {"wrong map version",
         "{\n\"mapversion\" \"510\"\n}\n",
         {"Wrong map version!", "Error parsing property!", parseFailed},
         1,
         "qvxc: m.map:2: entity 0: \"mapversion\" is \"510\": only map version 220 can be read\n"},
        {"archive of another machine",
         "{\n\"wad\" \"t.wad;\\games\\mod\\gone.wad\"\n" + Box() + "}\n",
         {"Error loading WAD file \\games\\mod\\gone.wad: No such file or directory",
          "Error parsing property!", parseFailed},
         1,
         "qvxc: m.map:2: entity 0: texture archive \"\\games\\mod\\gone.wad\" cannot be loaded: No such file "
         "or "
         "directory (tried \"\\games\\mod\\gone.wad\" as written, then \"./gone.wad\" in any letter case)\n"},
        {"archive found beside the map in other letter case, but a folder",
         "{\n\"wad\" \"sub/x.wad\"\n}\n",
         {"Error loading WAD file sub/x.wad: No such file or directory", "Error parsing property!",
          parseFailed},
         1,
         "qvxc: m.map:2: entity 0: texture archive \"sub/x.wad\" cannot be loaded: No such file or directory "
         "(tried \"sub/x.wad\" as written, then \"./x.wad\", \"./X.WAD\")\n"},
        {"empty piece of the wad value",
         "{\n\"wad\" \"t.wad;\"\n" + Box() + "}\n",
         {"Error loading WAD file : No such file or directory", "Error parsing property!", parseFailed},
         1,
         "qvxc: m.map:2: entity 0: texture archive \"\" cannot be loaded: No such file or directory (an "
         "empty "
         "piece of the \"wad\" value: an empty value, or a \";\" doubled or at either end)\n"},
        {"malformed archive",
         "{\n\"wad\" \"t.wad;bad.wad\"\n" + Box("other") + "}\n",
         {"Error loading WAD file bad.wad: Invalid WAD3 header id.", "Error parsing face!",
          "Error parsing brush!", parseFailed},
         1,
         "qvxc: m.map:4: entity 0, brush 0, face 0: texture archive \"bad.wad\" cannot be used: Invalid WAD3 "
         "header id. (reached looking for texture \"other\")\n"},
        {"missing texture",
         kHead + Box() + Box("nosuch") + "}\n",
         {"Unable to find texture nosuch!", "Error parsing face!", "Error parsing brush!", parseFailed},
         1,
         "qvxc: m.map:13: entity 0, brush 1, face 0: texture \"nosuch\" is in none of the archives searched: "
         "\"t.wad\"\n"},
        {"texture before the wad property",
         "{\n" + Box() + "\"wad\" \"t.wad\"\n}\n",
         {"Unable to find texture tex!", "Error parsing face!", "Error parsing brush!", parseFailed},
         1,
         "qvxc: m.map:3: entity 0, brush 0, face 0: texture \"tex\" cannot be looked up: no \"wad\" property "
         "before this face lists the texture archives\n"},
        {"degenerate polygon",
         kHead + Box() + Box("tex", {"( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 )"}) + "}\n",
         {"Error: Degenerate polygon!"},
         3,
         "qvxc: m.map:19: entity 0, brush 1, face 6: degenerate polygon: the face's 4 corners cannot be put "
         "in order around it: the face's plane ( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 ) meets the brush only "
         "along an edge; qvxc stops at it: remove the face or mend the brush\n"},
        {"polygon of fewer than three vertices",
         kHead + Box("tex", {"( 200 0 0 ) ( 200 0 1 ) ( 200 1 0 )"}) + "}\n",
         {"Polygon has less than 3 vertices!", "Entities:\t1", "Polygons:\t7", "Textures:\t1"},
         0,
         "qvxc: m.map:11: entity 0, brush 0, face 6: polygon has 0 vertices, fewer than 3: the face's plane "
         "( 200 0 "
         "0 ) ( 200 0 1 ) ( 200 1 0 ) does not touch the brush: the other faces cut it off\n"},
    };
    // The map's text as UTF-16 (little-endian), as some editors save it.
    const auto utf16 = [](const std::string& text) {
        std::string wide;
        // Right only for ASCII text, which the maps passed in are: each character becomes its own
        // byte and a zero, so "{" turns into 7B 00. The zero is added as a char because an empty
        // or "\0" literal would add nothing.
        for (const char c : text) wide += std::string(1, c) + '\0';
        return wide;
    };
    // Shared end of the two UTF-16 messages, which differ in how the encoding was recognised: by
    // the mark, or by the zero in every second byte.
    const std::string notEightBit =
        "does not read: save it as 8-bit text (ASCII, UTF-8 or the editor's ANSI code page)\n";
    // The marks are put in front of the text as raw bytes; FF FE stays outside utf16(), which
    // would put a zero after each of its bytes. In the case without a mark the first "{" is
    // accepted and the zero after it is the unexpected item, so the expected "Found:" line
    // contains a real NUL and is built by appending a char.
    const std::vector<Case> encodings = {
        {"UTF-8 byte order mark",
         "\xEF\xBB\xBF" + kHead + Box() + "}\n",
         {"Expected:\t{", "Found:\t\xEF\xBB\xBF{", parseFailed},
         1,
         "qvxc: m.map:1: the map starts with a UTF-8 byte order mark (bytes EF BB BF), which qvxc does not "
         "read: rewrite it with qvxprep, which drops the mark, or save it without one\n"},
        {"UTF-16 with its byte order mark",
         "\xFF\xFE" + utf16(kHead + Box() + "}\n"),
         {"Expected:\t{", "Found:\t\xFF\xFE{", parseFailed},
         1,
         "qvxc: m.map:1: the map is UTF-16 text (it starts with the bytes FF FE, its byte order mark), which "
         "qvxc " +
             notEightBit},
        // Its first "{" reads as one, the NUL ending the token's text.
        {"UTF-16 without a mark",
         utf16(kHead + Box() + "}\n"),
         {"Expected:\t\", {, or }", std::string("Found:\t") + '\0', parseFailed},
         1,
         "qvxc: m.map:1: the map is UTF-16 text (every second byte is zero), which qvxc " + notEightBit},
    };
    // A face whose number no double holds: the other faces' corners are not
    // numbers, and the first face cannot be put in order.
    const std::string noPlane =
        "qvxc: m.map:5: entity 0, brush 0, face 0: degenerate polygon: the face's 9 corners cannot be put in "
        "order around it: face 6 of the brush has no plane, as its ";
    const std::string undefined =
        ": it leaves the brush's corners undefined; qvxc stops at it: remove the face or mend the brush\n";
    // The first three cases have a coordinate that is itself not finite: 1e400 is beyond the
    // largest double, about 1.8e308. In the last one 1e308 still fits, but working out the plane
    // multiplies differences between the points, and 1e308 times 64 does not fit, so the message
    // blames the three points together.
    const std::vector<Case> numbers = {
        {"a number too large for a double",
         kHead + Box("tex", {"( 1e400 64 16 ) ( 65 64 16 ) ( 64 64 17 )"}) + "}\n",
         {"Error: Degenerate polygon!"},
         3,
         noPlane + "point ( 1e400 64 16 ) has a coordinate too large for a double (1e400 reads as infinity)" +
             undefined},
        {"infinity",
         kHead + Box("tex", {"( 64 64 16 ) ( 65 64 16 ) ( 64 64 -inf )"}) + "}\n",
         {"Error: Degenerate polygon!"},
         3,
         noPlane +
             "point ( 64 64 -inf ) has a coordinate too large for a double (-inf reads as minus infinity)" +
             undefined},
        {"not a number",
         kHead + Box("tex", {"( 64 64 16 ) ( 65 nan 16 ) ( 64 64 17 )"}) + "}\n",
         {"Error: Degenerate polygon!"},
         3,
         noPlane + "point ( 65 nan 16 ) has a coordinate that is not a number (nan)" + undefined},
        {"points whose plane overflows",
         kHead + Box("tex", {"( 1e308 64 64 ) ( 64 64 64 ) ( 64 0 64 )"}) + "}\n",
         {"Error: Degenerate polygon!"},
         3,
         noPlane +
             "three points ( 1e308 64 64 ) ( 64 64 64 ) ( 64 0 64 ) have coordinates too large for a double "
             "to "
             "hold the plane through them" +
             undefined},
    };
    // Joined to the first table so that one loop checks them all in the same way; this is why
    // cases is not const.
    cases.insert(cases.end(), encodings.begin(), encodings.end());
    cases.insert(cases.end(), numbers.begin(), numbers.end());
    // Needed by the "sub/x.wad" case, whose expected message lists "./X.WAD" among the paths
    // tried. It is a directory, so finding the name still gives no archive to load.
    std::filesystem::create_directory(dir_ / "X.WAD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name is rewritten for each case, which is why all the expected messages can say
        // "m.map".
        dir_.Write("m.map", c.map);
        const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
        // These two lines open the output of each case, so the table holds only what follows them.
        Lines expected = {kFallback, "Parsing m.map..."};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(run.Lines(), expected);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // The whole of standard error is compared, not searched for a phrase, so an extra finding,
        // a missing one or a change of order fails the case.
        EXPECT_EQ(run.err, kNoPreview + c.err);
    }
}

// A missing texture names what the archives searched hold that is near it,
// and an archive beside the map that no "wad" value lists but that holds it,
// with the value to write; standard output stays as it was.
TEST_F(DiagnosticsTest, AMissingTextureNamesWhatWasLikelyMeant)
{
    // Takes the place of the fixture's t.wad. WALL_BRICKS differs from the name asked for in
    // letter case as well as by one letter, the two "+" names are frames of "lava", and there are
    // four "stone" names because at most three may be suggested.
    dir_.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64},
                                         {"WALL_BRICKS", 64, 64},
                                         {"+0lava", 64, 64},
                                         {"+1lava", 64, 64},
                                         {"stone1", 64, 64},
                                         {"stone2", 64, 64},
                                         {"stone3", 64, 64},
                                         {"stone4", 64, 64}}));
    // Sits beside m.map in all the cases. When the "wad" value leaves it out, it should be
    // mentioned only for "lava", which it holds under that exact name; when it is listed, its
    // "stonex" comes after the four stones of t.wad and so is not suggested.
    dir_.Write("u.wad", test::Wad3Bytes({{"lava", 64, 64}, {"stonex", 64, 64}}));
    // Used by the last run of this test, where the map's folder and the working folder differ. The
    // archive that holds "gravel" is put in maps/ while t.wad stays in the working folder.
    std::filesystem::create_directory(dir_ / "maps");
    dir_.Write("maps/m.map", kHead + Box() + Box("gravel") + "}\n");
    dir_.Write("maps/beside.wad", test::Wad3Bytes({{"gravel", 64, 64}}));
    const std::string at = "qvxc: m.map:13: entity 0, brush 1, face 0: texture ";
    const struct {
        const char* what;
        std::string wadValue;
        std::string texture;
        std::string err;  // after the preview's line
    } cases[] = {
        {"one letter short", "t.wad", "wall_brick",
         at + "\"wall_brick\" is in none of the archives searched: \"t.wad\"; did you mean \"WALL_BRICKS\" "
              "(in "
              "\"t.wad\")?\n"},
        // Frames of the animation; u.wad, beside the map but not listed, holds the name itself.
        {"an animation's frames, and an archive not listed", "t.wad", "lava",
         at +
             "\"lava\" is in none of the archives searched: \"t.wad\"; did you mean \"+0lava\" (in "
             "\"t.wad\") "
             "or \"+1lava\" (in \"t.wad\")?\n" +
             "qvxc: m.map:3: entity 0: \"u.wad\" beside the map holds the missing texture \"lava\" but is "
             "not "
             "in the \"wad\" value: add it (\"wad\" \"t.wad;u.wad\")\n"},
        {"three at most, in archive order", "t.wad;u.wad", "stone",
         at + "\"stone\" is in none of the archives searched: \"t.wad\", \"u.wad\"; did you mean \"stone1\" "
              "(in \"t.wad\"), \"stone2\" (in \"t.wad\") or \"stone3\" (in \"t.wad\")?\n"},
        {"nothing near", "t.wad;u.wad", "granite",
         at + "\"granite\" is in none of the archives searched: \"t.wad\", \"u.wad\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string head = kHead;
        head.replace(head.find("t.wad"), 5, c.wadValue);
        dir_.Write("m.map", head + Box() + Box(c.texture) + "}\n");
        const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
        EXPECT_EQ(run.Lines(),
                  (Lines{kFallback, "Parsing m.map...", "Unable to find texture " + c.texture + "!",
                         "Error parsing face!", "Error parsing brush!", "Error parsing m.map!"}));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, kNoPreview + c.err);
    }

    // The folder looked in is the map's, not the working folder.
    const test::RunResult run = test::RunQvxc({"maps/m.map", "out.qvx", "none.bmp"}, dir_.Path());
    // t.wad is found as written from the working folder, while beside.wad is found next to the
    // map. Looking for unlisted archives in the working folder would miss it and lose the second
    // message.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              kNoPreview +
                  "qvxc: maps/m.map:13: entity 0, brush 1, face 0: texture \"gravel\" is in none of the "
                  "archives searched: \"t.wad\"\n"
                  "qvxc: maps/m.map:3: entity 0: \"beside.wad\" beside the map holds the missing texture "
                  "\"gravel\" but is not in the \"wad\" value: add it (\"wad\" \"t.wad;beside.wad\")\n");
}

TEST_F(DiagnosticsTest, FilesThatCannotBeUsedSayWhy)
{
    // A valid map with one entity and no brushes, so a run gets past parsing and reaches the
    // preview and output steps. It is also the source of the counts below: one entity, no
    // polygons, no textures.
    dir_.Write("m.map", "{\n\"wad\" \"t.wad\"\n}\n");
    // Exists and can be read, but starts with "no" instead of "BM", so it fails on its content
    // where none.bmp fails on being absent.
    dir_.Write("text.bmp", "not a picture\n");
    // A directory cannot be read or written as a file whatever rights the user has, so the failure
    // does not depend on who runs the tests. It serves as the map in one case and as the output in
    // another.
    std::filesystem::create_directory(dir_ / "folder.map");
    const Lines counts = {"Entities:\t1", "Polygons:\t0", "Textures:\t0"};
    // Unlike the table of the first test, lines and err hold the complete output here, since the
    // preview's message itself varies.
    struct Case {
        Lines args;
        Lines lines;
        int exitStatus;
        std::string err;
    };
    const std::string notBmp =
        "qvxc: text.bmp: preview bitmap not used: not a BMP file (it does not start with "
        "\"BM\"); a generated picture takes its place\n";
    // The cases also fix the order of things: the preview finding comes before the one about the
    // output, and the counts are printed before the write fails. A bad preview alone leaves the
    // exit status at 0.
    const std::vector<Case> cases = {
        {{"folder.map", "out.qvx", "none.bmp"},
         {kFallback, "Parsing folder.map...", "Error parsing folder.map!"},
         1,
         kNoPreview + "qvxc: folder.map: cannot read the map: Is a directory\n"},
        {{"m.map", "out.qvx", "text.bmp"},
         {kFallback, "Parsing m.map...", counts[0], counts[1], counts[2]},
         0,
         notBmp},
        {{"m.map", "folder.map", "text.bmp"},
         {kFallback, "Parsing m.map...", counts[0], counts[1], counts[2], "Error writing folder.map!"},
         1,
         notBmp + "qvxc: folder.map: cannot write the output: Is a directory\n"},
    };
    for (const Case& c : cases) {
        // The cases have no name of their own, so the three arguments identify a failing one.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const test::RunResult run = test::RunQvxc(c.args, dir_.Path());
        EXPECT_EQ(run.Lines(), c.lines);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.err, c.err);
    }
}

// Brushes are built on several threads; each brush's lines and findings still
// come out together and in brush order.
TEST_F(DiagnosticsTest, FindingsKeepBrushOrderOnEveryThreadCount)
{
    std::string map = kHead;
    std::string err = kNoPreview;
    constexpr int kBrushes = 300;
    int line = 4;  // where the brush's "{" is
    for (int b = 0; b < kBrushes; ++b) {
        // Brushes 3, 10, 17 and so on up to 297 get the plane x = 200, which misses the box: 43
        // findings among the 300 brushes, with clean brushes in between.
        const bool extra = b % 7 == 3;
        map += Box("tex", extra ? Lines{"( 200 0 0 ) ( 200 0 1 ) ( 200 1 0 )"} : Lines{});
        if (extra) {
            err += "qvxc: m.map:" + std::to_string(line + 7) + ": entity 0, brush " + std::to_string(b) +
                   ", face 6: polygon has 0 vertices, fewer than 3: the face's plane ( 200 0 0 ) ( 200 0 1 ) "
                   "( 200 1 "
                   "0 ) does not touch the brush: the other faces cut it off\n";
        }
        // A plain box takes eight lines, "{", six faces and "}", and one with the extra face takes
        // nine. It must follow the message above, which needs the line of the current brush.
        line += extra ? 9 : 8;
    }
    map += "}\n";
    dir_.Write("m.map", map);
    std::string firstOut;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        test::RunOptions options;
        options.environment = {{"QVXC_THREADS", threads}};
        const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), options);
        EXPECT_EQ(run.exitStatus, 0);
        // The expected text was built in brush order, so findings written as each thread finishes
        // would fail here with four threads.
        EXPECT_EQ(run.err, err);
        // The run with one thread sets the reference and the run with four is held to it; on the
        // first pass the comparison below is with itself.
        if (firstOut.empty()) firstOut = run.out;
        EXPECT_EQ(run.out, firstOut);
    }
}

// Findings never change how a run ends: with nowhere to write them, or a
// reader gone, standard output, exit status and output file are as ever.
TEST_F(DiagnosticsTest, FindingsWithNowhereToGoChangeNothing)
{
    // Both maps also give the preview finding, so each run has something to write to standard
    // error early on, besides what the map itself causes.
    const std::vector<std::string> maps = {
        kHead + Box("tex", {"( 200 0 0 ) ( 200 0 1 ) ( 200 1 0 )"}) + "}\n",
        // Its finding comes while the output file is open.
        "{\n\"classname\" \"worldspawn\"\n}\n",
    };
    for (const std::string& map : maps) {
        // Both maps share their first 27 characters, up to the end of the "classname" line, so 30
        // is just enough to tell them apart. A shorter cut would label them alike; the second map,
        // 29 characters long, is shown whole.
        SCOPED_TRACE(map.substr(0, 30));
        dir_.Write("m.map", map);
        // The reference run, with standard error working as usual. The later runs are compared
        // with it and not with fixed text, so this test need not know what the output is.
        const test::RunResult plain = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
        // Without any finding in the normal run, the comparisons below would pass and prove
        // nothing, so the test stops here.
        ASSERT_NE(plain.err, "");
        const std::string output = test::ReadFileBytes(dir_ / "out.qvx");
        // Standard error closed, or a pipe whose reading end is closed.
        for (const test::Stream how : {test::Stream::Closed, test::Stream::BrokenPipe}) {
            // Otherwise a run that failed to write its output would be compared with the file left
            // by the run before it, and pass.
            std::filesystem::remove(dir_ / "out.qvx");
            test::RunOptions options;
            // A write to a pipe with no reader raises SIGPIPE, which by default kills the process;
            // the exit status check would show that.
            options.err = how;
            const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), options);
            EXPECT_EQ(run.exitStatus, plain.exitStatus);
            EXPECT_EQ(run.rawOut, plain.rawOut);
            // With standard error closed, its descriptor number is free, and the next file opened
            // may be given it. Findings written to that number would then land inside the output
            // file, which comparing the bytes would reveal; the second map, whose finding comes
            // while that file is open, puts this to the test.
            EXPECT_EQ(test::ReadFileBytes(dir_ / "out.qvx"), output);
        }
    }
}

}  // namespace
}  // namespace qvx
