// qvxprep: loose editor layouts become the strict layout, strict maps stay
// byte for byte, every problem is reported with its line, and the output
// compiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qvxprep/normalize.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "wad3/wad3_archive.h"
#include "wad3/wad3_description.h"

namespace qvx::test {
namespace {

using qvxtools::NormalizeMap;
using qvxtools::PrepError;
using qvxtools::PrepOptions;

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". It does not look for a
// '\r' already there: "\r\n" would come out as "\r\r\n", so the text passed in must have bare line
// feeds.
std::string ToCrLf(std::string_view text)
{
    std::string out;
    // Room for one added '\r' per sixteen characters. Text with shorter lines still works, as the
    // string grows when push_back needs it.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// For input that must be accepted. A refusal marks the calling test as failed, with the reported
// line and message, and the text is still returned so that the caller's own comparison runs too.
// Input that must be refused goes to NormalizeMap directly.
std::string Normalize(std::string_view text, PrepOptions options = {})
{
    std::string out;
    PrepError error;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a string.
    EXPECT_TRUE(NormalizeMap(text, options, out, error)) << "line " << error.line << ": " << error.message;
    return out;
}

// What a newer editor writes: comments, indentation, blank lines, runs of
// blanks, face lines without the trailing space, a comment after a face, a
// texture name in quotes.
constexpr std::string_view kModern = R"(// Game: Generic
// Format: 220
// entity 0
{
"mapversion" "220"
"wad" "/home/me/tex/base.wad"
"classname" "worldspawn"
// brush 0
{
	( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base [ 0 -1 0 0 ] [ 0 0 -1 0 ] 0 1 1
	( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )  base  [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 // east
	( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) "base" [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1
	( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) base [ -1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1
	( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) base [ -1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1
	( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) base [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1.5 -1e-05
}
}

// entity 1
  {
  "classname"   "info_player_start"
  "origin" "0 0 40"
  }
)";

// What kModern must become. The blank at the end of each face line is part of the expected bytes,
// so an editor that strips trailing blanks breaks these tests. The text starts right after the
// opening parenthesis, with no line break before the first brace. The wad path stays whole because
// the default options leave it alone, and numbers such as 1.5 and -1e-05 keep their spelling.
constexpr std::string_view kStrict = R"({
"mapversion" "220"
"wad" "/home/me/tex/base.wad"
"classname" "worldspawn"
{
( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base [ 0 -1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) base [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) base [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) base [ -1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) base [ -1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) base [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1.5 -1e-05 
}
}
{
"classname" "info_player_start"
"origin" "0 0 40"
}
)";

TEST(QvxprepNormalize, LooseLayoutBecomesStrict)
{
    // The same expected text serves three inputs: carriage returns at line ends and a leading byte
    // order mark must leave no trace in the output. The view is copied into a std::string for the
    // last one because a literal and a string_view cannot be joined with +.
    EXPECT_EQ(Normalize(kModern), kStrict);
    EXPECT_EQ(Normalize(ToCrLf(kModern)), kStrict);
    EXPECT_EQ(Normalize("\xEF\xBB\xBF" + std::string(kModern)), kStrict) << "byte order mark dropped";
}

// Each line written comes from a line of the input: what qvxcheck reports
// findings of the rewritten text at.
TEST(QvxprepNormalize, KeepsTheLineEachLineComesFrom)
{
    // Both line end styles must give the same numbers, so "\r\n" counts as one line end and not
    // two.
    for (const std::string& input : {std::string(kModern), ToCrLf(kModern)}) {
        std::string out;
        PrepError error;
        std::vector<std::size_t> lines;
        ASSERT_TRUE(NormalizeMap(input, {}, out, error, &lines));
        EXPECT_EQ(lines,
                  (std::vector<std::size_t>{4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23}));
    }
    std::string out;
    PrepError error;
    // Starts with an entry so that the check for an empty list below shows that the failing call
    // cleared it.
    std::vector<std::size_t> lines{99};
    EXPECT_FALSE(NormalizeMap("{\n\"a\"\n", {}, out, error, &lines));
    EXPECT_TRUE(lines.empty());
}

TEST(QvxprepNormalize, StrictMapIsUnchanged)
{
    EXPECT_EQ(Normalize(kStrict), kStrict);
    EXPECT_EQ(Normalize(ToCrLf(kStrict)), kStrict);
    // Empty text is a valid map with nothing in it: Normalize also expects the call to succeed, so
    // this must not turn into an error about a missing entity.
    EXPECT_EQ(Normalize(""), "");
    EXPECT_EQ(Normalize("{\n}\n"), "{\n}\n") << "empty entity";
    EXPECT_EQ(Normalize("{\n{\n}\n}\n"), "{\n{\n}\n}\n") << "empty brush";
}

TEST(QvxprepNormalize, KeysAndValuesKeptByteForByte)
{
    // Spaces, tabs, a comment marker, braces, an empty value, a line break
    // with its carriage return: all inside quotes, all kept.
    const std::string input =
        "{\n  \"key with  spaces\"\t\"a\tb  // not a comment { }\"\n\"empty\" \"\"\n"
        "\"note\" \"first line\r\n  second line\"\n}";
    // Outside the quotes the layout does change: the indentation goes, the tab between key and
    // value becomes one blank, and the last brace gains the line feed the input lacked. The "\r\n"
    // within the last value stays, unlike one at the end of a line, so carriage returns cannot
    // simply be stripped from the whole text beforehand.
    EXPECT_EQ(Normalize(input),
              "{\n\"key with  spaces\" \"a\tb  // not a comment { }\"\n\"empty\" \"\"\n"
              "\"note\" \"first line\r\n  second line\"\n}\n");
}

TEST(QvxprepNormalize, QuotedTextureNamesLoseTheirQuotes)
{
    // The points end with a blank and the axes begin with one, so whatever a case puts between
    // them stands as a token of its own, and a case may add tabs around it.
    const std::string points = "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) ";
    const std::string axes = " [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1";
    const struct {
        std::string_view written, expected;
    } cases[] = {
        {"\"{FOXHEAD\"", "{FOXHEAD"},
        {"\"+0~LAB_Light!\"", "+0~LAB_Light!"},
        {"\t\"{FOXHEAD\"\t", "{FOXHEAD"},
        {"\")(\"", ")("},
    };
    // The input lacks the blank at the end of the face line and the strict text has it. The last
    // check feeds the bare name back in: {FOXHEAD must not be taken for an opening brace, nor )(
    // for the parentheses of a point.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string strict = "{\n{\n" + points + std::string(c.expected) + axes + " \n}\n}\n";
        const std::string input = "{\n{\n" + points + std::string(c.written) + axes + "\n}\n}\n";
        EXPECT_EQ(Normalize(input), strict);
        EXPECT_EQ(Normalize(ToCrLf(input)), strict);
        EXPECT_EQ(Normalize(strict), strict) << "the unquoted name reads back as written";
    }
}

TEST(QvxprepNormalize, WadBasenames)
{
    // Entries are split at ';' and cut after their last '/' or '\', whichever comes later, so
    // "c:/x\d.wad" gives "d.wad". Empty entries keep their place: in "a.wad;;dir/" the second is
    // empty and the third has nothing after its slash, which leaves "a.wad;;". Blanks and the case
    // of the extension are kept.
    const struct {
        std::string_view value, expected;
    } cases[] = {
        {"", ""},
        {"base.wad", "base.wad"},
        {"\\games\\mod\\a.wad;/usr/share/b.WAD;c:/x\\d.wad", "a.wad;b.WAD;d.wad"},
        {"a.wad;;dir/", "a.wad;;"},
        {"/Program Files (x86)/Steam/x y.wad", "x y.wad"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvxtools::WadBasenames(c.value), c.expected) << c.value;

    // Only the key "wad" itself, spelled so, is rewritten; without the
    // option nothing is.
    const std::string_view input =
        "{\n\"wad\" \"a/b.wad;c\\d.wad\"\n\"WAD\" \"e/f.wad\"\n\"path\" \"g/h\"\n}\n";
    // The value mixes both kinds of slash: "a/b.wad;c\d.wad" becomes "b.wad;d.wad". "path" holds a
    // slash as well and must stay as it is.
    EXPECT_EQ(Normalize(input, PrepOptions{.wadBasenames = true}),
              "{\n\"wad\" \"b.wad;d.wad\"\n\"WAD\" \"e/f.wad\"\n\"path\" \"g/h\"\n}\n");
    EXPECT_EQ(Normalize(input), input);
}

TEST(QvxprepNormalize, ReportsTheLineOfEachProblem)
{
    const std::string points = "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) ";
    const std::string axes = " [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1";
    const std::string face = points + "t" + axes;
    // One character over the limit of 512 that the messages name. They quote just the first 40
    // characters, followed by "...".
    const std::string longToken(513, 'x');
    // Shared by the faces with one number too many. In both cases that use it, three integers have
    // already been read after the scales, and the '0' named is the one after them.
    const std::string afterFace =
        "unexpected '0' after a face (a face is three points, a texture name, two texture axes in [ ] or two "
        "offsets, a rotation and two scales, and in a Quake 2 layout three integers)";
    // The block name is passed in because the message must repeat the word found in the map,
    // patchDef2 or patchDef3.
    const auto patch = [](const std::string& block) {
        return "a patch (" + block +
               "), which qvxprep cannot turn into brushes: remove it or turn it into brushes in the editor";
    };
    const auto primitives = [](const std::string& block) {
        return "a brush in brush primitives (" + block +
               "), which qvxprep cannot turn into faces with texture axes: save the map in the editor's map "
               "version 220 or standard face format";
    };
    const struct {
        std::string input;
        std::size_t line;
        std::string message;
    } cases[] = {
        {"// c\n\"key\" \"v\"\n", 2, "expected '{' to begin an entity, found \"key\""},
        {"{\nclassname \"x\"\n}\n", 2, "expected a quoted key, '{' or '}' in an entity, found 'classname'"},
        {"{\n\"a\" b\n}\n", 2, "expected the value of \"a\" in quotes, found 'b'"},
        {"{\n\"a\"\n", 2, "the file ends before the value of \"a\""},
        {"{\n\"a\" \"b\n}\n", 2, "a quoted string is not closed"},
        {"{\n\"a\" \"b\"c\n}\n", 2, "a quoted string must be followed by a space or a line end"},
        {"{\n\"a\" \"b\"\n", 2, "the file ends inside the entity that begins on line 1"},
        {"{\n{\n" + face + "\n", 3, "the file ends inside the brush that begins on line 2"},
        {"{\n{\n( 0 0 0 ) ( 1 0 0 )\n", 3, "the file ends inside a face"},
        {"{\n{\n( 0 0 ) ( 1 0 0 ) ( 0 1 0 ) t [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1\n}\n}\n", 3,
         "expected a number in a point, found ')'"},
        {"{\n{\n( 0 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) t [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1\n}\n}\n", 3,
         "expected ')' to end a point, found '0'"},
        {"{\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) t 0 0 0 1\n}\n}\n", 4,
         "expected a number in the offsets, rotation and scales of a face, found '}'"},
        {"{\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) t [ 1 0 0 0 ] 0 1 0 0 ] 0 1 1\n}\n}\n", 3,
         "expected '[' to begin a texture axis, found '0'"},
        {"{\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) t 0 0 inf 1 1\n}\n}\n", 3,
         "the rotation 'inf' of a face in the standard format is not a finite number"},
        {"{\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1\n}\n}\n", 3,
         "expected a texture name, found '['"},
        // Quoted texture names lose their quotes, so each must still be one
        // plain token that reads back as a name; a missing closing quote is
        // reported on its line, not where the next quote happens to be.
        {"{\n{\n" + points + "\"\"" + axes + "\n}\n}\n", 3, "expected a texture name, found \"\""},
        {"{\n{\n" + points + "\"my tex\"" + axes + "\n}\n}\n", 3,
         "the texture name \"my tex\" contains a blank, which cannot be written in a face line"},
        {"{\n{\n" + points + "\"my\ttex\"" + axes + "\n}\n}\n", 3,
         "the texture name \"my\\ttex\" contains a blank, which cannot be written in a face line"},
        {"{\n{\n" + points + "\"{FOXHEAD" + axes + "\n}\n}\n{\n\"classname\" \"x\"\n}\n", 3,
         "a quoted string is not closed on its line"},
        {"{\n{\n" + points + "\"{FOXHEAD" + axes + "\r\n}\r\n", 3,
         "a quoted string is not closed on its line"},
        {"{\n{\n" + points + "\"{FOX", 3, "a quoted string is not closed on its line"},
        {"{\n{\n" + points + "\"[\"" + axes + "\n}\n}\n", 3,
         "the texture name \"[\" cannot be written without its quotes"},
        {"{\n{\n" + points + "\"//tex\"" + axes + "\n}\n}\n", 3,
         "the texture name \"//tex\" cannot be written without its quotes"},
        {"{\n{\n" + points + "\"" + longToken + "\"" + axes + "\n}\n}\n", 3,
         "\"" + longToken.substr(0, 40) + "...\" is longer than 512 characters"},
        // After the scales, only the three integers of a Quake 2 layout.
        {"{\n{\n" + face + " 0 0 0 0\n}\n}\n", 3, afterFace},
        {"{\n{\n" + points + "t 0 0 0 1 1 0 0 0 0\n}\n}\n", 3, afterFace},
        {"{\n{\n" + face + " 0 0\n}\n}\n", 3,
         "expected three integers after the scales of a face (content flags, surface flags and value, in a "
         "Quake 2 layout), found the end of the line"},
        {"{\n{\n" + face + " 0 0", 3,
         "expected three integers after the scales of a face (content flags, surface flags and value, in a "
         "Quake 2 layout), found the end of the file"},
        {"{\n{\n" + face + " 0 0 0.5\n}\n}\n", 3,
         "expected three integers after the scales of a face (content flags, surface flags and value, in a "
         "Quake 2 layout), found '0.5'"},
        {"{\n{\n" + face + " 0.5 0 0\n}\n}\n", 3,
         "unexpected '0.5' after a face (a face is three points, a texture name, two texture axes in [ ] or "
         "two offsets, a rotation and two scales, and in a Quake 2 layout three integers)"},
        {"{\n{\n" + face + "\nx\n}\n}\n", 4,
         "expected '(' to begin a face or '}' to end the brush, found 'x'"},
        // What cannot become face lines is named as what it is.
        {"{\n{\nbrushDef\n{\n}\n}\n}\n", 3, primitives("brushDef")},
        {"{\n// brush 0\n{\n  brushDef3\n  {\n}\n}\n}\n", 4, primitives("brushDef3")},
        {"{\n{\n" + face + "\n}\n{\npatchDef2\n{\n}\n}\n}\n", 6, patch("patchDef2")},
        {"{\n{\npatchDef3\n{\n}\n}\n}\n", 3, patch("patchDef3")},
        {"{\n\"a\" \"b\"\n}\n" + longToken + "\n", 4,
         "'" + longToken.substr(0, 40) + "...' is longer than 512 characters"},
        {"{\n\"multi\" \"line\nvalue\"\n\"x\" y\n}\n", 4, "expected the value of \"x\" in quotes, found 'y'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Filled beforehand so that the check for an empty string proves that a failing call
        // clears the output, and no caller can take old or partial text for a result.
        std::string out = "stale";
        PrepError error;
        EXPECT_FALSE(NormalizeMap(c.input, {}, out, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(out, "");
    }
}

// A face in the standard format gets the axes of the classic projection:
// the base row nearest its normal (earlier rows win ties), turned by the
// rotation about the axis neither vector lies on, each with its offset.
TEST(QvxprepNormalize, StandardFacesGetTheClassicAxes)
{
    // The six planes are those of the box in kModern: west is x = -64, east x = 64, south y = 64,
    // north y = -64, floor z = 16 and ceiling z = -16. Each is given by a corner and two points
    // one unit away from it.
    const std::string west = "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )";
    const std::string east = "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )";
    const std::string south = "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )";
    const std::string north = "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )";
    const std::string floor = "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )";
    const std::string ceiling = "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )";
    // The numbers are two offsets, a rotation and two scales. The offsets move into the fourth
    // place of the axes, so "4 -8" ends up as [ 1 0 0 4 ] [ 0 -1 0 -8 ]. Rotation and scales are
    // copied as written: "450.0" stays so, although it turns the axes like 90. In the first tie
    // the normal is (1, 1, 0), in the second (0, 1, 1); with -1.001 it is (0, 1.001, 1), so the
    // wall's row wins.
    const struct {
        std::string points, numbers, axes;
    } cases[] = {
        {floor, "0 0 0 1 1", "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1"},
        {ceiling, "4 -8 0 0.5 -1e-05", "[ 1 0 0 4 ] [ 0 -1 0 -8 ] 0 0.5 -1e-05"},
        {west, "0 0 0 1 1", "[ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1"},
        {east, "16 0 0 1 1", "[ 0 1 0 16 ] [ 0 0 -1 0 ] 0 1 1"},
        {south, "0 0 0 1 1", "[ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1"},
        {north, "0 0 0 1 1", "[ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1"},
        // Quarter turns are exact; x turns towards y on a floor, y towards z
        // on a wall facing along x, x towards z on one facing along y.
        {floor, "0 0 90 1 1", "[ 0 1 0 0 ] [ 1 0 0 0 ] 90 1 1"},
        {floor, "0 0 180 1 1", "[ -1 0 0 0 ] [ 0 1 0 0 ] 180 1 1"},
        {ceiling, "0 0 270 1 1", "[ 0 -1 0 0 ] [ -1 0 0 0 ] 270 1 1"},
        {ceiling, "0 0 -90 1 1", "[ 0 -1 0 0 ] [ -1 0 0 0 ] -90 1 1"},
        {floor, "0 0 450.0 1 1", "[ 0 1 0 0 ] [ 1 0 0 0 ] 450.0 1 1"},
        {west, "0 0 90 1 1", "[ 0 0 1 0 ] [ 0 1 0 0 ] 90 1 1"},
        {south, "0 0 90 1 1", "[ 0 0 1 0 ] [ 1 0 0 0 ] 90 1 1"},
        {north, "0 0 180 1 1", "[ -1 0 0 0 ] [ 0 0 1 0 ] 180 1 1"},
        // Ties: the wall facing along x over the one along y, a floor or
        // ceiling over any wall.
        {"( 0 0 0 ) ( 0 0 1 ) ( 1 -1 0 )", "0 0 0 1 1", "[ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1"},
        {"( 0 0 0 ) ( 1 0 0 ) ( 0 1 -1 )", "0 0 0 1 1", "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1"},
        // Just off the tie, the nearer row.
        {"( 0 0 0 ) ( 1 0 0 ) ( 0 1 -1.001 )", "0 0 0 1 1", "[ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1"},
        // A face of no area: the first row, for qvxc to refuse as it does.
        {"( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 )", "0 0 0 1 1", "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points + " t " + c.numbers);
        // The points and the texture name must come through untouched; just the five numbers are
        // replaced by axes.
        EXPECT_EQ(Normalize("{\n{\n" + c.points + " t " + c.numbers + "\n}\n}\n"),
                  "{\n{\n" + c.points + " t " + c.axes + " \n}\n}\n");
    }

    // Any other angle: the sine and cosine, written to read back exactly.
    const std::string out = Normalize("{\n{\n" + floor + " t 0 0 30 1 1\n}\n}\n");
    double u[3] = {};
    double v[3] = {};
    // Starts reading just past the opening bracket of the first axis. The literal "0 ] [" has to
    // match before the second axis is read, so six values also show that the first offset is 0.
    ASSERT_EQ(std::sscanf(out.c_str() + out.find(" t [") + 4, "%lf %lf %lf 0 ] [ %lf %lf %lf", &u[0], &u[1],
                          &u[2], &v[0], &v[1], &v[2]),
              6)
        << out;
    // A floor starts from (1, 0, 0) and (0, -1, 0). Turned by 30 degrees from x towards y they
    // become (cos 30, sin 30, 0) and (sin 30, -cos 30, 0), about (0.866, 0.5, 0) and (0.5, -0.866,
    // 0). The tolerance allows for rounding in the last digits of a double.
    EXPECT_NEAR(u[0], std::sqrt(3.0) / 2, 1e-15);
    EXPECT_NEAR(u[1], 0.5, 1e-15);
    EXPECT_NEAR(v[0], 0.5, 1e-15);
    EXPECT_NEAR(v[1], -std::sqrt(3.0) / 2, 1e-15);
    // The turn leaves z alone on a floor, so these are compared exactly.
    EXPECT_EQ(u[2], 0);
    EXPECT_EQ(v[2], 0);
    // The face now has its axes in brackets, so the 30 that still follows them must not turn them
    // again.
    EXPECT_EQ(Normalize(out), out) << "a second pass keeps the axes";
}

// Maps as editors save them in the other face formats, face by face.
constexpr std::string_view kMixed = R"(// Game: Generic
// Format: Standard
// entity 0
{
"classname" "worldspawn"
"wad" "base.wad"
// brush 0
{
( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base 0 0 0 1 1
( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) base [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1
( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) base 8 0 90 1 1
( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) base [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1
( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) base 0 0 0 1 1
( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) base [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1
}
}
)";

// The fourth face has no integers and the third has them after bracketed axes, so the choice of
// format has to be made face by face. The integers may be negative, as -300, or as large as
// 134217728.
constexpr std::string_view kQuake2 = R"(// Game: Generic
// Format: Quake2
// entity 0
{
"classname" "worldspawn"
"wad" "base.wad"
// brush 0
{
( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base 0 0 0 1 1 0 0 0
( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) base 0 0 0 1 1 1 16 -300
( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) base [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 0 0 0
( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) base 0 0 0 1 1
( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) base 0 0 0 1 1 134217728 0 0
( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) base 0 0 0 1 1 0 0 0 // a comment after the flags
}
}
)";

TEST(QvxprepNormalize, MixedAndQuake2FacesBecomeFaceLines)
{
    qvxtools::PrepNotes notes;
    std::string out;
    PrepError error;
    // The list of lines is not wanted here, so a null pointer stands in its place; the notes come
    // after it.
    ASSERT_TRUE(NormalizeMap(kMixed, {}, out, error, nullptr, &notes)) << error.message;
    EXPECT_EQ(out, R"({
"classname" "worldspawn"
"wad" "base.wad"
{
( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) base [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) base [ 0 0 1 8 ] [ 1 0 0 0 ] 90 1 1 
( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) base [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) base [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) base [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
}
}
)");
    // Faces one, three and five have offsets in place of axes. In the third, "8 0 90" turns (1, 0,
    // 0) into (0, 0, 1) and (0, 0, -1) into (1, 0, 0), which gives [ 0 0 1 8 ] [ 1 0 0 0 ].
    EXPECT_EQ(notes.standardFaces, 3u);
    EXPECT_EQ(notes.quake2Faces, 0u);

    // The same output and notes are used again on purpose: the text must be replaced and the
    // counts must start afresh, or standardFaces would end at 8 and not 5.
    ASSERT_TRUE(NormalizeMap(ToCrLf(kQuake2), {}, out, error, nullptr, &notes)) << error.message;
    EXPECT_EQ(out, R"({
"classname" "worldspawn"
"wad" "base.wad"
{
( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) base [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) base [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) base [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) base [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) base [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
}
}
)");
    // Two counts of five over different faces. The third face has axes and integers, so it counts
    // in quake2Faces alone; the fourth has offsets and no integers, so it counts in standardFaces
    // alone. The other four count in both.
    EXPECT_EQ(notes.standardFaces, 5u);
    EXPECT_EQ(notes.quake2Faces, 5u);
    EXPECT_EQ(Normalize(out), out) << "a second pass changes nothing";
}

// The texture of a standard-format face lies where it would in the map
// written by hand in map version 220 with the classic axes: the compiled
// files are the same, byte for byte.
TEST(QvxprepProgram, StandardFormatCompilesAsItsTwin)
{
    TempDir dir;
    dir.Write("base.wad", qvxtools::BuildWad3({qvxtools::MakeTextureLump(
                              qvxtools::DrawTexture(qvxtools::PlaceholderRecipe("BASE")))}));
    const std::string head = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"base.wad\"\n{\n";
    // Each row gives one face in both notations. The second has all five numbers off their
    // defaults: on a wall facing along x, 90 degrees turns (0, 1, 0) into (0, 0, 1) and (0, 0, -1)
    // into (0, 1, 0), and the offsets 5 and -3 follow as fourth numbers.
    const struct {
        std::string points, standard, axes;
    } faces[] = {
        {"( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "0 0 0 1 1", "[ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1"},
        {"( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )", "5 -3 90 2 0.5", "[ 0 0 1 5 ] [ 0 1 0 -3 ] 90 2 0.5"},
        {"( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )", "0 0 180 1 1",
         "[ -1 0 0 0 ] [ 0 0 1 0 ] 180 1 1"},
        {"( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )", "0 0 0 1 1", "[ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1"},
        {"( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "0 0 270 1 1",
         "[ 0 -1 0 0 ] [ -1 0 0 0 ] 270 1 1"},
        {"( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )", "16 16 0 0.25 0.25",
         "[ 1 0 0 16 ] [ 0 -1 0 16 ] 0 0.25 0.25"},
    };
    std::string standard = head;
    std::string twin = head;
    // Points and names are shared, so the two maps differ in their texture numbers. The twin also
    // gets the blank at the end of its face lines, which makes it strict already and lets the
    // output of qvxprep be compared with it byte for byte.
    for (const auto& face : faces) {
        standard += face.points + " base " + face.standard + "\n";
        twin += face.points + " base " + face.axes + " \n";
    }
    dir.Write("standard.map", standard + "}\n}\n");
    dir.Write("twin.map", twin + "}\n}\n");

    RunResult run = RunQvxc({"standard.map", "standard.qvx", "none.bmp"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1) << "qvxc does not read the standard format itself";
    run = RunTool("qvxprep", {"standard.map", "strict.map"}, dir.Path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Standard faces lose nothing in the conversion, so no notice is due; one is printed when
    // integers are dropped.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFileBytes(dir / "strict.map"), twin + "}\n}\n");
    ASSERT_EQ(RunQvxc({"strict.map", "strict.qvx", "none.bmp"}, dir.Path()).exitStatus, 0);
    ASSERT_EQ(RunQvxc({"twin.map", "twin.qvx", "none.bmp"}, dir.Path()).exitStatus, 0);
    const std::string compiled = ReadFileBytes(dir / "strict.qvx");
    // Two empty results would compare equal below, so the check that something was compiled comes
    // first.
    EXPECT_FALSE(compiled.empty());
    // A plain comparison within EXPECT_TRUE, since EXPECT_EQ would print both compiled files on a
    // mismatch.
    EXPECT_TRUE(compiled == ReadFileBytes(dir / "twin.qvx"));
}

// Mixed faces and a Quake 2 layout compile after one qvxprep call; the
// dropped numbers are named once, on standard error; patches are refused at
// their line.
TEST(QvxprepProgram, OtherFaceFormatsCompileAndPatchesAreNamed)
{
    TempDir dir;
    dir.Write("base.wad", qvxtools::BuildWad3({qvxtools::MakeTextureLump(
                              qvxtools::DrawTexture(qvxtools::PlaceholderRecipe("BASE")))}));
    dir.Write("mixed.map", kMixed);
    dir.Write("q2.map", kQuake2);
    const struct {
        std::string map, err;
    } cases[] = {
        {"mixed.map", ""},
        {"q2.map",
         "qvxprep: q2.map: dropped the content flags, surface flags and value of 5 face lines (a Quake 2 "
         "layout), which qvxc does not use\n"},
    };
    // Both rounds write to strict.map, so the second also shows that an existing output file is
    // replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        RunResult run = RunTool("qvxprep", {c.map, "strict.map"}, dir.Path());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        run = RunQvxc({"strict.map", "strict.qvx", "none.bmp"}, dir.Path());
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        const std::vector<std::string> lines = run.Lines();
        // One polygon for each of the six faces: no face was lost in the conversion or dropped by
        // the compiler.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Polygons:\t6"), lines.end()) << run.out;
    }

    std::string oneFace(kMixed);
    // Replaces the end of the first face line, whose 15 characters include the line feed, with one
    // that carries three integers. A single such face checks the singular "1 face line" in the
    // notice.
    oneFace.replace(oneFace.find("base 0 0 0 1 1\n"), 15, "base 0 0 0 1 1 0 0 0\n");
    dir.Write("one.map", oneFace);
    RunResult run = RunTool("qvxprep", {"one.map", "strict.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(
        run.err,
        "qvxprep: one.map: dropped the content flags, surface flags and value of 1 face line (a Quake 2 "
        "layout), which qvxc does not use\n");

    const std::string before = ReadFileBytes(dir / "strict.map");
    std::string patched(kMixed);
    patched.insert(patched.rfind("}\n"), "// brush 1\n{\npatchDef2\n{\nbase\n( 3 3 0 0 0 )\n}\n}\n");
    dir.Write("patched.map", patched);
    run = RunTool("qvxprep", {"patched.map", "strict.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(
        run.err,
        "qvxprep: patched.map:18: a patch (patchDef2), which qvxprep cannot turn into brushes: remove it "
        "or turn it into brushes in the editor\n");
    // The output of the run before is still in place: a refused map must not touch it.
    EXPECT_EQ(ReadFileBytes(dir / "strict.map"), before);
}

TEST(QvxprepProgram, ConvertsAndRefuses)
{
    TempDir dir;
    dir.Write("modern.map", kModern);
    RunResult run = RunTool("qvxprep", {"modern.map", "strict.map"}, dir.Path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFileBytes(dir / "strict.map"), kStrict);

    run = RunTool("qvxprep", {"--wad-basenames", "modern.map", "strict.map"}, dir.Path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The line feeds on both sides make this match a whole line, so a path left in front of the
    // file name would not pass.
    EXPECT_NE(ReadFileBytes(dir / "strict.map").find("\n\"wad\" \"base.wad\"\n"), std::string::npos);

    // A file it cannot understand: the line and the problem, and the earlier
    // output is neither replaced nor accompanied by a half-written file.
    const std::string before = ReadFileBytes(dir / "strict.map");
    dir.Write("broken.map", "{\n\"a\" \"b\"\n{\n( 0 0 0 ) ( 1 0 0 )\n");
    run = RunTool("qvxprep", {"broken.map", "strict.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "qvxprep: broken.map:4: the file ends inside a face\n");
    EXPECT_EQ(ReadFileBytes(dir / "strict.map"), before);
    // The complete listing, so a temporary file left behind by the refused run would show up here.
    EXPECT_EQ(FolderListing(dir.Path()),
              (std::vector<std::string>{"broken.map", "modern.map", "strict.map"}));

    run = RunTool("qvxprep", {"missing.map", "out.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "qvxprep: missing.map: No such file or directory\n");

    run = RunTool("qvxprep", {"modern.map", "no/such/folder/out.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    // Just the start is compared: the path at fault must be the output, not the input, and the
    // wording of the reason is left open.
    EXPECT_TRUE(run.err.starts_with("qvxprep: no/such/folder/out.map: ")) << run.err;

    // Too few names, an unknown option and too many names. Wrong usage exits with 2, which a
    // script can tell from the 1 of a map or file that could not be handled.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"modern.map"}, {"--frobnicate", "modern.map", "x.map"}, {"a", "b", "c"}}) {
        run = RunTool("qvxprep", args, dir.Path());
        EXPECT_EQ(run.exitStatus, 2) << args[0];
        EXPECT_NE(run.err.find("Usage: qvxprep"), std::string::npos) << run.err;
    }

    // Help that was asked for goes to standard output with status 0, unlike the usage text after a
    // mistake, which goes to standard error.
    run = RunTool("qvxprep", {"--help"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: qvxprep [--wad-basenames] IN.map OUT.map\n")) << run.out;
    run = RunTool("qvxprep", {"--version"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0);
    // Compares the name alone, so a new version number does not break the test.
    EXPECT_TRUE(run.out.starts_with("qvxprep ")) << run.out;
}

// The point of the tool: a map that qvxc refuses as the editor wrote it
// compiles after one qvxprep call.
TEST(QvxprepProgram, OutputCompiles)
{
    TempDir dir;
    dir.Write("base.wad", qvxtools::BuildWad3({qvxtools::MakeTextureLump(
                              qvxtools::DrawTexture(qvxtools::PlaceholderRecipe("BASE")))}));
    dir.Write("modern.map", kModern);

    // Shows first that the map is refused as it stands; without this the success below would prove
    // nothing about qvxprep.
    RunResult run = RunQvxc({"modern.map", "modern.qvx"}, dir.Path());
    EXPECT_NE(run.out.find("\nError parsing modern.map!\n"), std::string::npos) << run.out;

    // The option matters here: kModern names the wad by a path under /home/me, and cutting it to
    // base.wad makes it name the file written above.
    run = RunTool("qvxprep", {"--wad-basenames", "modern.map", "strict.map"}, dir.Path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    run = RunQvxc({"strict.map", "strict.qvx"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    const std::vector<std::string> lines = run.Lines();
    // The counts show that the content survived and not just the syntax: the world and the player
    // start, the six faces of the brush, and the one texture they share.
    for (const std::string_view expected : {"Entities:\t2", "Polygons:\t6", "Textures:\t1"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n"
                                                                                << run.out;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "strict.qvx"));
}

TEST(QvxprepCorpus, ClassicMapsComeOutUnchangedAndModernMapsConvert)
{
    const std::filesystem::path corpus = std::filesystem::path(QVXC_SHARED_DIR) / "corpus";
    // GTEST_SKIP leaves the test at once, so a checkout without the corpus reports a skip and does
    // not reach the counts at the end, which would fail.
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int classic = 0;
    int modern = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".map") continue;
        SCOPED_TRACE(entry.path().string());
        const std::string text = ReadFileBytes(entry.path());
        // A map is classic when the folder two levels above it is called "maps", as in
        // maps/x/a.map. A map directly in maps, or any deeper than that, is held to the looser
        // rules for modern ones.
        const bool isClassic = entry.path().parent_path().parent_path().filename() == "maps";
        std::string out;
        PrepError error;
        // Ends the whole test at the first map that is refused, so the ones after it are not
        // tried; the trace names the file.
        ASSERT_TRUE(NormalizeMap(text, {}, out, error)) << "line " << error.line << ": " << error.message;
        if (isClassic) {
            ++classic;
            // Compared inside EXPECT_TRUE so that a mismatch does not print two whole maps.
            EXPECT_TRUE(out == text) << "classic map changed";
            EXPECT_TRUE(Normalize(ToCrLf(text)) == text) << "CR LF copy differs by more than its line ends";
        } else {
            ++modern;
            // There is no expected text for these maps, so the check is that the output is already
            // strict: normalizing it again must change nothing.
            EXPECT_TRUE(Normalize(out) == out) << "a second pass changes the output";
        }
    }
    // Without these a corpus with no maps of one kind, or a renamed folder, would pass without
    // testing anything.
    EXPECT_GT(classic, 0);
    EXPECT_GT(modern, 0);
}

}  // namespace
}  // namespace qvx::test
