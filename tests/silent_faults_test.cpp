// Faults that reach the output are named where they are: a number read only
// in part, a texture scale or size that leaves u or v infinite or not a
// number, a brush left open on a side. qvxc says each on standard error and
// writes what it wrote before; qvxcheck finds it at the same place, and its
// verdict agrees with what qvxinfo --check makes of qvxc's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/tools_corpus.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A box's six faces as the map writes them (faces 0 to 5: -x, -y, -z, +z,
// +y, +x), on lines 5 to 10 of BoxMap.
const Lines kBox = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
const std::string kTail = " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
const std::string kNoPreview =
    "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
    "place\n";

// The box with some face lines replaced (by number) and some left out.
std::string BoxMap(const std::map<size_t, std::string>& replaced, const std::vector<size_t>& left = {})
{
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n{\n";
    for (size_t face = 0; face < kBox.size(); ++face) {
        if (std::find(left.begin(), left.end(), face) != left.end()) continue;
        const auto found = replaced.find(face);
        map += found != replaced.end() ? found->second : kBox[face] + kTail;
    }
    return map + "}\n}\n";
}

// The short polygon line of a face (its number in the brush) of an open box.
std::string AlongEdge(size_t face, const std::string& points)
{
    return "m.map:" + std::to_string(face + 5) + ": entity 0, brush 0, face " + std::to_string(face) +
           ": polygon has 2 vertices, fewer than 3: the face's plane " + points +
           " meets the brush only along an edge";
}

struct Case {
    const char* name;
    std::string map;
    Lines findings;  // qvxc's new lines, without "qvxc: "
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"zero scale",
         BoxMap({{3, kBox[3] + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 0 0 \n"}}),
         {"m.map:8: entity 0, brush 0, face 3: the texture's x scale is 0, the texture's y scale is 0: every "
          "u "
          "and v of the face is infinite or not a number; editors use 1 for a zero scale"}},
        {"one scale not a number",
         BoxMap({{1, kBox[1] + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 nan \n"}}),
         {"m.map:6: entity 0, brush 0, face 1: the texture's y scale is nan: every v of the face is infinite "
          "or not a number; editors use 1 for a zero scale"}},
        {"zero-size texture",
         BoxMap({{3, kBox[3] + " flat [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n"}}),
         {"m.map:8: entity 0, brush 0, face 3: texture \"flat\" is 0 x 64 pixels: every u of the face is "
          "infinite or not a number; give the texture a size in its archive"}},
        {"offset too large for a double",
         BoxMap({{4, kBox[4] + " tex [ 1 0 0 1e400 ] [ 0 -1 0 0 ] 0 1 1 \n"}}),
         {"m.map:9: entity 0, brush 0, face 4: the texture's x axis holds a number that is not finite: every "
          "u of the face is infinite or not a number; write the axis with finite numbers"}},
        // A scale so small that u overflows, and one small enough to be
        // looked at closely but not to overflow.
        {"scale too small for a double",
         BoxMap({{4, kBox[4] + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1e-320 1 \n"},
                 {5, kBox[5] + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1e-70 \n"}}),
         {"m.map:9: entity 0, brush 0, face 4: the texture's scales, axes and the face's corners are so far "
          "apart "
          "in size that its u or v overflows a double: it is infinite or not a number; use scales nearer 1"}},
        // The same geometry: -63O reads as -63 and -15,0 as -15.
        {"numbers read in part",
         BoxMap({{0, "( -64 -64 -16 ) ( -64 -63O -16 ) ( -64 -64 -15,0 )" + kTail},
                 {5, "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) tex [ 1 0 0 0 ] [ 0 -1 0 abc ] 0 1 1 \n"}}),
         {"m.map:5: entity 0, brush 0, face 0: the number \"-63O\" is not wholly a number: it is read as -63 "
          "(2 numbers of the face line are not wholly numbers; this is the first); write it in digits, as a "
          "number",
          "m.map:10: entity 0, brush 0, face 5: the number \"abc\" is not wholly a number: it is read as 0; "
          "write it in digits, as a number"}},
        // Numbers as editors write them, and others strtod takes whole.
        {"whole numbers",
         BoxMap({{5,
                  "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) tex [ 1 0 0 0.0 ] [ 0 -1 0 +0 ] 0 "
                  "1e0 1.0 \n"}}),
         {}},
        {"open at the bottom",
         BoxMap({}, {2}),
         {"m.map:4: entity 0, brush 0: the brush's faces do not close it: it is open towards -z (down), "
          "where "
          "no face bounds it, and the faces beside the opening give polygons of fewer than 3 vertices; add "
          "the "
          "missing face",
          AlongEdge(0, kBox[0]), AlongEdge(1, kBox[1]), AlongEdge(3, kBox[4]), AlongEdge(4, kBox[5])}},
        // The +x face gone, the top rising towards +x by half a unit a unit
        // and the bottom by a quarter: open along no axis, between the two.
        {"open aslant",
         BoxMap({{2, "( -64 -64 -32 ) ( -63 -64 -31.75 ) ( -64 -63 -32 )" + kTail},
                 {3, "( 64 64 48 ) ( 64 65 48 ) ( 65 64 48.5 )" + kTail}},
                {5}),
         {"m.map:4: entity 0, brush 0: the brush's faces do not close it: it is open towards ( 0.97 0 0.243 "
          "), "
          "where no face bounds it, and the faces beside the opening give polygons of fewer than 3 vertices; "
          "add the missing face",
          AlongEdge(1, kBox[1]), AlongEdge(2, "( -64 -64 -32 ) ( -63 -64 -31.75 ) ( -64 -63 -32 )"),
          AlongEdge(3, "( 64 64 48 ) ( 64 65 48 ) ( 65 64 48.5 )"), AlongEdge(4, kBox[4])}},
    };
    return cases;
}

class SilentFaults : public testing::TestWithParam<size_t> {
   protected:
    void SetUp() override { dir_.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}, {"flat", 0, 64}})); }

    test::TempDir dir_;
};

// The qvxinfo --check error kinds of a file, from its tally lines.
Lines ErrorKinds(const test::RunResult& check)
{
    Lines kinds;
    for (const std::string& line : check.Lines())
        if (line.starts_with("  error    ")) kinds.push_back(line.substr(11));
    return kinds;
}

// qvxcheck's verdict and qvxinfo --check on what qvxc writes agree: a clean
// verdict means an output without errors, and every kind of error qvxinfo
// finds is announced in the summary. `mapName` is in `dir`; the summary is
// qvxcheck's last line.
void ExpectVerdictAgrees(const fs::path& dir, const std::string& mapName, const std::string& summary)
{
    const test::RunResult compile = test::RunQvxc({mapName, "agree.qvx", "none.bmp"}, dir);
    if (compile.exitStatus != 0) {
        EXPECT_EQ(summary.find(": qvxc would compile it"), std::string::npos) << summary;
        return;
    }
    ASSERT_NE(summary.find(": qvxc would compile it"), std::string::npos) << summary;
    const test::RunResult check = test::RunTool("qvxinfo", {"--check", "agree.qvx"}, dir);
    const Lines kinds = ErrorKinds(check);
    if (summary.ends_with(": qvxc would compile it")) {
        EXPECT_EQ(kinds, Lines{}) << summary << "\n" << check.out;
    }
    // What each kind of error in the output is called in qvxcheck's verdict.
    const std::map<std::string, std::string> announced = {
        {"non-finite number", "whose texture coordinates are not numbers"},
    };
    for (const std::string& kind : kinds) {
        const auto phrase = announced.find(kind);
        ASSERT_NE(phrase, announced.end()) << "qvxcheck has no words for " << kind << ": " << summary;
        EXPECT_NE(summary.find(phrase->second), std::string::npos) << kind << ": " << summary;
    }
}

TEST_P(SilentFaults, SaidOnceAtTheFaceByQvxcAndQvxcheck)
{
    const Case& c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    dir_.Write("m.map", c.map);
    const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path());
    EXPECT_EQ(run.exitStatus, 0);
    std::string expected = kNoPreview;
    for (const std::string& line : c.findings) expected += "qvxc: " + line + "\n";
    EXPECT_EQ(run.err, expected);

    // qvxcheck lists the same lines (after the archive it opened) and counts them.
    const test::RunResult check = test::RunTool("qvxcheck", {"m.map"}, dir_.Path());
    EXPECT_EQ(check.exitStatus, 0);
    const Lines lines = check.Lines();
    ASSERT_EQ(lines.size(), c.findings.size() + 2) << check.out;
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end() - 1), c.findings);
    ExpectVerdictAgrees(dir_.Path(), "m.map", lines.back());
}

INSTANTIATE_TEST_SUITE_P(Maps, SilentFaults, testing::Range(size_t{0}, Cases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = Cases()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The summaries, word for word: what the output will hold is said with the
// verdict, and the exit status stays that of a map qvxc compiles.
TEST_F(SilentFaults, TheVerdictSaysWhatTheOutputHolds)
{
    dir_.Write("m.map", BoxMap({{3, kBox[3] + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 0 0 \n"},
                                {4, kBox[4] + " flat [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n"},
                                {0, "( -64 -64 -16 ) ( -64 -63O -16 ) ( -64 -64 -15 )" + kTail}}));
    const test::RunResult check = test::RunTool("qvxcheck", {"m.map"}, dir_.Path());
    EXPECT_EQ(check.exitStatus, 0);
    ASSERT_FALSE(check.Lines().empty());
    EXPECT_EQ(
        check.Lines().back(),
        "m.map: 0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing textures "
        "(0 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices, 1 face with a number that "
        "is not wholly a number: qvxc would compile it, with 2 faces whose texture coordinates are not "
        "numbers");
    const test::RunResult json = test::RunTool("qvxcheck", {"--json", "m.map"}, dir_.Path());
    EXPECT_NE(json.out.find(
                  "{\"kind\": \"partial-number\", \"line\": 5, \"entity\": 0, \"brush\": 0, \"face\": 0, "),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"kind\": \"texture-not-a-number\", \"line\": 8, "), std::string::npos);
    EXPECT_NE(
        json.out.find("\"open_brushes\": 0, \"partial_number_faces\": 1, \"non_number_texture_faces\": 2"),
        std::string::npos);

    dir_.Write("open.map", BoxMap({}, {2}));
    const test::RunResult open = test::RunTool("qvxcheck", {"open.map"}, dir_.Path());
    EXPECT_EQ(open.exitStatus, 0);
    ASSERT_FALSE(open.Lines().empty());
    EXPECT_EQ(
        open.Lines().back(),
        "open.map: 0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing "
        "textures (0 faces), 0 degenerate brushes, 4 polygons with fewer than 3 vertices, 1 open brush: qvxc "
        "would compile it");
}

// Many brushes, each with a fault of its own: the lines come in brush order,
// what the reader found in a face line with its brush's other findings,
// however many threads build them.
TEST_F(SilentFaults, InBrushOrderOnEveryThreadCount)
{
    std::string map = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n";
    std::string expected = kNoPreview;
    for (int b = 0; b < 200; ++b) {
        const int line = 4 + 8 * b;
        const std::string place = "qvxc: m.map:" + std::to_string(line + 2) + ": entity 0, brush " +
                                  std::to_string(b) + ", face 1: ";
        map += "{\n" + kBox[0] + kTail;
        if (b % 2 == 0) {
            map += "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1x \n";
            expected += place +
                        "the number \"1x\" is not wholly a number: it is read as 1; write it in digits, as a "
                        "number\n";
        } else {
            map += kBox[1] + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 0 1 \n";
            expected += place +
                        "the texture's x scale is 0: every u of the face is infinite or not a number; "
                        "editors use 1 for a zero scale\n";
        }
        for (size_t face = 2; face < kBox.size(); ++face) map += kBox[face] + kTail;
        map += "}\n";
    }
    dir_.Write("m.map", map + "}\n");
    for (const char* threads : {"1", "4"}) {
        test::RunOptions options;
        options.environment = {{"QVXC_THREADS", threads}};
        const test::RunResult run = test::RunQvxc({"m.map", "out.qvx", "none.bmp"}, dir_.Path(), options);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, expected) << threads << " threads";
    }
}

// The real maps: whatever qvxcheck says of each, qvxinfo --check agrees with
// it about what qvxc writes.
TEST(SilentFaultsCorpus, VerdictAgreesWithTheCheckOfTheOutput)
{
    const fs::path corpus = test::CorpusDir();
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    size_t maps = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".map") continue;
        SCOPED_TRACE(entry.path().string());
        test::TempDir dir;
        std::string text = test::ReadFileBytes(entry.path());
        // The newer editors' maps as qvxprep rewrites them, as qvxc is meant to get them.
        if (entry.path().string().find("maps-modern") != std::string::npos) {
            const test::RunResult prep = test::RunTool(
                "qvxprep", {"--wad-basenames", entry.path().string(), "strict.map"}, dir.Path());
            ASSERT_EQ(prep.exitStatus, 0) << prep.err;
            text = test::ReadFileBytes(dir / "strict.map");
        }
        test::PrepareCorpusMap(text, dir.Path(), "m.map");
        const test::RunResult check = test::RunTool("qvxcheck", {"m.map"}, dir.Path());
        ASSERT_FALSE(check.Lines().empty());
        ExpectVerdictAgrees(dir.Path(), "m.map", check.Lines().back());
        ++maps;
    }
    EXPECT_GE(maps, 10u);
}

}  // namespace
}  // namespace qvx
