// A run never destroys what it reads: an output that names one of its inputs
// (by any name: the same, another path, a symbolic or a hard link) is
// refused with every file left as it was; an archive that changes while it
// is read gives an error, never a signal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"
#include "wad/mapped_file.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

using test::ReadFileBytes;

constexpr const char* kMap = R"({
"classname" "worldspawn"
"wad" "t.wad"
{
( -16 400 0 ) ( 528 400 0 ) ( 528 -16 0 ) wall [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( -16 -16 -16 ) ( 528 -16 -16 ) ( 528 400 -16 ) wall [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 
( -16 400 0 ) ( -16 -16 0 ) ( -16 -16 -16 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 528 400 -16 ) ( 528 -16 -16 ) ( 528 -16 0 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 528 400 0 ) ( -16 400 0 ) ( -16 400 -16 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 
( 528 -16 -16 ) ( -16 -16 -16 ) ( -16 -16 0 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1 
}
}
)";

// Every file of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : test::FolderListing(folder)) files[name] = ReadFileBytes(folder / name);
    return files;
}

class InputsSafetyTest : public testing::Test {
   protected:
    void SetUp() override
    {
        dir_.Write("m.map", kMap);
        dir_.Write("t.wad", test::Wad3Bytes({{"wall", 64, 64}}));
        dir_.Write("m.bmp", test::BuildBmp({}, [](int32_t, int32_t) { return 0x336699u; }));
    }

    test::TempDir dir_;
};

TEST_F(InputsSafetyTest, AnOutputThatNamesAnInputIsRefusedAndNothingChanges)
{
    const std::string map = "the map being compiled (\"m.map\")";
    struct Case {
        const char* what;
        std::string output;
        std::string input;  // as the refusal names it
    };
    const std::vector<Case> cases = {
        {"the same name", "m.map", map},
        {"another path to it", "./m.map", map},
        {"a symbolic link to it", "link.map", map},
        {"a hard link to it", "hard.map", map},
        {"an archive the map uses", "t.wad", "the texture archive \"t.wad\" that the map uses"},
        {"the preview bitmap", "m.bmp", "the preview bitmap (\"m.bmp\")"},
    };
    std::error_code linkError;
    std::filesystem::create_symlink("m.map", dir_ / "link.map", linkError);
    const bool symlinks = !linkError;
    std::filesystem::create_hard_link(dir_ / "m.map", dir_ / "hard.map", linkError);
    const bool hardLinks = !linkError;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.output == "link.map" && !symlinks) || (c.output == "hard.map" && !hardLinks)) continue;
        const std::map<std::string, std::string> before = Snapshot(dir_.Path());
        const test::RunResult run = test::RunQvxc({"m.map", c.output}, dir_.Path());
        EXPECT_EQ(run.exitStatus, 1);
        ASSERT_FALSE(run.Lines().empty());
        EXPECT_EQ(run.Lines().back(), "Error writing " + c.output + "!");
        EXPECT_EQ(run.err, "qvxc: " + c.output + ": cannot write the output: it is " + c.input +
                               ", which would be lost: nothing was written\n");
        EXPECT_EQ(Snapshot(dir_.Path()), before);
    }
    // Any other name compiles as ever.
    EXPECT_EQ(test::RunQvxc({"m.map", "m.qvx"}, dir_.Path()).exitStatus, 0);
}

TEST_F(InputsSafetyTest, ToolsRefuseToReplaceWhatTheyRead)
{
    dir_.Write("t.wadsrc", "texture a 16 16 checker #000000 #ffffff 4\n");
    ASSERT_EQ(test::RunQvxc({"m.map", "m.qvx"}, dir_.Path()).exitStatus, 0);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"qvxwad",
         {"t.wadsrc", "t.wadsrc"},
         "qvxwad: t.wadsrc: it is the description being built (\"t.wadsrc\"), which would be lost: nothing "
         "was "
         "written\n"},
        {"qvxinfo",
         {"--svg", "./m.qvx", "m.qvx"},
         "qvxinfo: ./m.qvx: it is the compiled map being read (\"m.qvx\"), which would be lost: nothing was "
         "written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const std::map<std::string, std::string> before = Snapshot(dir_.Path());
        const test::RunResult run = test::RunTool(c.tool, c.args, dir_.Path());
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(Snapshot(dir_.Path()), before);
    }
    // qvxprep rewrites a map in place: it reads it whole before replacing it.
    const test::RunResult prep = test::RunTool("qvxprep", {"m.map", "m.map"}, dir_.Path());
    EXPECT_EQ(prep.exitStatus, 0) << prep.err;
    EXPECT_EQ(test::RunQvxc({"m.map", "again.qvx"}, dir_.Path()).exitStatus, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "again.qvx"), ReadFileBytes(dir_ / "m.qvx"));
}

// An archive cut short by another program between two lookups: the second
// lookup that needs the lost bytes fails with a reason, and so does every
// later one; nothing is read from past the file's new end.
TEST(ArchiveChangeTest, AnArchiveCutShortBetweenLookupsIsAnError)
{
    test::TempDir dir;
    std::vector<test::WadLump> lumps;
    for (int i = 0; i < 8; ++i) lumps.push_back({"tex" + std::to_string(i), 16 * (i + 1), 16});
    const std::string bytes = test::Wad3Bytes(lumps);
    const std::string path = dir.Write("t.wad", bytes).string();

    TextureCatalogue catalogue(dir.Path().string());
    ASSERT_FALSE(catalogue.AddWadList(path).has_value());
    const TextureSearch first = catalogue.Find("tex0");
    ASSERT_EQ(first.outcome, TextureFound::Found);
    EXPECT_EQ(catalogue.Textures()[0].width, 16);

    // The directory was read whole; the texture headers after the first are
    // gone.
    std::filesystem::resize_file(path, test::kWadHeaderSize + test::kWadTextureHeaderSize);
    for (const char* name : {"tex5", "tex7"}) {
        SCOPED_TRACE(name);
        const TextureSearch later = catalogue.Find(name);
        EXPECT_EQ(later.outcome, TextureFound::ArchiveFailed);
        EXPECT_EQ(later.failure.path, path);
        EXPECT_EQ(later.failure.reason, kArchiveChanged);
    }
    // What was found before the change stays found.
    EXPECT_EQ(catalogue.Find("tex0").outcome, TextureFound::Found);

    // Cut short before the first lookup: the directory itself is missing.
    const std::string other = dir.Write("u.wad", bytes).string();
    TextureCatalogue late(dir.Path().string());
    ASSERT_FALSE(late.AddWadList(other).has_value());
    std::filesystem::resize_file(other, 20);
    const TextureSearch search = late.Find("tex0");
    EXPECT_EQ(search.outcome, TextureFound::ArchiveFailed);
    EXPECT_EQ(search.failure.reason, kArchiveChanged);
}

// Archives replaced by a rename keep serving what they held when opened.
TEST(ArchiveChangeTest, AnArchiveReplacedByARenameKeepsItsOldContent)
{
    test::TempDir dir;
    const std::string path = dir.Write("t.wad", test::Wad3Bytes({{"a", 8, 8}, {"b", 16, 16}})).string();
    TextureCatalogue catalogue(dir.Path().string());
    ASSERT_FALSE(catalogue.AddWadList(path).has_value());
    dir.Write("new.wad", "WAD3 but not really");
    std::error_code error;
    std::filesystem::rename(dir / "new.wad", path, error);
    if (error) GTEST_SKIP() << "an open file cannot be replaced here: " << error.message();
    ASSERT_EQ(catalogue.Find("b").outcome, TextureFound::Found);
    EXPECT_EQ(catalogue.Textures()[0].width, 16);
}

}  // namespace
}  // namespace qvx
