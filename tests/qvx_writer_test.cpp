#include "format/qvx_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

using test::FolderListing;
using test::ReadFileBytes;

// A vector of move-only values (an initializer list would copy).
template <class... T>
std::vector<Entity> Vector(T&&... entities)
{
    std::vector<Entity> list;
    (list.push_back(std::move(entities)), ...);
    return list;
}

Entity MakeEntity(const std::vector<std::pair<std::string, std::string>>& properties)
{
    Entity entity;
    for (const auto& [key, value] : properties) entity.properties.push_back({key, value});
    return entity;
}

Polygon MakePolygon(int32_t textureIndex, const Plane& plane, const std::vector<PolyVertex>& vertices)
{
    Polygon polygon;
    polygon.textureIndex = textureIndex;
    polygon.plane = plane;
    polygon.vertices = vertices;
    return polygon;
}

CompiledMap MakeMap(std::vector<Entity> entities, const std::vector<std::string>& textureNames = {})
{
    CompiledMap map;
    map.entities = std::move(entities);
    for (const std::string& name : textureNames) map.textures.Add({name, 64, 64});
    return map;
}

CompiledMap MakeMap(Entity entity) { return MakeMap(Vector(std::move(entity))); }

struct WriteResult {
    WriteOutcome outcome;
    std::string console;
};

WriteResult Write(const CompiledMap& map, const std::filesystem::path& target,
                  const PreviewImage& preview = PreviewImage{})
{
    BufferedConsole console;
    const WriteOutcome outcome = WriteCompiledMap(map, preview, target.string(), console);
    std::string text;
    for (const std::string& line : console.Lines()) text += line + "\n";
    return {outcome, text};
}

TEST(QvxWriterTest, WritesEveryFieldInOrder)
{
    Entity first =
        MakeEntity({{"classname", "worldspawn"}, {"wad", "a.wad;b.wad"}, {"message", "two\nlines  here"}});
    const Plane plane{{0.0, 0.0, 1.0}, -16.5};
    first.polygons.push_back(
        MakePolygon(1, plane, {{0, 0, 16.5, 0.25, -1}, {64, 0, 16.5, 1, 0}, {0, 64, 16.5, 0, 1e300}}));
    first.polygons.push_back(MakePolygon(0, Plane{{1.0, 0.0, 0.0}, 8.0}, {}));
    const CompiledMap map =
        MakeMap(Vector(std::move(first), MakeEntity({{"classname", "info_player_start"}}), MakeEntity({})),
                {"sixteen_chars_xy", "+0~light"});
    PreviewImage preview;
    for (int32_t i = 0; i < kPreviewPixelCount; ++i)
        preview.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);

    test::TempDir dir;
    const auto target = dir / "out.qvx";
    const WriteResult result = Write(map, target, preview);
    EXPECT_EQ(result.outcome, WriteOutcome::Written);
    EXPECT_EQ(result.console, "");

    const std::string bytes = ReadFileBytes(target);
    // Signature, dimensions and the counts at their fixed offsets.
    EXPECT_EQ(bytes.substr(0, 12), std::string("QVX\x03\x80\0\0\0\x80\0\0\0", 12));
    EXPECT_EQ(bytes.substr(12 + 4 * 129, 4), std::string("\x81\x00\x00\xFF", 4));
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

TEST(QvxWriterTest, SplitsTheWadValueAtEverySemicolon)
{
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
        SCOPED_TRACE(value.substr(0, 40));
        ASSERT_EQ(Write(MakeMap(MakeEntity({{"wad", value}})), dir / "out.qvx").outcome,
                  WriteOutcome::Written);
        QvxFile qvx;
        ASSERT_EQ(ReadQvx(AsBytes(ReadFileBytes(dir / "out.qvx")), qvx), std::nullopt);
        EXPECT_EQ(qvx.wads, pieces);
        ASSERT_EQ(qvx.entities.size(), 1u);
        EXPECT_EQ(qvx.entities[0].firstValue, value);
    }
}

TEST(QvxWriterTest, WithoutWadListKeepsOnlyTheHeader)
{
    struct Case {
        const char* name;
        CompiledMap map;
    };
    std::vector<Case> cases;
    cases.push_back({"no entity", CompiledMap{}});
    cases.push_back({"first entity without properties", MakeMap(MakeEntity({}))});
    cases.push_back(
        {"key in capitals", MakeMap(MakeEntity({{"classname", "worldspawn"}, {"WAD", "a.wad"}}))});
    cases.push_back(
        {"only the second entity has one",
         MakeMap(Vector(MakeEntity({{"classname", "worldspawn"}}), MakeEntity({{"wad", "a.wad"}})))});

    PreviewImage preview;
    preview.pixels[0] = 0xFF2923BE;
    test::TempDir dir;
    const auto target = dir / "out.qvx";
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A longer earlier file must not leave bytes behind.
        test::WriteFileBytes(target, std::string(200000, 'z'));
        const WriteResult result = Write(c.map, target, preview);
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
    const CompiledMap map = MakeMap(MakeEntity({{"wad", "a.wad"}}));
    ASSERT_EQ(Write(map, target).outcome, WriteOutcome::Written);
    const std::string bytes = ReadFileBytes(target);
    EXPECT_EQ(bytes.size(), 65560u + 6 + 6 + 8);
    QvxFile qvx;
    EXPECT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"out.qvx"});
}

TEST(QvxWriterTest, FailedWriteSaysSoAndLeavesEverythingAsItWas)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir / "existing");
    dir.Write("existing/keep.txt", "kept");
    dir.Write("plain.txt", "plain");
    const CompiledMap map = MakeMap(MakeEntity({{"wad", "a.wad"}}));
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
    if (std::ofstream(target, std::ios::app)) GTEST_SKIP() << "file permissions do not bind this user";
    const CompiledMap map = MakeMap(MakeEntity({{"wad", "a.wad"}}));
    const WriteResult result = Write(map, target);
    EXPECT_EQ(result.outcome, WriteOutcome::Failed);
    EXPECT_EQ(result.console, "Error writing " + target.string() + "!\n");
    EXPECT_EQ(ReadFileBytes(target), "protected");
}

TEST(QvxWriterTest, WritesLargeMapsWhole)
{
    // Several megabytes: more than the writer buffers at once.
    Entity world = MakeEntity({{"wad", "a.wad"}});
    constexpr int32_t kCount = 30000;
    for (int32_t i = 0; i < kCount; ++i) {
        const double z = i;
        world.polygons.push_back(
            MakePolygon(i % 7, Plane{{0, 0, 1}, -z},
                        {{0, 0, z, 0, 0}, {1, 0, z, 1, 0}, {1, 1, z, 1, 1}, {0, 1, z, 0, 1}}));
    }
    const CompiledMap map = MakeMap(std::move(world));
    test::TempDir dir;
    ASSERT_EQ(Write(map, dir / "big.qvx").outcome, WriteOutcome::Written);
    const std::string bytes = ReadFileBytes(dir / "big.qvx");
    EXPECT_EQ(bytes.size(), 65560u + 6 + 6 + 8 + kCount * 200u);
    QvxFile qvx;
    ASSERT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    ASSERT_EQ(qvx.entities[0].polygons.size(), static_cast<size_t>(kCount));
    const QvxPolygon& last = qvx.entities[0].polygons.back();
    EXPECT_EQ(last.textureIndex, (kCount - 1) % 7);
    EXPECT_EQ(last.vertices[2], (QvxVertex{1, 1, kCount - 1.0, 1, 1}));
}

}  // namespace
}  // namespace qvx
