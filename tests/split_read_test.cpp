// Brushes read ahead on several threads, the text split into chunks at every
// size from one byte on: the reader must read what it reads alone, line for
// line, wherever a split falls and whatever a guess about a line's start
// gets wrong.
#include "harness/split_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tools_corpus.h"

namespace qvx {
namespace {

using namespace std::string_literals;

constexpr const char* kBoxPlanes[] = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};

// A box in the common layout, its fourth face with `fourth` as its texture.
std::string Box(const std::string& texture, const std::string& fourth = {})
{
    std::string text = "{\n";
    for (size_t i = 0; i < 6; ++i)
        text += kBoxPlanes[i] + " "s + (i == 3 && !fourth.empty() ? fourth : texture) +
                " [ 1 0 0 0 ] [ 0 -1 0 0.5 ] 0 1 1 \n";
    return text + "}\n";
}

std::string World(const std::string& body)
{
    return "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n\"wad\" \"fuzz.wad\"\n" + body + "}\n";
}

struct SplitCase {
    const char* name;
    std::string text;
    bool keepGoing;
    // Whether some brush is read ahead at some split: a case that is all
    // the reader's own would show nothing of the brushes read ahead.
    bool readAhead;
};

std::vector<SplitCase> Cases()
{
    const std::string name511(511, 'n');
    const std::string name512(512, 'n');
    return {
        // A brush in the common layout inside a quoted value: it is never read
        // as a brush; the real ones around it are.
        {"BraceInAQuotedValue",
         World(Box("tex") + "\"message\" \"two\nlines\n" + Box("a") + "\"\n" + Box("B") + Box("tex")) +
             "{\n\"classname\" \"info\"\n}\n{\n" + Box("a") + "}\n",
         false, true},
        // An entity's opening brace followed by a brush looks like a brush
        // start with no faces; an empty brush is one.
        {"EntityBraceBeforeABrush", World(Box("tex")) + "{\n" + Box("a") + "{\n}\n}\n", false, true},
        // The 512-byte token limit: a name of 511 bytes is one token, one of
        // 512 is cut in two, and the read ends there.
        {"NameAtTheTokenLimit", World(Box("tex", name511) + Box("a")), true, true},
        {"NameCutAtTheTokenLimit", World(Box("tex") + Box("tex", name512) + Box("a")), true, true},
        // An error before later brushes: nothing after it is read.
        {"ErrorBeforeLaterBrushes",
         World(Box("tex") + "{\n( 0 0 0 ) ( 1 0 0 ) tex [ 1 0 0 0 ]\n}\n" + Box("a") + Box("B")), false,
         true},
        // A texture no archive holds, at the fourth face: the read stops at
        // that face, or, going on, gives it a stand-in and reads on.
        {"MissingTextureStops", World(Box("tex") + Box("tex", "nothere") + Box("a")), false, true},
        {"MissingTextureGoesOn", World(Box("tex", "nothere") + Box("a", "nothere") + Box("B")), true, true},
        // Faces that name the texture of the face before: a missing one is
        // told for each of them, one spelt otherwise is the same texture.
        {"MissingTextureOnEveryFace", World(Box("nothere") + Box("a") + Box("nothere")), true, true},
        {"OneTextureSpeltTwoWays", World(Box("tex", "TEX") + Box("Tex") + Box("a", "tex")), false, true},
        // Lines the reader reads and the brushes read ahead leave to it: no
        // space at a face line's end, a carriage return, a number that is
        // not wholly one, a face without a plane, two spaces, a tab.
        {"UncommonLinesAmongCommonOnes",
         World(Box("tex") + "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n}\n" +
               Box("a") + "{\r\n}\n" + Box("B") +
               "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0x ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n}\n" + Box("tex") +
               "{\n( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n}\n" + Box("a") +
               "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 )  tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n}\n" +
               "{\n\t( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n}\n" + Box("B")),
         true, true},
        // The file ends right after a brush's closing brace, without a line end.
        {"FileEndsAfterABrace",
         World(Box("tex") + Box("a")).substr(0, World(Box("tex") + Box("a")).size() - 3), false, true},
    };
}

void PrintTo(const SplitCase& split, std::ostream* os) { *os << split.name; }

class SplitReadTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitReadTest, ReadsAsTheReaderAlone)
{
    const SplitCase& split = GetParam();
    ReaderOptions alone;
    alone.keepGoing = split.keepGoing;
    alone.noteArchives = split.keepGoing;
    for (const size_t brushLimit : {size_t{1}, SIZE_MAX}) {
        const fuzz::ReadRecords expected = fuzz::ReadAll(split.text, alone, brushLimit);
        EXPECT_EQ(expected.brushesReadAhead, 0u);
        size_t readAhead = 0;
        for (size_t chunk = 1; chunk <= split.text.size() / 2; chunk += chunk < 64 ? 1 : 17) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk) + " bytes, parts of " +
                         std::to_string(brushLimit));
            for (const unsigned threads : {2u, 3u}) {
                ReaderOptions options = alone;
                options.threads = threads;
                options.prereadChunk = chunk;
                options.prereadAfter = 0;
                const fuzz::ReadRecords read = fuzz::ReadAll(split.text, options, brushLimit);
                ASSERT_EQ(read.records, expected.records);
                readAhead = std::max(readAhead, read.brushesReadAhead);
            }
        }
        EXPECT_EQ(readAhead > 0, split.readAhead);
    }
}

// Real maps, every brush of them read ahead where it is in the common layout,
// past the textures the fuzz archive lacks (each gets its stand-in).
TEST(SplitReadCorpusTest, CorpusMapsReadAsTheReaderAlone)
{
    const std::filesystem::path corpus = test::CorpusDir() / "maps";
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    size_t maps = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".map") continue;
        SCOPED_TRACE(entry.path().string());
        ++maps;
        const std::string text = test::ReadFileBytes(entry.path());
        ReaderOptions alone;
        alone.keepGoing = true;
        const fuzz::ReadRecords expected = fuzz::ReadAll(text, alone, 4096);
        for (const size_t chunk : {size_t{4093}, size_t{65536}}) {
            ReaderOptions options = alone;
            options.threads = 4;
            options.prereadChunk = chunk;
            options.prereadAfter = 0;
            const fuzz::ReadRecords read = fuzz::ReadAll(text, options, 4096);
            EXPECT_EQ(read.records, expected.records) << "chunks of " << chunk;
            EXPECT_GT(read.brushesReadAhead, 0u);
        }
    }
    EXPECT_GT(maps, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitReadTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qvx
