// Faces that repeat a plane: counted exactly before the brush is built, said
// as a warning with what they cost, and a brush that could not fit in memory
// refused at once, by qvxc and by qvxcheck alike.
#include "geometry/repeated_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "format/qvx_reader.h"
#include "geometry/corner_search.h"
#include "math/little_endian.h"
#include "platform/platform.h"
#include "support/geometry_fixtures.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

// The box's faces, each written as often as `copies` says, in face order.
std::vector<MapFace> Repeated(const std::vector<size_t>& copies, const std::vector<Plane>& extra = {})
{
    const std::vector<test::FaceSetup> box = test::BoxFaces({-64, -64, -16}, {64, 64, 16});
    std::vector<MapFace> faces;
    for (size_t f = 0; f < box.size(); ++f)
        for (size_t c = 0; c < copies[f]; ++c) faces.push_back(test::MakeRawBrush({box[f]}).faces[0]);
    for (const Plane& plane : extra) {
        faces.push_back(faces[0]);
        faces.back().plane = plane;
    }
    return faces;
}

TEST(RepeatedPlanes, CountsWhatTheCornerSearchBuilds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<MapFace> faces;
        size_t repeating;  // 0: none found
        size_t first;
        size_t firstOf;
        uint64_t verticesOnce;
    };
    const std::vector<Case> cases = {
        {"plain box", Repeated({1, 1, 1, 1, 1, 1}), 0, 0, 0, 0},
        {"one face twice", Repeated({1, 1, 1, 1, 2, 1}), 1, 5, 4, 24},
        {"every face three times", Repeated({3, 3, 3, 3, 3, 3}), 12, 1, 0, 24},
        {"uneven copies", Repeated({2, 1, 3, 1, 1, 4}), 6, 1, 0, 24},
        // Within kPlaneEpsilon of the bottom, but not the same numbers.
        {"a near copy", Repeated({1, 1, 1, 1, 1, 1}, {{{0, 0, -1}, -16.000004}}), 1, 6, 4, 24},
        {"a near copy, tilted", Repeated({1, 1, 1, 1, 1, 1}, {{Normalized({1e-7, 0, -1}), -16.0}}), 1, 6, 4,
         24},
        // Further than that: a plane of its own, which cuts the box.
        {"a plane just apart", Repeated({1, 1, 1, 1, 1, 1}, {{{0, 0, -1}, -16.001}}), 0, 0, 0, 0},
        {"facing the other way", Repeated({1, 1, 1, 1, 1, 1}, {{{0, 0, 1}, 16.0}}), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Polygon> built = BuildFacePolygons(c.faces);
        const std::optional<RepeatedPlanes> repeated = FindRepeatedPlanes(c.faces);
        if (c.repeating == 0) {
            EXPECT_FALSE(repeated);
            continue;
        }
        ASSERT_TRUE(repeated);
        EXPECT_EQ(repeated->repeating, c.repeating);
        EXPECT_EQ(repeated->first, c.first);
        EXPECT_EQ(repeated->firstOf, c.firstOf);
        EXPECT_EQ(repeated->verticesOnce, c.verticesOnce);
        ASSERT_EQ(repeated->ofFace.size(), built.size());
        uint64_t vertices = 0;
        for (size_t f = 0; f < built.size(); ++f) {
            EXPECT_EQ(repeated->ofFace[f], built[f].vertices.size()) << "face " << f;
            vertices += built[f].vertices.size();
        }
        EXPECT_EQ(repeated->vertices, vertices);
    }

    // A face without a plane gives a corner with every pair of other faces,
    // even two that repeat a plane: counted so, the most it can be.
    const std::vector<MapFace> spoilt = Repeated({1, 1, 1, 1, 2, 1}, {{{nan, nan, nan}, nan}});
    const std::optional<RepeatedPlanes> repeated = FindRepeatedPlanes(spoilt);
    ASSERT_TRUE(repeated);
    EXPECT_TRUE(repeated->ofFace.empty());
    uint64_t vertices = 0;
    for (const Polygon& polygon : BuildFacePolygons(spoilt)) vertices += polygon.vertices.size();
    EXPECT_EQ(repeated->vertices, vertices);
}

// Six faces of a box as the map writes them, one of them (the bottom) again
// at the end.
const Lines kBoxPoints = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
const std::string kHead = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n";
const std::string kTail = " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
const std::string kNoPreview =
    "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
    "place\n";

// A map of one box whose faces are each written `copies` times, one after
// the other, and then the faces of `extra`.
std::string BoxMap(size_t copies, const Lines& extra = {})
{
    std::string map = kHead + "{\n";
    for (const std::string& points : kBoxPoints)
        for (size_t c = 0; c < copies; ++c) map += points + kTail;
    for (const std::string& points : extra) map += points + kTail;
    return map + "}\n}\n";
}

class RepeatedPlanesRun : public testing::Test {
   protected:
    void SetUp() override { dir_.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}})); }

    test::TempDir dir_;
};

TEST_F(RepeatedPlanesRun, AWarningAndTheSameOutput)
{
    dir_.Write("plain.map", BoxMap(1));
    dir_.Write("m.map", BoxMap(1, {kBoxPoints[2]}));
    const test::RunResult plain = test::RunQvxc({"plain.map", "plain.qvx", "none.bmp"}, dir_.Path());
    ASSERT_EQ(plain.exitStatus, 0);
    EXPECT_EQ(plain.err, kNoPreview);
    const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
    EXPECT_EQ(run.Lines(), (Lines{"Invalid preview bitmap... auto generating preview!", "Parsing m.map...",
                                  "Entities:\t1", "Polygons:\t7", "Textures:\t1"}));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, kNoPreview +
                           "qvxc: m.map:11: entity 0, brush 0, face 6: the face repeats the plane of face 2: "
                           "every corner is kept once for each triple of faces that meet there, 36 vertices "
                           "(24 with each plane once), 1,720 bytes of output before the union (1,200); "
                           "remove the repeated faces\n");
    // The output is what the rules make of it: the bottom's polygon again,
    // each side's two corners on the bottom twice over, and exactly the bytes
    // the line says.
    const std::string bytes = test::ReadFileBytes(dir_ / "out.qvx");
    EXPECT_EQ(bytes.size(), test::ReadFileBytes(dir_ / "plain.qvx").size() + (1720 - 1200));
    QvxFile qvx;
    ASSERT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    ASSERT_EQ(qvx.entities.size(), 1u);
    std::vector<size_t> counts;
    for (const QvxPolygon& polygon : qvx.entities[0].polygons) counts.push_back(polygon.vertices.size());
    EXPECT_EQ(counts, (std::vector<size_t>{6, 6, 4, 4, 6, 6, 4}));

    // qvxcheck: the same line as a warning; the map compiles.
    const test::RunResult check = test::RunTool("qvxcheck", {"m.map"}, dir_.Path());
    EXPECT_EQ(check.exitStatus, 0);
    const Lines lines = check.Lines();
    ASSERT_EQ(lines.size(), 3u) << check.out;
    EXPECT_EQ(lines[1], run.err.substr(kNoPreview.size() + 6, run.err.size() - kNoPreview.size() - 7));
    EXPECT_EQ(lines[2],
              "m.map: 0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing "
              "textures (0 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices, 1 brush with "
              "faces that repeat a plane: qvxc would compile it");
    const test::RunResult json = test::RunTool("qvxcheck", {"--json", "m.map"}, dir_.Path());
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_NE(json.out.find("{\"kind\": \"repeated-plane\", \"line\": 11, \"entity\": 0, \"brush\": 0, "
                            "\"face\": 6, \"message\": \"the face repeats the plane of face 2: "),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"repeated_plane_brushes\": 1, \"brushes_too_large\": 0,"), std::string::npos);
}

std::string InGiB(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// A box whose faces are written 300 times each (the vertices alone 24 GiB),
// or more where the machine could hold that: ended before it is built, at
// once and in little memory.
TEST_F(RepeatedPlanesRun, ABrushTooLargeForMemoryEndsTheRunAtOnce)
{
    const std::optional<uint64_t> memory = MemoryForProcess();
    if (!memory) GTEST_SKIP() << "the system tells no memory size";
    size_t copies = 300;
    const auto needed = [](size_t n) { return 3.0 * 8.0 * std::pow(static_cast<double>(n), 3.0) * 40.0; };
    while (needed(copies) <= static_cast<double>(*memory)) copies *= 2;
    // Counts as findings write them.
    const auto grouped = [](uint64_t n) {
        std::string digits = std::to_string(n);
        for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
        return digits;
    };
    const uint64_t vertices = uint64_t{3 * 8} * copies * copies * copies;
    const std::string expected =
        "m.map:4: entity 0, brush 0: the brush would need at least " + InGiB(needed(copies)) +
        " of memory for the " + grouped(vertices) + " vertices of its polygons, and the process can have " +
        InGiB(static_cast<double>(*memory)) + ": " + grouped(6 * copies - 6) + " of its " +
        grouped(6 * copies) +
        " faces repeat the plane of an earlier face (the first: face 1, line 6, repeats face 0), and every "
        "corner is kept once for each triple of faces that meet there (24 with each plane once); qvxc stops "
        "at it: remove the repeated faces";

    dir_.Write("m.map", BoxMap(copies));
    dir_.Write("out.qvx", "earlier");
    test::RunOptions options;
    options.timeLimit = std::chrono::seconds(120);  // a guard: the run takes milliseconds
    const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), options);
    EXPECT_EQ(run.Lines(), (Lines{"Invalid preview bitmap... auto generating preview!", "Parsing m.map...",
                                  "Error parsing m.map!"}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, kNoPreview + "qvxc: " + expected + "\n");
    EXPECT_EQ(test::ReadFileBytes(dir_ / "out.qvx"), "earlier");

    const test::RunResult check = test::RunTool("qvxcheck", {"m.map"}, dir_.Path());
    EXPECT_EQ(check.exitStatus, 1);
    const Lines lines = check.Lines();
    ASSERT_EQ(lines.size(), 3u) << check.out;
    EXPECT_EQ(lines[1], expected);
    EXPECT_EQ(lines[2],
              "m.map: 0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing "
              "textures (0 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices, 1 brush too "
              "large for memory: qvxc would not compile it");
}

}  // namespace
}  // namespace qvx
