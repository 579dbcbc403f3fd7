#include "mapreader/map_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mapreader/map_file.h"
#include "mapreader/map_tokens.h"
#include "support/reader_support.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

using namespace std::string_literals;
using test::ReaderRun;
using test::ReaderTempDir;
using test::Wad3Bytes;
using test::WadLump;

// A box from (-64 -64 -16) to (64 64 16), face normals pointing out.
constexpr std::array<const char*, 6> kBoxPlanes = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
constexpr const char* kFaceTail = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";

std::string Box(const std::array<std::string, 6>& textures)
{
    std::string text = "{\n";
    for (size_t i = 0; i < kBoxPlanes.size(); ++i) text += kBoxPlanes[i] + " "s + textures[i] + kFaceTail;
    return text + "}\n";
}

std::string Box(const std::string& texture)
{
    return Box({texture, texture, texture, texture, texture, texture});
}

std::vector<std::pair<std::string, std::string>> PropertiesOf(const RawEntity& entity)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const EntityProperty& p : entity.properties) result.emplace_back(p.key, p.value);
    return result;
}

struct TextureSeen {
    std::string name;
    int32_t index;
    int32_t width;
    int32_t height;
    bool operator==(const TextureSeen&) const = default;
};

std::vector<TextureSeen> TexturesOf(const TextureTable& table)
{
    std::vector<TextureSeen> result;
    for (int32_t i = 0; i < table.Count(); ++i)
        result.push_back({table[i].name, i, table[i].width, table[i].height});
    return result;
}

void PrintTo(const TextureSeen& t, std::ostream* os)
{
    *os << t.name << " #" << t.index << " " << t.width << "x" << t.height;
}

class MapReaderTest : public testing::Test {
   protected:
    ReaderRun Read(const std::string& text) { return test::ReadMapCapturing(dir.Write("test.map", text)); }
    std::string Wad(const std::string& name, const std::vector<WadLump>& lumps) const
    {
        return dir.Write(name, Wad3Bytes(lumps));
    }
    // A failed read prints `output`; the map file is not kept open.
    void ExpectFailure(const std::string& text, const std::string& output)
    {
        const ReaderRun run = Read(text);
        EXPECT_TRUE(run.opened);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.output, output);
        EXPECT_FALSE(test::IsFileOpen(dir.Path() + "/test.map"));
    }

    ReaderTempDir dir;
};

// --- Tokens ---------------------------------------------------------------

struct TokenCase {
    const char* what;
    std::string input;
    std::vector<std::pair<ReadStatus, std::string>> tokens;  // then the end of the file
};

TEST_F(MapReaderTest, TokensSplitAtSpaceAndLineFeedOnly)
{
    const std::string x512(512, 'x');
    const std::vector<TokenCase> cases = {
        {"separators",
         "a\tb c\r\nd  e\n",
         {{ReadOk, "a\tb"}, {ReadOk, "c"}, {ReadOk, "d"}, {ReadOk, ""}, {ReadOk, "e"}}},
        {"600 characters", std::string(600, 'x') + "\n", {{ReadOk, x512}, {ReadOk, std::string(88, 'x')}}},
        {"512 then a separator", x512 + " y\n", {{ReadOk, x512}, {ReadOk, ""}, {ReadOk, "y"}}},
        {"lone carriage return", "ab\rcd ef\n", {{ReadOk, "ab"}, {ReadOk, "ef"}}},
        {"cut off by the end", "ab cd", {{ReadOk, "ab"}}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        MapTokens tokens(c.input);
        for (const auto& [status, text] : c.tokens) {
            EXPECT_EQ(tokens.ReadToken(), status);
            EXPECT_EQ(std::string(tokens.Token()), text);
        }
        EXPECT_EQ(tokens.ReadToken(), ReadEndOfFile);
    }

    // The characters after a carriage return or a NUL byte are consumed with
    // the token but are not part of its text.
    for (const std::string& text : {"ab\rcd x"s, "ab\0cd x"s}) {
        MapTokens tokens(text);
        ASSERT_EQ(tokens.ReadToken(), ReadOk);
        EXPECT_EQ(tokens.Token(), "ab");
        ASSERT_EQ(tokens.ReadToken(), ReadEndOfFile);
    }
}

TEST_F(MapReaderTest, QuotedStringsKeepEverythingUpToTheClosingQuote)
{
    const std::string text = "\"a key\" \"two\r\nlines\"\r\n\"x\"dropped 'y z\" \"open";
    MapTokens tokens(text);
    // The opening quote is not tested: 'y z" is read as "y z".
    const std::vector<std::string> expected = {"a key", "two\r\nlines", "x", "y z"};
    for (const std::string& value : expected) {
        ASSERT_EQ(tokens.ReadQuotedString(), ReadOk);
        EXPECT_EQ(tokens.QuotedString(), value);
    }
    EXPECT_EQ(tokens.ReadQuotedString(), ReadEndOfFile);
}

TEST_F(MapReaderTest, QuotedStringsHaveNoLengthLimit)
{
    const std::string k600(600, 'k');
    const std::string v600(600, 'v');
    const std::string v100k(100000, 'w');
    // A wad piece of more than 512 characters, found beside the map.
    const std::string longPiece = "/" + std::string(600, 'd') + "/a.wad";
    Wad("a.wad", {{"tex", 16, 16}});
    const std::string map = "{\n\"" + k600 + "\" \"" + v600 + "\"\n\"big\" \"" + v100k + "\"\n\"wad\" \"" +
                            longPiece + "\"\n\"after\" \"x\"\n}\n";
    const ReaderRun run = Read(map);
    ASSERT_TRUE(run.ok) << run.output;
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(run.entities.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {k600, v600}, {"big", v100k}, {"wad", longPiece}, {"after", "x"}};
    EXPECT_EQ(PropertiesOf(run.entities[0]), expected);
}

TEST_F(MapReaderTest, NulByteEndsAKeyOrValue)
{
    const ReaderRun run = Read("{\n\"mapversion\0x\" \"220\0\"\n\"k\" \"a\0b\"\n}\n"s);
    ASSERT_TRUE(run.ok) << run.output;
    ASSERT_EQ(run.entities.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"k", "a"}};
    EXPECT_EQ(PropertiesOf(run.entities[0]), expected);
}

// --- Entity level -----------------------------------------------------------

TEST_F(MapReaderTest, EntityAndPropertyMessages)
{
    struct Case {
        const char* what;
        std::string map;
        std::string output;
    };
    const std::string expectedBrace = "Expected:\t{\nFound:\t";
    const std::string expectedLine = "Expected:\t\", {, or }\nFound:\t";
    const std::vector<Case> cases = {
        {"other first token", "x {\n}\n", expectedBrace + "x\n"},
        {"brace is the last byte", "{\n\"a\" \"b\"\n}", "Error reading entity!\n"},
        {"blank line after the last entity", "{\n}\n\n", expectedBrace + "\n"},
        {"space-indented property", "{\n \"a\" \"b\"\n}\n", expectedLine + " \n"},
        {"tab-indented property", "{\n\t\"a\" \"b\"\n}\n", expectedLine + "\t\n"},
        {"end of file inside an entity", "{\n\"a\" \"b\"\n", expectedLine + "\0\n"s},
        {"key cut off", "{\n\"key", "Error reading property name!\nError parsing property!\n"},
        {"value cut off", "{\n\"key\" \"val", "Error reading value of key!\nError parsing property!\n"},
        {"map version cut off", "{\n\"mapversion\" \"2",
         "Error reading value of mapversion!\nError parsing property!\n"},
        {"wad value cut off", "{\n\"wad\" \"a", "Error reading value of wad!\nError parsing property!\n"},
        {"wrong map version", "{\n\"mapversion\" \"221\"\n}\n",
         "Wrong map version!\nError parsing property!\n"},
        {"map version with a space", "{\n\"mapversion\" \"220 \"\n}\n",
         "Wrong map version!\nError parsing property!\n"},
        {"second entity bad", "{\n}\n{\n}\n}\n", expectedBrace + "}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFailure(c.map, c.output);
    }
}

TEST_F(MapReaderTest, UnreadableFilesGiveNoText)
{
    for (const std::string& path : {dir.Path(), dir.Path() + "/missing.map"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(MapText::Read(path));
    }
}

TEST_F(MapReaderTest, EmptyFileHasNoEntities)
{
    const ReaderRun run = Read("");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.entities.empty());
    EXPECT_TRUE(run.textures.Empty());
}

TEST_F(MapReaderTest, EntitiesAndPropertiesKeepFileOrder)
{
    const std::string a = Wad("a.wad", {{"tex", 16, 16}});
    const std::string b = Wad("b.wad", {{"other", 8, 8}});
    const std::string map = "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n\"wad\" \"" + a + ";" +
                            b + "\"\n" + Box("tex") + "\"MapVersion\" \"221\"\n" + Box("other") + "}\n" +
                            "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n";
    const ReaderRun run = Read(map);
    ASSERT_TRUE(run.ok) << run.output;
    ASSERT_EQ(run.entities.size(), 2u);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.textures.Count(), 2);

    const std::vector<std::pair<std::string, std::string>> first = {
        {"classname", "worldspawn"}, {"wad", a + ";" + b}, {"MapVersion", "221"}};
    const std::vector<std::pair<std::string, std::string>> second = {{"classname", "info_player_start"},
                                                                     {"origin", "0 0 0"}};
    EXPECT_EQ(PropertiesOf(run.entities[0]), first);
    EXPECT_EQ(PropertiesOf(run.entities[1]), second);
    EXPECT_EQ(run.entities[0].brushes.size(), 2u);
    EXPECT_TRUE(run.entities[1].brushes.empty());
    // The archives are not kept beyond the read.
    EXPECT_FALSE(test::IsFileMapped(a));
    EXPECT_FALSE(test::IsFileMapped(b));
}

TEST_F(MapReaderTest, LongMapReadsEveryEntity)
{
    constexpr int kEntities = 50000;  // about 2 MB
    std::string map;
    for (int i = 0; i < kEntities; ++i)
        map += "{\n\"classname\" \"light\"\n\"origin\" \"" + std::to_string(i) + " 0 0\"\n}\n";
    const ReaderRun run = Read(map);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(run.entities.size(), size_t{kEntities});
    EXPECT_EQ(run.entities.back().number, kEntities - 1);
    EXPECT_EQ(run.entities.back().properties[1].value, std::to_string(kEntities - 1) + " 0 0");
}

// --- Brushes and faces ------------------------------------------------------

TEST_F(MapReaderTest, BrushAndFaceMessages)
{
    const std::string wad = Wad("t.wad", {{"tex", 64, 64}});
    const std::string head = "{\n\"wad\" \"" + wad + "\"\n{\n";
    const std::string points = "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )";
    const std::string face = points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    const std::string inBrush = "Error parsing brush!\n";
    const std::string inFace = "Error parsing face!\n" + inBrush;
    struct Case {
        const char* what;
        std::string body;  // after the brush's opening line
        std::string output;
    };
    const std::vector<Case> cases = {
        {"end of file inside a brush", face, "Expected:\t( or }\nFound:\t\0\n"s + inBrush},
        {"other line start", "x\n}\n}\n", "Expected:\t( or }\nFound:\tx\n" + inBrush},
        {"closing brace is the last byte", face + "}", "Error reading brush!\n" + inBrush},
        {"point cut off", "( 0 0 0 ) ( 1 0", "Error reading plane definition!\n" + inFace},
        {"two spaces in a point", "( 0 0 0 ) ( 1  0 0 ) ( 0 1 0 ) tex",
         "Error reading plane definition!\n" + inFace},
        {"wrong bracket", "( 0 0 0 ) [ 1 0 0 ] ( 0 1 0 ) tex", "Error reading plane definition!\n" + inFace},
        {"texture name cut off", points + " tex", "Error reading texture name!\n" + inFace},
        {"unknown texture", points + " missing [", "Unable to find texture missing!\n" + inFace},
        {"empty texture name", points + "  [ 1 0 0 0 ]", "Unable to find texture !\n" + inFace},
        {"axis with three numbers", points + " tex [ 1 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n",
         "Error reading texture axis! (Wrong WorldCraft version?)\n" + inFace},
        {"second axis cut off", points + " tex [ 1 0 0 0 ] [ 0 -1",
         "Error reading texture axis! (Wrong WorldCraft version?)\n" + inFace},
        {"rotation cut off", points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0",
         "Error reading rotation!\n" + inFace},
        {"U scale cut off", points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1",
         "Error reading U scale!\n" + inFace},
        {"V scale cut off", points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
         "Error reading V scale!\n" + inFace},
        {"last token cut off", points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 ",
         "Error reading face!\n" + inFace},
        // The tenth item swallows the next line's "(", so the look-ahead
        // meets the first digit of its first number.
        {"face line without the trailing space",
         points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n" + face + "}\n}\n",
         "Expected:\t( or }\nFound:\t0\n" + inBrush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFailure(head + c.body, c.output);
    }

    // A brush that does not begin with "{" alone on its line.
    ExpectFailure("{\n{x\n}\n}\n", "Expected:\t{\nFound:\t{x\n" + inBrush);
    ExpectFailure("{\n{", "Error reading brush!\n" + inBrush);
    // Textures come only from archives named before the face.
    ExpectFailure("{\n" + Box("tex") + "\"wad\" \"" + wad + "\"\n}\n",
                  "Unable to find texture tex!\n" + inFace);
}

TEST_F(MapReaderTest, PointsAndAxesExchangeTheirLastTwoNumbers)
{
    const std::string wad = Wad("t.wad", {{"tex", 64, 64}});
    const ReaderRun run = Read("{\n\"wad\" \"" + wad +
                               "\"\n{\n( 1 2 3 ) ( abc 0x10 \t1e1 ) ( -0 .5 +7 ) tex [ 0 1 0 16 ] "
                               "[ -1.5e+1 12abc .5 +7 ] 0 2 0.25 \n}\n}\n");
    ASSERT_TRUE(run.ok) << run.output;
    ASSERT_EQ(run.entities.size(), 1u);
    ASSERT_EQ(run.entities[0].brushes.size(), 1u);
    const RawBrush& brush = run.entities[0].brushes[0];
    EXPECT_EQ(brush.place.entity, 0);
    EXPECT_EQ(brush.place.brush, 0);
    EXPECT_EQ(brush.place.line, 3);
    ASSERT_EQ(brush.faces.size(), 1u);
    const MapFace& face = brush.faces[0];
    EXPECT_EQ(face.line, 4);
    EXPECT_TRUE(Equals(face.points[0], {1, 3, 2}));
    // Numbers as atof reads them: never rejected, 0 when there is none.
    EXPECT_TRUE(Equals(face.points[1], {0, 10, 16}));
    EXPECT_TRUE(Equals(face.points[2], {0, 7, 0.5}));
    EXPECT_TRUE(Equals(face.uAxis.direction, {0, 0, 1}));
    EXPECT_EQ(face.uAxis.offset, 16);
    EXPECT_TRUE(Equals(face.vAxis.direction, {-15, 0.5, 12}));
    EXPECT_EQ(face.vAxis.offset, 7);
    EXPECT_EQ(face.uScale, 2);
    EXPECT_EQ(face.vScale, 0.25);
    EXPECT_EQ(face.textureIndex, 0);
}

TEST_F(MapReaderTest, EmptyBrushIsAccepted)
{
    const ReaderRun run = Read("{\n{\n}\n}\n");
    ASSERT_TRUE(run.ok) << run.output;
    ASSERT_EQ(run.entities.size(), 1u);
    ASSERT_EQ(run.entities[0].brushes.size(), 1u);
    EXPECT_TRUE(run.entities[0].brushes[0].faces.empty());
}

// --- Textures -----------------------------------------------------------------

TEST_F(MapReaderTest, TexturesIndexedInOrderOfFirstUse)
{
    const std::string a = Wad("a.wad", {{"A", 16, 16}, {"SHARED", 32, 32}});
    const std::string b = Wad("b.wad", {{"B", 64, 64}, {"SHARED", 128, 8}, {"C", 4, 4}});
    const std::string c = Wad("c.wad", {{"C", 8, 8}});
    // The second entity's archive comes after the first's: C is taken from
    // b.wad, which was mapped first.
    const std::string map = "{\n\"wad\" \"" + a + ";" + b + "\"\n" +
                            Box({"A", "B", "a", "shared", "A", "b"}) + "}\n{\n\"wad\" \"" + c + "\"\n" +
                            Box({"c", "Shared", "C", "b", "a", "B"}) + "}\n";
    const ReaderRun run = Read(map);
    ASSERT_TRUE(run.ok) << run.output;
    EXPECT_EQ(run.output, "");
    const std::vector<TextureSeen> expected = {
        {"A", 0, 16, 16}, {"B", 1, 64, 64}, {"shared", 2, 32, 32}, {"c", 3, 4, 4}};
    EXPECT_EQ(TexturesOf(run.textures), expected);
    ASSERT_EQ(run.entities.size(), 2u);
    std::vector<int32_t> indices;
    for (const RawEntity& entity : run.entities)
        for (const MapFace& face : entity.brushes.at(0).faces) indices.push_back(face.textureIndex);
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 0, 2, 0, 1, 3, 2, 3, 1, 0, 1}));
}

// --- Archives -------------------------------------------------------------------

TEST_F(MapReaderTest, ArchiveErrorsEndTheRead)
{
    const std::string good = Wad("good.wad", {{"tex", 64, 64}});
    const std::string bad = dir.Write("bad.wad", "WAD2" + std::string(8, '\0'));
    const std::string empty = dir.Write("empty.wad", "");
    const std::string missing = dir.Path() + "/sub/missing.wad";
    const std::string inProperty = "Error parsing property!\n";
    const std::string inFace = "Error parsing face!\nError parsing brush!\n";
    struct Case {
        const char* what;
        std::string wad;
        std::string texture;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"missing archive", good + ";" + missing, "tex",
         "Error loading WAD file " + missing + ": No such file or directory\n" + inProperty},
        {"empty piece at the end", good + ";", "tex",
         "Error loading WAD file : No such file or directory\n" + inProperty},
        {"two semicolons", good + ";;" + good, "tex",
         "Error loading WAD file : No such file or directory\n" + inProperty},
        {"empty value", "", "tex", "Error loading WAD file : No such file or directory\n" + inProperty},
        {"empty archive file", empty, "tex",
         "Error loading WAD file " + empty + ": Invalid argument\n" + inProperty},
        {"malformed archive reached by a lookup", good + ";" + bad, "other",
         "Error loading WAD file " + bad + ": Invalid WAD3 header id.\n" + inFace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFailure("{\n\"wad\" \"" + c.wad + "\"\n" + Box(c.texture) + "}\n", c.output);
        EXPECT_FALSE(test::IsFileMapped(good));
        EXPECT_FALSE(test::IsFileMapped(bad));
    }

    // A malformed archive that no lookup reaches does no harm.
    const ReaderRun run = Read("{\n\"wad\" \"" + good + ";" + bad + "\"\n" + Box("tex") + "}\n");
    EXPECT_TRUE(run.ok) << run.output;
}

TEST_F(MapReaderTest, ArchivesAreFoundBesideTheMap)
{
    Wad("textures.wad", {{"tex", 16, 16}});
    Wad("Other.WAD", {{"other", 32, 32}});
    Wad("a.wad", {{"first", 1, 1}});
    Wad("A.WAD", {{"first", 2, 2}});
    struct Case {
        const char* what;
        std::string piece;
        std::string texture;
        int32_t width;
    };
    const std::vector<Case> cases = {
        {"foreign folders, exact name", "C:\\games\\mod\\textures.wad", "tex", 16},
        {"missing folder, other letter case", "/no/such/folder/TEXTURES.wad", "tex", 16},
        {"bare name in other letter case", "other.wad", "other", 32},
        {"exact name preferred", "\\x\\a.wad", "first", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReaderRun run = Read("{\n\"wad\" \"" + c.piece + "\"\n" + Box(c.texture) + "}\n");
        ASSERT_TRUE(run.ok) << run.output;
        EXPECT_EQ(run.output, "");
        ASSERT_EQ(run.entities.size(), 1u);
        EXPECT_EQ(run.entities[0].properties[0].value, c.piece);
        ASSERT_EQ(run.textures.Count(), 1);
        EXPECT_EQ(run.textures[0].width, c.width);
    }

    ExpectFailure(
        "{\n\"wad\" \"\\games\\nothing.wad\"\n}\n",
        "Error loading WAD file \\games\\nothing.wad: No such file or directory\nError parsing property!\n");
    // A trailing separator leaves no name to look for.
    ExpectFailure("{\n\"wad\" \"/no/such/\"\n}\n",
                  "Error loading WAD file /no/such/: No such file or directory\nError parsing property!\n");
}

}  // namespace
}  // namespace qvx
