// The WAD3 writing tool: archive layout as other programs read it, the drawn
// pixels and mip levels, the description language, and the qvxwad program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "wad/wad3_directory.h"
#include "wad3/wad3_archive.h"
#include "wad3/wad3_description.h"

namespace qvx::test {
namespace {

using qvxtools::BuildWad3;
using qvxtools::BuildWad3FromDescription;
using qvxtools::DrawTexture;
using qvxtools::ParseWadDescription;
using qvxtools::WadToolError;

// Reads a little-endian number from the highest byte down. The cast to unsigned char keeps a byte
// such as 0xf0 from being sign-extended over the bits already gathered, and at() throws when the
// archive is too short, so the test fails instead of reading past the end.
std::uint32_t U32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::uint8_t Byte(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes.at(at)); }

// Shared by many tests, which take Floor_A as recipe 0. The second texture leaves out the optional
// second colour and the size.
constexpr std::string_view kTwoTextures = R"(# two textures
texture Floor_A 64 32 checker #102030 #f0e0d0 16
texture wall 16 16 solid #808080
)";

TEST(Wad3Archive, LayoutIsTheStandardMiptexArchive)
{
    const std::string wad = BuildWad3FromDescription(kTwoTextures);
    ASSERT_EQ(wad.substr(0, 4), "WAD3");
    ASSERT_EQ(U32(wad, 4), 2u);
    // The 12-byte header is the magic, the lump count and the offset of the directory, which holds
    // 32 bytes for each lump.
    const std::uint32_t directory = U32(wad, 8);
    EXPECT_EQ(directory + 2 * 32, wad.size()) << "directory last";

    struct Expected {
        std::string_view name;
        std::uint32_t width, height;
    };
    const Expected expected[] = {{"Floor_A", 64, 32}, {"wall", 16, 16}};
    // End of the bytes used so far, starting after the header. Each lump must begin at or after
    // it, so lumps cannot overlap; a gap is allowed because each start is also a multiple of 4.
    std::uint32_t lumpEnd = 12;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        const std::size_t entry = directory + 32 * i;
        const std::uint32_t filepos = U32(wad, entry);
        // Four levels, each a quarter of the one before: 1 + 1/4 + 1/16 + 1/64 = 85/64 of the full
        // picture. Multiplying first keeps the division exact: 64 x 32 gives 2048 * 85 / 64 = 2720
        // bytes, 16 x 16 gives 340.
        const std::uint32_t mipBytes = expected[i].width * expected[i].height * 85 / 64;
        // Header of 40 bytes (name 16, width and height 8, four level offsets 16), the pixels, a
        // 2-byte colour count, 256 colours of 3 bytes and 2 bytes of padding. Floor_A comes to
        // 3532.
        const std::uint32_t size = 40 + mipBytes + 2 + 768 + 2;
        EXPECT_GE(filepos, lumpEnd);
        EXPECT_EQ(filepos % 4, 0u);
        EXPECT_EQ(U32(wad, entry + 4), size) << "size on disk";
        EXPECT_EQ(U32(wad, entry + 8), size);
        EXPECT_EQ(Byte(wad, entry + 12), 0x43);
        EXPECT_EQ(Byte(wad, entry + 13), 0) << "not compressed";
        // The whole 16-byte field is compared, so leftover bytes after the name would be noticed
        // too.
        EXPECT_EQ(wad.substr(entry + 16, 16),
                  std::string(expected[i].name) + std::string(16 - expected[i].name.size(), '\0'));

        EXPECT_EQ(wad.substr(filepos, 16), wad.substr(entry + 16, 16)) << "texture header repeats the name";
        EXPECT_EQ(U32(wad, filepos + 16), expected[i].width);
        EXPECT_EQ(U32(wad, filepos + 20), expected[i].height);
        // Level offsets count from the start of the lump, not of the file. For Floor_A they are
        // 40, 2088, 2600 and 2728, and the loop ends at 2760, where the colour count begins.
        std::uint32_t offset = 40;
        for (int level = 0; level < 4; ++level) {
            EXPECT_EQ(U32(wad, filepos + 24 + 4 * level), offset) << "mip level " << level;
            offset += (expected[i].width >> level) * (expected[i].height >> level);
        }
        // 256 is stored low byte first, as 0x00 and then 0x01.
        EXPECT_EQ(Byte(wad, filepos + offset), 0x00) << "palette of 256 colours";
        EXPECT_EQ(Byte(wad, filepos + offset + 1), 0x01);
        lumpEnd = filepos + size;
    }
    EXPECT_LE(lumpEnd, directory);
}

TEST(Wad3Archive, EmptyArchiveIsTheTwelveByteHeader)
{
    // The explicit length is needed because the text holds zero bytes, at which a plain C string
    // would end. With no lumps the directory offset is 12, the end of the file.
    EXPECT_EQ(BuildWad3({}), std::string("WAD3\0\0\0\0\x0c\0\0\0", 12));
}

TEST(Wad3Archive, NonTextureLumpsKeepTheirTypeAndBytes)
{
    // The 3-byte lump comes first, so the texture after it has to be found at an offset that does
    // not follow from texture sizes alone.
    const std::string wad = BuildWad3(
        {{"notes", 0x40, "abc"}, qvxtools::MakeTextureLump(DrawTexture(qvxtools::PlaceholderRecipe("x")))});
    std::string error;
    const auto entries = qvxtools::ReadWad3Directory(wad, error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].type, 0x40);
    EXPECT_EQ(wad.substr((*entries)[0].filepos, 3), "abc");
    // Width and height are filled in for textures; another type of lump reports 0.
    EXPECT_EQ((*entries)[0].width, 0u);
    EXPECT_EQ((*entries)[1].name, "x");
    EXPECT_EQ((*entries)[1].width, 64u);
    EXPECT_EQ((*entries)[1].height, 64u);
}

TEST(Wad3Archive, DirectoryReaderRefusesDamagedArchives)
{
    const std::string good = BuildWad3FromDescription(kTwoTextures);
    std::string longDirectory = good;
    // This is the low byte of the lump count. The directory comes last in the file, so a third
    // 32-byte entry has nowhere to lie.
    longDirectory[4] = 3;  // one entry more than the file holds
    const struct {
        std::string bytes;
        std::string_view reason;
    } cases[] = {
        {good.substr(0, 11), "shorter than a WAD3 header"},
        {"WAD2" + good.substr(4), "not a WAD3 archive"},
        {longDirectory, "the directory runs past the end of the file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(qvxtools::ReadWad3Directory(c.bytes, error));
        EXPECT_EQ(error, c.reason);
    }
}

// The picture of a texture lump as the archive reader gives it back, and
// every size or offset in the lump that points outside it refused.
TEST(Wad3Archive, MipTextureReadsBackWholeAndRefusesDamage)
{
    const qvxtools::MipTexture texture = DrawTexture(ParseWadDescription(kTwoTextures)[0]);
    const std::string good = BuildWad3({qvxtools::MakeTextureLump(texture)});
    // Takes the same path for all cases: header, first directory entry, then picture. The callback
    // can alter the entry after it was read, which tests the picture reader's own checks; damage
    // to the bytes themselves is made in the archive passed in.
    auto read = [](const std::string& wad, auto damageLump) {
        const std::span<const std::uint8_t> bytes = qvx::AsBytes(wad);
        const qvx::Wad3Header header = qvx::ReadWad3Header(bytes);
        qvx::Wad3Lump lump = qvx::ReadWad3Lump(bytes, header, 0);
        damageLump(lump);
        return qvx::ReadWad3MipTexture(bytes, lump);
    };
    const auto picture = read(good, [](qvx::Wad3Lump&) {});
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 64u);
    EXPECT_EQ(picture->height, 32u);
    // Given both ends of both ranges, std::equal also fails when the lengths differ.
    EXPECT_TRUE(std::equal(picture->pixels.begin(), picture->pixels.end(), texture.pixels.begin(),
                           texture.pixels.end()));
    ASSERT_EQ(picture->palette.size(), 768u);
    // The palette that is read back is flat bytes in red, green, blue order, so the green of
    // colour 255 is byte 766.
    EXPECT_EQ(picture->palette[3 * 255 + 1], texture.palette[255].g);

    // The only lump follows the 12-byte header directly. The offsets given to the helpers below
    // count from here.
    const std::size_t lumpAt = 12;
    // Works on a copy of the good archive, so each case has exactly one damaged field.
    auto withU32 = [&](std::size_t at, std::uint32_t value) {
        std::string wad = good;
        qvx::StoreU32(wad, lumpAt + at, value);
        return wad;
    };
    auto withU16 = [&](std::size_t at, std::uint16_t value) {
        std::string wad = good;
        wad[lumpAt + at] = static_cast<char>(value & 0xFF);
        wad[lumpAt + at + 1] = static_cast<char>(value >> 8);
        return wad;
    };
    // 40 + 2720 = 2760, the place of the colour count.
    const std::size_t paletteAt = 40 + 64 * 32 * 85 / 64;
    // Offsets 16 and 20 are width and height, 24 and 36 the first and last level offsets. The
    // large values would slip through sums done in 32 bits: a height of 0x10000000 times 64 is
    // 2^34, which wraps to 0, and 0xFFFFFFF0 + 2048 wraps to 2032, inside the lump.
    const std::pair<const char*, std::string> damaged[] = {
        {"no width", withU32(16, 0)},
        {"huge width", withU32(16, 0xFFFFFFFF)},
        {"huge height", withU32(20, 0x10000000)},
        {"pixels past the lump", withU32(24, 0xFFFFFFF0)},
        {"palette past the lump", withU32(36, 0x7FFFFFFF)},
        {"more than 256 colours", withU16(paletteAt, 257)},
    };
    for (const auto& [name, wad] : damaged) {
        EXPECT_FALSE(read(wad, [](qvx::Wad3Lump&) {}).has_value()) << name;
    }
    // From here the bytes are good and the directory entry is wrong. A compressed lump is refused
    // even though its data would read well.
    EXPECT_FALSE(read(good, [](qvx::Wad3Lump& lump) { lump.compression = 1; }).has_value());
    EXPECT_FALSE(read(good, [](qvx::Wad3Lump& lump) { lump.diskSize += 100; }).has_value())
        << "past the file";
    // One byte less than the 40-byte texture header.
    EXPECT_FALSE(read(good, [](qvx::Wad3Lump& lump) { lump.diskSize = 39; }).has_value()) << "header cut";
    // The pixels and the colour count still fit, but only 98 of the 768 palette bytes do.
    EXPECT_FALSE(read(good, [&](qvx::Wad3Lump& lump) { lump.diskSize = paletteAt + 100; }).has_value())
        << "palette cut";
}

TEST(Wad3Texture, PaletteIsARampBetweenTheTwoColours)
{
    // Colour i lies i / 255 of the way from the first colour to the second. At 128 red is 16 + 224
    // * 128 / 255 = 128.4, and green and blue also come to just over 128, so all three channels
    // are 0x80.
    const qvxtools::MipTexture texture = DrawTexture(ParseWadDescription(kTwoTextures)[0]);
    EXPECT_EQ(texture.palette[0], (qvxtools::Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(texture.palette[255], (qvxtools::Rgb{0xf0, 0xe0, 0xd0}));
    EXPECT_EQ(texture.palette[128], (qvxtools::Rgb{0x80, 0x80, 0x80}));
}

TEST(Wad3Texture, PatternsPickTheirShades)
{
    // The tests below pick the recipes by their order in this text.
    const auto recipes = ParseWadDescription(R"(
texture checker 16 16 checker #000000 #ffffff 4
texture stripes 16 16 stripes #000000 #ffffff 2
texture solid 8 8 solid #123456 #654321
texture bricks 64 32 bricks #000000 #ffffff 8
texture gradient 8 16 gradient #000000 #ffffff
)");
    // Pixels are stored row by row without padding. The value is a palette index: 0 is the first
    // colour and 255 the second.
    auto pixel = [](const qvxtools::MipTexture& t, std::uint32_t x, std::uint32_t y) {
        return t.pixels[y * t.width + x];
    };
    const auto checker = DrawTexture(recipes[0]);
    // A square is dark when x / 4 + y / 4 is even: (3, 3) gives 0, (4, 0) gives 1 and (4, 4) gives
    // 2.
    EXPECT_EQ(pixel(checker, 0, 0), 0);
    EXPECT_EQ(pixel(checker, 3, 3), 0);
    EXPECT_EQ(pixel(checker, 4, 0), 255);
    EXPECT_EQ(pixel(checker, 4, 4), 0);
    const auto stripes = DrawTexture(recipes[1]);
    // Stripes run across, so only y counts: row 1 is in the first 2-pixel band, row 2 in the
    // second.
    EXPECT_EQ(pixel(stripes, 9, 1), 0);
    EXPECT_EQ(pixel(stripes, 0, 2), 255);
    // A solid texture stays at the first colour even when the description gives a second one.
    for (const std::uint8_t shade : DrawTexture(recipes[2]).pixels) EXPECT_EQ(shade, 0);
    const auto bricks = DrawTexture(recipes[3]);
    // With size 8 a course is 8 rows high and a brick 16 wide. The upright joint at x = 16 in the
    // first course moves to x = 8 in the second, where row 11 lies.
    EXPECT_EQ(pixel(bricks, 5, 0), 255) << "mortar between courses";
    EXPECT_EQ(pixel(bricks, 16, 3), 255) << "mortar between bricks";
    EXPECT_EQ(pixel(bricks, 8, 11), 255) << "next course shifted by half a brick";
    // The face is held to a range, not one value, so its shade may vary a little as long as it
    // stays well away from the mortar.
    EXPECT_LT(pixel(bricks, 5, 3), 64) << "brick face near the first colour";
    const auto gradient = DrawTexture(recipes[4]);
    // The shade is 255 * y / 15 on this 16-row texture, so row 5 gives 85 and the last row reaches
    // 255 exactly.
    EXPECT_EQ(pixel(gradient, 0, 0), 0);
    EXPECT_EQ(pixel(gradient, 7, 15), 255);
    EXPECT_EQ(pixel(gradient, 3, 5), 85);
    EXPECT_EQ(DrawTexture(recipes[0]).pixels, checker.pixels) << "drawing is repeatable";
}

TEST(Wad3Texture, MipLevelsAverageColours)
{
    // 1-pixel black and white squares: every smaller level is the grey in the
    // middle of the ramp; 8-pixel squares stay pure down to level 3.
    for (const auto& [size, expected] : {std::pair{1, 128}, std::pair{8, 0}}) {
        SCOPED_TRACE(size);
        const std::string lump = qvxtools::EncodeMipTexture(DrawTexture(
            ParseWadDescription("texture t 16 16 checker #000000 #ffffff " + std::to_string(size))[0]));
        // Level 0 is the drawn picture itself and needs no averaging, so the check starts at 1.
        // Only the first pixel of each level is read.
        for (int level = 1; level < 4; ++level) {
            const std::uint32_t at = U32(lump, 24 + 4 * level);
            EXPECT_EQ(Byte(lump, at), expected) << "level " << level;
        }
    }
}

TEST(Wad3Description, AcceptsCommentsBlankLinesAndCrLf)
{
    // The carriage return must be dropped from each line; left on, it would become part of the
    // last word, such as the 2 or #aabbcc, and make it invalid.
    const auto recipes = ParseWadDescription(
        "# a\r\n\r\n  # indented comment\r\ntexture a 8 8 noise #000000 #ffffff 2\r\n"
        "\ttexture {b 8 16 solid #aabbcc\r\n");
    ASSERT_EQ(recipes.size(), 2u);
    EXPECT_EQ(recipes[0].name, "a");
    EXPECT_EQ(recipes[0].size, 2u);
    EXPECT_EQ(recipes[1].name, "{b");
    EXPECT_EQ(recipes[1].height, 16u);
    EXPECT_EQ(recipes[1].second, recipes[1].first) << "second colour defaults to the first";
    // A description without textures is valid and gives an empty list, not an error.
    EXPECT_TRUE(ParseWadDescription("").empty());
}

TEST(Wad3Description, ReportsTheLineOfEachProblem)
{
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"\npicture a 8 8 solid #000000", "line 2: unknown directive \"picture\""},
        {"texture a 8 8 solid", "line 1: expected: texture NAME WIDTH HEIGHT PATTERN COLOUR [COLOUR] [SIZE]"},
        {"texture a 12 8 solid #000000",
         "line 1: texture size 12 x 8: each side must be a multiple of 8 from 8 to 4096"},
        {"texture a 8 8192 solid #000000",
         "line 1: texture size 8 x 8192: each side must be a multiple of 8 from 8 to 4096"},
        {"texture a 8 -8 solid #000000", "line 1: width and height must be whole numbers"},
        {"texture abcdefghijklmnopq 8 8 solid #000000",
         "line 1: texture name \"abcdefghijklmnopq\" is longer than 16 characters"},
        {"texture a 8 8 zigzag #000000",
         "line 1: unknown pattern \"zigzag\" (expected solid, checker, stripes, bricks, gradient or noise)"},
        {"texture a 8 8 solid #00000g", "line 1: colour \"#00000g\" is not #rrggbb"},
        {"texture a 8 8 solid #000000 0", "line 1: size \"0\" must be a whole number above 0"},
        {"texture a 8 8 solid #000000 4 4",
         "line 1: unexpected \"4\"; expected: texture NAME WIDTH HEIGHT PATTERN COLOUR [COLOUR] [SIZE]"},
        {"texture Rock 8 8 solid #000000\n#\ntexture ROCK 8 8 solid #000000",
         "line 3: texture \"ROCK\" is already described on line 1"},
    };
    // ADD_FAILURE does not stop the test, so one accepted text does not hide the cases after it.
    // An exception of another type is not caught here and fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseWadDescription(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const WadToolError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(QvxwadProgram, WritesListsAndRefuses)
{
    TempDir dir;
    dir.Write("textures.txt", kTwoTextures);
    // Run inside the temporary folder, so the relative names in arguments and messages do not
    // depend on where the tests are started.
    RunResult run = RunTool("qvxwad", {"textures.txt", "out.wad"}, dir.Path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The program must write the same bytes as the library call, which the archive tests above
    // check in detail.
    EXPECT_EQ(ReadFileBytes(dir / "out.wad"), BuildWad3FromDescription(kTwoTextures));

    run = RunTool("qvxwad", {"--list", "out.wad"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "Floor_A\t64x32\nwall\t16x16\n");

    // A bad description leaves the earlier archive as it was, and no stray file.
    dir.Write("bad.txt", "texture a 8 8 solid #000000\ntexture b 9 8 solid #000000\n");
    // The first line of bad.txt is valid and the second is not, so a program that wrote textures
    // while still parsing would already have touched out.wad.
    run = RunTool("qvxwad", {"bad.txt", "out.wad"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(
        run.err,
        "qvxwad: bad.txt: line 2: texture size 9 x 8: each side must be a multiple of 8 from 8 to 4096\n");
    EXPECT_EQ(ReadFileBytes(dir / "out.wad"), BuildWad3FromDescription(kTwoTextures));
    EXPECT_EQ(FolderListing(dir.Path()), (std::vector<std::string>{"bad.txt", "out.wad", "textures.txt"}));

    run = RunTool("qvxwad", {"textures.txt", "no/such/folder/out.wad"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    // Only the start is compared, as the rest of the message is the reason why the file could not
    // be written.
    EXPECT_TRUE(run.err.starts_with("qvxwad: no/such/folder/out.wad: ")) << run.err;

    run = RunTool("qvxwad", {"--list", "textures.txt"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "qvxwad: textures.txt: not a WAD3 archive\n");

    // Wrong usage exits with 2, apart from the 1 of a job that failed. The usage text then goes to
    // the error stream, while --help prints it to standard output and succeeds.
    run = RunTool("qvxwad", {"only-one-argument"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.err.starts_with("Usage: qvxwad")) << run.err;

    run = RunTool("qvxwad", {"--help"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: qvxwad")) << run.out;
}

// The bundled example, built the way scripts/example.sh builds it: the
// archive drawn by qvxwad, the preview bitmap by examples/room_preview.py.
// A Windows program cannot start the machine's Python (the Windows build's
// tests run under Wine): it takes the bitmap the build drew with it.
TEST(ExampleRoom, CompilesWithItsGeneratedArchiveAndPreview)
{
    const std::filesystem::path examples = std::filesystem::path(QVXC_SOURCE_DIR) / "examples";
    TempDir dir;
    RunResult run = RunTool("qvxwad", {(examples / "room.wadsrc").string(), "room.wad"}, dir.Path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    if (std::string_view(QVXC_PYTHON3).empty()) {
        const std::string drawn = ReadFileBytes(std::filesystem::path(QVXC_EXAMPLE_DIR) / "room.bmp");
        // Without a drawn bitmap there is nothing to compare the preview with, so the test is
        // skipped rather than failed.
        if (drawn.empty()) GTEST_SKIP() << "no python3 to draw the example's preview";
        dir.Write("room.bmp", drawn);
    } else {
        run = RunProgram(QVXC_PYTHON3, {(examples / "room_preview.py").string(), "room.bmp"}, dir.Path());
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The script has to be silent when it succeeds.
        EXPECT_EQ(run.out + run.err, "");
    }
    // Copied next to the archive and the bitmap, so that the compiler finds both by their bare
    // names and writes its output there as well.
    dir.Write("room.map", ReadFileBytes(examples / "room.map"));

    // No bitmap is named on the command line; the compiler takes the one named after the map and
    // says so in its first line of output.
    run = RunQvxc({"room.map", "room.qvx"}, dir.Path());
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    QvxFile qvx;
    ASSERT_EQ(ReadQvx(AsBytes(ReadFileBytes(dir / "room.qvx")), qvx), std::nullopt);
    // Counted from the file that was written, so the printed total has to agree with it, whatever
    // number the cutting of the brushes gives.
    std::size_t polygons = 0;
    for (const QvxEntity& entity : qvx.entities) polygons += entity.polygons.size();
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                               "Assuming room.bmp for preview bitmap (use commandline to specify).",
                               "Parsing room.map...",
                               "Entities:\t5",
                               "Polygons:\t" + std::to_string(polygons),
                               "Textures:\t6",
                           }));

    EXPECT_EQ(qvx.wads, std::vector<std::string>{"room.wad"});
    // The order is part of the check, since the two lists are compared element by element.
    EXPECT_EQ(qvx.textures, (std::vector<std::string>{"floor_tiles", "ceiling_panel", "wall_bricks",
                                                      "pillar_stone", "ramp_metal", "crate_wood"}));
    ASSERT_EQ(qvx.entities.size(), 5u);
    EXPECT_EQ(qvx.entities[0].firstValue, "worldspawn");
    EXPECT_EQ(qvx.entities[0].properties[0], (std::pair<std::string, std::string>{"wad", "room.wad"}));
    // A single uncut box has 6 faces, so the room must have more.
    EXPECT_GT(qvx.entities[0].polygons.size(), 6u) << "the room's brushes, cut where they meet";
    EXPECT_EQ(qvx.entities[4].firstValue, "func_wall");
    EXPECT_EQ(qvx.entities[4].polygons.size(), 6u) << "the crate: one box on its own";
    for (const QvxEntity& entity : qvx.entities) {
        for (const QvxPolygon& polygon : entity.polygons) EXPECT_GE(polygon.vertices.size(), 3u);
    }

    // The preview is the drawn sketch pixel for pixel: a 128 x 128 24-bit
    // bitmap, rows stored bottom-up, so no scaling takes place.
    const std::string bmp = ReadFileBytes(dir / "room.bmp");
    // The pixels follow a 14-byte file header and a 40-byte info header. A row is 128 * 3 = 384
    // bytes, already a multiple of 4, so rows have no padding and the whole file is 54 + 49152
    // bytes. Width, height and bits per pixel are at offsets 18, 22 and 28.
    constexpr std::size_t kPixelStart = 54;
    ASSERT_EQ(bmp.size(), kPixelStart + 128 * 128 * 3);
    ASSERT_EQ(U32(bmp, 18), 128u);
    ASSERT_EQ(U32(bmp, 22), 128u);
    ASSERT_EQ(Byte(bmp, 28), 24u);
    std::vector<std::uint32_t> drawn;
    for (std::size_t row = 0; row < 128; ++row) {
        for (std::size_t column = 0; column < 128; ++column) {
            // The top row is the last one in the file: row 0 starts at 54 + 127 * 128 * 3 = 48822.
            // Each pixel is stored as blue, green, red and is turned into an opaque 0xAARRGGBB
            // value to match the preview.
            const std::size_t at = kPixelStart + ((127 - row) * 128 + column) * 3;
            drawn.push_back(0xFF000000u | std::uint32_t{Byte(bmp, at + 2)} << 16 |
                            std::uint32_t{Byte(bmp, at + 1)} << 8 | Byte(bmp, at));
        }
    }
    // EXPECT_TRUE keeps a failure from printing the two lists of 16384 pixels.
    EXPECT_TRUE(qvx.preview == drawn) << "the preview is not the example's bitmap";
    // Sorting destroys the pixel order, so it must come after the comparison. It puts equal
    // colours side by side, which std::unique needs to count the distinct ones.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_GT(std::unique(drawn.begin(), drawn.end()) - drawn.begin(), 4) << "a picture, not a blank";
}

}  // namespace
}  // namespace qvx::test
