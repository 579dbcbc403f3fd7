// The preview drawn from the compiled map: the drawing itself on polygons
// made by hand (orientation, fit, what covers what, what is left out), a
// texture's average colour, and qvxc --draw-preview and qvxinfo
// --draw-preview end to end on a small map, whose pixels are the same on
// every system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/preview.h"
#include "format/bmp_reader.h"
#include "format/qvx_layout.h"
#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "model/tool_textures.h"
#include "picture/top_down.h"
#include "support/map_text.h"
#include "support/temp_dir.h"
#include "support/tools_corpus.h"
#include "support/tools_run.h"
#include "wad/texture_colour.h"
#include "wad3/wad3_archive.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

// A face at one height seen from above, x and north from its first to its
// second corner, facing up (or down); as a compiled file stores it, the
// height is the y and north the z.
QvxPolygon Flat(double x0, double north0, double x1, double north1, double height, int32_t texture,
                bool up = true)
{
    QvxPolygon polygon;
    polygon.textureIndex = texture;
    polygon.plane = {0.0, up ? 1.0 : -1.0, 0.0, up ? -height : height};
    for (const auto& [x, north] : {std::pair{x0, north0}, {x0, north1}, {x1, north1}, {x1, north0}})
        polygon.vertices.push_back({x, height, north, 0.0, 0.0});
    return polygon;
}

// A colour times a brightness in 256ths, as the drawing shades it.
uint32_t Shaded(uint32_t colour, uint32_t brightness)
{
    uint32_t out = 0xFF000000u;
    for (const int shift : {16, 8, 0})
        out |= std::min<uint32_t>((colour >> shift & 0xFFu) * brightness / 256, 255) << shift;
    return out;
}

constexpr uint32_t kRed = 0xFF602010u;
constexpr uint32_t kBlue = 0xFF103060u;
constexpr uint32_t kGreen = 0xFF205020u;
// Flat and at the top of the drawn heights, or at the bottom.
constexpr uint32_t kHighest = 272;
constexpr uint32_t kLowest = 176;

// Drawn with these textures' names and colours.
PreviewImage DrawWith(const TopDownPlan& plan, const std::vector<std::string>& names,
                      const std::vector<std::optional<uint32_t>>& colours)
{
    return plan.Draw(DrawnTextures(names),
                     [&](int32_t texture) { return colours.at(static_cast<size_t>(texture)); });
}

TEST(TopDownTest, NorthIsUpEastIsRightAndTheFitKeepsTheAspect)
{
    // Bounds 256 wide and 192 high: half a pixel a unit, 16 blank rows
    // above and below.
    TopDownPlan plan;
    plan.Add(Flat(0, 0, 64, 64, 0, 0));     // south-west
    plan.Add(Flat(192, 0, 256, 64, 0, 1));  // south-east
    plan.Add(Flat(0, 128, 64, 192, 0, 2));  // north-west
    const PreviewImage image = DrawWith(plan, {"a", "b", "c"}, {kRed, kBlue, kGreen});
    struct Case {
        int32_t row, column;
        uint32_t colour;
    };
    const Case cases[] = {
        {95, 15, Shaded(kRed, kHighest)},   {95, 111, Shaded(kBlue, kHighest)},
        {31, 15, Shaded(kGreen, kHighest)}, {31, 111, kTopDownBackground},
        {80, 0, Shaded(kRed, kHighest)},    {111, 31, Shaded(kRed, kHighest)},  // the square's corners
        {79, 0, kTopDownBackground},        {112, 31, kTopDownBackground},
        {95, 32, kTopDownBackground},       {95, 96, Shaded(kBlue, kHighest)},
        {95, 127, Shaded(kBlue, kHighest)}, {16, 0, Shaded(kGreen, kHighest)},
        {15, 0, kTopDownBackground},        {120, 64, kTopDownBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", column " << c.column);
        EXPECT_EQ(image.At(c.row, c.column), c.colour);
    }
}

TEST(TopDownTest, HigherCoversLowerWhateverTheOrderAndIsBrighter)
{
    for (const bool lowFirst : {true, false}) {
        SCOPED_TRACE(lowFirst ? "low first" : "high first");
        TopDownPlan plan;
        const QvxPolygon low = Flat(0, 0, 128, 128, 0, 0);
        const QvxPolygon high = Flat(32, 32, 96, 96, 64, 1);
        plan.Add(lowFirst ? low : high);
        plan.Add(lowFirst ? high : low);
        const PreviewImage image = DrawWith(plan, {"a", "b"}, {kRed, kBlue});
        EXPECT_EQ(image.At(64, 64), Shaded(kBlue, kHighest));
        EXPECT_EQ(image.At(8, 8), Shaded(kRed, kLowest));
    }
    // At the same height the first one added stays.
    TopDownPlan same;
    same.Add(Flat(0, 0, 128, 128, 0, 1));
    same.Add(Flat(0, 0, 128, 128, 0, 0));
    EXPECT_EQ(DrawWith(same, {"a", "b"}, {kRed, kBlue}).At(64, 64), Shaded(kBlue, kHighest));
}

TEST(TopDownTest, ToolTexturesAreLeftOutAndOnlyShownTexturesAskedFor)
{
    TopDownPlan plan;
    plan.Add(Flat(0, 0, 128, 128, 0, 0));
    // Higher and far wider, but sky: neither drawn nor part of the fit.
    plan.Add(Flat(-1000, -1000, 1000, 1000, 500, 1));
    // A texture without a colour: the plain one.
    plan.Add(Flat(0, 0, 32, 32, 50, 2));
    // An upright wall far east: part of the fit, never seen.
    QvxPolygon wall;
    wall.textureIndex = 3;
    wall.plane = {1.0, 0.0, 0.0, -256.0};
    for (const auto& [height, north] : {std::pair{0.0, 0.0}, {50.0, 0.0}, {50.0, 128.0}, {0.0, 128.0}})
        wall.vertices.push_back({256.0, height, north, 0.0, 0.0});
    plan.Add(wall);
    // A face with a value that is not finite, and one of two corners.
    QvxPolygon broken = Flat(0, 0, 128, 128, 300, 2);
    broken.vertices[1].x = NAN;
    plan.Add(broken);
    QvxPolygon line = Flat(0, 0, 128, 128, 300, 2);
    line.vertices.resize(2);
    plan.Add(line);
    EXPECT_EQ(plan.PolygonCount(), 4u);

    const std::vector<bool> drawn = DrawnTextures(std::vector<std::string>{"stone", "SKY", "other", "wall"});
    EXPECT_EQ(drawn, (std::vector<bool>{true, false, true, true}));
    const std::optional<uint32_t> colours[] = {kRed, kBlue, std::nullopt, kGreen};
    std::vector<int32_t> asked;
    const PreviewImage image = plan.Draw(drawn, [&](int32_t texture) {
        asked.push_back(texture);
        return colours[texture];
    });
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 2}));
    // 256 wide: the floor fills the west half, rows 32 to 95.
    EXPECT_EQ(image.At(40, 8), Shaded(kRed, kLowest));
    EXPECT_EQ(image.At(95, 63), Shaded(kRed, kLowest));
    EXPECT_EQ(image.At(88, 8), Shaded(kPlainTextureColour, kHighest));
    EXPECT_EQ(image.At(64, 64), kTopDownBackground);
    EXPECT_EQ(image.At(31, 8), kTopDownBackground);

    // Nothing drawn: the background alone.
    TopDownPlan empty;
    empty.Add(Flat(0, 0, 128, 128, 0, 1));
    for (const uint32_t pixel : empty.Draw(drawn, [](int32_t) { return kRed; }).pixels)
        EXPECT_EQ(pixel, kTopDownBackground);
}

TEST(TopDownTest, ACeilingWithRoomBeneathShowsTheFloorATableDoesNot)
{
    // A room: floor at 0, a ceiling slab from 112 to 128 over all of it, a
    // table top at 40 over a quarter (its underside at 36), a block up to 96.
    TopDownPlan plan;
    plan.Add(Flat(0, 0, 128, 128, 128, 0));         // the roof
    plan.Add(Flat(0, 0, 128, 128, 112, 0, false));  // the ceiling
    plan.Add(Flat(0, 0, 128, 128, 0, 1));           // the floor
    plan.Add(Flat(0, 0, 64, 64, 40, 2));            // the table
    plan.Add(Flat(0, 0, 64, 64, 36, 2, false));
    plan.Add(Flat(96, 96, 128, 128, 96, 3));  // a block below the ceiling
    const PreviewImage room =
        DrawWith(plan, {"roof", "floor", "table", "block"}, {kRed, kBlue, kGreen, kRed});
    // Heights from 0 to 128: the table at 40 is lit 128 + 30 + 48.
    EXPECT_EQ(room.At(32, 96), Shaded(kBlue, kLowest));
    EXPECT_EQ(room.At(96, 32), Shaded(kGreen, 206));
    EXPECT_EQ(room.At(8, 120), Shaded(kRed, 248));  // 96 of 128: 128 + 72 + 48

    // Outdoors, a table stays a table.
    TopDownPlan yard;
    yard.Add(Flat(0, 0, 128, 128, 0, 1));
    yard.Add(Flat(32, 32, 96, 96, 40, 2));
    yard.Add(Flat(32, 32, 96, 96, 36, 2, false));
    EXPECT_EQ(DrawWith(yard, {"roof", "floor", "table"}, {kRed, kBlue, kGreen}).At(64, 64),
              Shaded(kGreen, kHighest));
}

TEST(ToolTexturesTest, KnownByNameInAnyLetterCase)
{
    for (const char* name :
         {"sky", "SKY", "Clip", "origin", "AAATRIGGER", "aaa_spawn", "null", "HINT", "skip"})
        EXPECT_TRUE(IsToolTexture(name)) << name;
    for (const char* name : {"skyline", "stone", "", "{grate", "clips", "aa"})
        EXPECT_FALSE(IsToolTexture(name)) << name;
}

TEST(AverageColourTest, MeanThroughThePaletteRounded)
{
    const std::vector<uint8_t> palette = {10, 20, 30, 11, 21, 31, 0, 0, 255};
    struct Case {
        std::vector<uint8_t> pixels;
        bool seeThrough;
        std::optional<uint32_t> colour;
    };
    const Case cases[] = {
        {{0, 1}, false, 0xFF0B151Fu},        // 10.5 rounds up
        {{0, 0, 0, 1}, false, 0xFF0A141Eu},  // 10.25 down
        {{0, 5}, false, 0xFF050A0Fu},        // an index past the palette is black
        {{0, 2}, true, 0xFF0A141Eu},         // the see-through colour does not count
        {{2, 2}, true, std::nullopt},       {{2, 2}, false, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        Wad3MipTexture texture;
        texture.width = static_cast<uint32_t>(c.pixels.size());
        texture.height = 1;
        texture.pixels = c.pixels;
        texture.palette = palette;
        EXPECT_EQ(AverageColour(texture, c.seeThrough), c.colour);
    }
}

using test::BoxBrushText;

// A texture of two colours in equal parts: its average is known.
qvxtools::MipTexture TwoTone(const std::string& name, qvxtools::Rgb a, qvxtools::Rgb b)
{
    qvxtools::MipTexture texture{name, 16, 16, {}, {}};
    for (uint32_t i = 0; i < 256; ++i) texture.pixels.push_back(static_cast<uint8_t>(i % 2));
    texture.palette[0] = a;
    texture.palette[1] = b;
    return texture;
}

class DrawnPreviewRun : public testing::Test {
   protected:
    void SetUp() override
    {
        // Stone averages (100, 60, 20), brick (200, 100, 40).
        dir_.Write("tex.wad", qvxtools::BuildWad3({
                                  qvxtools::MakeTextureLump(TwoTone("stone", {90, 50, 10}, {110, 70, 30})),
                                  qvxtools::MakeTextureLump(TwoTone("brick", {190, 90, 30}, {210, 110, 50})),
                                  qvxtools::MakeTextureLump(TwoTone("sky", {0, 0, 255}, {0, 0, 255})),
                              }));
        // A stone slab 256 wide (east) and 128 deep (north), 32 high; a
        // brick block 64 high on its north-east quarter; the sky over all.
        dir_.Write("m.map", "{\n\"classname\" \"worldspawn\"\n\"wad\" \"tex.wad\"\n" +
                                BoxBrushText(0, 0, 0, 256, 128, 32, "stone") +
                                BoxBrushText(128, 64, 32, 256, 128, 96, "brick") +
                                BoxBrushText(-512, -512, 512, 512, 512, 528, "sky") + "}\n");
    }

    test::RunResult Qvxc(const std::vector<std::string>& args) { return test::RunQvxc(args, dir_.Path()); }
    test::RunResult Info(const std::vector<std::string>& args)
    {
        return test::RunTool("qvxinfo", args, dir_.Path());
    }

    std::vector<uint32_t> PreviewOf(const std::string& name)
    {
        QvxFile file;
        EXPECT_EQ(ReadQvx(AsBytes(test::ReadFileBytes(dir_ / name)), file), std::nullopt);
        return file.preview;
    }

    test::TempDir dir_;
};

const Lines kCompiled = {"Parsing m.map...", "Entities:\t1", "Polygons:\t18", "Textures:\t3"};
const char* const kFallback = "Invalid preview bitmap... auto generating preview!";

TEST_F(DrawnPreviewRun, QvxcStoresTheDrawingWithTheSameLinesAndTheNoiseWithoutIt)
{
    const test::RunResult plain = Qvxc({"m.map", "plain.qvx", "none.bmp"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.out;
    Lines expected = kCompiled;
    expected.insert(expected.begin(), kFallback);
    EXPECT_EQ(plain.Lines(), expected);
    const test::RunResult drawn = Qvxc({"m.map", "--draw-preview", "drawn.qvx", "none.bmp"});
    EXPECT_EQ(drawn.exitStatus, 0);
    EXPECT_EQ(drawn.Lines(), expected);
    EXPECT_EQ(
        drawn.err,
        "qvxc: none.bmp: preview bitmap not used: No such file or directory; the map drawn from above takes "
        "its place\n");

    // Only the preview differs; without the option it is the noise.
    const std::string plainBytes = test::ReadFileBytes(dir_ / "plain.qvx");
    const std::string drawnBytes = test::ReadFileBytes(dir_ / "drawn.qvx");
    ASSERT_EQ(plainBytes.size(), drawnBytes.size());
    EXPECT_EQ(plainBytes.substr(kQvxHeaderSize), drawnBytes.substr(kQvxHeaderSize));
    const PreviewImage noise = GeneratePreview();
    EXPECT_EQ(PreviewOf("plain.qvx"), std::vector<uint32_t>(noise.pixels.begin(), noise.pixels.end()));

    // 256 x 128 fitted: half a pixel a unit, 32 blank rows above and below.
    // Heights from 0 to 96: the slab's top at 32 is lit 128 + 31 + 48, the
    // block's at 96 fully; the sky is left out.
    const std::vector<uint32_t> pixels = PreviewOf("drawn.qvx");
    auto at = [&](int32_t row, int32_t column) {
        return pixels[static_cast<size_t>(row * kPreviewSize + column)];
    };
    const uint32_t stone = 0xFF643C14u, brick = 0xFFC86428u;
    EXPECT_EQ(at(80, 16), Shaded(stone, 207));        // south-west
    EXPECT_EQ(at(80, 112), Shaded(stone, 207));       // south-east
    EXPECT_EQ(at(40, 16), Shaded(stone, 207));        // north-west
    EXPECT_EQ(at(40, 112), Shaded(brick, kHighest));  // north-east: the block
    EXPECT_EQ(at(32, 64), Shaded(brick, kHighest));
    EXPECT_EQ(at(31, 64), kTopDownBackground);
    EXPECT_EQ(at(95, 0), Shaded(stone, 207));
    EXPECT_EQ(at(96, 0), kTopDownBackground);
    EXPECT_EQ(at(4, 64), kTopDownBackground);
}

TEST_F(DrawnPreviewRun, QvxinfoDrawsTheSamePixelsAsABitmapQvxcTakes)
{
    ASSERT_EQ(Qvxc({"--draw-preview", "m.map", "drawn.qvx", "none.bmp"}).exitStatus, 0);
    const test::RunResult info = Info({"--draw-preview", "p.bmp", "drawn.qvx"});
    EXPECT_EQ(info.exitStatus, 0);
    EXPECT_EQ(info.out + info.err, "");
    const std::string bmp = test::ReadFileBytes(dir_ / "p.bmp");
    const std::optional<BmpPicture> picture = BmpPicture::Decode(AsBytes(bmp));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->Width(), kPreviewSize);
    EXPECT_EQ(picture->Height(), kPreviewSize);
    EXPECT_EQ(LoadU16(reinterpret_cast<const uint8_t*>(bmp.data()) + 28), 24);

    // Taken as the preview bitmap: no fallback line, the same file; the
    // option changes nothing where the bitmap can be used.
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option ? "with --draw-preview" : "without");
        std::vector<std::string> args = {"m.map", "again.qvx", "p.bmp"};
        if (option) args.insert(args.begin(), "--draw-preview");
        const test::RunResult again = Qvxc(args);
        EXPECT_EQ(again.exitStatus, 0);
        EXPECT_EQ(again.Lines(), kCompiled);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(test::ReadFileBytes(dir_ / "again.qvx"), test::ReadFileBytes(dir_ / "drawn.qvx"));
    }

    // Without the archive every texture is drawn in the plain colour, with a
    // warning for each that is drawn.
    std::filesystem::remove(dir_ / "tex.wad");
    const test::RunResult grey = Info({"--draw-preview=grey.bmp", "drawn.qvx"});
    EXPECT_EQ(grey.exitStatus, 0);
    EXPECT_EQ(grey.out, "");
    EXPECT_EQ(grey.err,
              "qvxinfo: warning: WAD tex.wad: No such file or directory\n"
              "qvxinfo: warning: texture stone: in none of the archives: drawn in grey\n"
              "qvxinfo: warning: texture brick: in none of the archives: drawn in grey\n");
    const std::string greyBmp = test::ReadFileBytes(dir_ / "grey.bmp");
    const std::optional<BmpPicture> greyPicture = BmpPicture::Decode(AsBytes(greyBmp));
    ASSERT_TRUE(greyPicture.has_value());
    EXPECT_EQ(greyPicture->PixelColor(40, 112), Shaded(kPlainTextureColour, kHighest));
}

TEST_F(DrawnPreviewRun, TheOptionIsAFileNameWhenAFileBearsIt)
{
    test::WriteFileBytes(dir_ / "--draw-preview", test::ReadFileBytes(dir_ / "m.map"));
    const test::RunResult run = Qvxc({"--draw-preview", "named.qvx", "none.bmp"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.Lines().at(1), "Parsing --draw-preview...");
    const PreviewImage noise = GeneratePreview();
    EXPECT_EQ(PreviewOf("named.qvx"), std::vector<uint32_t>(noise.pixels.begin(), noise.pixels.end()));
}

// Real maps, with their many textures and archives: qvxinfo's picture taken
// back by qvxc gives the file qvxc drew, byte for byte.
TEST(DrawnPreviewCorpus, QvxinfoAndQvxcDrawTheSamePixels)
{
    for (const char* name : {"heras2.map", "MSC_Tutorial.map"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path source = test::CorpusDir() / "maps/msrevive-map-sources" / name;
        if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus map at " << source;
        test::TempDir dir;
        test::PrepareCorpusMap(test::ReadFileBytes(source), dir.Path(), name);
        ASSERT_EQ(test::RunQvxc({"--draw-preview", name, "drawn.qvx", "none.bmp"}, dir.Path()).exitStatus, 0);
        const test::RunResult info =
            test::RunTool("qvxinfo", {"--draw-preview", "p.bmp", "drawn.qvx"}, dir.Path());
        EXPECT_EQ(info.exitStatus, 0);
        EXPECT_EQ(info.err, "");
        const test::RunResult again = test::RunQvxc({name, "again.qvx", "p.bmp"}, dir.Path());
        EXPECT_EQ(again.exitStatus, 0);
        EXPECT_NE(again.Lines().at(0), kFallback);
        const std::string drawn = test::ReadFileBytes(dir / "drawn.qvx");
        EXPECT_EQ(test::ReadFileBytes(dir / "again.qvx"), drawn);
        QvxFile file;
        ASSERT_EQ(ReadQvx(AsBytes(drawn), file), std::nullopt);
        const PreviewImage noise = GeneratePreview();
        EXPECT_NE(file.preview, std::vector<uint32_t>(noise.pixels.begin(), noise.pixels.end()));
    }
}

}  // namespace
}  // namespace qvx
