// Real maps from other people's machines: every corpus map compiles beside
// the corpus archives (the newer editors' maps after one qvxprep call), and
// the written file holds what the map holds. Each run prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <string_view>

#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "qvxprep/normalize.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/tools_corpus.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx::test {
namespace {

// Runs the command-line tools on corpus maps inside a temporary directory made for each run, then
// compares exit status, output lines and written files with what the map should give. The
// parameterised test takes one table row through preparation, compiling, reading the result back
// and checking it; the separate tests aim qvxcheck at chosen maps and their missing archives.
// Within a test the order matters: the map and its archives must be in the directory before a tool
// starts, and each step reads what the one before it left there. Message texts are matched
// closely, often as whole lines, so a change of wording in a tool must be made here too.
enum class Outcome { Compiles, DegenerateStop };

// The brush that stops skycastle.map, as qvxc places it.
constexpr const char* kSkycastleDegenerate =
    "qvxc: skycastle.map:5245: entity 0, brush 657, face 5: degenerate polygon: the face's 4 corners cannot "
    "be put in order around it: the face's plane ( -532 1508 642 ) ( -532 1688 642 ) ( -532 1688 643 ) "
    "meets the brush only along an edge; qvxc stops at it: remove the face or mend the brush";
// The face beside it repeats its plane: a warning just before.
constexpr const char* kSkycastleRepeat =
    "qvxc: skycastle.map:5246: entity 0, brush 657, face 6: the face repeats the plane of face 5: every "
    "corner is kept once for each triple of faces that meet there, 48 vertices (36 with each plane once), "
    "2,240 bytes of output before the union (1,720); remove the repeated faces";
// A later brush that qvxcheck reaches: a face whose three points lie on one line.
constexpr const char* kSkycastleNoPlane =
    "skycastle.map:9048: entity 0, brush 1141, face 0: degenerate polygon: the face's 15 corners cannot be "
    "put in order around it: the face's three points ( -227 1662 -532 ) ( -227 1660 -532 ) ( -227 1659 "
    "-532 ) lie on one line, so they give no plane; qvxc stops at it: remove the face or mend the brush";

struct CorpusMap {
    std::string_view path;  // under the corpus folder
    bool modern;            // needs qvxprep first
    // Compared only for rows that compile, with both the compiler's count line and the entities
    // read back; a DegenerateStop row returns before that.
    int entities;
    // Checked for every row against the prepared texture list before the run, and for rows that
    // compile against the compiler's own count line as well.
    int textures;
    // DegenerateStop is tied to the two skycastle messages above, which hold that map's name and
    // line numbers, so another stopping map would need expected texts of its own.
    Outcome outcome;
};

// Entity and texture counts as the corpus notes give them. skycastle.map
// holds a brush (the 658th) with a face whose plane only grazes the solid
// along an edge: its four corners lie on one line and the run must stop.
constexpr CorpusMap kMaps[] = {
    {"maps/msrevive-map-sources/MSC_Tutorial.map", false, 228, 99, Outcome::Compiles},
    {"maps/msrevive-map-sources/heras2.map", false, 420, 47, Outcome::Compiles},
    {"maps/msrevive-map-sources/insane.map", false, 6, 2, Outcome::Compiles},
    {"maps/msrevive-map-sources/insomnia.map", false, 43, 11, Outcome::Compiles},
    {"maps/msrevive-map-sources/skycastle.map", false, 219, 56, Outcome::DegenerateStop},
    {"maps-modern/ericw-tools/hl_currents.map", true, 5, 8, Outcome::Compiles},
    {"maps-modern/goldutil/test.map", true, 4, 1, Outcome::Compiles},
    {"maps-modern/halflife-unified-sdk-assets/test_fog.map", true, 4, 4, Outcome::Compiles},
    {"maps-modern/msrevive-map-sources/islesofdread1.map", true, 251, 64, Outcome::Compiles},
    {"maps-modern/trenchbroom/hl.map", true, 5, 3, Outcome::Compiles},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as CorpusMap; without it the struct would be shown as raw bytes.
void PrintTo(const CorpusMap& map, std::ostream* os) { *os << map.path; }

class CorpusCompile : public testing::TestWithParam<CorpusMap> {};

// The label brings its own colon and tab, and the number is written without separators:
// "Entities:\t" with 228 gives "Entities:", a tab and "228".
std::string CountLine(std::string_view label, std::size_t count)
{
    return std::string(label) + std::to_string(count);
}

// Both outcomes share the first half, up to the count of short-polygon notes. The degenerate
// branch then checks the stop and returns, and the rest reads out.qvx, which exists only after a
// successful run.
TEST_P(CorpusCompile, Compiles)
{
    const CorpusMap& map = GetParam();
    const std::filesystem::path source = CorpusDir() / map.path;
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus map at " << source;

    TempDir dir;
    // The tools run inside the temporary directory and repeat the map name they were given in
    // their messages, so the bare file name is used both on the command line and in the expected
    // lines.
    const std::string name = std::filesystem::path(map.path).filename().string();
    std::string text = ReadFileBytes(source);
    if (map.modern) {
        // The output name is relative, so strict.map lands in the temporary directory. Its text
        // replaces the original from here on, and the compiler sees the rewritten map under the
        // original file name.
        const RunResult prep =
            RunTool("qvxprep", {"--wad-basenames", source.string(), "strict.map"}, dir.Path());
        ASSERT_EQ(prep.exitStatus, 0) << prep.err;
        text = ReadFileBytes(dir / "strict.map");
    }
    // Must come before the compile: it puts the map, under this name, and its archives into the
    // directory. The texture, archive and placeholder lists it returns are the expected values
    // further down.
    const PreparedMap prepared = PrepareCorpusMap(text, dir.Path(), name);
    EXPECT_EQ(prepared.textures.size(), static_cast<std::size_t>(map.textures));

    const auto start = std::chrono::steady_clock::now();
    // No none.bmp is ever put in the directory. That makes the first line of both output streams
    // predictable, and the counts below rely on those lines being there.
    const RunResult run = RunQvxc({name, "out.qvx", "none.bmp"}, dir.Path());
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const std::vector<std::string> lines = run.Lines();
    // Lines() splits the out member, so standard error is moved into the out of a spare RunResult
    // to be split the same way.
    RunResult errors;
    errors.out = run.err;
    const std::vector<std::string> errLines = errors.Lines();
    ASSERT_GE(errLines.size(), 1u);
    EXPECT_EQ(errLines[0],
              "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated "
              "picture takes its place");
    // Every short polygon is placed at its face.
    const std::regex placedShort(
        "qvxc: " + name +
        ":[0-9]+: entity [0-9]+, brush [0-9]+, face [0-9]+: polygon has [0-2] vertices?, "
        "fewer than 3: (the face's plane .* (meets the brush only (along an edge|at a point)|does not touch "
        "the brush: the other faces cut it off)|the brush has only [1-3] faces?, and a closed brush needs "
        "at least 4|two of the face's three points .* are the same, so they give no plane)");
    // The whole line must fit the pattern, so the preview warning and the repeated-plane and
    // degenerate-polygon messages are not counted. The total must equal the bare notes on standard
    // output: one located message for each note.
    const auto placed = std::count_if(errLines.begin(), errLines.end(), [&](const std::string& line) {
        return std::regex_match(line, placedShort);
    });
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "Invalid preview bitmap... auto generating preview!");
    EXPECT_EQ(lines[1], "Parsing " + name + "...");

    const auto notes = std::count(lines.begin(), lines.end(), "Polygon has less than 3 vertices!");
    if (map.outcome == Outcome::DegenerateStop) {
        EXPECT_EQ(run.exitStatus, 3);
        EXPECT_EQ(lines.back(), "Error: Degenerate polygon!");
        // Three lines are not notes: the preview line, the parsing line and the closing error.
        // With 2 notes the output has 5 lines, and any unexpected line breaks the equality.
        EXPECT_EQ(static_cast<std::size_t>(notes), lines.size() - 3) << run.out;
        EXPECT_EQ(placed, notes) << run.err;
        // Standard error also has three lines besides the located notes: the preview warning
        // first, then the repeated-plane warning and the degenerate error as the last two. This is
        // an ASSERT because the next line indexes from the end.
        ASSERT_EQ(errLines.size(), static_cast<std::size_t>(notes) + 3) << run.err;
        EXPECT_EQ(errLines[errLines.size() - 2], kSkycastleRepeat);
        EXPECT_EQ(errLines.back(), kSkycastleDegenerate);
        // A stopped run must not leave an output file that could be taken for a finished map.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.qvx"));
        std::cout << "[ figures  ] " << name << ": degenerate polygon, exit 3, " << seconds.count() << " s\n";
        return;
    }

    ASSERT_EQ(run.exitStatus, 0) << run.out;
    QvxFile qvx;
    ASSERT_EQ(ReadQvx(AsBytes(ReadFileBytes(dir / "out.qvx")), qvx), std::nullopt);
    // The table holds no polygon count, so the total comes from the written file and is then
    // compared with the number the compiler printed.
    std::size_t polygons = 0;
    for (const QvxEntity& entity : qvx.entities) polygons += entity.polygons.size();

    // The reader's three count lines end the output; before them only the
    // polygon builder's notes on faces that touch their brush at most along
    // an edge may appear.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(
        (std::vector<std::string>(lines.end() - 3, lines.end())),
        (std::vector<std::string>{CountLine("Entities:\t", map.entities), CountLine("Polygons:\t", polygons),
                                  CountLine("Textures:\t", map.textures)}));
    // Five lines are fixed here: the two opening lines and the three counts. A run with 4 notes
    // therefore prints exactly 9 lines.
    EXPECT_EQ(static_cast<std::size_t>(notes), lines.size() - 5) << run.out;
    EXPECT_EQ(placed, notes) << run.err;
    // Only the preview warning may accompany the located notes, so a new kind of warning on one of
    // these maps makes this fail.
    EXPECT_EQ(errLines.size(), static_cast<std::size_t>(notes) + 1) << run.err;

    EXPECT_EQ(qvx.entities.size(), static_cast<std::size_t>(map.entities));
    EXPECT_EQ(qvx.textures, prepared.textures);
    EXPECT_EQ(qvx.wads, prepared.wadPieces);
    // Needed beside the index check below, because all_of is true for an empty range and a file
    // with no polygons would pass it.
    EXPECT_GT(polygons, 0u);
    const bool indicesInRange =
        std::all_of(qvx.entities.begin(), qvx.entities.end(), [&](const QvxEntity& e) {
            return std::all_of(e.polygons.begin(), e.polygons.end(), [&](const QvxPolygon& p) {
                // The sign is tested before the cast, since a negative index would turn into a
                // huge unsigned value. The upper bound is strict: with 8 textures the valid
                // indices are 0 to 7.
                return p.textureIndex >= 0 && static_cast<std::size_t>(p.textureIndex) < qvx.textures.size();
            });
        });
    EXPECT_TRUE(indicesInRange);

    // The checker finds no error in what the compiler writes; warnings (corners
    // kept once per triple of planes that meet there) may come.
    const RunResult check = RunTool("qvxinfo", {"--check", "out.qvx"}, dir.Path());
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    const std::vector<std::string> findings = check.Lines();
    // The prefix is tested from the start of the line, so "10 errors, " does not pass for "0
    // errors, ". The line found is printed with the figures, which is why a missing one must stop
    // the test first.
    const auto tally = std::find_if(findings.begin(), findings.end(),
                                    [](const std::string& line) { return line.starts_with("0 errors, "); });
    ASSERT_NE(tally, findings.end()) << check.out;

    std::cout << "[ figures  ] " << name << ": exit 0, " << map.entities << " entities, " << polygons
              << " polygons, " << map.textures << " textures (" << prepared.placeholders.size()
              << " placeholders), " << notes << " short polygons, " << seconds.count()
              << " s; check: " << *tally << "\n";
}

// qvxcheck on the real maps: skycastle's degenerate brush found with its
// place; MSC_Tutorial's missing textures all in one run once its placeholder
// archive is gone, and the placeholders it writes let the map compile again.
TEST(CorpusCheck, SkycastleDegenerateBrushIsFoundWithItsPlace)
{
    const std::filesystem::path source = CorpusDir() / "maps/msrevive-map-sources/skycastle.map";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus map at " << source;
    TempDir dir;
    // Only the files this writes are wanted here; the returned lists are not used.
    PrepareCorpusMap(ReadFileBytes(source), dir.Path(), "skycastle.map");
    const RunResult run = RunTool("qvxcheck", {"skycastle.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = run.Lines();
    // qvxcheck reports the same finding on standard output without the program name, so the six
    // characters of "qvxc: " are cut off. Sharing the constant keeps the two tools' wording equal.
    const std::string degenerate = std::string(kSkycastleDegenerate).substr(std::string("qvxc: ").size());
    EXPECT_NE(std::find(lines.begin(), lines.end(), degenerate), lines.end()) << run.out;
    // This brush comes after the one that stops qvxc, so finding it shows that qvxcheck carries on
    // past the first degenerate face.
    EXPECT_NE(std::find(lines.begin(), lines.end(), kSkycastleNoPlane), lines.end()) << run.out;
    ASSERT_FALSE(lines.empty());
    std::cout << "[ figures  ] " << lines.back() << "\n";
}

TEST(CorpusCheck, EveryMissingTextureInOneRunAndPlaceholdersToCompile)
{
    const std::filesystem::path source = CorpusDir() / "maps/msrevive-map-sources/MSC_Tutorial.map";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus map at " << source;
    TempDir dir;
    const PreparedMap prepared = PrepareCorpusMap(ReadFileBytes(source), dir.Path(), "MSC_Tutorial.map");
    // The map's "wad" value still names this archive, so its textures become missing and the
    // archive itself is reported once as one that cannot be loaded.
    std::filesystem::remove(dir / "placeholder.wad");

    // Exit status 1 here is the stop for a missing texture, unlike the 3 that a degenerate polygon
    // gives.
    const RunResult qvxc = RunQvxc({"MSC_Tutorial.map", "out.qvx", "none.bmp"}, dir.Path());
    EXPECT_EQ(qvxc.exitStatus, 1);
    const RunResult run = RunTool("qvxcheck", {"MSC_Tutorial.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    const std::regex missing(
        "MSC_Tutorial.map:[0-9]+: entity [0-9]+, brush [0-9]+, face [0-9]+: texture \"([^\"]+)\" "
        "is in none of the archives searched: .*");
    std::vector<std::string> named;
    int archiveLines = 0;
    for (const std::string& line : run.Lines()) {
        std::smatch match;
        // Group 1 is the texture name between the quotes. Names are gathered in output order and
        // compared as a list, so a texture reported twice, left out or out of order fails the
        // test.
        if (std::regex_match(line, match, missing)) named.push_back(match[1]);
        if (line.find("texture archive \"placeholder.wad\" cannot be loaded") != std::string::npos)
            ++archiveLines;
    }
    EXPECT_EQ(archiveLines, 1);
    EXPECT_EQ(named, prepared.placeholders);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_FALSE(lines.empty());
    std::cout << "[ figures  ] " << lines.back() << "\n";
    EXPECT_TRUE(
        lines.back().starts_with("MSC_Tutorial.map: 0 layout errors, 1 archive that cannot be loaded, 0 "
                                 "malformed archives, " +
                                 std::to_string(prepared.placeholders.size()) + " missing textures ("))
        << lines.back();

    // Writes placeholder.wad back into the directory it was removed from, where the compile below
    // finds it through the unchanged "wad" value.
    const RunResult written = RunTool("qvxcheck", {"--placeholders", ".", "MSC_Tutorial.map"}, dir.Path());
    // Joining through path gives the platform's own separator, as the tool's message has it:
    // "./placeholder.wad" on Linux.
    const std::string wrote = "wrote " + Utf8(std::filesystem::path(".") / "placeholder.wad") + " (" +
                              std::to_string(prepared.placeholders.size()) + " placeholder textures)";
    EXPECT_NE(written.out.find(wrote + "\n"), std::string::npos) << written.out;
    const RunResult compiled = RunQvxc({"MSC_Tutorial.map", "out.qvx", "none.bmp"}, dir.Path());
    EXPECT_EQ(compiled.exitStatus, 0) << compiled.out;
}

// A designer's loop on a real map whose archives are all gone: placeholders
// written beside it, then qvxc compiles it, and later checks list them. The
// newer editor's map goes through qvxprep first, as qvxc needs.
TEST(CorpusCheck, PlaceholdersForEveryArchiveLetTheMapCompile)
{
    for (const std::string_view path :
         {std::string_view("maps/msrevive-map-sources/MSC_Tutorial.map"),
          std::string_view("maps-modern/msrevive-map-sources/islesofdread1.map")}) {
        SCOPED_TRACE(path);
        const std::filesystem::path source = CorpusDir() / path;
        // Skipping returns from the whole test, so when the first map is absent the second is not
        // tried either.
        if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus map at " << source;
        TempDir dir;
        // The folder decides here what the modern flag decides in the table. Either way the map
        // ends up as m.map, so the steps after this are the same for both.
        if (path.starts_with("maps-modern/")) {
            ASSERT_EQ(
                RunTool("qvxprep", {"--wad-basenames", source.string(), "m.map"}, dir.Path()).exitStatus, 0);
        } else {
            // The map is copied alone, without PrepareCorpusMap, so no archive it names is in the
            // directory and placeholders have to stand in for them.
            std::filesystem::copy_file(source, dir / "m.map");
        }

        const RunResult written = RunTool("qvxcheck", {"--placeholders", ".", "m.map"}, dir.Path());
        EXPECT_EQ(written.exitStatus, 0) << written.out;
        EXPECT_EQ(written.err, "");
        const std::vector<std::string> lines = written.Lines();
        // One "wrote " line stands for one archive. The number is used again below, where a later
        // check must count the same number of placeholder archives.
        const auto wrote = std::count_if(lines.begin(), lines.end(),
                                         [](const std::string& line) { return line.starts_with("wrote "); });
        ASSERT_GT(wrote, 0);
        const RunResult compiled = RunQvxc({"m.map", "m.qvx"}, dir.Path());
        EXPECT_EQ(compiled.exitStatus, 0) << compiled.out;

        // Run without --placeholders: the archives now load, so the exit status is 0, yet the
        // report must still say that they are placeholders.
        const RunResult later = RunTool("qvxcheck", {"m.map"}, dir.Path());
        EXPECT_EQ(later.exitStatus, 0);
        const std::vector<std::string> laterLines = later.Lines();
        ASSERT_GE(laterLines.size(), 2u);
        EXPECT_TRUE(laterLines.end()[-2].starts_with("m.map: " + std::to_string(wrote) +
                                                     " archives are placeholders written by qvxcheck"))
            << laterLines.end()[-2];
        EXPECT_TRUE(laterLines.back().ends_with(", " + std::to_string(wrote) +
                                                " placeholder archives: qvxc would compile it"))
            << laterLines.back();
        std::cout << "[ figures  ] " << path << ": " << wrote << " placeholder archives; "
                  << laterLines.back() << "\n";
    }
}

// A map with comment lines, checked as it is: every finding of the rewritten
// copy, at the line of the original it comes from, and one note more.
TEST(CorpusCheck, NewerEditorsMapIsCheckedAtItsOwnLines)
{
    const std::filesystem::path source = CorpusDir() / "maps-modern/ericw-tools/hl_currents.map";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus map at " << source;
    TempDir dir;
    const std::string text = ReadFileBytes(source);
    dir.Write("orig.map", text);
    ASSERT_EQ(RunTool("qvxprep", {"--wad-basenames", "orig.map", "copy.map"}, dir.Path()).exitStatus, 0);
    std::string strict;
    qvxtools::PrepError error;
    std::vector<std::size_t> lines;
    // Repeats in this process the rewriting that qvxprep did, to get the line table, which the
    // tool's output file does not carry. The expected line numbers hold only if both calls
    // normalise the map alike.
    ASSERT_TRUE(qvxtools::NormalizeMap(text, {true}, strict, error, &lines));

    const RunResult original = RunTool("qvxcheck", {"orig.map"}, dir.Path());
    const RunResult copy = RunTool("qvxcheck", {"copy.map"}, dir.Path());
    EXPECT_EQ(original.exitStatus, 1);
    std::vector<std::string> expected;
    const std::regex placed("copy\\.map:([0-9]+): (.*)");
    int moved = 0;
    for (const std::string& line : copy.Lines()) {
        std::smatch match;
        // Lines without a number after the file name, such as the closing summary, are no findings
        // at a place and are left out of the expected list.
        if (!std::regex_match(line, match, placed)) continue;
        const std::size_t at = lines.at(std::stoul(match[1]) - 1);
        moved += at != std::stoul(match[1]) ? 1 : 0;
        expected.push_back("orig.map:" + std::to_string(at) + ": " + match[2].str());
    }
    // If no finding had moved, the comparison below would pass even with line numbers left
    // untranslated.
    EXPECT_GT(moved, 0) << "the copy's lines differ from the original's";
    std::vector<std::string> got = original.Lines();
    ASSERT_GE(got.size(), 2u);
    EXPECT_TRUE(
        got[0].starts_with("orig.map:1: the map is in a newer editor's layout, which qvxc does not read"))
        << got[0];
    // Drops the layout note at the front and the summary at the end. The size check above keeps
    // this range valid: with exactly two lines it is empty.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end() - 1), expected);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so two maps with the same file name in different folders could not both be listed. The
// cast to unsigned char is needed because isalnum is undefined for negative values.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusCompile, testing::ValuesIn(kMaps), [](const auto& info) {
    std::string name = std::filesystem::path(info.param.path).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

}  // namespace
}  // namespace qvx::test

namespace qvx::test {
namespace {

// heras2.map lists seven archives of its maker's machine; its textures are in
// heras.wad and SPECIALMSR.wad, which lie beside it here unlisted (with
// zhlt.wad, which holds the same three as SPECIALMSR.wad and comes after it
// in byte order). qvxcheck names the two and the value to write, which then
// leaves the one texture no corpus archive holds; qvxc, with stand-ins for
// the seven, names heras.wad at the texture it stops at.
TEST(CorpusCheck, Heras2NamesTheArchivesBesideItThatItsWadValueLacks)
{
    const std::filesystem::path source = CorpusDir() / "maps/msrevive-map-sources/heras2.map";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus map at " << source;
    TempDir dir;
    std::string text = ReadFileBytes(source);
    for (const char* archive : {"heras.wad", "SPECIALMSR.wad", "zhlt.wad"})
        WriteFileBytes(dir / archive, ReadFileBytes(CorpusDir() / "wads/msrevive-map-sources" / archive));
    dir.Write("heras2.map", text);

    const RunResult run = RunTool("qvxcheck", {"heras2.map"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    // The numbers tie in with the second run: 43 and 3 make 46 of 47, and the one left over is the
    // WOOD_028 expected for fixed.map below.
    const std::string hint =
        "heras2.map:9: entity 0: \"heras.wad\" and \"SPECIALMSR.wad\" beside the map hold 46 of the 47 "
        "missing "
        "textures (43 and 3) but are not in the \"wad\" value: add them (\"wad\" "
        "\"heras.wad;SPECIALMSR.wad\", "
        "leaving out the 7 pieces that cannot be loaded)";
    const std::vector<std::string> lines = run.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), hint), lines.end()) << run.out;

    const std::string key = "\"wad\" \"";
    // Offset of the first character inside the value's quotes. If the seven-character key begins
    // at offset 10, the value begins at 17 and runs to the next quote.
    const std::size_t value = text.find(key) + key.size();
    const std::string wadValue = text.substr(value, text.find('"', value) - value);
    std::string fixed = text;
    fixed.replace(value, wadValue.size(), "heras.wad;SPECIALMSR.wad");
    dir.Write("fixed.map", fixed);
    const RunResult after = RunTool("qvxcheck", {"fixed.map"}, dir.Path());
    EXPECT_EQ(after.exitStatus, 1);
    EXPECT_NE(after.out.find(
                  "\nfixed.map:4747: entity 0, brush 592, face 4: texture \"WOOD_028\" is in none of the "
                  "archives searched: \"heras.wad\", \"SPECIALMSR.wad\" (1 face uses it)\n"),
              std::string::npos)
        << after.out;
    EXPECT_NE(after.out.find(", 1 missing texture (1 face), "), std::string::npos) << after.out;
    // With both archives listed there is nothing left to suggest, so the hint must be gone.
    EXPECT_EQ(after.out.find("beside the map hold"), std::string::npos) << after.out;

    std::string searched;
    std::size_t start = 0;
    // Splits the value at semicolons. For "a;b" the first pass takes "a" and moves start to 2; the
    // second finds no semicolon, takes the rest, "b", and ends the loop. The last start = end + 1
    // wraps to 0 but is not used again.
    for (std::size_t end = 0; end != std::string::npos; start = end + 1) {
        end = wadValue.find(';', start);
        const std::string piece = wadValue.substr(start, end == std::string::npos ? end : end - start);
        // Keeps the piece as the map writes it, folders included, because the compiler's message
        // quotes it that way.
        searched += (searched.empty() ? "\"" : ", \"") + piece + "\"";
        dir.Write(piece.substr(piece.find_last_of('\\') + 1), Wad3Bytes({}));
    }
    const RunResult qvxc = RunQvxc({"heras2.map", "out.qvx", "none.bmp"}, dir.Path());
    EXPECT_EQ(qvxc.exitStatus, 1);
    // Standard error is compared whole, so nothing else may be printed. qvxc stops at one texture
    // and so can name only the archive holding that one, and it suggests the existing value with
    // heras.wad added at the end, where qvxcheck proposed a new value.
    EXPECT_EQ(
        qvxc.err,
        "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes its "
        "place\n"
        "qvxc: heras2.map:11: entity 0, brush 0, face 0: texture \"PATH3\" is in none of the archives "
        "searched: " +
            searched +
            "\nqvxc: heras2.map:9: entity 0: \"heras.wad\" beside the map holds the missing texture "
            "\"PATH3\" but is not in the \"wad\" value: add it (\"wad\" \"" +
            wadValue + ";heras.wad\")\n");
}

}  // namespace
}  // namespace qvx::test
