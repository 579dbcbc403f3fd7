// The compiled-map reader on a file built from the documented layout (which
// the writer's output equals: qvx_writer_test), and on damaged and hostile
// versions of it.
#include "format/qvx_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "math/little_endian.h"
#include "support/qvx_bytes.h"

namespace qvx {
namespace {

// Where the records of SmallMap() lie: the header and the counts, "a.wad",
// "b.wad", "floor", "wall", then the entities.
constexpr size_t kCountsAt = kQvxHeaderSize;
// Three four-byte counts precede the names. With the header's 65548 bytes this gives 65560, a
// number that appears again in the expected messages.
constexpr size_t kWadsAt = kCountsAt + 12;
// "a.wad" and "b.wad" take 6 bytes each with their zero bytes, "floor" and "wall" take 6 and 5, so
// the first entity starts at byte 65583.
constexpr size_t kEntity0At = kWadsAt + 12 + 11;
// "worldspawn", a count, "wad" and "a.wad;b.wad", a count
constexpr size_t kPolygon0At = kEntity0At + 11 + 4 + 16 + 4;
// The triangle is its 40 fixed bytes and three vertices of 40 bytes each: 160 in all, from byte
// 65618 to 65778.
constexpr size_t kPolygon1At = kPolygon0At + kQvxPolygonFixedSize + 3 * kQvxVertexSize;
constexpr size_t kEntity1At = kPolygon1At + kQvxPolygonFixedSize;
constexpr size_t kFileSize = kEntity1At + 18 + 4 + 4;  // "info_player_start", two counts

// Builds the smallest map that still has each kind of record: two WAD names, two textures, an
// entity with a further property, a polygon with vertices, one without, and an entity with no
// polygons. The offsets above hold for exactly this content, so a changed string or count must be
// carried over to them and to the byte numbers in the messages.
std::string SmallMap()
{
    test::HandmadeMap map;
    map.textures = {"floor", "wall"};
    // This reference stays valid only until the next entity is added, since the vector may then
    // move its elements. The world is therefore finished before "info_player_start" is appended.
    test::HandmadeEntity& world = map.entities.emplace_back();
    world.properties = {{"classname", "worldspawn"}, {"wad", "a.wad;b.wad"}};
    Polygon triangle;
    triangle.textureIndex = 1;
    triangle.plane = {{0.0, 1.0, 0.0}, -16.5};
    // Each vertex is a position and two texture coordinates. All three lie on y = 16.5, which
    // matches the plane with its distance of -16.5. The value 1e300 does not fit in a float, so it
    // shows that doubles survive the trip.
    triangle.vertices = {{0, 16.5, 0, 0.25, -1}, {0, 16.5, 64, 1, 0}, {64, 16.5, 0, 0, 1e300}};
    world.polygons.push_back(std::move(triangle));
    world.polygons.emplace_back();  // no vertices, texture 0
    map.entities.emplace_back().properties = {{"classname", "info_player_start"}};
    map.preview.pixels[1] = 0xFF102030;
    return test::QvxBytes(map);
}

// Replaces four bytes in a copy and keeps the length, so the other records stay where the
// constants say.
std::string WithU32(std::string bytes, size_t at, uint32_t value)
{
    StoreU32(bytes, at, value);
    return bytes;
}

TEST(QvxReaderTest, ReadsEveryFieldWithItsOffset)
{
    const std::string bytes = SmallMap();
    // Ties the hand-counted offsets to the bytes really built. If they disagree, the test stops
    // here, before the offset checks below can mislead.
    ASSERT_EQ(bytes.size(), kFileSize);
    QvxFile qvx;
    ASSERT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    EXPECT_EQ(qvx.width, 128);
    EXPECT_EQ(qvx.height, 128);
    ASSERT_EQ(qvx.preview.size(), 16384u);
    EXPECT_EQ(qvx.preview[1], 0xFF102030u);
    EXPECT_TRUE(qvx.hasBody);
    EXPECT_EQ(qvx.wads, (std::vector<std::string>{"a.wad", "b.wad"}));
    EXPECT_EQ(qvx.textures, (std::vector<std::string>{"floor", "wall"}));
    ASSERT_EQ(qvx.entities.size(), 2u);

    const QvxEntity& world = qvx.entities[0];
    EXPECT_EQ(world.offset, kEntity0At);
    // The first property is stored as its value only; its key "classname" is not in the file.
    // Later properties keep both key and value.
    EXPECT_EQ(world.firstValue, "worldspawn");
    EXPECT_EQ(world.properties, (std::vector<std::pair<std::string, std::string>>{{"wad", "a.wad;b.wad"}}));
    ASSERT_EQ(world.polygons.size(), 2u);
    const QvxPolygon& triangle = world.polygons[0];
    EXPECT_EQ(triangle.offset, kPolygon0At);
    EXPECT_EQ(triangle.textureIndex, 1);
    EXPECT_EQ(triangle.plane, (QvxPlane{0.0, 1.0, 0.0, -16.5}));
    EXPECT_EQ(triangle.vertices,
              (std::vector<QvxVertex>{{0, 16.5, 0, 0.25, -1}, {0, 16.5, 64, 1, 0}, {64, 16.5, 0, 0, 1e300}}));
    EXPECT_EQ(QvxVertexOffset(triangle, 2), kPolygon0At + 40 + 80);
    // Reads the file directly at the computed offset: 40 fixed bytes and two vertices of 40 bytes
    // lead to the x of the third vertex, 64. This proves that the offset points at real data and
    // not merely that two formulas agree.
    EXPECT_EQ(LoadF64(AsBytes(bytes).data() + QvxVertexOffset(triangle, 2)), 64.0);
    EXPECT_EQ(world.polygons[1].offset, kPolygon1At);
    EXPECT_TRUE(world.polygons[1].vertices.empty());

    EXPECT_EQ(qvx.entities[1].offset, kEntity1At);
    EXPECT_EQ(qvx.entities[1].firstValue, "info_player_start");
    EXPECT_TRUE(qvx.entities[1].properties.empty());
    EXPECT_TRUE(qvx.entities[1].polygons.empty());
}

TEST(QvxReaderTest, HeaderAloneIsAFileWithoutBody)
{
    // This is a valid file, the form the writer produces when a map has no WAD list. Any cut after
    // this point, short of the full length, is an error.
    const std::string bytes = SmallMap().substr(0, kQvxHeaderSize);
    QvxFile qvx;
    ASSERT_EQ(ReadQvx(AsBytes(bytes), qvx), std::nullopt);
    EXPECT_FALSE(qvx.hasBody);
    EXPECT_EQ(qvx.preview.size(), 16384u);
    EXPECT_TRUE(qvx.wads.empty());
    EXPECT_TRUE(qvx.entities.empty());
}

TEST(QvxReaderTest, DamagedFilesNameTheFirstFaultAndItsPlace)
{
    const std::string good = SmallMap();
    std::string badSignature = good;
    // The signature's fourth byte must be 3; the three letters before it stay right, so only this
    // byte can be the reason for the error.
    badSignature[3] = 2;
    using enum QvxFault;
    struct Case {
        std::string bytes;
        QvxFault fault;
        std::string message;
    };
    // A raised count makes the reader take whatever follows for further records. With the vertex
    // count of polygon 0 at 0x7FFFFFFF, the 40 bytes of polygon 1 pass as vertex 3, and vertex 4
    // then starts at byte 65818, where only 26 bytes remain. A lowered count leaves bytes over
    // instead: with no entity announced, 65844 - 65583 = 261 bytes follow the names.
    const Case cases[] = {
        {"", BadSignature, "byte 0: bad signature: the file does not start with \"QVX\" and the byte 3"},
        {"QV", CutOff, "byte 0: signature cut off by the end of the file (2 of 4 bytes)"},
        {"MZ\x90", BadSignature,
         "byte 0: bad signature: the file does not start with \"QVX\" and the byte 3"},
        {badSignature, BadSignature,
         "byte 0: bad signature: the file does not start with \"QVX\" and the byte 3"},
        {good.substr(0, 10), CutOff,
         "byte 4: preview width and height cut off by the end of the file (6 of 8 bytes)"},
        {WithU32(good, 4, 64), BadPreviewSize, "byte 4: bad preview size 64 x 128, not 128 x 128"},
        {WithU32(good, 8, 0xFFFFFFFF), BadPreviewSize, "byte 4: bad preview size 128 x -1, not 128 x 128"},
        {good.substr(0, 100), CutOff, "byte 12: preview cut off by the end of the file (88 of 65536 bytes)"},
        {good.substr(0, kCountsAt + 5), CutOff,
         "byte 65548: WAD, entity and texture counts cut off by the end of the file (5 of 12 bytes)"},
        {WithU32(good, kCountsAt, 0xFFFFFFFF), NegativeCount, "byte 65548: negative WAD count -1"},
        {WithU32(good, kCountsAt + 8, 0x80000000), NegativeCount,
         "byte 65556: negative texture count -2147483648"},
        {good.substr(0, kWadsAt + 3), CutOff,
         "byte 65560: WAD name 0 of 2 has no terminating zero byte before the end of the file"},
        {WithU32(good, kCountsAt + 4, 0x7FFFFFFF), CutOff,
         "entity 2 (byte 65844): first value of entity 2 of 2147483647 has no terminating zero byte before "
         "the end of the file"},
        {good.substr(0, kEntity0At + 11 + 4 + 4 + 3), CutOff,
         "entity 0 (byte 65602): value of property 1 of 2 has no terminating zero byte before the end of the "
         "file"},
        {WithU32(good, kEntity1At + 18, 0xFFFFFFFF), NegativeCount,
         "entity 1 (byte 65836): negative count of further properties -1"},
        {WithU32(good, kEntity0At + 11 + 4 + 16, 0x7FFFFFFF), CutOff,
         "entity 0, polygon 2 (byte 65818): polygon 2 of 2147483647 cut off by the end of the file (26 of 40 "
         "bytes)"},
        {good.substr(0, kPolygon0At + 20), CutOff,
         "entity 0, polygon 0 (byte 65618): polygon 0 of 2 cut off by the end of the file (20 of 40 bytes)"},
        {WithU32(good, kPolygon0At + 36, 0x7FFFFFFF), CutOff,
         "entity 0, polygon 0, vertex 4 (byte 65818): vertex 4 of 2147483647 cut off by the end of the file "
         "(26 of 40 bytes)"},
        {WithU32(good, kPolygon1At + 36, 0xFFFFFFFD), NegativeCount,
         "entity 0, polygon 1 (byte 65814): negative vertex count -3"},
        {good + "xyz", LeftOver, "byte 65844: 3 bytes left over after the last of 2 entities"},
        {WithU32(good, kCountsAt + 4, 1), LeftOver, "byte 65818: 26 bytes left over after the only entity"},
        {WithU32(good, kCountsAt + 4, 0), LeftOver,
         "byte 65583: 261 bytes left over after the names (the file announces no entity)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        QvxFile qvx;
        const std::optional<QvxError> error = ReadQvx(AsBytes(c.bytes), qvx);
        // Stops the test when no error came back, because the next checks look into the optional.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->fault, c.fault);
        EXPECT_EQ(error->Message(), c.message);
        // A count is believed only as far as the bytes could hold its records.
        EXPECT_LE(qvx.entities.capacity(), c.bytes.size() / 9);
        // The smallest entity takes 9 bytes, a lone zero byte and two counts, and the smallest
        // polygon takes 40. Reserving space for a claimed 2147483647 records would break these
        // limits long before the end of the file was noticed.
        for (const QvxEntity& entity : qvx.entities)
            EXPECT_LE(entity.polygons.capacity(), c.bytes.size() / 40);
    }
}

TEST(QvxReaderTest, ScanReadsOnPastAHeaderFaultAndKeepsWholeRecords)
{
    std::string bytes = SmallMap();
    bytes[0] = 'q';
    StoreU32(bytes, 4, 256);
    // The polygon starts at 65618, so the file now ends at 65745. The third vertex starts at 65738
    // and has 7 of its 40 bytes, which are the numbers in the last message.
    bytes.resize(kPolygon0At + 40 + 2 * 40 + 7);  // cut inside the triangle's third vertex
    const QvxScan scan = ScanQvx(AsBytes(bytes));
    std::vector<std::string> messages;
    for (const QvxError& error : scan.errors) messages.push_back(error.Message());
    // The order matters: errors appear in the order of their places in the file. A wrong signature
    // or preview size does not stop the scan, since the records behind it can still be found, but
    // a cut does.
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "byte 0: bad signature: the file does not start with \"QVX\" and the byte 3",
            "byte 4: bad preview size 256 x 128, not 128 x 128",
            "entity 0, polygon 0, vertex 2 (byte 65738): vertex 2 of 3 cut off by the end of the file (7 of "
            "40 bytes)"}));
    EXPECT_EQ(scan.errors[2].place.offset, kPolygon0At + kQvxPolygonFixedSize + 2 * kQvxVertexSize);
    EXPECT_EQ(scan.file.wads, (std::vector<std::string>{"a.wad", "b.wad"}));
    // The entity stays although its polygon list was cut, because its value and properties were
    // read whole. The second entity lies beyond the cut and gives no record.
    ASSERT_EQ(scan.file.entities.size(), 1u);
    EXPECT_EQ(scan.file.entities[0].firstValue, "worldspawn");
    EXPECT_TRUE(scan.file.entities[0].polygons.empty()) << "a polygon cut off is not kept";
}

TEST(QvxReaderTest, NoCutOrFlippedByteBreaksTheReader)
{
    const std::string good = SmallMap();
    QvxFile qvx;
    // Starts one byte past the header, since the header alone counts as a complete file, and stops
    // before the full size, which is valid too. Each length between them must be reported by both
    // ReadQvx and ScanQvx.
    for (size_t size = kQvxHeaderSize + 1; size < good.size(); ++size) {
        EXPECT_NE(ReadQvx(AsBytes(good.substr(0, size)), qvx), std::nullopt) << size;
        EXPECT_FALSE(ScanQvx(AsBytes(good.substr(0, size))).errors.empty()) << size;
    }
    // Under the sanitizers: every body byte turned to 0xFF, then to 0x7F.
    for (const char value : {'\xFF', '\x7F'}) {
        for (size_t at = kCountsAt; at < good.size(); ++at) {
            std::string bytes = good;
            // In the highest byte of a count, 0xFF makes it negative and 0x7F makes it huge, so
            // both ways of going wrong are tried on each count.
            bytes[at] = value;
            // The results are dropped on purpose. A changed byte in a name or a coordinate may
            // still leave a valid file, so the test asks only that both calls come to an end
            // without a crash or a sanitizer report.
            ReadQvx(AsBytes(bytes), qvx);
            ScanQvx(AsBytes(bytes));
        }
    }
}

}  // namespace
}  // namespace qvx
