#include "mapreader/map_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "geometry/brush_geometry.h"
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

std::string Counts(int entities, int polygons, int textures)
{
    return "Entities:\t" + std::to_string(entities) + "\nPolygons:\t" + std::to_string(polygons) +
           "\nTextures:\t" + std::to_string(textures) + "\n";
}

int TotalPolygons(const Entity* entity)
{
    int total = 0;
    for (; entity != nullptr; entity = entity->next.get()) total += entity->PolygonCount();
    return total;
}

std::vector<std::pair<std::string, std::string>> PropertiesOf(const Entity& entity)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const EntityProperty* p = entity.properties.get(); p != nullptr; p = p->next.get())
        result.emplace_back(p->key, p->value);
    return result;
}

struct TextureSeen {
    std::string name;
    int32_t index;
    int32_t width;
    int32_t height;
    bool operator==(const TextureSeen&) const = default;
};

std::vector<TextureSeen> TexturesOf(const TextureEntry* entry)
{
    std::vector<TextureSeen> result;
    for (; entry != nullptr; entry = entry->next.get())
        result.push_back({entry->name, entry->index, entry->width, entry->height});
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
    // A failed read prints `output` and hands nothing out.
    void ExpectFailure(const std::string& text, const std::string& output)
    {
        const ReaderRun run = Read(text);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.output, output);
        EXPECT_EQ(run.entities, nullptr);
        EXPECT_EQ(run.textures, nullptr);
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
        MapReader reader;
        ASSERT_TRUE(reader.OpenMap(dir.Write("tokens.map", c.input).c_str()));
        for (const auto& [status, text] : c.tokens) {
            EXPECT_EQ(reader.ReadToken(), status);
            EXPECT_EQ(std::string(reader.Token()), text);
        }
        EXPECT_EQ(reader.ReadToken(), ReadEndOfFile);
    }

    // The characters after a carriage return are read into the buffer but
    // are not part of the token's text.
    MapReader reader;
    ASSERT_TRUE(reader.OpenMap(dir.Write("cr.map", "ab\rcd ").c_str()));
    ASSERT_EQ(reader.ReadToken(), ReadOk);
    EXPECT_EQ(std::string(reader.Token(), 5), "ab\0cd"s);
}

TEST_F(MapReaderTest, QuotedStringsKeepEverythingUpToTheClosingQuote)
{
    const std::string text = "\"a key\" \"two\r\nlines\"\r\n\"x\"dropped 'y z\" \"open";
    MapReader reader;
    ASSERT_TRUE(reader.OpenMap(dir.Write("quoted.map", text).c_str()));
    // The opening quote is not tested: 'y z" is read as "y z".
    const std::vector<std::string> expected = {"a key", "two\r\nlines", "x", "y z"};
    for (const std::string& value : expected) {
        ASSERT_EQ(reader.ReadQuotedString(), ReadOk);
        EXPECT_EQ(reader.QuotedString(), value);
    }
    EXPECT_EQ(reader.ReadQuotedString(), ReadEndOfFile);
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
    EXPECT_EQ(run.output, Counts(1, 0, 0));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {k600, v600}, {"big", v100k}, {"wad", longPiece}, {"after", "x"}};
    EXPECT_EQ(PropertiesOf(*run.entities), expected);
}

TEST_F(MapReaderTest, NulByteEndsAKeyOrValue)
{
    const ReaderRun run = Read("{\n\"mapversion\0x\" \"220\0\"\n\"k\" \"a\0b\"\n}\n"s);
    ASSERT_TRUE(run.ok) << run.output;
    const std::vector<std::pair<std::string, std::string>> expected = {{"k", "a"}};
    EXPECT_EQ(PropertiesOf(*run.entities), expected);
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

TEST_F(MapReaderTest, UnreadableFilesFailSilently)
{
    for (const std::string& path : {dir.Path(), dir.Path() + "/missing.map"}) {
        SCOPED_TRACE(path);
        const ReaderRun run = test::ReadMapCapturing(path);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.output, "");
    }
    std::unique_ptr<Entity> entities;
    std::unique_ptr<TextureEntry> textures;
    EXPECT_FALSE(MapReader().ReadMap(nullptr, entities, textures));
}

TEST_F(MapReaderTest, EmptyFileHasNoEntities)
{
    const ReaderRun run = Read("");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.output, Counts(0, 0, 0));
    EXPECT_EQ(run.entities, nullptr);
    EXPECT_EQ(run.textures, nullptr);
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
    ASSERT_EQ(ChainCount(run.entities.get()), 2);
    EXPECT_EQ(run.output, Counts(2, TotalPolygons(run.entities.get()), 2));

    const std::vector<std::pair<std::string, std::string>> first = {
        {"classname", "worldspawn"}, {"wad", a + ";" + b}, {"MapVersion", "221"}};
    const std::vector<std::pair<std::string, std::string>> second = {{"classname", "info_player_start"},
                                                                     {"origin", "0 0 0"}};
    EXPECT_EQ(PropertiesOf(*run.entities), first);
    EXPECT_EQ(PropertiesOf(*run.entities->next), second);
    EXPECT_EQ(run.entities->next->polygons, nullptr);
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
    EXPECT_EQ(run.output, Counts(kEntities, 0, 0));
    ASSERT_EQ(ChainCount(run.entities.get()), kEntities);
    const Entity* last = run.entities.get();
    while (last->next) last = last->next.get();
    EXPECT_EQ(last->properties->next->value, std::to_string(kEntities - 1) + " 0 0");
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
    MapReader reader;
    ASSERT_TRUE(reader.OpenMap(
        dir.Write("points.map",
                  "( 1 2 3 ) [ 0 1 0 16 ] ( abc 0x10 \t1e1 ) [ -1.5e+1 12abc .5 +7 ] ( 1  2 3 )\n")
            .c_str()));
    Vec3 point;
    TexAxis axis;
    ASSERT_EQ(reader.ReadPoint(point), ReadOk);
    EXPECT_TRUE(Equals(point, {1, 3, 2}));
    ASSERT_EQ(reader.ReadTexAxis(axis), ReadOk);
    EXPECT_TRUE(Equals(axis.direction, {0, 0, 1}));
    EXPECT_EQ(axis.offset, 16);
    // Numbers as atof reads them: never rejected, 0 when there is none.
    ASSERT_EQ(reader.ReadPoint(point), ReadOk);
    EXPECT_TRUE(Equals(point, {0, 10, 16}));
    ASSERT_EQ(reader.ReadTexAxis(axis), ReadOk);
    EXPECT_TRUE(Equals(axis.direction, {-15, 0.5, 12}));
    EXPECT_EQ(axis.offset, 7);
    // The empty token between two spaces is a number; ")" then comes too late.
    EXPECT_EQ(reader.ReadPoint(point), ReadFailed);
}

TEST_F(MapReaderTest, EmptyBrushIsAccepted)
{
    const ReaderRun run = Read("{\n{\n}\n}\n");
    ASSERT_TRUE(run.ok) << run.output;
    EXPECT_EQ(run.output, Counts(1, TotalPolygons(run.entities.get()), 0));
}

TEST_F(MapReaderTest, DegeneratePolygonStopLeavesNothingOpen)
{
    const std::string wad = Wad("t.wad", {{"tex", 64, 64}});
    // A seventh plane through one edge of the box: its polygon is that edge.
    std::string box = Box("tex");
    box.insert(box.size() - 2, "( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 ) tex"s + kFaceTail);
    const std::string path = dir.Write("test.map", "{\n\"wad\" \"" + wad + "\"\n" + box + "}\n");

    MapReader reader;
    std::unique_ptr<Entity> entities;
    std::unique_ptr<TextureEntry> textures;
    testing::internal::CaptureStdout();
    EXPECT_THROW(reader.ReadMap(path.c_str(), entities, textures), DegeneratePolygonStop);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Degenerate polygon!\n");
    EXPECT_EQ(entities, nullptr);
    EXPECT_EQ(textures, nullptr);
    EXPECT_FALSE(test::IsFileMapped(wad));
    EXPECT_FALSE(test::IsFileOpen(path));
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
    EXPECT_EQ(run.output, Counts(2, TotalPolygons(run.entities.get()), 4));
    const std::vector<TextureSeen> expected = {
        {"A", 0, 16, 16}, {"B", 1, 64, 64}, {"shared", 2, 32, 32}, {"c", 3, 4, 4}};
    EXPECT_EQ(TexturesOf(run.textures.get()), expected);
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
        EXPECT_EQ(run.output, Counts(1, TotalPolygons(run.entities.get()), 1));
        EXPECT_EQ(run.entities->properties->value, c.piece);
        ASSERT_NE(run.textures, nullptr);
        EXPECT_EQ(run.textures->width, c.width);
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
