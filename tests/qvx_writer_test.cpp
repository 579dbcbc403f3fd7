/*
 * Checks the writer by comparing its output byte for byte with an encoding built by the test
 * support code, and by reading some outputs back through the reader. The helpers build a map in
 * memory, hand its entities one after another to a body, and let the writer join that body with
 * the textures and preview into the target. Each run yields an outcome, the console text and the
 * bytes on disk, and the tests hold these three against each other. The folder is also listed
 * after many of the writes, so a leftover temporary file fails the test. The last test repeats one
 * large map under injected platform faults, where the body may wait in a scratch file or in
 * memory, and expects either the complete new file or the untouched old one.
 */
#include "format/qvx_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "format/atomic_file.h"
#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "platform/platform_faults.h"
#include "support/qvx_bytes.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

using test::FolderListing;
using test::HandmadeEntity;
using test::HandmadeMap;
using test::ReadFileBytes;

// Keeps the properties in the order given, which matters: the writer puts out the value of the
// first one without its key, and only those after it as key and value pairs.
HandmadeEntity MakeEntity(const std::vector<std::pair<std::string, std::string>>& properties)
{
    HandmadeEntity entity;
    for (const auto& [key, value] : properties) entity.properties.push_back({key, value});
    return entity;
}

// Nothing is checked or computed here, so a test can pass a plane that does not fit the vertices,
// or no vertices at all.
Polygon MakePolygon(int32_t textureIndex, const Plane& plane, const std::vector<PolyVertex>& vertices)
{
    Polygon polygon;
    polygon.textureIndex = textureIndex;
    polygon.plane = plane;
    polygon.vertices = vertices;
    return polygon;
}

// The entities moved in (an initializer list would copy them).
template <class... T>
HandmadeMap MakeMap(T&&... entities)
{
    // The fold pushes from left to right, so argument order is entity order. It moves from lvalues
    // too: a named entity passed without std::move would still be emptied.
    HandmadeMap map;
    (map.entities.push_back(std::move(entities)), ...);
    return map;
}

// The console text has a newline after each line, so an empty string means that nothing was
// reported.
struct WriteResult {
    WriteOutcome outcome;
    std::string console;
};

// The map through the writer as the compiler hands it over, to `target`.
WriteResult Write(const HandmadeMap& map, const std::string& target)
{
    // The body is given the target as well as the writer, because a body too large for memory
    // waits in a scratch file in the target's folder.
    QvxBody body(target);
    for (const HandmadeEntity& entity : map.entities) test::AppendEntity(body, entity);
    BufferedConsole console;
    const WriteOutcome outcome = WriteCompiledMap(body, test::TexturesOf(map), map.preview, target, console);
    std::string text;
    for (const std::string& line : console.Lines()) text += line + "\n";
    return {outcome, text};
}

// Lets tests pass a path directly; a target whose exact text matters, such as the empty one, goes
// through the string overload.
WriteResult Write(const HandmadeMap& map, const std::filesystem::path& target)
{
    return Write(map, target.string());
}

// Checks the same bytes in three ways: against the support encoder, against offsets and sizes
// worked out by hand, and through the reader. The hand-worked numbers would catch a mistake that
// the encoder and the writer shared.
TEST(QvxWriterTest, WritesEveryFieldInOrder)
{
    HandmadeEntity first =
        MakeEntity({{"classname", "worldspawn"}, {"wad", "a.wad;b.wad"}, {"message", "two\nlines  here"}});
    // -16.5, 16.5 and 0.25 have exact binary forms, so the values read back can be compared with
    // plain equality.
    const Plane plane{{0.0, 0.0, 1.0}, -16.5};
    first.polygons.push_back(
        MakePolygon(1, plane, {{0, 0, 16.5, 0.25, -1}, {64, 0, 16.5, 1, 0}, {0, 64, 16.5, 0, 1e300}}));
    // A polygon without vertices must still be written, with a vertex count of 0, and must not
    // shift what follows it.
    first.polygons.push_back(MakePolygon(0, Plane{{1.0, 0.0, 0.0}, 8.0}, {}));
    HandmadeMap map =
        MakeMap(std::move(first), MakeEntity({{"classname", "info_player_start"}}), MakeEntity({}));
    map.textures = {"sixteen_chars_xy", "+0~light"};
    PreviewImage& preview = map.preview;
    // Each pixel carries its own index in the low bytes, so a swapped or shifted pixel shows up as
    // a wrong value.
    for (int32_t i = 0; i < kPreviewPixelCount; ++i)
        preview.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);

    test::TempDir dir;
    const auto target = dir / "out.qvx";
    const WriteResult result = Write(map, target);
    EXPECT_EQ(result.outcome, WriteOutcome::Written);
    EXPECT_EQ(result.console, "");

    const std::string bytes = ReadFileBytes(target);
    EXPECT_EQ(bytes, test::QvxBytes(map));
    // Signature, dimensions and the counts at their fixed offsets.
    EXPECT_EQ(bytes.substr(0, 12), std::string("QVX\x03\x80\0\0\0\x80\0\0\0", 12));
    // The pixels start after 12 bytes and take 4 each. Pixel 129 is 0xFF000081, which in
    // little-endian order is 81 00 00 FF.
    EXPECT_EQ(bytes.substr(12 + 4 * 129, 4), std::string("\x81\x00\x00\xFF", 4));
    // The header ends at 12 + 4 * 128 * 128 = 65,548. The three counts follow, with the 3 entities
    // between the two counts of 2.
    EXPECT_EQ(bytes.substr(65548, 12), std::string("\x02\0\0\0\x03\0\0\0\x02\0\0\0", 12));
    // Names 6 + 6 + 17 + 9; entities (11 + 4 + 4 + 12 + 8 + 16 + 4), (18 + 4 + 4), (1 + 4 + 4); polygons 160
    // + 40.
    EXPECT_EQ(bytes.size(), 65560u + 38 + 59 + 26 + 9 + 200);

    QvxFile qvx;
    ASSERT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    EXPECT_EQ(qvx.width, 128);
    EXPECT_EQ(qvx.height, 128);
    EXPECT_EQ(qvx.preview, std::vector<uint32_t>(preview.pixels.begin(), preview.pixels.end()));
    EXPECT_EQ(qvx.wads, (std::vector<std::string>{"a.wad", "b.wad"}));
    EXPECT_EQ(qvx.textures, (std::vector<std::string>{"sixteen_chars_xy", "+0~light"}));
    ASSERT_EQ(qvx.entities.size(), 3u);

    const QvxEntity& world = qvx.entities[0];
    EXPECT_EQ(world.firstValue, "worldspawn");
    // The key "classname" is gone: the first property survives only as firstValue, and the list
    // starts at the second.
    EXPECT_EQ(world.properties, (std::vector<std::pair<std::string, std::string>>{
                                    {"wad", "a.wad;b.wad"}, {"message", "two\nlines  here"}}));
    ASSERT_EQ(world.polygons.size(), 2u);
    EXPECT_EQ(world.polygons[0].textureIndex, 1);
    EXPECT_EQ(world.polygons[0].plane, (QvxPlane{0.0, 0.0, 1.0, -16.5}));
    ASSERT_EQ(world.polygons[0].vertices.size(), 3u);
    EXPECT_EQ(world.polygons[0].vertices[0], (QvxVertex{0, 0, 16.5, 0.25, -1}));
    EXPECT_EQ(world.polygons[0].vertices[2], (QvxVertex{0, 64, 16.5, 0, 1e300}));
    EXPECT_EQ(world.polygons[1].textureIndex, 0);
    EXPECT_TRUE(world.polygons[1].vertices.empty());

    // One property: its value and no further properties.
    EXPECT_EQ(qvx.entities[1].firstValue, "info_player_start");
    EXPECT_TRUE(qvx.entities[1].properties.empty());
    EXPECT_TRUE(qvx.entities[1].polygons.empty());
    // No property at all: an empty value and a count of 0, never -1.
    EXPECT_EQ(qvx.entities[2].firstValue, "");
    EXPECT_TRUE(qvx.entities[2].properties.empty());
}

// A value with n semicolons gives n + 1 pieces, empty ones included: ";;" gives three. An empty
// value therefore still gives one empty piece, which differs from having no "wad" property at all.
TEST(QvxWriterTest, SplitsTheWadValueAtEverySemicolon)
{
    // 7 + 100,000 + 4 characters, so that a fixed-size buffer or a short length field anywhere on
    // the way would show.
    const std::string longPath = "\\games\\" + std::string(100000, 'x') + ".wad";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a.wad;b.wad", {"a.wad", "b.wad"}},
        {"a.wad;", {"a.wad", ""}},
        {"", {""}},
        {";;", {"", "", ""}},
        {"\\Games\\Mod\\Textures.WAD;C:/x/y.wad", {"\\Games\\Mod\\Textures.WAD", "C:/x/y.wad"}},
        {longPath + ";b.wad", {longPath, "b.wad"}},
    };
    test::TempDir dir;
    for (const auto& [value, pieces] : cases) {
        // The trace is cut to 40 characters so that the long path does not flood a failure
        // message.
        SCOPED_TRACE(value.substr(0, 40));
        ASSERT_EQ(Write(MakeMap(MakeEntity({{"wad", value}})), dir / "out.qvx").outcome,
                  WriteOutcome::Written);
        QvxFile qvx;
        ASSERT_EQ(ReadQvx(AsBytes(ReadFileBytes(dir / "out.qvx")), qvx), std::nullopt);
        EXPECT_EQ(qvx.wads, pieces);
        ASSERT_EQ(qvx.entities.size(), 1u);
        // Here "wad" is the first property, so its value is also the entity's first value, and
        // there it stays unsplit.
        EXPECT_EQ(qvx.entities[0].firstValue, value);
    }
}

// Without a "wad" key in the first entity the writer still replaces the target, but stops after
// the header and preview and reports NoWadList, an outcome distinct from Failed.
TEST(QvxWriterTest, WithoutWadListKeepsOnlyTheHeader)
{
    struct Case {
        const char* name;
        HandmadeMap map;
    };
    std::vector<Case> cases;
    cases.push_back({"no entity", HandmadeMap{}});
    cases.push_back({"first entity without properties", MakeMap(MakeEntity({}))});
    // The key is compared with its case, so "WAD" does not count as a wad list.
    cases.push_back(
        {"key in capitals", MakeMap(MakeEntity({{"classname", "worldspawn"}, {"WAD", "a.wad"}}))});
    cases.push_back({"only the second entity has one",
                     MakeMap(MakeEntity({{"classname", "worldspawn"}}), MakeEntity({{"wad", "a.wad"}}))});

    test::TempDir dir;
    const auto target = dir / "out.qvx";
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recognizable first pixel proves that the preview of this map was written: 0xFF2923BE
        // comes out as BE 23 29 FF.
        c.map.preview.pixels[0] = 0xFF2923BE;
        // A longer earlier file must not leave bytes behind.
        test::WriteFileBytes(target, std::string(200000, 'z'));
        const WriteResult result = Write(c.map, target);
        EXPECT_EQ(result.outcome, WriteOutcome::NoWadList);
        EXPECT_EQ(result.console, "Unable to find WAD files used in map!\n");
        const std::string bytes = ReadFileBytes(target);
        ASSERT_EQ(bytes.size(), kQvxHeaderSize);
        EXPECT_EQ(bytes.substr(0, 16), std::string("QVX\x03\x80\0\0\0\x80\0\0\0\xBE\x23\x29\xFF", 16));
        EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"out.qvx"});
    }
}

TEST(QvxWriterTest, ReplacesALongerFileWhole)
{
    test::TempDir dir;
    const auto target = dir.Write("out.qvx", std::string(300000, '\xAB'));
    const HandmadeMap map = MakeMap(MakeEntity({{"wad", "a.wad"}}));
    ASSERT_EQ(Write(map, target).outcome, WriteOutcome::Written);
    const std::string bytes = ReadFileBytes(target);
    // The wad name takes 6 bytes and the same text as the entity's first value another 6. The last
    // 8 are its property count and polygon count, both 0.
    EXPECT_EQ(bytes.size(), 65560u + 6 + 6 + 8);
    QvxFile qvx;
    EXPECT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"out.qvx"});
}

TEST(QvxWriterTest, FailedWriteSaysSoAndLeavesEverythingAsItWas)
{
    test::TempDir dir;
    // The folder is given a file so that the checks below can tell whether a failed replacement
    // touched its contents.
    std::filesystem::create_directory(dir / "existing");
    dir.Write("existing/keep.txt", "kept");
    dir.Write("plain.txt", "plain");
    const HandmadeMap map = MakeMap(MakeEntity({{"wad", "a.wad"}}));
    const std::string targets[] = {
        (dir / "missing" / "out.qvx").string(),    // folder does not exist
        (dir / "plain.txt" / "out.qvx").string(),  // a file where a folder should be
        (dir / "existing").string(),               // a folder cannot be replaced
        "",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const WriteResult result = Write(map, target);
        EXPECT_EQ(result.outcome, WriteOutcome::Failed);
        EXPECT_EQ(result.console, "Error writing " + target + "!\n");
        // The listing is exact, so it also proves that no temporary file and no folder "missing"
        // were left behind.
        EXPECT_EQ(FolderListing(dir.Path()), (std::vector<std::string>{"existing", "plain.txt"}));
        EXPECT_EQ(FolderListing(dir / "existing"), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(ReadFileBytes(dir / "plain.txt"), "plain");
    }
}

// (Links, permission bits and FIFOs as targets: posix_files_test.cpp.)
TEST(QvxWriterTest, ReadOnlyFileIsNotReplaced)
{
    test::TempDir dir;
    const auto target = dir.Write("out.qvx", "protected");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    // Some users, such as root, may write in spite of the permission bits, and then the test would
    // prove nothing. Opening for append tries this without truncating the file.
    if (std::ofstream(target, std::ios::app)) GTEST_SKIP() << "file permissions do not bind this user";
    const HandmadeMap map = MakeMap(MakeEntity({{"wad", "a.wad"}}));
    const WriteResult result = Write(map, target);
    EXPECT_EQ(result.outcome, WriteOutcome::Failed);
    EXPECT_EQ(result.console, "Error writing " + target.string() + "!\n");
    EXPECT_EQ(ReadFileBytes(target), "protected");
}

// Several blocks of output (a block is 1 MiB), handed over as the compiler
// hands them: a small entity; one whose 16,000 polygons, 50 to a pack, span
// three blocks, so that its polygon count, in the first of them, is filled in
// after that block has gone to the scratch file; one in a single pack larger
// than a block; one whose property value alone is larger than a block; and one
// more after them.
HandmadeMap LargeMap()
{
    // A quad takes 40 + 4 * 40 = 200 bytes, so 16,000 of them are 3,200,000 bytes and 8,000 are
    // 1,600,000, both more than one block of 1,048,576. The starting heights are spaced so that no
    // two quads of the map share a z, and a misplaced block cannot pass for the right one.
    const auto quads = [](int32_t count, double z0) {
        std::vector<Polygon> polygons;
        for (int32_t i = 0; i < count; ++i) {
            const double z = z0 + i;
            polygons.push_back(
                MakePolygon(i % 7, Plane{{0, 0, 1}, -z},
                            {{0, 0, z, 0, 0}, {1, 0, z, 1, 0}, {1, 1, z, 1, 1}, {0, 1, z, 0, 1}}));
        }
        return polygons;
    };
    HandmadeMap map =
        MakeMap(MakeEntity({{"classname", "worldspawn"}, {"wad", "a.wad"}}),
                MakeEntity({{"classname", "func_wall"}, {"message", std::string(3000, 'm')}}),
                MakeEntity({{"classname", "func_detail"}}),
                MakeEntity({{"classname", "info_note"}, {"note", std::string(1536 * 1024, 'n')}}),
                MakeEntity({{"classname", "func_door"}}));
    map.textures = {"a", "b", "c", "d", "e", "f", "g"};
    map.entities[0].polygons = quads(10, 0);
    map.entities[1].polygons = quads(16000, 100);
    map.entities[2].polygons = quads(8000, 20000);
    map.entities[3].polygons = quads(3, 30000);
    map.entities[4].polygons = quads(5, 40000);
    return map;
}

// Large files compared without printing them whole.
testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected)
{
    if (actual == expected) return testing::AssertionSuccess();
    // When one text is a prefix of the other, the loop stops at the shorter length, and that is
    // reported as the first difference.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                       << ", the first difference at byte " << at;
}

void HandOver(const HandmadeMap& map, QvxBody& body)
{
    // One entry for each entity of LargeMap, so the two must change together. 8000 puts the third
    // entity's polygons in a single pack, and 2 leaves a last pack of one out of five.
    const size_t perPack[] = {1, 50, 8000, 1, 2};
    for (size_t i = 0; i < map.entities.size(); ++i) test::AppendEntity(body, map.entities[i], perPack[i]);
}

TEST(QvxWriterTest, LargeBodiesWaitInAScratchFileOrInMemoryAndComeOutTheSame)
{
    const HandmadeMap map = LargeMap();
    const TextureTable textures = test::TexturesOf(map);
    const std::string expected = test::QvxBytes(map);
    // Guards the cases below: their faults at 1.5 MiB and 3 MiB only mean something if the output
    // is long enough to get there.
    ASSERT_GT(expected.size(), size_t{6} << 20);
    const std::string old = "the output of an earlier run";
    constexpr uint64_t kMiB = uint64_t{1} << 20;

    struct Case {
        const char* what;
        const char* output;
        PlatformFault fault;
        // The files without a name of their own that the test holds in the
        // folder once the body is complete (not told where it differs between
        // systems).
        std::optional<int> scratchFiles;
        bool written;
    };
    // Trouble with writing the scratch file is survivable, since the blocks can stay in memory.
    // Failing to read it back, or to write the output itself, must give Failed. The last byte of
    // the output, at expected.size() - 1, comes from the part held in memory.
    const Case cases[] = {
        {"through a scratch file", "out.qvx", {}, 1, true},
        {"through a named scratch file", "out.qvx", {.noUnnamedFiles = true}, 1, true},
        {"copied through this process", "out.qvx", {.noSystemCopy = true}, 1, true},
        {"no scratch file can be made", "out.qvx", {.call = PlatformCall::MakeScratchFile}, 0, true},
        {"the first write to it fails",
         "out.qvx",
         {.call = PlatformCall::WriteAt, .error = ENOSPC, .atByte = 0},
         std::nullopt,
         true},
        {"a write fails after a block went there",
         "out.qvx",
         {.call = PlatformCall::WriteAt, .error = ENOSPC, .atByte = kMiB + kMiB / 2},
         1,
         true},
        {"its second write goes past the limit on file size",
         "out.qvx",
         {.call = PlatformCall::WriteAt, .nth = 2, .error = EFBIG},
         1,
         true},
        {"reading it back fails", "out.qvx", {.call = PlatformCall::ReadAt, .noSystemCopy = true}, 1, false},
        {"the output fails in the bytes from the scratch file",
         "out.qvx",
         {.call = PlatformCall::WriteReplacement, .error = ENOSPC, .atByte = 3 * kMiB},
         1,
         false},
        {"the output fails in the bytes from memory",
         "out.qvx",
         {.call = PlatformCall::WriteReplacement, .atByte = expected.size() - 1},
         1,
         false},
        {"the output's folder is missing", "missing/out.qvx", {}, 0, false},
        {"the output is a folder", "sub", {}, 0, false},
    };
    test::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    // Written on the appending thread, or aside by the body's own: there a
    // failed write is found blocks later, its block and those behind it
    // coming back to memory with the counts that came late into them.
    for (const bool aside : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(aside ? "written aside" : "written on the appending thread");
            // Put back before each case, because a successful one replaces it and a failed one
            // must be seen to leave it alone.
            test::WriteFileBytes(dir / "out.qvx", old);
            const std::string target = (dir / c.output).string();
            BufferedConsole console;
            WriteOutcome outcome = WriteOutcome::Failed;
            {
                // Declared before the body, so it is destroyed after it and the fault also covers
                // the body's cleanup. The block closes before the checks, which then read files
                // without the fault.
                const ScopedPlatformFault fault(c.fault);
                QvxBody body(target, aside);
                HandOver(map, body);
                if (c.scratchFiles) {
                    // Counted before the map is written, while the body still holds its scratch
                    // file.
                    EXPECT_EQ(test::TemporaryFilesWritten(test::CurrentProcessId(), dir.Path()),
                              *c.scratchFiles);
                }
                outcome = WriteCompiledMap(body, textures, map.preview, target, console);
            }
            EXPECT_EQ(outcome, c.written ? WriteOutcome::Written : WriteOutcome::Failed);
            EXPECT_EQ(console.Lines(), c.written ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"Error writing " + target + "!"});
            EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "out.qvx"), c.written ? expected : old));
            EXPECT_EQ(FolderListing(dir.Path()), (std::vector<std::string>{"out.qvx", "sub"}));
        }

    // The same bytes in memory, from a body kept there and from one in a
    // scratch file.
    enum class Kept { InMemory, InScratch, WrittenAside };
    for (const Kept kept : {Kept::InMemory, Kept::InScratch, Kept::WrittenAside}) {
        SCOPED_TRACE(kept == Kept::InMemory ? "in memory" : "read back from the scratch file");
        std::optional<QvxBody> body;
        // Built in place, because the constructor used differs: without a path the body has no
        // folder for a scratch file and stays in memory.
        kept == Kept::InMemory ? body.emplace()
                               : body.emplace((dir / "out.qvx").string(), kept == Kept::WrittenAside);
        HandOver(map, *body);
        EXPECT_EQ(test::TemporaryFilesWritten(test::CurrentProcessId(), dir.Path()),
                  kept == Kept::InMemory ? 0 : 1);
        const std::vector<uint8_t> bytes = EncodeCompiledMap(*body, textures, map.preview);
        EXPECT_TRUE(SameBytes(std::string(bytes.begin(), bytes.end()), expected));
    }
}
}  // namespace
}  // namespace qvx
