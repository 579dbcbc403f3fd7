/*
 * Writes small bitmaps into a temporary folder, loads them through LoadPreviewImage and checks the
 * pixels, the console text and the reason recorded when a file is not used. Load joins the printed
 * lines, so an empty result means the file itself was shown, while kFallbackLine means a generated
 * picture took its place. Accepted formats are described by BmpLayout values; damaged files are
 * made by cutting or patching the bytes of bitmaps that are first shown to load. Marker puts a
 * pixel's position into its colour, so a sampling mistake shows up as a wrong row or column.
 */
#include "driver/preview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

using test::BmpLayout;
using test::BuildBmp;

// The line break at the end belongs to the comparison: Load adds one to each buffered line, so a
// single printed line comes back in exactly this form, and a second line would make the texts
// differ.
constexpr const char* kFallbackLine = "Invalid preview bitmap... auto generating preview!\n";

// Loads a picture and returns what was printed; `why` gets the reason the
// finding gives, if there is one.
std::string Load(const std::string& path, PreviewImage& image, std::string* why = nullptr)
{
    // A new console for each call keeps lines and findings of an earlier load out of the result,
    // which lets a test call Load several times and still expect exactly one finding.
    BufferedConsole console;
    image = LoadPreviewImage(path, console);
    std::string text;
    for (const std::string& line : console.Lines()) text += line + "\n";
    // The finding is examined only on request. Tests of usable pictures pass no `why` and rely on
    // the empty text; tests of the fallback pass one and thereby also demand exactly one finding.
    if (why != nullptr) {
        const std::string head = "preview bitmap not used: ";
        const std::string tail = "; a generated picture takes its place";
        const std::vector<Finding>& findings = console.Findings();
        EXPECT_EQ(findings.size(), 1u);
        // EXPECT_EQ lets the function go on after a mismatch, so the size is tested again before
        // the first element is touched. With any other number of findings `*why` keeps its old
        // value.
        if (findings.size() == 1) {
            const Finding& finding = findings[0];
            EXPECT_EQ(finding.kind, FindingKind::PreviewUnusable);
            EXPECT_EQ(finding.file, path);
            // The fixed head and tail are the same for all reasons. Checking them here lets the
            // cases list only the part in between, which is cut out by the two lengths.
            EXPECT_TRUE(finding.message.starts_with(head) && finding.message.ends_with(tail))
                << finding.message;
            *why = finding.message.substr(head.size(), finding.message.size() - head.size() - tail.size());
        }
    }
    return text;
}

// A 24-bit colour that tells which picture pixel was sampled.
uint32_t Marker(int32_t row, int32_t column)
{
    // The row goes into bits 12 and up and the column into the low 12 bits, so both stay readable
    // below 4096 and fit in 24 bits. Row 2, column 297 gives 0x2129. The loader's opaque alpha is
    // not included, so expectations add 0xFF000000.
    return static_cast<uint32_t>(row) << 12 | static_cast<uint32_t>(column);
}

TEST(PreviewNoiseTest, DrawsTheFixedSequence)
{
    // The low bytes of these draws, taken in threes, are the red, green and blue of the generated
    // picture: 41, 18467 and 6334 are 0x29, 0x4823 and 0x18BE, which make the 0xFF2923BE expected
    // of the first pixel in the next test. A change to the sequence therefore changes the picture.
    const int32_t expected[] = {41,    18467, 6334,  26500, 19169, 15724,
                                11478, 29358, 26962, 24464, 5705,  28145};
    PreviewNoise noise;
    for (int32_t value : expected) EXPECT_EQ(noise.Draw(), value);
}

TEST(PreviewTest, MissingFileGivesTheGeneratedPictureWithItsLine)
{
    test::TempDir dir;
    PreviewImage first;
    PreviewImage second;
    EXPECT_EQ(Load((dir / "missing.bmp").string(), first), kFallbackLine);
    EXPECT_EQ(first.pixels[0], 0xFF2923BEu);
    EXPECT_EQ(first.pixels[1], 0xFF84E16Cu);
    EXPECT_EQ(first.pixels[2], 0xFFD6AE52u);
    EXPECT_EQ(first.pixels[3], 0xFF9049F1u);
    // The second load must start the sequence from its beginning again. If the noise kept its
    // state between calls, this picture would begin where the first one stopped and the arrays
    // would differ.
    EXPECT_EQ(Load((dir / "missing.bmp").string(), second), kFallbackLine);
    EXPECT_EQ(first.pixels, second.pixels);
}

// One picture size with the spots to check in it. The height keeps its sign as stored in the
// header, while the sample rows count from the top for either sign.
struct SamplingCase {
    int32_t width;
    int32_t height;  // negative: stored top-down
    // Preview pixel (row, column) must show picture pixel (pictureRow, pictureColumn), rows from the top.
    std::vector<std::array<int32_t, 4>> samples;
};

TEST(PreviewTest, SamplesOnePicturePixelPerPreviewPixelUpright)
{
    // The expected position is the preview position times the picture size divided by 128, rounded
    // down. For 300 x 3, column 127 gives 127 * 300 / 128 = 297 and row 43 gives 43 * 3 / 128 = 1.
    // With height 100, rows 0 and 1 both show picture row 0 and row 2 shows row 1. The 100 and
    // -100 cases expect the same rows, so the storage order must not turn the picture over.
    const SamplingCase cases[] = {
        {128, 128, {{0, 0, 0, 0}, {5, 7, 5, 7}, {127, 127, 127, 127}}},
        {256, 256, {{0, 0, 0, 0}, {1, 1, 2, 2}, {127, 127, 254, 254}}},
        {64, 64, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 3, 1, 1}, {127, 127, 63, 63}}},
        {128, 100, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 1, 0}, {127, 0, 99, 0}}},
        {128, -100, {{0, 0, 0, 0}, {2, 0, 1, 0}, {127, 0, 99, 0}}},
        {1, 5, {{0, 0, 0, 0}, {0, 127, 0, 0}, {127, 64, 4, 0}}},
        {300, 3, {{0, 1, 0, 2}, {127, 127, 2, 297}, {43, 43, 1, 100}}},
    };
    test::TempDir dir;
    for (const SamplingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        const auto path = dir.Write("picture.bmp", BuildBmp(layout, Marker)).string();
        PreviewImage image;
        // The empty text rules out the fallback, whose noise would otherwise be compared with the
        // markers below and give confusing mismatches.
        EXPECT_EQ(Load(path, image), "");
        for (const auto& [i, j, row, column] : c.samples) {
            EXPECT_EQ(image.At(i, j), 0xFF000000u | Marker(row, column)) << "preview " << i << ", " << j;
        }
    }
}

TEST(PreviewTest, SameSizePictureIsCopiedPixelForPixel)
{
    test::TempDir dir;
    BmpLayout layout;
    layout.width = 128;
    layout.height = 128;
    const auto path = dir.Write("picture.bmp", BuildBmp(layout, Marker)).string();
    PreviewImage image;
    Load(path, image);
    for (int32_t i = 0; i < kPreviewSize; ++i) {
        // ASSERT_EQ ends the test at the first wrong pixel; EXPECT_EQ could report 16384 of them
        // for one shifted row. At 128 x 128 the scaling is the identity, so both sides use the
        // same row and column.
        for (int32_t j = 0; j < kPreviewSize; ++j) ASSERT_EQ(image.At(i, j), 0xFF000000u | Marker(i, j));
    }
}

struct BitCountCase {
    const char* name;
    // Width and height are left open here. The test takes the width from the first stored row and
    // sets the height to 2, so both stored rows need the same length.
    BmpLayout layout;
    // Two picture rows: the stored values and the colours they must give.
    std::vector<std::vector<uint32_t>> stored;
    // Full preview values with the alpha byte at 0xFF, one for each entry of `stored`.
    std::vector<std::vector<uint32_t>> colors;
};

// Defaults describe an uncompressed picture with a 40-byte header and no masks or palette. Masks
// are given together with compression 3 in the cases here, and zero for `colorsUsed` stands for a
// full palette, as usual in BMP files.
BmpLayout Layout(uint16_t bitCount, uint32_t compression = 0, std::vector<uint32_t> masks = {},
                 std::vector<uint32_t> palette = {}, uint32_t colorsUsed = 0, uint32_t headerSize = 40)
{
    BmpLayout layout;
    layout.bitCount = bitCount;
    layout.compression = compression;
    layout.masks = std::move(masks);
    layout.palette = std::move(palette);
    layout.colorsUsed = colorsUsed;
    layout.headerSize = headerSize;
    return layout;
}

std::vector<uint32_t> FullPalette(uint32_t entries)
{
    std::vector<uint32_t> palette;
    // Entry 0 is 0x400000 and not black, so an index that wrongly falls back to black is noticed
    // even for entry 0. From entry 191 on the sum no longer fits in 24 bits: entry 255 is
    // 0x014100FD. The expectations OR in 0xFF000000, which covers the extra bit and leaves
    // 0xFF4100FD.
    for (uint32_t i = 0; i < entries; ++i) palette.push_back(i * 0x010203u + 0x400000u);
    return palette;
}

TEST(PreviewTest, ConvertsEveryAcceptedPixelFormat)
{
    const uint32_t a = 0x112233;
    const uint32_t b = 0xAABBCC;
    // Opaque alpha, and by itself opaque black, the colour expected for a palette index at or
    // above the number of colours used.
    const uint32_t k = 0xFF000000u;
    const std::vector<uint32_t> p16 = FullPalette(16);
    const std::vector<uint32_t> p256 = FullPalette(256);
    // Fields of 5 or 6 bits must spread over the full range of 8 bits. In 0x4210 each 5-bit field
    // is 16, and 16 << 3 | 16 >> 2 is 0x84; the 6-bit green of 0x8410 is 32, and 32 << 2 | 32 >> 4
    // is 0x82. Full fields give 0xFF. Two 24-bit pixels take 6 bytes, so that case also needs the
    // padding of rows to a multiple of 4.
    const BitCountCase cases[] = {
        {"1 bit, indices packed high bit first across bytes",
         Layout(1, 0, {}, {a, b}),
         {{1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
         {{k | b, k | a, k | a, k | b, k | b, k | b, k | a, k | a, k | a, k | b, k | a, k | b, k | b, k | a,
           k | b, k | b},
          {k | a, k | a, k | a, k | a, k | a, k | a, k | a, k | a, k | a, k | a, k | a, k | a, k | a, k | a,
           k | a, k | b}}},
        {"4 bit, 12 colours used: higher indices are black",
         Layout(4, 0, {}, std::vector<uint32_t>(p16.begin(), p16.begin() + 12), 12),
         {{0, 11, 3, 12}, {15, 1, 2, 5}},
         {{k | p16[0], k | p16[11], k | p16[3], k}, {k, k | p16[1], k | p16[2], k | p16[5]}}},
        {"8 bit, full palette",
         Layout(8, 0, {}, p256),
         {{0, 255}, {128, 7}},
         {{k | p256[0], k | p256[255]}, {k | p256[128], k | p256[7]}}},
        {"8 bit, 3 colours used",
         Layout(8, 0, {}, {a, b, 0x00FF00}, 3),
         {{2, 3}, {200, 1}},
         {{0xFF00FF00u, k}, {k, k | b}}},
        {"16 bit, uncompressed 5-5-5; top bit ignored",
         Layout(16),
         {{0x7C00, 0x03E0, 0x001F, 0x4210}, {0x8000, 0x7FFF, 0x0421, 0x0000}},
         {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF848484u}, {k, 0xFFFFFFFFu, 0xFF080808u, k}}},
        {"16 bit, 5-5-5 bit fields",
         Layout(16, 3, {0x7C00, 0x03E0, 0x001F}),
         {{0x7C00, 0x4210}, {0x03E0, 0x001F}},
         {{0xFFFF0000u, 0xFF848484u}, {0xFF00FF00u, 0xFF0000FFu}}},
        {"16 bit, 5-6-5 bit fields in a 108-byte header",
         Layout(16, 3, {0xF800, 0x07E0, 0x001F}, {}, 0, 108),
         {{0xF800, 0x07E0, 0x001F, 0x0020}, {0x8410, 0xFFFF, 0x0000, 0x0821}},
         {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF000400u}, {0xFF848284u, 0xFFFFFFFFu, k, 0xFF080408u}}},
        {"24 bit, padded rows",
         Layout(24),
         {{0x123456, 0xABCDEF}, {0x000001, 0xFE0000}},
         {{0xFF123456u, 0xFFABCDEFu}, {0xFF000001u, 0xFFFE0000u}}},
        {"32 bit, fourth byte ignored",
         Layout(32, 0, {}, {}, 0, 52),
         {{0xAA123456, 0x00ABCDEF}, {0xFF000001, 0x01FE0000}},
         {{0xFF123456u, 0xFFABCDEFu}, {0xFF000001u, 0xFFFE0000u}}},
        {"32 bit, bit fields in a 124-byte header",
         Layout(32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}, {}, 0, 124),
         {{0x80123456, 0x00ABCDEF}, {0x00000001, 0x00FE0000}},
         {{0xFF123456u, 0xFFABCDEFu}, {0xFF000001u, 0xFFFE0000u}}},
    };
    test::TempDir dir;
    for (const BitCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout = c.layout;
        layout.width = static_cast<int32_t>(c.stored[0].size());
        layout.height = 2;
        const auto path =
            dir.Write("picture.bmp",
                      BuildBmp(layout, [&](int32_t r, int32_t col) { return c.stored[r][col]; }))
                .string();
        PreviewImage image;
        ASSERT_EQ(Load(path, image), "");
        for (int32_t r = 0; r < 2; ++r) {
            for (int32_t col = 0; col < layout.width; ++col) {
                // Picks the first preview pixel that shows a given picture pixel. The widths used
                // are 2, 4 and 16, which divide 128 evenly: with 16 columns, column 3 is looked up
                // at preview column 24, and 24 * 16 / 128 is 3 again. Row 1 starts at preview row
                // 64.
                EXPECT_EQ(image.At(r * 64, col * kPreviewSize / layout.width), c.colors[r][col])
                    << "row " << r << ", column " << col;
            }
        }
    }
}

std::string Base24()
{
    BmpLayout layout;
    layout.width = 4;
    layout.height = 4;
    return BuildBmp(layout, Marker);
}

std::string Base8()
{
    BmpLayout layout;
    layout.width = 4;
    layout.height = 4;
    layout.bitCount = 8;
    layout.palette = FullPalette(256);
    return BuildBmp(layout, [](int32_t, int32_t) { return 1u; });
}

// Works on its own copy, so one base serves many cases. The planes and bit count fields are two
// bytes wide and lie next to each other; a four-byte write to either would also overwrite its
// neighbour and damage more than the case names.
std::string Patched(std::string bytes, size_t offset, uint32_t value, bool sixteenBits = false)
{
    if (sixteenBits) {
        test::PutU16(bytes, offset, static_cast<uint16_t>(value));
    } else {
        test::PutU32(bytes, offset, value);
    }
    return bytes;
}

// With a 40-byte header the three masks follow the header, at bytes 54 to 65. Cutting the file at
// 60 bytes therefore leaves one and a half of them.
std::string BitFields(uint16_t bitCount, std::vector<uint32_t> masks)
{
    BmpLayout layout = Layout(bitCount, 3, std::move(masks));
    layout.width = 2;
    layout.height = 2;
    return BuildBmp(layout, [](int32_t, int32_t) { return 0u; });
}

TEST(PreviewTest, UnusableFilesTakeTheFallback)
{
    const std::string kCompressed =
        "compressed pictures (RLE, JPEG or PNG inside) are not read (save it uncompressed)";
    const std::string kRowsMissing = "the file ends before the last row of pixels its header promises";
    const std::string kOtherMasks =
        "colour masks other than the standard 5-5-5, 5-6-5 and 8-8-8 ones are not read";
    const std::string base = Base24();
    // The pixels without the 54 bytes of headers. Behind the JPEG bytes they make the file long
    // enough to be judged by its signature and not by its length.
    const std::string pixelsOnly(base.begin() + 54, base.end());
    struct Damaged {
        const char* name;
        std::string bytes;
        std::string why;  // as the finding gives it
    };
    // Each case should reach one particular check. The extreme sizes also probe the arithmetic: a
    // width of 0x7FFFFFFF times 24 bits does not fit in 32 bits, and the height 0x80000000 has no
    // positive counterpart in int32_t. The last case keeps 4 palette entries in 70 bytes and says
    // that 4 are used, so the palette is complete and the lack of pixel rows must be reported
    // instead.
    const Damaged cases[] = {
        {"empty file", "", "the file is empty"},
        {"signature only", "BM", "too short for a BMP file"},
        {"wrong signature", "MB" + base.substr(2), "not a BMP file (it does not start with \"BM\")"},
        {"text file", "this is not a picture\n", "not a BMP file (it does not start with \"BM\")"},
        {"JPEG data", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13) + pixelsOnly,
         "not a BMP file (it does not start with \"BM\")"},
        {"header cut short", base.substr(0, 30), "the file ends inside its header"},
        {"core header (12 bytes)", Patched(base, test::kBmpHeaderSizeField, 12),
         "a BMP header of 12 bytes is not read (those of 40, 52, 56, 108 and 124 bytes are)"},
        {"header size 64", Patched(base, test::kBmpHeaderSizeField, 64),
         "a BMP header of 64 bytes is not read (those of 40, 52, 56, 108 and 124 bytes are)"},
        {"header size larger than the file", Patched(base, test::kBmpHeaderSizeField, 0xFFFFFFF0),
         "a BMP header of 4294967280 bytes is not read (those of 40, 52, 56, 108 and 124 bytes are)"},
        {"width 0", Patched(base, test::kBmpWidthField, 0), "a picture of 0 x 4 pixels has nothing to show"},
        {"negative width", Patched(base, test::kBmpWidthField, static_cast<uint32_t>(-4)),
         "a picture of -4 x 4 pixels has nothing to show"},
        {"height 0", Patched(base, test::kBmpHeightField, 0),
         "a picture of 4 x 0 pixels has nothing to show"},
        {"two planes", Patched(base, test::kBmpPlanesField, 2, true), "the header gives 2 planes, not 1"},
        {"bit count 0", Patched(base, test::kBmpBitCountField, 0, true),
         "0 bits per pixel are not read (1, 4, 8, 16, 24 and 32 are)"},
        {"bit count 2", Patched(base, test::kBmpBitCountField, 2, true),
         "2 bits per pixel are not read (1, 4, 8, 16, 24 and 32 are)"},
        {"bit count 48", Patched(base, test::kBmpBitCountField, 48, true),
         "48 bits per pixel are not read (1, 4, 8, 16, 24 and 32 are)"},
        {"RLE8", Patched(Base8(), test::kBmpCompressionField, 1), kCompressed},
        {"RLE4", Patched(Base8(), test::kBmpCompressionField, 2), kCompressed},
        {"embedded JPEG", Patched(base, test::kBmpCompressionField, 4), kCompressed},
        {"embedded PNG", Patched(base, test::kBmpCompressionField, 5), kCompressed},
        {"bit fields with 24 bits", Patched(base, test::kBmpCompressionField, 3),
         "colour masks go only with 16 or 32 bits per pixel, not 24"},
        {"16-bit bit fields with other masks", BitFields(16, {0x0F00, 0x00F0, 0x000F}), kOtherMasks},
        {"32-bit bit fields with swapped masks", BitFields(32, {0x000000FF, 0x0000FF00, 0x00FF0000}),
         kOtherMasks},
        {"32-bit bit fields cut before the masks",
         BitFields(32, {0x00FF0000, 0x0000FF00, 0x000000FF}).substr(0, 60),
         "the file ends inside its colour masks"},
        {"pixel array one byte short", base.substr(0, base.size() - 1), kRowsMissing},
        {"pixel offset past the end", Patched(base, test::kBmpPixelOffsetField, 0xFFFFFFF0), kRowsMissing},
        {"huge width", Patched(base, test::kBmpWidthField, 0x7FFFFFFF), kRowsMissing},
        {"huge height", Patched(base, test::kBmpHeightField, 0x7FFFFFFF), kRowsMissing},
        {"most negative height", Patched(base, test::kBmpHeightField, 0x80000000), kRowsMissing},
        {"palette cut off", Base8().substr(0, 54 + 100), "the file ends inside its palette"},
        {"more colours used than the file holds",
         Patched(Base8().substr(0, 54 + 16), test::kBmpColorsUsedField, 4), kRowsMissing},
    };
    test::TempDir dir;
    // The undamaged bases have to load first. Otherwise a damaged case could fail because of its
    // base and say nothing about the change made to it.
    for (const std::string& intact : {base, Base8(), BitFields(32, {0x00FF0000, 0x0000FF00, 0x000000FF})}) {
        PreviewImage image;
        ASSERT_EQ(Load(dir.Write("intact.bmp", intact).string(), image), "");
    }
    const PreviewImage generated = GeneratePreview();
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Write("damaged.bmp", c.bytes).string();
        PreviewImage image;
        std::string why;
        EXPECT_EQ(Load(path, image, &why), kFallbackLine);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(image.pixels, generated.pixels);
    }
    // These paths give no file to read at all, so they stand outside the table. Both must still
    // end in one finding and the same printed line.
    PreviewImage image;
    std::string why;
    EXPECT_EQ(Load(dir.Path().string(), image, &why), kFallbackLine) << "a folder";
    EXPECT_EQ(why, "it is a folder");
    EXPECT_EQ(Load((dir / "missing.bmp").string(), image, &why), kFallbackLine);
    EXPECT_EQ(why, "No such file or directory");
}

}  // namespace
}  // namespace qvx
