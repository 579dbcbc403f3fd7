// The built qvxinfo run on maps that the built qvxc compiled, and on damaged
// and handmade compiled files: console lines, exit status and the files it
// writes, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "format/bmp_reader.h"
#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "support/bmp_builder.h"
#include "support/qvx_bytes.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "wad3/wad3_archive.h"

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

// A box brush in the map's frame, its top and bottom in one texture and its
// sides in another.
std::string Box(int x0, int y0, int z0, int x1, int y1, int z1, const std::string& flat,
                const std::string& side)
{
    // Ends with a space, so points and the texture name can be joined with no further separators.
    auto p = [](int x, int y, int z) {
        return "( " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " ) ";
    };
    // Texture axes for the two level faces: u runs along +x and v along -y, with no offset or
    // rotation and a scale of 1. The compiled coordinates divide by the texture size: at map y 64
    // the 8-pixel-high stone gives v = -64 / 8 = -8. The two strings below do the same for upright
    // faces, where v runs down -z.
    const std::string horizontal = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    const std::string eastWest = " [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
    const std::string northSouth = " [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 \n";
    // The faces come in the order top, bottom, west, east, north, south, and the compiled polygons
    // keep it, so polygon 2 of a box is its west side. The three points of a face run clockwise
    // seen from outside, which decides where its normal points. Each low corner must be below its
    // high one, or the faces turn inwards.
    return "{\n" + p(x0, y1, z1) + p(x1, y1, z1) + p(x1, y0, z1) + flat + horizontal + p(x0, y0, z0) +
           p(x1, y0, z0) + p(x1, y1, z0) + flat + horizontal + p(x0, y1, z1) + p(x0, y0, z1) + p(x0, y0, z0) +
           side + eastWest + p(x1, y1, z0) + p(x1, y0, z0) + p(x1, y0, z1) + side + eastWest + p(x1, y1, z1) +
           p(x0, y1, z1) + p(x0, y1, z0) + side + northSouth + p(x1, y0, z0) + p(x0, y0, z0) + p(x0, y0, z1) +
           side + northSouth + "}\n";
}

// A slab and a block, each one box: 6 + 6 polygons of 4 vertices.
std::string FixtureMap(const std::string& wadValue)
{
    // The order fixes the entity numbers used throughout: 0 is the slab, 1 the player start
    // without polygons, 2 the block. The "wad" value is pasted in as it stands, so a caller that
    // wants backslashes in the map must pass them. The start is at z 40, 8 units above the slab's
    // top at 32, which the SVG test relies on.
    return "{\n\"classname\" \"worldspawn\"\n\"wad\" \"" + wadValue + "\"\n" +
           Box(0, 0, 0, 64, 64, 32, "stone", "brick") +
           "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"32 32 40\"\n}\n{\n\"classname\" "
           "\"func_wall\"\n" +
           Box(128, 128, 0, 192, 192, 64, "brick", "brick") + "}\n";
}

// Two textures whose every pixel has a colour of its own, so that a picture
// read back shows where each came from.
qvxtools::MipTexture FixtureTexture(const std::string& name, uint32_t width, uint32_t height, uint8_t tint)
{
    // The pixel list starts empty and is filled by the loop. A pixel is its own index cut to a
    // byte, so pixels stay distinct only while width times height is at most 256; the two fixtures
    // have 64 and 128.
    qvxtools::MipTexture texture{name, width, height, {}, {}};
    for (uint32_t i = 0; i < width * height; ++i) texture.pixels.push_back(static_cast<uint8_t>(i));
    // Red rises while blue falls, so no two entries are alike, and the tint in green tells one
    // texture's palette from the other's. Entry 10 of stone is (10, 40, 245).
    for (unsigned i = 0; i < 256; ++i)
        texture.palette[i] = {static_cast<uint8_t>(i), tint, static_cast<uint8_t>(255 - i)};
    return texture;
}

// The sizes show in the compiled texture coordinates: 64 units across are 64 / 8 = 8 repeats of
// stone but 64 / 16 = 4 of brick.
const qvxtools::MipTexture kStone = FixtureTexture("stone", 8, 8, 40);
// In capitals here but "brick" in the map, so the tests that use this archive also need the name
// to be found whatever its letter case. The compiled file keeps the map's spelling.
const qvxtools::MipTexture kBrick = FixtureTexture("BRICK", 16, 8, 200);

// Built afresh on each call, so a test can put the same archive under another name or in another
// folder.
std::string FixtureWad()
{
    return qvxtools::BuildWad3({qvxtools::MakeTextureLump(kStone), qvxtools::MakeTextureLump(kBrick)});
}

// Relative names in the arguments are resolved in dir. Tests without the fixture class call this
// directly with a folder of their own.
RunResult RunInfo(const std::vector<std::string>& args, const std::filesystem::path& dir)
{
    return RunTool("qvxinfo", args, dir);
}

// A final newline adds no empty last line, so "a\n" and "a" both give one line; tests that care
// about the ending compare the whole text. Empty text gives no lines at all, so a caller that
// takes element 0 counts on some output.
Lines SplitLines(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A handmade compiled map: one entity with a "wad" list and the polygons.
std::string HandmadeQvx(std::vector<Polygon> polygons, std::vector<EntityProperty> properties = {
                                                           {"classname", "worldspawn"}, {"wad", "a.wad"}})
{
    // One texture makes 0 the sole valid texture index, which is the default of MakePolygon. With
    // the default properties the entity starts at kQvxHeaderSize + 24 and its first polygon at
    // byte 65601, the place the expected messages name. Changing a name's length here moves them
    // all.
    HandmadeMap map;
    map.textures = {"stone"};
    HandmadeEntity& entity = map.entities.emplace_back();
    entity.properties = std::move(properties);
    entity.polygons = std::move(polygons);
    return QvxBytes(map);
}

// The plane is taken as given and not worked out from the points, so a test can make the two
// disagree. Texture coordinates come from x and z, which suits a floor; a wall of constant x would
// get the same u at all its corners.
Polygon MakePolygon(const Plane& plane, const std::vector<Vec3>& points, int32_t texture = 0)
{
    Polygon polygon;
    polygon.plane = plane;
    polygon.textureIndex = texture;
    for (const Vec3& p : points) polygon.vertices.push_back({p.x, p.y, p.z, p.x / 8, p.z / 8});
    return polygon;
}

// A point p is on a plane when normal · p + d is 0, so this is the level y = 0. In the square
// below the first two edges are (0, 0, 64) and (64, 0, 0); their cross product is (0, 4096, 0), on
// the normal's side, which is what counter-clockwise means here.
const Plane kFloor{{0, 1, 0}, 0};
// Counter-clockwise about +y, as the compiler winds a floor.
const std::vector<Vec3> kSquare{{0, 0, 0}, {0, 0, 64}, {64, 0, 64}, {64, 0, 0}};

// Gives each test a fresh folder with the archive, the map and its compiled form. The compiled
// file is kept twice: as raw bytes to damage, and parsed, for the offsets and values the tests
// compare with.
class QvxInfoTest : public testing::Test {
   protected:
    void SetUp() override
    {
        // The archive has to be there before the compiler runs, since the texture sizes go into
        // the compiled coordinates. No none.bmp is written to the folder. A failed ASSERT here
        // keeps the test body from running, so the tests can rely on compiled_ and file_.
        dir_.Write("tex.wad", FixtureWad());
        dir_.Write("m.map", FixtureMap("tex.wad"));
        const RunResult compile = RunQvxc({"m.map", "m.qvx", "none.bmp"}, dir_.Path());
        ASSERT_EQ(compile.exitStatus, 0) << compile.out;
        compiled_ = ReadFileBytes(dir_ / "m.qvx");
        ASSERT_EQ(ReadQvx(AsBytes(compiled_), file_), std::nullopt);
    }

    RunResult Run(const std::vector<std::string>& args) { return RunInfo(args, dir_.Path()); }

    // A new folder for each test, because the framework builds a new fixture object each time.
    // Tests may delete or overwrite files in it freely.
    TempDir dir_;
    // The offsets in file_ point into these bytes. Tests that damage the file therefore change a
    // copy.
    std::string compiled_;
    QvxFile file_;
};

TEST_F(QvxInfoTest, SummarizesACompiledMap)
{
    // The size adds up as 65548 for header and preview, 12 for three counts, 20 for the names with
    // their zero bytes, then 1231, 42 and 1218 for the entities. A polygon of 4 vertices takes 40
    // + 4 * 40 = 200 bytes. The property column counts the first value too, so func_wall has 1.
    // Brick has the slab's 4 sides and the block's 6 faces. Bounds are in the map's frame, z up.
    const RunResult run = Run({"m.qvx"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out,
        "file: m.qvx (68071 bytes)\n"
        "preview: 128 x 128\n"
        "\n"
        "1 WAD\n"
        "      0  tex.wad\n"
        "\n"
        "2 textures\n"
        "  index  polygons  name\n"
        "      0         2  stone\n"
        "      1        10  brick\n"
        "\n"
        "3 entities\n"
        "  index  first value        properties  polygons  vertices  bounds\n"
        "      0  worldspawn                  2         6        24  (x 0, y 0, z 0) .. (x 64, y 64, z 32)\n"
        "      1  info_player_start           2         0         0  -\n"
        "      2  func_wall                   1         6        24  (x 128, y 128, z 0) .. (x 192, y 192, z "
        "64)\n"
        "\n"
        "total: 3 entities, 12 polygons, 48 vertices, bounds (x 0, y 0, z 0) .. (x 192, y 192, z 64)\n");
}

TEST_F(QvxInfoTest, JsonHoldsTheCompiledContent)
{
    // Unlike the summary, JSON gives coordinates in the file's frame, where y is up: the map's (x,
    // y, z) stands as (x, z, y). The slab's top is thus y = 32 with d = -32. Negative zeros are
    // part of the expected text, so a change in how the compiler computes a corner can show up
    // here even when the geometry is equal.
    const RunResult run = Run({"--json", "--no-preview", "m.qvx"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, R"({
  "width": 128,
  "height": 128,
  "hasBody": true,
  "wads": ["tex.wad"],
  "textures": ["stone", "brick"],
  "entities": [
    {
      "firstValue": "worldspawn",
      "properties": [
        ["wad", "tex.wad"]
      ],
      "polygons": [
        {"textureIndex": 0, "normal": [0, 1, 0], "d": -32, "vertices": [[0, 32, 64, 0, -8], [64, 32, 64, 8, -8], [64, 32, 0, 8, 0], [-0.0, 32, -0.0, 0, 0]]},
        {"textureIndex": 0, "normal": [0, -1, 0], "d": -0.0, "vertices": [[-0.0, -0.0, 64, 0, -8], [-0.0, -0.0, -0.0, 0, 0], [64, -0.0, -0.0, 8, 0], [64, 0, 64, 8, -8]]},
        {"textureIndex": 1, "normal": [-1, 0, 0], "d": -0.0, "vertices": [[0, 32, 64, 4, -4], [-0.0, 32, -0.0, 0, -4], [-0.0, -0.0, -0.0, 0, 0], [-0.0, -0.0, 64, 4, 0]]},
        {"textureIndex": 1, "normal": [1, 0, 0], "d": -64, "vertices": [[64, 32, 64, 4, -4], [64, 0, 64, 4, 0], [64, -0.0, -0.0, 0, 0], [64, 32, 0, 0, -4]]},
        {"textureIndex": 1, "normal": [0, 0, 1], "d": -64, "vertices": [[0, 32, 64, 0, -4], [-0.0, -0.0, 64, 0, 0], [64, 0, 64, 4, 0], [64, 32, 64, 4, -4]]},
        {"textureIndex": 1, "normal": [0, 0, -1], "d": -0.0, "vertices": [[-0.0, 32, -0.0, 0, -4], [64, 32, 0, 4, -4], [64, -0.0, -0.0, 4, 0], [-0.0, -0.0, -0.0, 0, 0]]}
      ]
    },
    {
      "firstValue": "info_player_start",
      "properties": [
        ["origin", "32 32 40"]
      ],
      "polygons": []
    },
    {
      "firstValue": "func_wall",
      "properties": [],
      "polygons": [
        {"textureIndex": 1, "normal": [0, 1, 0], "d": -64, "vertices": [[128, 64, 192, 0, -8], [192, 64, 192, 4, -8], [192, 64, 128, 4, 0], [128, 64, 128, 0, 0]]},
        {"textureIndex": 1, "normal": [0, -1, 0], "d": -0.0, "vertices": [[128, -0.0, 192, 0, -8], [128, 0, 128, 0, 0], [192, -0.0, 128, 4, 0], [192, 0, 192, 4, -8]]},
        {"textureIndex": 1, "normal": [-1, 0, 0], "d": 128, "vertices": [[128, 64, 192, 4, -8], [128, 64, 128, 0, -8], [128, 0, 128, 0, 0], [128, -0.0, 192, 4, 0]]},
        {"textureIndex": 1, "normal": [1, 0, 0], "d": -192, "vertices": [[192, 64, 192, 4, -8], [192, 0, 192, 4, 0], [192, -0.0, 128, 0, 0], [192, 64, 128, 0, -8]]},
        {"textureIndex": 1, "normal": [0, 0, 1], "d": -192, "vertices": [[128, 64, 192, 0, -8], [128, -0.0, 192, 0, 0], [192, 0, 192, 4, 0], [192, 64, 192, 4, -8]]},
        {"textureIndex": 1, "normal": [0, 0, -1], "d": 128, "vertices": [[128, 64, 128, 0, -8], [192, 64, 128, 4, -8], [192, -0.0, 128, 4, 0], [128, 0, 128, 0, 0]]}
      ]
    }
  ]
}
)");

    // With the preview: one picture row a line, the pixels as the file holds them.
    const RunResult whole = Run({"--json", "m.qvx"});
    // The cut starts at the key's own line and ends before the newline in front of the closing
    // bracket. That leaves 1 + 128 lines, so rows[n] is picture row n - 1 and rows[128] is the
    // last row, 127. Being last, it has no comma after it.
    const size_t begin = whole.out.find("\"preview\": [\n");
    const size_t end = whole.out.find("\n  ]", begin);
    ASSERT_NE(begin, std::string::npos);
    const Lines rows = SplitLines(whole.out.substr(begin, end - begin));
    ASSERT_EQ(rows.size(), 129u);
    std::string expectedRow;
    // The first number is preceded by the row's indent and the others by a comma, which gives the
    // printed line exactly. Pixels are stored row by row, so row 127 starts at 127 * 128 = 16256.
    for (int column = 0; column < 128; ++column)
        expectedRow += (column ? ", " : "    ") + std::to_string(file_.preview[127 * 128 + column]);
    EXPECT_EQ(rows[128], expectedRow);
}

TEST(QvxInfoJson, NumbersReadBackBitForBitAndStringsKeepEveryByte)
{
    // Values that a fixed number of digits would spoil: 0.1 and -1/3 have no exact binary form,
    // -0.0 equals 0.0 under ==, 5e-324 is the smallest double above zero, and 1e300 is near the
    // other end of the range.
    const double values[] = {0.1, -0.0, 1e300, 5e-324, -1.0 / 3, 0.0, 123456789.125};
    const double special[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
    Polygon polygon;
    polygon.plane = {{values[0], values[1], values[2]}, values[3]};
    polygon.vertices = {{values[4], values[5], values[6], special[0], special[1]}, {special[2], 0, 0, 0, 0}};
    std::vector<Polygon> polygons;
    // Moved into the list, as a braced list would copy it.
    polygons.push_back(std::move(polygon));
    // Valid UTF-8 (e acute, a euro sign) is kept; a lone 0xE9 (Latin-1 e acute),
    // a cut sequence and an encoded surrogate are not valid and are escaped byte by byte.
    const std::string odd = "caf\xC3\xA9 \xE2\x82\xAC \xE9t\xE2\x82 \xED\xA0\x80 \"q\" \\ \t\n\x01\x7F";
    // The odd text is the first value, while "wad" stays an ordinary name.
    TempDir dir;
    dir.Write("odd.qvx", HandmadeQvx(std::move(polygons), {{"classname", odd}, {"wad", "a.wad"}}));
    const RunResult run = RunInfo({"--json", "--no-preview", "odd.qvx"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Numbers are expected in the shortest form that reads back to the same double. JSON has no
    // notation for NaN or the infinities, so those are strings.
    const std::string polygonLine =
        R"({"textureIndex": 0, "normal": [0.1, -0.0, 1e+300], "d": 5e-324, "vertices": [[-0.3333333333333333, 0, 123456789.125, "NaN", "Infinity"], ["-Infinity", 0, 0, 0, 0]]})";
    // The newlines on both sides make this a match of the whole line, with nothing before or after
    // the polygon.
    EXPECT_NE(run.out.find("\n        " + polygonLine + "\n"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find(R"("firstValue": "café € \udce9t\udce2\udc82 \udced\udca0\udc80 \"q\" \\ \t\n\u0001)"
                     "\x7F\""),
        std::string::npos)
        << run.out;

    // Every finite number in the line parses back to the same bits.
    const std::regex number(R"(-?\d[\d.e+-]*)");
    // The numbers are taken from the expected line, which was just found in the output. The
    // pattern needs a digit, so "NaN" and the infinities are passed over, leaving 1 index, 4 plane
    // values, 3 numbers of the first vertex and 4 of the second: 12.
    std::vector<double> parsed;
    for (std::sregex_iterator it(polygonLine.begin(), polygonLine.end(), number), done; it != done; ++it) {
        double value = 0;
        const std::string text = it->str();
        std::from_chars(text.data(), text.data() + text.size(), value);
        parsed.push_back(value);
    }
    // The texture index, the plane, then the vertices without the three strings.
    const double expected[] = {0,         values[0], values[1], values[2], values[3], values[4],
                               values[5], values[6], 0,         0,         0,         0};
    // Must be fatal, since the loop below indexes both lists by the same number. The bits are
    // compared because == would accept 0.0 for -0.0.
    ASSERT_EQ(parsed.size(), std::size(expected));
    for (size_t i = 0; i < parsed.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(parsed[i]), std::bit_cast<uint64_t>(expected[i])) << i;
}

// The compiled fixture damaged in one place at a time: each fault is found
// once, with its place, and nothing else is.
TEST_F(QvxInfoTest, CheckNamesEachErrorWithItsPlace)
{
    // The reader's offsets say where to damage the file. Polygon 0 starts at byte 65611 and
    // polygon 2 two polygons of 200 bytes later, at 66011.
    const QvxPolygon& first = file_.entities[0].polygons[0];
    const QvxPolygon& third = file_.entities[0].polygons[2];
    // Overwrites as many bytes as it is given and so keeps the file's length. An insertion would
    // shift all that follows and cause further findings.
    auto patched = [&](size_t at, std::string_view bytes) {
        std::string copy = compiled_;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    auto withU32 = [&](size_t at, uint32_t value) {
        std::string copy = compiled_;
        StoreU32(copy, at, value);
        return copy;
    };
    // A NaN in the file's own form, the 8 bytes of a little-endian double.
    std::string nan;
    AppendF64(nan, std::numeric_limits<double>::quiet_NaN());
    // The name occurs twice in the file: first in the list of WAD names, then as the entity's
    // "wad" value. Searching from entity 0 on skips the list. The replacements below are 7 bytes
    // long, like "tex.wad".
    const size_t wadValue = compiled_.find("tex.wad", file_.entities[0].offset);

    // One damaged file with the single finding it must give. The kind is the fault's heading in
    // the tally, shared by cases whose messages differ.
    struct Case {
        std::string kind;
        std::string bytes;
        std::string line;
    };
    // The places follow from the layout. Cutting 30 bytes off 68071 leaves 68041, and the last
    // vertex starts at 68031, so 10 of its 40 bytes remain. The vertex count is 36 bytes into a
    // polygon, after the texture index and four doubles: 66011 + 36 = 66047. Index 2 is the lowest
    // that is out of range with 2 textures.
    const Case cases[] = {
        {"bad signature", patched(3, "\x02"),
         "error: byte 0: bad signature: the file does not start with \"QVX\" and the byte 3"},
        {"bad preview size", withU32(8, 64), "error: byte 4: bad preview size 128 x 64, not 128 x 128"},
        {"cut off by the end of the file", compiled_.substr(0, compiled_.size() - 30),
         "error: entity 2, polygon 5, vertex 3 (byte 68031): vertex 3 of 4 cut off by the end of the file "
         "(10 of 40 bytes)"},
        {"bytes left over", compiled_ + "junk",
         "error: byte 68071: 4 bytes left over after the last of 3 entities"},
        {"negative count", withU32(third.offset + 36, 0xFFFFFFFF),
         "error: entity 0, polygon 2 (byte 66047): negative vertex count -1"},
        {"WAD names not the first entity's", patched(wadValue, "x.w;y.w"),
         "error: byte 65548: WAD count 1 disagrees with the first entity's \"wad\" value, which has "
         "2 pieces"},
        {"WAD names not the first entity's", patched(wadValue, "tex.waf"),
         "error: byte 65560: WAD name 0 \"tex.wad\" is not piece 0 of the first entity's \"wad\" value, "
         "\"tex.waf\""},
        {"texture index out of range", withU32(first.offset, 2),
         "error: entity 0, polygon 0 (byte 65611): texture index 2 out of range (the file has 2 textures)"},
        {"non-finite number", patched(QvxVertexOffset(first, 1), nan),
         "error: entity 0, polygon 0, vertex 1 (byte 65691): non-finite vertex: x nan"},
        // The file's second coordinate is the map's z.
        {"non-finite number", patched(QvxVertexOffset(first, 1) + 8, nan),
         "error: entity 0, polygon 0, vertex 1 (byte 65691): non-finite vertex: z nan"},
    };
    // The whole output is compared, so a second finding caused by the first would fail the case.
    // Findings go to the standard output, and the error stream stays empty even though the status
    // is 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        dir_.Write("bad.qvx", c.bytes);
        const RunResult run = Run({"--check", "bad.qvx"});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "");
        // The finding, then the tally by kind.
        EXPECT_EQ(SplitLines(run.out),
                  (Lines{c.line, "1 error, 0 warnings", "       1  error    " + c.kind}));
    }

    // The undamaged file gives no findings, so those above come from the damage alone.
    const RunResult clean = Run({"--check", "m.qvx"});
    EXPECT_EQ(clean.exitStatus, 0);
    EXPECT_EQ(clean.out, "0 errors, 0 warnings\n");
}

TEST(QvxInfoCheck, WarnsOfGeometryACompilerMayWrite)
{
    // One polygon with the given corners on the floor plane, unless a case brings its own plane.
    // The plane is not fitted to the corners, which lets a case lift one off it.
    auto square = [](std::vector<Vec3> points, Plane plane = kFloor) {
        std::vector<Polygon> polygons;
        polygons.push_back(MakePolygon(plane, points));
        return HandmadeQvx(std::move(polygons));
    };
    const Vec3 a{0, 0, 0}, b{0, 0, 64}, c{64, 0, 64}, d{64, 0, 0};
    struct Case {
        std::string name;
        std::string bytes;
        std::string line;  // empty: no finding
    };
    // Vertices start 40 bytes into the polygon: 65601 + 40 = 65641 for vertex 0, and 65721 for
    // vertex 2. The fifth corner at 1e-9 is compared with the first one, as the outline closes
    // there. In the dented case (16, 16) is on the near side of the line from b to d, where x + z
    // = 64. The star turns the same way at all its corners, so only the sum of its turns, two full
    // circles, gives it away.
    const Case cases[] = {
        {"convex and wound as compiled", square(kSquare), ""},
        {"collinear corners are no turn", square({a, {0, 0, 32}, b, c, d}), ""},
        {"two vertices", square({a, b}), "warning: entity 0, polygon 0 (byte 65601): only 2 vertices"},
        {"repeated vertex", square({a, b, b, c, d}),
         "warning: entity 0, polygon 0, vertex 2 (byte 65721): vertex 2 repeats vertex 1"},
        {"rounding noise repeats too", square({a, b, c, d, {1e-9, 0, 0}}),
         "warning: entity 0, polygon 0, vertex 0 (byte 65641): vertex 0 repeats vertex 4"},
        {"normal not of unit length", square(kSquare, {{0, 0.5, 0}, 0}),
         "warning: entity 0, polygon 0 (byte 65601): normal of length 0.5, not 1"},
        {"vertex off the plane", square({a, b, {64, 0.01, 64}, d}),
         "warning: entity 0, polygon 0, vertex 2 (byte 65721): vertex 2 lies 0.01 off the polygon's plane"},
        {"not convex", square({a, b, {16, 0, 16}, d}),
         "warning: entity 0, polygon 0, vertex 2 (byte 65721): not convex: the outline turns right at "
         "vertex 2 and the other way elsewhere"},
        {"wound clockwise", square({d, c, b, a}),
         "warning: entity 0, polygon 0 (byte 65601): wound clockwise seen from the side its normal points to "
         "(the compiler winds counter-clockwise)"},
        {"corners on a line", square({a, {0, 0, 32}, b}),
         "warning: entity 0, polygon 0 (byte 65601): its corners lie on one line: the polygon has no area"},
        {"a star goes round twice", square({{0, 0, 0}, {20, 0, 60}, {40, 0, 0}, {-10, 0, 40}, {50, 0, 40}}),
         "warning: entity 0, polygon 0 (byte 65601): not convex: the outline goes round 2 times"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("w.qvx", c.bytes);
        const RunResult run = RunInfo({"--check", "w.qvx"}, dir.Path());
        // Warnings leave the exit status at 0; errors set it to 1.
        EXPECT_EQ(run.exitStatus, 0);
        const Lines lines = SplitLines(run.out);
        if (c.line.empty()) {
            EXPECT_EQ(run.out, "0 errors, 0 warnings\n");
            continue;
        }
        // Three lines are the finding, the totals and one row of the tally, so no case may bring a
        // second kind of warning.
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0], c.line);
        EXPECT_EQ(lines[1], "0 errors, 1 warning");
    }

    // A map without a "wad" list compiles to the header alone.
    dir.Write("header.qvx", HandmadeQvx({}).substr(0, kQvxHeaderSize));
    const RunResult header = RunInfo({"--check", "header.qvx"}, dir.Path());
    EXPECT_EQ(header.exitStatus, 0);
    EXPECT_EQ(
        SplitLines(header.out)[0],
        "warning: byte 65548: the file ends after the preview: no WAD name, texture or entity (the map had "
        "no \"wad\" property)");
}

TEST(QvxInfoCheck, HostileCountsAreFaultsNotCrashes)
{
    // The file is intact apart from one count, so reading goes well until the promised data runs
    // out. Entity 0 ends at byte 65601, which is also the end of the file, and entity 1 is
    // reported there.
    std::string bytes = HandmadeQvx({});
    StoreU32(bytes, kQvxHeaderSize + 4, 0x7FFFFFFF);  // entities
    TempDir dir;
    dir.Write("h.qvx", bytes);
    const RunResult run = RunInfo({"--check", "h.qvx"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(
        SplitLines(run.out)[0],
        "error: entity 1 (byte 65601): first value of entity 1 of 2147483647 has no terminating zero byte "
        "before the end of the file");

    // The count of properties counts the first value too: one past what the
    // field holds, said in 64 bits.
    std::string properties = HandmadeQvx({});
    // The offset passes the three counts, "a.wad" and "stone" with their zero bytes, and
    // "worldspawn" with its own. With the count too high, the 4 zero bytes of the polygon count
    // are read as two more properties with empty key and value. Those are numbers 2 and 3, after
    // the first value and "wad", so the file ends at the key of number 4.
    StoreU32(properties, kQvxHeaderSize + 12 + 6 + 6 + 11, 0x7FFFFFFF);
    dir.Write("p.qvx", properties);
    const RunResult counted = RunInfo({"--check", "p.qvx"}, dir.Path());
    EXPECT_EQ(counted.exitStatus, 1);
    EXPECT_EQ(SplitLines(counted.out)[0],
              "error: entity 0 (byte 65601): key of property 4 of 2147483648 has no terminating zero byte "
              "before the end of the file");

    // A file that can't be opened has a status of its own, 2, apart from the 1 of a file with
    // errors. The rest of the message is left open, and only the program's and the file's name are
    // checked.
    const RunResult missing = RunInfo({"--check", "missing.qvx"}, dir.Path());
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("qvxinfo: missing.qvx: ")) << missing.err;
}

// The OBJ read back: one group per entity, a face for every polygon with the
// file's vertices in the file's order, materials the MTL defines.
TEST_F(QvxInfoTest, ObjModelOpensWithItsTextures)
{
    // The archive named by a path of another machine, in other letters:
    // found by its name beside the compiled map, as the compiler finds it.
    std::filesystem::create_directory(dir_ / "sub");
    // Must be in place before the compiler runs on the map beside it. After that the archive in
    // the working folder is removed, so the pictures can come from this one alone.
    dir_.Write("sub/TEX.WAD", FixtureWad());
    dir_.Write("sub/m.map", FixtureMap("\\\\games\\mod\\tex.wad"));
    ASSERT_EQ(RunQvxc({"sub/m.map", "sub/m.qvx", "none.bmp"}, dir_.Path()).exitStatus, 0);
    // Not found in the working folder by mistake.
    std::filesystem::remove(dir_ / "tex.wad");
    std::filesystem::create_directory(dir_ / "out");
    // The output folder is neither the map's nor the working one, so the listing shows just what
    // this run wrote. The MTL and the pictures take their names from the OBJ.
    const RunResult run = Run({"--obj", "out/model.obj", "--textures", "sub/m.qvx"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FolderListing(dir_ / "out"),
              (Lines{"model.mtl", "model.obj", "model_brick.bmp", "model_stone.bmp"}));

    // The third line is expected to name the MTL without a folder, since the two files are next to
    // each other.
    const Lines obj = SplitLines(ReadFileBytes(dir_ / "out" / "model.obj"));
    EXPECT_EQ(obj[2], "mtllib model.mtl");
    std::vector<std::array<double, 3>> positions;
    size_t texcoords = 0;
    Lines groups, materials;
    std::vector<std::vector<int>> faces;
    // A small OBJ reader that sorts lines by their first word and passes over those it doesn't
    // know. Lists keep the order of the file, which the comparison with the compiled map needs.
    for (const std::string& line : obj) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "v") {
            std::array<double, 3> p{};
            in >> p[0] >> p[1] >> p[2];
            positions.push_back(p);
        } else if (tag == "vt") {
            ++texcoords;
        } else if (tag == "g" || tag == "usemtl") {
            std::string name;
            in >> name;
            (tag == "g" ? groups : materials).push_back(name);
        } else if (tag == "f") {
            std::vector<int>& face = faces.emplace_back();
            for (std::string corner; in >> corner;) {
                const size_t slash = corner.find('/');
                // A corner such as "5/5" must give the same number twice: a vertex is written with
                // its own texture coordinates and shared with no other face. That is why both
                // lists have 48 entries, 12 polygons of 4.
                ASSERT_EQ(corner.substr(0, slash), corner.substr(slash + 1)) << line;
                face.push_back(std::stoi(corner.substr(0, slash)));
            }
        }
    }
    EXPECT_EQ(groups, (Lines{"entity0_worldspawn", "entity1_info_player_start", "entity2_func_wall"}));
    EXPECT_EQ(positions.size(), 48u);
    EXPECT_EQ(texcoords, 48u);
    ASSERT_EQ(faces.size(), 12u);
    size_t face = 0;
    // These polygons come from the fixture's m.qvx, not from sub/m.qvx. The two maps differ in the
    // "wad" value alone, so the geometry is the same.
    for (const QvxEntity& entity : file_.entities) {
        for (const QvxPolygon& polygon : entity.polygons) {
            ASSERT_EQ(faces[face].size(), polygon.vertices.size());
            for (size_t k = 0; k < polygon.vertices.size(); ++k) {
                // OBJ numbers its vertices from 1. The checked access turns a wrong index, 0
                // included, into an exception and so a failed test instead of a read outside the
                // list.
                const auto& p = positions.at(static_cast<size_t>(faces[face][k] - 1));
                const QvxVertex& v = polygon.vertices[k];
                EXPECT_EQ(p, (std::array<double, 3>{v.x, v.y, v.z})) << "face " << face << " corner " << k;
            }
            ++face;
        }
    }

    const std::string mtl = ReadFileBytes(dir_ / "out" / "model.mtl");
    // One entry for each usemtl line, so a name may be looked up more than once.
    for (const std::string& material : materials)
        EXPECT_NE(mtl.find("newmtl " + material + "\n"), std::string::npos) << material;
    EXPECT_NE(mtl.find("map_Kd model_stone.bmp\n"), std::string::npos);
    EXPECT_NE(mtl.find("map_Kd model_brick.bmp\n"), std::string::npos);

    // Each picture is its texture: the pixel at (row, column) has the
    // palette colour of its index.
    const std::pair<const char*, const qvxtools::MipTexture*> pictures[] = {{"model_stone.bmp", &kStone},
                                                                            {"model_brick.bmp", &kBrick}};
    for (const auto& [name, texture] : pictures) {
        const std::string bytes = ReadFileBytes(dir_ / "out" / name);
        const std::optional<BmpPicture> picture = BmpPicture::Decode(AsBytes(bytes));
        // Size and success are fatal checks because the loops below read the picture by the
        // texture's size.
        ASSERT_TRUE(picture.has_value()) << name;
        ASSERT_EQ(picture->Width(), static_cast<int32_t>(texture->width));
        ASSERT_EQ(picture->Height(), static_cast<int64_t>(texture->height));
        for (uint32_t row = 0; row < texture->height; ++row) {
            for (uint32_t column = 0; column < texture->width; ++column) {
                const qvxtools::Rgb& rgb = texture->palette[texture->pixels[row * texture->width + column]];
                // The decoded colour is 0xAARRGGBB with full alpha. In stone, row 1 and column 2
                // give pixel 1 * 8 + 2 = 10 and the colour (10, 40, 245), that is 0xFF0A28F5. A
                // picture upside down or mirrored would fail here.
                EXPECT_EQ(picture->PixelColor(row, column),
                          0xFF000000u | uint32_t{rgb.r} << 16 | uint32_t{rgb.g} << 8 | rgb.b);
            }
        }
    }
}

TEST_F(QvxInfoTest, ObjFilesAreWrittenAllOrNone)
{
    // A folder in the way of any of the names: the model, its materials and
    // its pictures are all refused, and earlier ones stay as they were.
    for (const char* blocked : {"model.obj", "model.mtl", "model_stone.bmp"}) {
        SCOPED_TRACE(blocked);
        // A new folder for each name, separate from the fixture's, so that one case leaves nothing
        // behind for the next.
        TempDir out;
        out.Write("model_brick.bmp", "an earlier picture");
        out.Write("model.obj", "an earlier model");
        // Clears the earlier model when that is the blocked name, as a folder can't be created
        // over a file. For the other names there is nothing to remove, which is no error.
        std::filesystem::remove(out / blocked);
        std::filesystem::create_directory(out / blocked);
        // Taken after the folder is in place. The same listing afterwards shows that no new file
        // was added, temporary ones included.
        const Lines before = FolderListing(out.Path());
        const std::string target = Utf8(out / "model.obj");
        const RunResult run = Run({"--obj", target, "--textures", "m.qvx"});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qvxinfo: " + Utf8(out / blocked) + ": Is a directory\n");
        EXPECT_EQ(FolderListing(out.Path()), before);
        EXPECT_EQ(ReadFileBytes(out / "model_brick.bmp"), "an earlier picture");
        // With model.obj blocked, the name belongs to the folder and there is no earlier model to
        // read.
        if (std::string(blocked) != "model.obj") {
            EXPECT_EQ(ReadFileBytes(out / "model.obj"), "an earlier model");
        }
    }
}

TEST_F(QvxInfoTest, ObjWithoutItsArchivesSaysWhichTexturesAreMissing)
{
    // Removed after SetUp has compiled the map, so the textures are missing for the export only.
    std::filesystem::remove(dir_ / "tex.wad");
    const RunResult run = Run({"--obj", "m.obj", "--textures", "m.qvx"});
    // Missing textures are warnings and the model is still written. The archive is named first,
    // then the textures in the order of the file.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(SplitLines(run.err), (Lines{"qvxinfo: warning: WAD tex.wad: No such file or directory",
                                          "qvxinfo: warning: texture stone: in none of the archives",
                                          "qvxinfo: warning: texture brick: in none of the archives"}));
    // Flat colours stand in.
    const std::string mtl = ReadFileBytes(dir_ / "m.mtl");
    EXPECT_EQ(mtl.find("map_Kd"), std::string::npos);
    EXPECT_NE(mtl.find("newmtl stone\nKa 0 0 0\nKd "), std::string::npos);
}

// The SVG read back: a polygon element for every polygon, inside the drawing
// (above the band of the scale bar and the axes); the block (func_wall,
// north-east of the slab and taller) and the player start (over the slab's
// middle, 8 units above its top) where each view should show them; and the
// view's own axes.
TEST_F(QvxInfoTest, SvgViewsShowTheMapUnmirrored)
{
    // For the two boxes x and y are the mean of the corners and top is the highest point, that is
    // the smallest y, since SVG counts y downwards. It starts at infinity so that the first corner
    // replaces it. The player start sets x and y alone.
    struct Centre {
        double x = 0, y = 0, top = INFINITY;
    };
    struct Drawing {
        Centre slab, block, start;
        Lines axes;
    };
    // Draws one view and reads it back. The checks inside are of the EXPECT kind because a fatal
    // one can't be used in a function that returns a value.
    auto draw = [&](const std::string& view) {
        const RunResult run = Run({"--svg", view + ".svg", "--view", view, "m.qvx"});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const std::string svg = ReadFileBytes(dir_ / (view + ".svg"));
        std::smatch match;
        EXPECT_TRUE(std::regex_search(svg, match, std::regex(R"re(width="([\d.]+)" height="([\d.]+)")re")));
        // The bottom 40 units are the band under the drawing. Without them the longer side is
        // 1000, and the bounds below keep a margin of 10 within what is left.
        const double width = std::stod(match[1]), height = std::stod(match[2]) - 40;
        EXPECT_EQ(std::max(width, height), 1000.0);
        Drawing drawing;
        size_t polygons = 0;
        const std::regex group(
            R"re(<g><title>entity (\d+): [^<]*</title>\n((?:<polygon points="[^"]*"/>\n)*)</g>)re");
        const std::regex element(R"re(<polygon points="([^"]*)"/>)re");
        for (std::sregex_iterator it(svg.begin(), svg.end(), group), end; it != end; ++it) {
            // Anything but entity 0 is counted as the block, and the next line makes sure that it
            // is entity 2.
            Centre& centre = (*it)[1] == "0" ? drawing.slab : drawing.block;
            EXPECT_TRUE((*it)[1] == "0" || (*it)[1] == "2") << (*it)[1];
            // Needs a name of its own: the iterator below keeps pointing into the string, and a
            // temporary would be gone after the first step.
            const std::string body = (*it)[2];
            for (std::sregex_iterator p(body.begin(), body.end(), element); p != end; ++p) {
                ++polygons;
                std::istringstream points((*p)[1].str());
                for (std::string point; points >> point;) {
                    const double x = std::stod(point.substr(0, point.find(',')));
                    const double y = std::stod(point.substr(point.find(',') + 1));
                    EXPECT_TRUE(x >= 10 && x <= width - 10 && y >= 10 && y <= height - 10) << point;
                    // A box has 6 faces of 4 corners, so adding x / 24 gives the mean. Each corner
                    // of the box belongs to three faces and weighs the same, which makes the mean
                    // the box's centre.
                    centre.x += x / 24;
                    centre.y += y / 24;
                    centre.top = std::min(centre.top, y);
                }
            }
        }
        EXPECT_EQ(polygons, 12u);
        EXPECT_TRUE(std::regex_search(
            svg, match,
            std::regex(
                R"re(<circle cx="([\d.]+)" cy="([\d.]+)" r="3.00"><title>entity 1: info_player_start</title>)re")));
        // An entity without polygons is drawn as a circle, so its place comes from the circle's
        // centre.
        drawing.start = {std::stod(match[1]), std::stod(match[2])};
        const std::regex axis(R"re(<text stroke="none"[^>]*>(\+[xyz])</text>)re");
        for (std::sregex_iterator it(svg.begin(), svg.end(), axis), end; it != end; ++it)
            drawing.axes.push_back((*it)[1]);
        return drawing;
    };
    // From above, the slab's centre is (32, 32), just where the player starts. The small tolerance
    // is for rounding in the written coordinates.
    const Drawing top = draw("top");
    EXPECT_GT(top.block.x, top.slab.x) << "east is to the right";
    EXPECT_LT(top.block.y, top.slab.y) << "north is up";
    EXPECT_NEAR(top.start.x, top.slab.x, 0.01);
    EXPECT_NEAR(top.start.y, top.slab.y, 0.01);
    EXPECT_EQ(top.axes, (Lines{"+x", "+y"}));
    // From the front, height is the map's z: the block reaches 64, the start is at 40 and the slab
    // ends at 32. Higher up means a smaller y in the picture, hence the "less than" checks.
    const Drawing front = draw("front");
    EXPECT_GT(front.block.x, front.slab.x) << "east is to the right";
    EXPECT_LT(front.block.top, front.slab.top) << "the block stands higher";
    EXPECT_NEAR(front.start.x, front.slab.x, 0.01);
    EXPECT_LT(front.start.y, front.slab.top) << "the player starts above the slab";
    EXPECT_EQ(front.axes, (Lines{"+x", "+z"}));
    // The start's y of 32 is again the middle of the slab, now measured along the map's y axis.
    const Drawing side = draw("side");
    EXPECT_GT(side.block.x, side.slab.x) << "north is to the right, looking west";
    EXPECT_LT(side.block.top, side.slab.top);
    EXPECT_NEAR(side.start.x, side.slab.x, 0.01);
    EXPECT_LT(side.start.y, side.slab.top);
    EXPECT_EQ(side.axes, (Lines{"+y", "+z"}));
}

TEST_F(QvxInfoTest, PreviewComesOutAsTheFileHoldsIt)
{
    // A source picture of the preview's own size, so that pixels can be compared one to one.
    BmpLayout layout;
    layout.width = 128;
    layout.height = 128;
    dir_.Write("p.bmp", BuildBmp(layout, [](int32_t row, int32_t column) {
                   // Red tells the row and green the column, so a flipped, mirrored or turned
                   // picture can't pass. Doubled, the largest value is 254, which still fits a
                   // byte. Row 3, column 5 is 0x060A40.
                   return static_cast<uint32_t>(row * 2 << 16 | column * 2 << 8 | 0x40);
               }));
    ASSERT_EQ(RunQvxc({"m.map", "p.qvx", "p.bmp"}, dir_.Path()).exitStatus, 0);
    const RunResult run = Run({"--preview", "out.bmp", "p.qvx"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string bytes = ReadFileBytes(dir_ / "out.bmp");
    const std::optional<BmpPicture> picture = BmpPicture::Decode(AsBytes(bytes));
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->Width(), 128);
    ASSERT_EQ(picture->Height(), 128);
    for (int32_t row = 0; row < 128; ++row) {
        for (int32_t column = 0; column < 128; ++column) {
            EXPECT_EQ(picture->PixelColor(row, column),
                      0xFF000000u | static_cast<uint32_t>(row * 2 << 16 | column * 2 << 8 | 0x40));
        }
    }
}

TEST_F(QvxInfoTest, DamagedInputAndUnwritableOutputAreReported)
{
    // Cut inside the block's first polygon. That polygon starts at 66871 and its vertices at
    // 66911, so vertex 2 starts at 66991 and has 9 bytes left.
    dir_.Write("bad.qvx", compiled_.substr(0, 67000));
    dir_.Write("keep.svg", "kept");
    const std::string cut =
        "qvxinfo: bad.qvx: entity 2, polygon 0, vertex 2 (byte 66991): vertex 2 of 4 cut off by the end of "
        "the file "
        "(9 of 40 bytes) (--check lists every fault)";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first two share a message because the input is read before any output is touched, and
    // keep.svg must survive the second. In the third the input is good and the target's folder
    // doesn't exist.
    const Case cases[] = {
        {{"bad.qvx"}, cut},
        {{"--svg", "keep.svg", "bad.qvx"}, cut},
        {{"--svg", "missing/x.svg", "m.qvx"}, "qvxinfo: missing/x.svg: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err + "\n");
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "keep.svg"), "kept");
    // Neither a partial output nor the missing folder may appear.
    EXPECT_EQ(FolderListing(dir_.Path()), (Lines{"bad.qvx", "keep.svg", "m.map", "m.qvx", "tex.wad"}));
}

TEST(QvxInfoOptions, UsageErrorsHelpAndVersion)
{
    TempDir dir;
    // None of the files named here exists, so a message about the options shows that these are
    // checked before a file is opened. The fourth case also shows that --textures takes no value:
    // otherwise it would swallow the file name.
    const std::pair<std::vector<std::string>, std::string> mistakes[] = {
        {{}, "expected one compiled map file"},
        {{"a.qvx", "b.qvx"}, "expected one compiled map file"},
        {{"--check", "--json", "a.qvx"},
         "choose one of --check, --json, --obj, --gltf, --html, --svg, --preview and --draw-preview"},
        {{"--textures", "a.qvx"}, "--textures goes with --obj"},
        {{"--json", "--view", "top", "a.qvx"}, "--view goes with --svg"},
        {{"--svg", "x.svg", "--view", "up", "a.qvx"}, "unknown view up (top, front or side)"},
        {{"--obj"}, "--obj needs a value"},
        {{"--check=yes", "a.qvx"}, "--check takes no value"},
        {{"--frobnicate", "a.qvx"}, "unknown option --frobnicate"},
    };
    for (const auto& [args, message] : mistakes) {
        SCOPED_TRACE(message);
        const RunResult run = RunInfo(args, dir.Path());
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        // Only the first line is compared, so further lines of help may follow it.
        EXPECT_EQ(SplitLines(run.err)[0], "qvxinfo: " + message);
    }
    const RunResult help = RunInfo({"--help"}, dir.Path());
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: qvxinfo [MODE] FILE.qvx\n")) << help.out;
    const RunResult version = RunInfo({"--version"}, dir.Path());
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.out.starts_with("qvxinfo ")) << version.out;
    // No run here, whether refused or asked for help or the version, leaves a file behind.
    EXPECT_TRUE(FolderListing(dir.Path()).empty());
}

}  // namespace
}  // namespace qvx::test
