/*
 * Checks how the text of a map becomes entities, brushes, faces and texture indices, and what is
 * printed when it cannot. Small builders put together map text and archives; the tests hand them
 * to a reader with a texture catalogue and a buffered console, then compare the records, the
 * catalogue and the exact output. The catalogue is filled as the text is read, so an archive has
 * to be named before the first face that uses it. Later tests read map files from disk, and the
 * last ones compile whole maps to check the order of messages across stages, the counts and the
 * release of files.
 */
#include "mapreader/map_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compile/pipeline.h"
#include "console/console.h"
#include "driver/driver.h"
#include "format/qvx_writer.h"
#include "mapreader/map_file.h"
#include "math/little_endian.h"
#include "support/reader_support.h"
#include "support/trickle_source.h"
#include "support/wad_bytes.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

using namespace std::string_literals;
using test::MapRead;
using test::ReaderTempDir;
using test::Wad3Bytes;
using test::WadLump;
using Properties = std::vector<std::pair<std::string, std::string>>;

// A box from (-64 -64 -16) to (64 64 16), face normals pointing out.
constexpr std::array<const char*, 6> kBoxPlanes = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
// What follows the texture name: the U and V axes, each with its offset, then rotation, U scale
// and V scale. The space before the line end is needed, as the reader takes one more item after
// the V scale and would otherwise take it from the next line.
constexpr const char* kFaceTail = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";

// Gives one brush as eight lines: the opening brace, a face for each entry of kBoxPlanes with the
// texture of the same index, and the closing brace. Tests that expect line numbers count on this.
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

// The box with a seventh face line before its closing brace.
std::string BoxWithFace(const std::string& points)
{
    std::string box = Box("tex");
    // The text ends in a brace and a line end, so two characters before the end is just ahead of
    // the brace. The added face comes after the six of the box and so has index 6.
    box.insert(box.size() - 2, points + " tex" + kFaceTail);
    return box;
}

// Gives a complete property line with its line end, so that it can stand between other lines of an
// entity. The value may hold several archive paths separated by semicolons.
std::string WadProperty(const std::string& value) { return "\"wad\" \"" + value + "\"\n"; }

// Plain pairs can be compared with a braced list and printed by GoogleTest when they differ. The
// order of the file is kept, so a test also fails on properties that changed places.
Properties PropertiesOf(const RawEntity& entity)
{
    Properties result;
    for (const EntityProperty& p : entity.properties) result.emplace_back(p.key, p.value);
    return result;
}

// A catalogue entry cut down to what the tests compare. The default comparison is what lets two
// vectors of these be checked with EXPECT_EQ.
struct TextureSeen {
    std::string name;
    int32_t width;
    int32_t height;
    bool operator==(const TextureSeen&) const = default;
};

std::vector<TextureSeen> TexturesOf(const TextureCatalogue& catalogue)
{
    std::vector<TextureSeen> result;
    for (const TextureEntry& entry : catalogue.Textures().Entries())
        result.push_back({entry.name, entry.width, entry.height});
    return result;
}

// GoogleTest finds this by argument lookup because it stands in the namespace of TextureSeen;
// without it a mismatch would be shown as raw bytes.
void PrintTo(const TextureSeen& t, std::ostream* os) { *os << t.name << " " << t.width << "x" << t.height; }

// Joins the faces of all brushes into one list, brush by brush. For an entity made of a single Box
// the list therefore lines up with the six textures given to it.
std::vector<int32_t> FaceTextures(const RawEntity& entity)
{
    std::vector<int32_t> indices;
    for (const RawBrush& brush : entity.brushes)
        for (const MapFace& face : brush.faces) indices.push_back(face.textureIndex);
    return indices;
}

// GoogleTest makes a new fixture for every test, so archives and maps written by one test are not
// found by another, and the same file names can be used again.
class MapReaderTest : public testing::Test {
   protected:
    // Archives named by a foreign path are looked for in the temporary folder.
    TextureCatalogue FolderCatalogue() const { return TextureCatalogue(dir.Path()); }
    // One archive given as bytes: "tex", 64 x 64.
    TextureCatalogue BytesCatalogue() const
    {
        TextureCatalogue catalogue(dir.Path());
        // With the archive added here a map needs no "wad" property, and a test of faces does not
        // depend on the file system. The bytes belong to the fixture and so outlive the catalogue
        // of a test.
        catalogue.AddArchiveBytes("t.wad", AsBytes(texWad));
        return catalogue;
    }

    MapRead Read(const std::string& text)
    {
        // The catalogue ends with this call. A test that looks at the textures or archives
        // afterwards has to make its own catalogue and call ReadMapText itself.
        TextureCatalogue catalogue = FolderCatalogue();
        return test::ReadMapText(text, catalogue);
    }

    // The returned path goes straight into a "wad" value, where it names the file by its full
    // path; tests of the search beside the map ignore it and write a foreign path instead.
    std::string Wad(const std::string& name, const std::vector<WadLump>& lumps) const
    {
        return dir.Write(name, Wad3Bytes(lumps));
    }

    // A failed read prints `output`, each enclosing level adding its line.
    static void ExpectFailure(const std::string& text, const std::string& output, TextureCatalogue& catalogue)
    {
        // The whole output is compared, not a part of it, so a missing line, a line too many or a
        // changed order of the levels fails as well.
        const MapRead read = test::ReadMapText(text, catalogue);
        EXPECT_EQ(read.status, ReadFailed);
        EXPECT_EQ(read.printed, output);
    }
    void ExpectFailure(const std::string& text, const std::string& output)
    {
        // A fresh catalogue for each call: archives named by one failing map cannot supply
        // textures to the next.
        TextureCatalogue catalogue = FolderCatalogue();
        ExpectFailure(text, output, catalogue);
    }

    ReaderTempDir dir;
    const std::string texWad = Wad3Bytes({{"tex", 64, 64}});
};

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
    // Messages come from the innermost level outwards: a value that is cut off is reported first,
    // then the property around it. A closing brace as the last byte fails because something must
    // still follow it. At the end of the text the character shown as found is a zero byte, and
    // that case needs the s suffix, as a plain literal would stop at the zero. In the last case
    // two entities are read whole before a stray brace stands where an opening one is wanted.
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

// The driver builds and merges what a failed entity holds, and merges only a
// closed one: the entity hands over its properties and complete brushes.
TEST_F(MapReaderTest, FailedEntityKeepsWhatWasRead)
{
    struct Case {
        const char* what;
        std::string map;
        bool closed;
        size_t brushes;
    };
    // One property and one complete brush, both of which must survive whatever is appended. The
    // unfinished second brush and the unfinished property "c" must not be handed over, so the
    // expected counts stay at one brush and one property.
    const std::string body = "{\n\"a\" \"b\"\n{\n}\n";
    const std::vector<Case> cases = {
        {"closing brace is the last byte", body + "}", true, 1},
        {"brush cut off", body + "{\n( 0", false, 1},
        {"property cut off", body + "\"c\" \"d", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MapRead read = Read(c.map);
        ASSERT_EQ(read.status, ReadFailed);
        // The entity that failed is handed over apart from the finished ones, in its own record
        // with its own closed flag. That flag is true even for a failed read when the closing
        // brace itself was seen.
        EXPECT_TRUE(read.entities.empty());
        EXPECT_EQ(read.failed.closed, c.closed);
        EXPECT_EQ(PropertiesOf(read.failed.entity), (Properties{{"a", "b"}}));
        EXPECT_EQ(read.failed.entity.brushes.size(), c.brushes);
    }
}

TEST_F(MapReaderTest, EmptyTextHasNoEntities)
{
    const MapRead read = Read("");
    // Running out of text between entities is the normal end of a read, not a failure; this is
    // also the status that the tests of good maps wait for.
    EXPECT_EQ(read.status, ReadEndOfFile);
    EXPECT_TRUE(read.entities.empty());
    EXPECT_EQ(read.printed, "");
}

// A large entity comes in parts of at most a given number of brushes; every
// part carries the entity's number and first line, the brushes go on counting.
TEST_F(MapReaderTest, EntitiesInPartsOfAFewBrushes)
{
    // What one call of ReadEntity is expected to give. The properties are those met since the
    // previous part, not all those of the entity so far.
    struct Part {
        int32_t number;
        int32_t line;
        Properties properties;
        std::vector<int32_t> brushes;  // their numbers within the entity
        bool more;
        bool closed;
    };
    const std::vector<Part> expected = {
        {0, 1, {{"a", "1"}}, {0, 1}, true, false},
        {0, 1, {{"b", "2"}}, {2}, false, true},
        // The limit is reached just before the closing brace.
        {1, 11, {}, {0, 1}, true, false},
        {1, 11, {}, {}, false, true},
    };
    const std::string text = "{\n\"a\" \"1\"\n{\n}\n{\n}\n\"b\" \"2\"\n{\n}\n}\n{\n{\n}\n{\n}\n}\n";
    TextureCatalogue catalogue = FolderCatalogue();
    BufferedConsole console;
    MapReader reader(text, catalogue, console);
    for (const Part& part : expected) {
        // Reaching the limit ends the part at once, without a look at what follows. The second
        // entity has exactly two brushes, so its first part still says that more is to come, and a
        // part without brushes brings the closing brace.
        const EntityRead read = reader.ReadEntity(2);
        ASSERT_EQ(read.status, ReadOk);
        EXPECT_EQ(read.entity.number, part.number);
        EXPECT_EQ(read.entity.line, part.line);
        EXPECT_EQ(PropertiesOf(read.entity), part.properties);
        std::vector<int32_t> brushes;
        for (const RawBrush& brush : read.entity.brushes) {
            EXPECT_EQ(brush.place.entity, part.number);
            // The number counts within the entity and not within the part: the first entity gives
            // 0 and 1, then 2. Errors and merging that refer to a brush by number rely on it not
            // starting again.
            brushes.push_back(brush.place.brush);
        }
        EXPECT_EQ(brushes, part.brushes);
        EXPECT_EQ(read.more, part.more);
        EXPECT_EQ(read.closed, part.closed);
    }
    EXPECT_EQ(reader.ReadEntity(2).status, ReadEndOfFile);
    EXPECT_TRUE(console.Empty());
}

TEST_F(MapReaderTest, EntitiesAndPropertiesKeepFileOrder)
{
    const std::string a = Wad("a.wad", {{"tex", 16, 16}});
    const std::string b = Wad("b.wad", {{"other", 8, 8}});
    const std::string map = "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n" +
                            WadProperty(a + ";" + b) + Box("tex") + "\"MapVersion\" \"221\"\n" +
                            Box("other") + "}\n" +
                            "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n";
    const MapRead read = Read(map);
    ASSERT_EQ(read.status, ReadEndOfFile) << read.printed;
    EXPECT_EQ(read.printed, "");
    ASSERT_EQ(read.entities.size(), 2u);

    const RawEntity& first = read.entities[0];
    const RawEntity& second = read.entities[1];
    // The "mapversion" property is checked and then dropped, while "wad" is both acted on and
    // kept. Keys are compared with letter case, so "MapVersion" is an ordinary property and its
    // 221 is not refused.
    EXPECT_EQ(PropertiesOf(first),
              (Properties{{"classname", "worldspawn"}, {"wad", a + ";" + b}, {"MapVersion", "221"}}));
    EXPECT_EQ(PropertiesOf(second), (Properties{{"classname", "info_player_start"}, {"origin", "0 0 0"}}));
    EXPECT_TRUE(second.brushes.empty());

    // Where each record starts: entity and brush numbers, 1-based lines.
    EXPECT_EQ(first.number, 0);
    EXPECT_EQ(first.line, 1);
    EXPECT_EQ(second.number, 1);
    EXPECT_EQ(second.line, 23);
    ASSERT_EQ(first.brushes.size(), 2u);
    const RawBrush& later = first.brushes[1];
    EXPECT_EQ(later.place.entity, 0);
    EXPECT_EQ(later.place.brush, 1);
    EXPECT_EQ(later.place.line, 14);
    ASSERT_EQ(later.faces.size(), 6u);
    EXPECT_EQ(later.faces[0].line, 15);
    EXPECT_EQ(later.faces[5].line, 20);
}

TEST_F(MapReaderTest, LongMapReadsEveryEntity)
{
    constexpr int kEntities = 50000;  // about 2 MB, many blocks of the file read
    std::string map;
    for (int i = 0; i < kEntities; ++i)
        map += "{\n\"classname\" \"light\"\n\"origin\" \"" + std::to_string(i) + " 0 0\"\n}\n";
    const std::optional<MapText> text = MapText::Read(dir.Write("long.map", map));
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->View().size(), map.size());
    // Compared inside ASSERT_TRUE, as a failing ASSERT_EQ would print both texts of some 2 MB.
    ASSERT_TRUE(text->View() == map);
    const MapRead read = Read(std::string(text->View()));
    ASSERT_EQ(read.status, ReadEndOfFile);
    ASSERT_EQ(read.entities.size(), static_cast<size_t>(kEntities));
    // Property 1 is the origin, the only one that differs between entities. The last entity must
    // carry 49999, which shows that none was skipped or read twice on the way.
    EXPECT_EQ(read.entities.back().properties[1].value, std::to_string(kEntities - 1) + " 0 0");
    EXPECT_EQ(read.entities.back().number, kEntities - 1);
}

TEST_F(MapReaderTest, QuotedStringsHaveNoLengthLimit)
{
    const std::string k600(600, 'k');
    const std::string v600(600, 'v');
    // Far longer than the two strings of 600 characters, and followed by further properties, so
    // that a string cut short would also upset what is read after it.
    const std::string v100k(100000, 'w');
    // A wad piece of more than 512 characters, found beside the map.
    const std::string longPiece = "/" + std::string(600, 'd') + "/a.wad";
    Wad("a.wad", {{"tex", 16, 16}});
    const std::string map = "{\n\"" + k600 + "\" \"" + v600 + "\"\n\"big\" \"" + v100k + "\"\n" +
                            WadProperty(longPiece) + "\"after\" \"x\"\n}\n";
    TextureCatalogue catalogue = FolderCatalogue();
    const MapRead read = test::ReadMapText(map, catalogue);
    ASSERT_EQ(read.status, ReadEndOfFile) << read.printed;
    ASSERT_EQ(read.entities.size(), 1u);
    EXPECT_EQ(PropertiesOf(read.entities[0]),
              (Properties{{k600, v600}, {"big", v100k}, {"wad", longPiece}, {"after", "x"}}));
    // The folder of 600 letters does not exist, so the archive was found by its last name,
    // "a.wad". The list of textures stays empty because an entry is made when a face uses a
    // texture, not when an archive is added.
    EXPECT_EQ(catalogue.ArchiveCount(), 1u);
    EXPECT_TRUE(catalogue.Textures().Empty());
}

TEST_F(MapReaderTest, NulByteEndsAKeyOrValue)
{
    // Cut at the zero byte, the first key becomes "mapversion" and its value "220", which passes
    // the version check and is dropped like any other map version. Only "k" is left, with "a" as
    // its value. The s suffix keeps the zero bytes in the text.
    const MapRead read = Read("{\n\"mapversion\0x\" \"220\0\"\n\"k\" \"a\0b\"\n}\n"s);
    ASSERT_EQ(read.status, ReadEndOfFile) << read.printed;
    ASSERT_EQ(read.entities.size(), 1u);
    EXPECT_EQ(PropertiesOf(read.entities[0]), (Properties{{"k", "a"}}));
}

// --- Brushes and faces ------------------------------------------------------

TEST_F(MapReaderTest, BrushAndFaceMessages)
{
    const std::string head = "{\n{\n";
    const std::string points = "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )";
    // A complete face line. Most cases below are this line cut off or changed at one item, so that
    // the message names that item.
    const std::string face = points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    const std::string inBrush = "Error parsing brush!\n";
    const std::string inFace = "Error parsing face!\n" + inBrush;
    struct Case {
        const char* what;
        std::string body;  // after the brush's opening line
        std::string output;
    };
    // The texture is looked up as soon as its name is read: " missing [" ends before any axis, yet
    // the message is about the texture. Numbers are parted by one space, so a second space is an
    // error in a point, and two spaces before the axes leave an empty name, which is looked up
    // like any other.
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
        // The catalogue already holds "tex", so the maps need no "wad" property and each case
        // reaches the item it is about.
        TextureCatalogue catalogue = BytesCatalogue();
        ExpectFailure(head + c.body, c.output, catalogue);
    }

    // A brush that does not begin with "{" alone on its line.
    ExpectFailure("{\n{x\n}\n}\n", "Expected:\t{\nFound:\t{x\n" + inBrush);
    // The opening brace needs a line end after it just as the closing one does; at the end of the
    // text both give the same message.
    ExpectFailure("{\n{", "Error reading brush!\n" + inBrush);
    // Textures come only from archives named before the face.
    const std::string wad = Wad("t.wad", {{"tex", 64, 64}});
    // Here the archive does exist and holds the texture, but its property comes after the box. The
    // face is looked up while no archive is known yet.
    ExpectFailure("{\n" + Box("tex") + WadProperty(wad) + "}\n", "Unable to find texture tex!\n" + inFace);
}

TEST_F(MapReaderTest, PointsAndAxesExchangeTheirLastTwoNumbers)
{
    // Numbers as atof reads them: never rejected, 0 when there is none.
    TextureCatalogue catalogue = BytesCatalogue();
    // The second point reads as 0, 16 and 10: no number in "abc", hexadecimal in "0x10", and a tab
    // that atof skips before "1e1". With the last two exchanged it becomes (0, 10, 16). In the U
    // axis "12abc" gives 12.
    const std::string line =
        "( 1 2 3 ) ( abc 0x10 \t1e1 ) ( 0 0 1 ) tex [ -1.5e+1 12abc .5 +7 ] [ 0 1 0 16 ] 45 2 .5 \n";
    const MapRead read = test::ReadMapText("{\n{\n" + line + "}\n}\n", catalogue);
    ASSERT_EQ(read.status, ReadEndOfFile) << read.printed;
    ASSERT_EQ(read.entities.size(), 1u);
    ASSERT_EQ(read.entities[0].brushes.size(), 1u);
    ASSERT_EQ(read.entities[0].brushes[0].faces.size(), 1u);
    const MapFace& face = read.entities[0].brushes[0].faces[0];
    EXPECT_TRUE(Equals(face.points[0], {1, 3, 2}));
    EXPECT_TRUE(Equals(face.points[1], {0, 10, 16}));
    EXPECT_TRUE(Equals(face.points[2], {0, 1, 0}));
    EXPECT_TRUE(Equals(face.uAxis.direction, {-15, 0.5, 12}));
    // The fourth number of an axis is its offset and takes no part in the exchange: -15, 12 and
    // 0.5 become (-15, 0.5, 12), and the 7 stays where it was.
    EXPECT_EQ(face.uAxis.offset, 7);
    EXPECT_TRUE(Equals(face.vAxis.direction, {0, 0, 1}));
    EXPECT_EQ(face.vAxis.offset, 16);
    EXPECT_EQ(face.uScale, 2);
    EXPECT_EQ(face.vScale, 0.5);
    EXPECT_EQ(face.textureIndex, 0);
}

// From a pipe the text before the reader goes as it reads on; a face without
// a plane is read again for the texts of its numbers, which must still be there
// however the text arrives (a few bytes at a time here).
TEST_F(MapReaderTest, NumberTextsOfAFaceWithoutAPlaneSurviveTextArrivingInPieces)
{
    const std::string text = "{\n" + BoxWithFace("( 1e400 64 16 ) ( 0 1 nan ) ( -inf 0 1e308 )") + "}\n";
    // Each entry is the index of the face, 6 for the seventh, and the number exactly as the map
    // spells it, in the order of the file. 1e308 is kept although a double can hold it; ordinary
    // numbers of the same face such as 64 are not.
    const std::vector<std::string> expected = {"6 1e400", "6 nan", "6 -inf", "6 1e308"};
    // Steps of 1 and 7 bytes split numbers and lines at many places; the last step is larger than
    // the whole text, which serves as the case without any split.
    for (const size_t step : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20}) {
        SCOPED_TRACE(testing::Message() << step << " bytes at a time");
        TextureCatalogue catalogue = BytesCatalogue();
        BufferedConsole console;
        test::TrickleSource source(text, step);
        // The reader starts with an empty text and gets everything from the source. The source is
        // declared before the reader, so it is still there when the reader ends.
        MapReader reader({}, catalogue, console, {}, &source);
        const EntityRead read = reader.ReadEntity();
        ASSERT_EQ(read.status, ReadOk);
        ASSERT_EQ(read.entity.brushes.size(), 1u);
        const RawBrush& brush = read.entity.brushes[0];
        std::vector<std::string> kept;
        // A brush may come without this list. Then nothing is collected and the comparison below
        // fails, instead of the test reading through an empty pointer.
        if (brush.unreadNumbers)
            for (const RawBrush::UnreadNumber& number : *brush.unreadNumbers)
                kept.push_back(std::to_string(number.face) + " " + number.text);
        EXPECT_EQ(kept, expected);
    }
}

TEST_F(MapReaderTest, EmptyBrushIsAccepted)
{
    const MapRead read = Read("{\n{\n}\n}\n");
    ASSERT_EQ(read.status, ReadEndOfFile) << read.printed;
    ASSERT_EQ(read.entities.size(), 1u);
    ASSERT_EQ(read.entities[0].brushes.size(), 1u);
    // A brush without faces stays in the entity as an empty record; it is neither refused nor left
    // out.
    EXPECT_TRUE(read.entities[0].brushes[0].faces.empty());
}

// --- Textures -----------------------------------------------------------------

TEST_F(MapReaderTest, TexturesIndexedInOrderOfFirstUse)
{
    const std::string a = Wad("a.wad", {{"A", 16, 16}, {"SHARED", 32, 32}});
    const std::string b = Wad("b.wad", {{"B", 64, 64}, {"SHARED", 128, 8}, {"C", 4, 4}});
    const std::string c = Wad("c.wad", {{"C", 8, 8}});
    // The second entity's archive comes after the first's: C is taken from
    // b.wad, which was mapped first.
    const std::string map = "{\n" + WadProperty(a + ";" + b) + Box({"A", "B", "a", "shared", "A", "b"}) +
                            "}\n{\n" + WadProperty(c) + Box({"c", "Shared", "C", "b", "a", "B"}) + "}\n";
    TextureCatalogue catalogue = FolderCatalogue();
    // Both entities are read with one catalogue, so the indices run on from the first entity into
    // the second, and textures seen before keep their index.
    const MapRead read = test::ReadMapText(map, catalogue);
    ASSERT_EQ(read.status, ReadEndOfFile) << read.printed;
    // An entry has the spelling of its first use in the map and the size from the archive named
    // first: "shared" is 32 x 32 from a.wad, not 128 x 8 from b.wad, and "c" is 4 x 4 from b.wad,
    // not 8 x 8 from c.wad.
    const std::vector<TextureSeen> expected = {{"A", 16, 16}, {"B", 64, 64}, {"shared", 32, 32}, {"c", 4, 4}};
    EXPECT_EQ(TexturesOf(catalogue), expected);
    ASSERT_EQ(read.entities.size(), 2u);
    // Names are matched without regard to letter case: A, B, a, shared, A, b use only three
    // entries and give 0, 1, 0, 2, 0, 1.
    EXPECT_EQ(FaceTextures(read.entities[0]), (std::vector<int32_t>{0, 1, 0, 2, 0, 1}));
    EXPECT_EQ(FaceTextures(read.entities[1]), (std::vector<int32_t>{3, 2, 3, 1, 0, 1}));
}

// --- Archives -------------------------------------------------------------------

TEST_F(MapReaderTest, ArchiveErrorsEndTheRead)
{
    const std::string good = Wad("good.wad", {{"tex", 64, 64}});
    // The right size for a start but the wrong four letters, so the file can be opened and mapped
    // and is refused only when its content is looked at.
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
    // A value is split at each semicolon and an empty piece counts as a file without a name, so a
    // semicolon at the end is an error. An archive that cannot be opened fails its property at
    // once; the content of a malformed one is first checked by a lookup, so that error comes under
    // the face. "other" is not in the good archive, which sends the lookup on to the bad one.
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
        ExpectFailure("{\n" + WadProperty(c.wad) + Box(c.texture) + "}\n", c.output);
    }

    // A malformed archive that no lookup reaches does no harm.
    const MapRead read = Read("{\n" + WadProperty(good + ";" + bad) + Box("tex") + "}\n");
    // "tex" is found in the first archive, so the lookup ends before it gets to the malformed
    // second one.
    EXPECT_EQ(read.status, ReadEndOfFile) << read.printed;
}

TEST_F(MapReaderTest, ArchivesAreFoundBesideTheMap)
{
    // Every texture has a width of its own, so the width found tells which of the files was used.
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
    // Backslashes and slashes both part folders from the name, whatever the system running the
    // test. The last name is then searched beside the map, first as spelt and then in any letter
    // case; with "a.wad" and "A.WAD" both there, width 1 shows that the exact name won.
    std::vector<Case> cases = {
        {"foreign folders, exact name", "C:\\games\\mod\\textures.wad", "tex", 16},
        {"missing folder, other letter case", "/no/such/folder/TEXTURES.wad", "tex", 16},
        {"bare name in other letter case", "other.wad", "other", 32},
    };
    // Where the file system keeps names that differ in letter case alone apart.
    if (test::FolderListing(dir.Path()).size() == 4)
        cases.push_back({"exact name preferred", "\\x\\a.wad", "first", 1});
    // The folder of the map that the pipeline reads.
    const std::string mapFolder = MapFolderOf(dir.Path() + "/test.map");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureCatalogue catalogue(mapFolder);
        const MapRead read =
            test::ReadMapText("{\n" + WadProperty(c.piece) + Box(c.texture) + "}\n", catalogue);
        ASSERT_EQ(read.status, ReadEndOfFile) << read.printed;
        ASSERT_EQ(read.entities.size(), 1u);
        // The property keeps the text of the map, not the path where the archive was found.
        EXPECT_EQ(read.entities[0].properties[0].value, c.piece);
        ASSERT_EQ(catalogue.Textures().Count(), 1);
        EXPECT_EQ(catalogue.Textures()[0].width, c.width);
    }

    // A backslash is no escape in a map: the "\n" in "\nothing.wad" stays two characters. The
    // message gives the path as the map wrote it, although the folder of the map was searched too.
    ExpectFailure(
        "{\n\"wad\" \"\\games\\nothing.wad\"\n}\n",
        "Error loading WAD file \\games\\nothing.wad: No such file or directory\nError parsing property!\n");
    // A trailing separator leaves no name to look for.
    ExpectFailure("{\n\"wad\" \"/no/such/\"\n}\n",
                  "Error loading WAD file /no/such/: No such file or directory\nError parsing property!\n");
}

// --- The map file ---------------------------------------------------------------

TEST_F(MapReaderTest, MapFileAndItsFolder)
{
    // The file whole, byte for byte, or nothing when it cannot be read.
    for (const std::string& unreadable : {dir.Path(), dir.Path() + "/missing.map"}) {
        // A folder exists but cannot be read as a file, so it must give nothing, just like a
        // missing path, rather than an empty text.
        EXPECT_FALSE(MapText::Read(unreadable).has_value()) << unreadable;
        EXPECT_FALSE(ReadMapFile(unreadable).has_value()) << unreadable;
    }
    // A zero byte, a carriage return and no final line end: each would show a read that stops
    // early or converts line ends.
    const std::string bytes = "{\n\"k\" \"a\0b\"\r\n}"s;
    const std::string path = dir.Write("bytes.map", bytes);
    const std::optional<MapText> text = MapText::Read(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->View(), bytes);
    // The text is still in use at this point, yet the file must already be closed.
    EXPECT_FALSE(test::IsFileOpen(path));
    EXPECT_EQ(ReadMapFile(path), bytes);
    // An empty file gives an empty text that is present, which differs from the missing value of a
    // file that cannot be read.
    EXPECT_EQ(ReadMapFile(dir.Write("empty.map", "")), "");

    // A name without a folder gives ".", and a file in the root keeps the slash; simply cutting at
    // the last slash would leave both empty.
    const std::vector<std::pair<std::string, std::string>> folders = {
        {"/maps/x.map", "/maps"}, {"x.map", "."}, {"/x.map", "/"}, {"a/b/x.map", "a/b"}};
    for (const auto& [path, folder] : folders) EXPECT_EQ(MapFolderOf(path), folder) << path;
}

// (A map text from a FIFO: posix_files_test.cpp.)
TEST_F(MapReaderTest, MapTextHandedBackBehindTheReader)
{
    // Handing back the pages behind the reader leaves the text ahead intact.
    std::string big(12 << 20, 'x');
    // A letter at the start of every 4096 bytes, changing from one to the next, so that a block
    // which was lost or moved shows in the comparison.
    for (size_t at = 0; at < big.size(); at += 4096) big[at] = static_cast<char>('a' + at / 4096 % 26);
    std::optional<MapText> text = MapText::Read(dir.Write("big.map", big));
    ASSERT_TRUE(text.has_value());
    // 123 bytes past a multiple of 4096, so the block that holds this position has text on both
    // sides of it. It must not be given back whole, or the first bytes still needed would go too.
    const size_t kept = (7 << 20) + 123;
    text->ReleaseBefore(kept);
    // Only the text from this position on is compared; nothing may be expected of what lies before
    // it after the call.
    EXPECT_TRUE(text->View().substr(kept) == std::string_view(big).substr(kept));
    // Moving a text that has already given back its front must keep the rest readable at the same
    // offsets.
    MapText movedBig = std::move(*text);
    EXPECT_TRUE(movedBig.View().substr(kept) == std::string_view(big).substr(kept));
}

// A large file is read in pieces of 4 MiB on several threads, one byte more
// than its size asked for: every byte in place whether the file ends inside
// a piece, one byte short of a piece's end, or right at it.
TEST_F(MapReaderTest, LargeFileReadInPiecesOnSeveralThreads)
{
    constexpr size_t kPiece = size_t{4} << 20;
    // One byte more than 3 * kPiece - 1 makes 12582912, exactly three pieces; one byte more than 3
    // * kPiece runs into a fourth piece that holds no data at all. These are the sizes where a
    // count that is off by one would show.
    for (const size_t size : {2 * kPiece, 3 * kPiece - 1, 3 * kPiece, 3 * kPiece + 1, 3 * kPiece + 4321}) {
        std::string bytes(size, ' ');
        // The letters repeat every 509 * 26 = 13234 bytes, which does not divide the size of a
        // piece, so two pieces that changed places would not look alike.
        for (size_t at = 0; at < size; at += 509) bytes[at] = static_cast<char>('a' + at / 509 % 26);
        const std::string path = dir.Write("pieces.map", bytes);
        for (const unsigned threads : {1u, 3u}) {
            // One thread and three must give the same text; the single thread shows whether a
            // fault lies in the pieces or in sharing them out.
            const std::optional<MapText> text = MapText::Read(path, nullptr, threads);
            ASSERT_TRUE(text.has_value()) << size;
            EXPECT_TRUE(text->View() == bytes) << size << " bytes on " << threads << " threads";
        }
    }
}

// --- Through the pipeline ---------------------------------------------------------
//
// The reader runs a whole entity ahead of the geometry; what each stage prints
// must still come out in the order of a plain sequential run.

class MapPipelineTest : public MapReaderTest {
   protected:
    // The outcome and the whole output of one compilation, which the tests compare together, as
    // the same outcome can follow from different messages.
    struct Run {
        CompileOutcome outcome = CompileOutcome::Failed;
        std::string printed;
    };

    Run Compile(const std::string& text)
    {
        // Each call replaces test.map and compiles it to test.qvx in the same folder, so a test
        // can go through many maps. The console is made anew, so the output is that of this run
        // alone.
        dir.Write("test.map", text);
        BufferedConsole console;
        StageTimes times;
        const auto preview = std::make_unique<PreviewImage>();
        Run run;
        run.outcome =
            CompileMap(mapPath, dir.Path() + "/test.qvx", *preview, CompileSettings{}, console, times);
        run.printed = test::Printed(console);
        return run;
    }

    std::string Parsing() const { return "Parsing " + mapPath + "...\n"; }
    std::string ParseError() const { return "Error parsing " + mapPath + "!\n"; }

    // Set from the folder of the base class, which is complete before this member is made. The
    // file itself appears only when Compile writes it.
    const std::string mapPath = dir.Path() + "/test.map";
};

// The three lines that a run prints once it has read and built the whole map; a run that stops
// earlier does not print them.
std::string Counts(int entities, int polygons, int textures)
{
    return "Entities:\t" + std::to_string(entities) + "\nPolygons:\t" + std::to_string(polygons) +
           "\nTextures:\t" + std::to_string(textures) + "\n";
}

TEST_F(MapPipelineTest, CountsFollowTheWholeMap)
{
    const std::string a = Wad("a.wad", {{"A", 16, 16}, {"SHARED", 32, 32}});
    const std::string b = Wad("b.wad", {{"B", 64, 64}, {"SHARED", 128, 8}, {"C", 4, 4}});
    struct Case {
        const char* what;
        std::string map;
        std::string counts;
        CompileOutcome outcome;
    };
    // Faces are hidden only within one entity: two boxes in one place leave 6 polygons in the same
    // entity but 12 when each has an entity of its own. The texture of the hidden box still
    // counts, hence 2. A map without any archive fails after its counts, while one that names an
    // archive is written even with no polygon.
    const std::vector<Case> cases = {
        {"empty file", "", Counts(0, 0, 0) + "Unable to find WAD files used in map!\n",
         CompileOutcome::Failed},
        // Two boxes in one place: the later one's faces hide the earlier's.
        {"coincident boxes",
         "{\n" + WadProperty(a + ";" + b) + Box("A") + Box("B") + "}\n{\n\"k\" \"v\"\n}\n", Counts(2, 6, 2),
         CompileOutcome::Written},
        {"textures used again",
         "{\n" + WadProperty(a + ";" + b) + Box({"A", "B", "a", "shared", "A", "b"}) + "}\n{\n" +
             Box({"c", "Shared", "C", "b", "a", "B"}) + "}\n",
         Counts(2, 12, 4), CompileOutcome::Written},
        {"empty brush", "{\n" + WadProperty(a) + "{\n}\n}\n", Counts(1, 0, 0), CompileOutcome::Written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = Compile(c.map);
        EXPECT_EQ(run.printed, Parsing() + c.counts);
        EXPECT_EQ(run.outcome, c.outcome);
    }
}

TEST_F(MapPipelineTest, DegenerateBrushStopsBeforeLaterParseErrors)
{
    const std::string wad = WadProperty(Wad("t.wad", {{"tex", 64, 64}}));
    // A seventh plane through one edge of the box: its polygon is that edge.
    const std::string degenerate = BoxWithFace("( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 )");
    // The added plane is x + y = 128 in the numbers of the map, and the box reaches x = 64 and y =
    // 64, so the two meet only along that edge.
    const std::string stop = "Error: Degenerate polygon!\n";
    struct Case {
        const char* what;
        std::string map;
        std::string after;  // printed after the "Parsing" line
        CompileOutcome outcome;
    };
    // In the first two maps the reader may already have met the "x" when the geometry stops, but
    // its complaint must not be printed. The third map loses the closing brace of the brush, so
    // the same bad face is never built and the parse error is what comes out.
    const std::vector<Case> cases = {
        {"parse error later in the entity", "{\n" + wad + degenerate + "x\n}\n", stop,
         CompileOutcome::Degenerate},
        {"parse error in the next entity", "{\n" + wad + degenerate + "}\n{\nx\n", stop,
         CompileOutcome::Degenerate},
        // A brush that is not read whole is never built.
        {"brush cut off after the degenerate face", "{\n" + wad + degenerate.substr(0, degenerate.size() - 2),
         "Expected:\t( or }\nFound:\t\0\nError parsing brush!\n"s + ParseError(), CompileOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = Compile(c.map);
        EXPECT_EQ(run.printed, Parsing() + c.after);
        EXPECT_EQ(run.outcome, c.outcome);
    }
}

// The geometry of a closed entity is built and merged before the reader's
// complaint about the separator after its last brace.
TEST_F(MapPipelineTest, LastBraceWithoutLineEnd)
{
    const std::string wad = WadProperty(Wad("t.wad", {{"tex", 64, 64}}));
    // A seventh plane wholly outside the box: its polygon has no vertex.
    const Run run = Compile("{\n" + wad + BoxWithFace("( 100 64 16 ) ( 100 64 17 ) ( 100 65 16 )") + "}");
    // The plane lies at x = 100 while the box ends at 64. The empty polygon is reported but does
    // not end the run, which goes on to the missing line end; that alone makes it fail.
    EXPECT_EQ(run.printed,
              Parsing() + "Polygon has less than 3 vertices!\nError reading entity!\n" + ParseError());
    EXPECT_EQ(run.outcome, CompileOutcome::Failed);

    // The merge depends on the closing brace alone, not on the read's outcome.
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "not closed");
        // Both texts fail to read, one for want of a byte after the brace, the other at the "x".
        // Only the closed entity has its polygons merged and counted, 6 against 0.
        const std::string text = "{\n" + Box("tex") + (closed ? "}" : "x");
        TextureCatalogue catalogue = BytesCatalogue();
        BufferedConsole console;
        StageTimes times;
        EntityPipeline pipeline(text, catalogue, console, PipelineSettings{}, times);
        QvxBody body;
        const ProcessedEntity processed = pipeline.ProcessEntity(&body);
        EXPECT_EQ(processed.outcome, EntityOutcome::ReadFailed);
        EXPECT_EQ(processed.polygonCount, closed ? 6 : 0);
    }
}

TEST_F(MapPipelineTest, NothingStaysOpenOrMappedAfterARun)
{
    const std::string good = Wad("good.wad", {{"tex", 64, 64}});
    const std::string bad = dir.Write("bad.wad", "WAD2" + std::string(8, '\0'));
    // Both archives are opened by the property, also in maps that never look into the bad one, so
    // every case has two mappings to give back.
    const std::string both = WadProperty(good + ";" + bad);
    struct Case {
        const char* what;
        std::string map;
        CompileOutcome outcome;
    };
    // Each case leaves the run at another point: after writing, in the reader, while archives are
    // being added, in a texture lookup and in the geometry. A new way to stop early belongs in
    // this list.
    const std::vector<Case> cases = {
        {"written", "{\n" + both + Box("tex") + "}\n", CompileOutcome::Written},
        {"parse error", "{\n" + both + Box("tex") + "x\n", CompileOutcome::Failed},
        {"archive missing after others were mapped",
         "{\n" + WadProperty(good + ";" + bad + ";" + dir.Path() + "/none.wad") + "}\n",
         CompileOutcome::Failed},
        {"malformed archive reached by a lookup", "{\n" + both + Box("other") + "}\n",
         CompileOutcome::Failed},
        {"degenerate polygon", "{\n" + both + BoxWithFace("( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 )") + "}\n",
         CompileOutcome::Degenerate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = Compile(c.map);
        EXPECT_EQ(run.outcome, c.outcome) << run.printed;
        // Checked after Compile has returned, when the catalogue and the map text of the run must
        // be gone whatever its outcome.
        EXPECT_FALSE(test::IsFileOpen(mapPath));
        EXPECT_FALSE(test::IsFileMapped(good));
        EXPECT_FALSE(test::IsFileMapped(bad));
    }
}

}  // namespace
}  // namespace qvx
