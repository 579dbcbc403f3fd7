#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "math/little_endian.h"
#include "platform/platform.h"
#include "support/reader_support.h"
#include "support/wad_bytes.h"
#include "wad/mapped_file.h"
#include "wad/near_names.h"
#include "wad/texture_catalogue.h"
#include "wad/wad3_directory.h"

namespace qvx {
namespace {

using test::PutWadU32;
using test::ReaderTempDir;
using test::Wad3Bytes;
using test::WadLump;

// Takes the bytes by value, so the caller's archive stays good and can serve as the base of
// further cases.
std::string WithU32(std::string bytes, size_t offset, uint32_t value)
{
    PutWadU32(bytes, offset, value);
    return bytes;
}

// A catalogue over archives given as bytes, which must outlive it.
TextureCatalogue CatalogueOf(const std::vector<const std::string*>& archives)
{
    TextureCatalogue catalogue(".");
    // The number in the name is the archive's place in the search order, so a failure's path shows
    // which archive caused it.
    for (size_t i = 0; i < archives.size(); ++i)
        catalogue.AddArchiveBytes("archive" + std::to_string(i) + ".wad", AsBytes(*archives[i]));
    return catalogue;
}

void ExpectFound(const TextureSearch& search, int32_t index)
{
    EXPECT_EQ(search.outcome, TextureFound::Found);
    EXPECT_EQ(search.index, index);
}

void ExpectFailed(const TextureSearch& search, const std::string& path, const std::string& reason)
{
    EXPECT_EQ(search.outcome, TextureFound::ArchiveFailed);
    EXPECT_EQ(search.failure.path, path);
    EXPECT_EQ(search.failure.reason, reason);
}

TEST(WadLookupTest, FormatErrorsAndBoundaries)
{
    const std::string one = Wad3Bytes({{"crate", 64, 32}});
    const std::string empty = Wad3Bytes({});
    const std::string two = Wad3Bytes({{"other", 1, 1}, {"crate", 64, 32}});
    // The directory of a one-lump archive begins here, and the first field of its entry is
    // filepos. Writing at this offset therefore moves the lump, while writing at offset 8 moves
    // the directory.
    const size_t dir = test::WadDirectoryOffset(1);
    const auto size = static_cast<uint32_t>(one.size());
    std::string wad2 = one;
    wad2[3] = '2';
    std::string lower = one;
    lower.replace(0, 4, "wad3");

    const std::string malformed = "WAD3 file is malformed.";
    const std::string badId = "Invalid WAD3 header id.";
    const std::string badPos = "Invalid lump entry; filepos is malformed.";
    constexpr auto kFound = TextureFound::Found;
    constexpr auto kNotFound = TextureFound::NotFound;
    constexpr auto kFailed = TextureFound::ArchiveFailed;
    // The header and the search are judged apart: a wrong filepos leaves the header without a
    // problem and shows up only when Find reaches the matching lump.
    struct Case {
        const char* what;
        std::string bytes;
        Wad3Problem problem;  // as the layout parser reads the header
        TextureFound outcome;
        std::string error;  // the reason when the archive failed
    };
    // The lump count 0x08000000 times 32 bytes is 2^32, which would wrap to 0 in 32 bits and look
    // like an empty directory. A texture header needs 24 bytes for name, width and height, so size
    // - 24 is the last good filepos and size - 23 is one too far. In the last case the damaged
    // entry has another name, so its filepos is never checked.
    const std::vector<Case> cases = {
        {"11 bytes", std::string(one, 0, 11), Wad3Problem::TooShort, kFailed, malformed},
        {"12-byte empty archive", empty, Wad3Problem::None, kNotFound, ""},
        {"WAD2 magic", wad2, Wad3Problem::BadMagic, kFailed, badId},
        {"lower-case magic", lower, Wad3Problem::BadMagic, kFailed, badId},
        {"directory ends at the end", one, Wad3Problem::None, kFound, ""},
        {"directory one byte past the end", WithU32(one, 8, static_cast<uint32_t>(dir + 1)),
         Wad3Problem::DirectoryPastEnd, kFailed, malformed},
        {"lump count wraps in 32 bits", WithU32(empty, 4, 0x08000000), Wad3Problem::DirectoryPastEnd, kFailed,
         malformed},
        {"filepos at the size", WithU32(one, dir, size), Wad3Problem::None, kFailed, badPos},
        {"texture header cut short", WithU32(one, dir, size - 23), Wad3Problem::None, kFailed, badPos},
        {"texture header just fits", WithU32(one, dir, size - 24), Wad3Problem::None, kFound, ""},
        {"bad filepos of a lump that does not match", WithU32(two, test::WadDirectoryOffset(2), 0xFFFFFFFF),
         Wad3Problem::None, kFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadWad3Header(AsBytes(c.bytes)).problem, c.problem);
        TextureCatalogue catalogue = CatalogueOf({&c.bytes});
        // The lump is stored as crate, so each hit also shows that letter case is ignored.
        const TextureSearch search = catalogue.Find("CRATE");
        EXPECT_EQ(search.outcome, c.outcome);
        if (c.outcome == kFailed) {
            ExpectFailed(search, "archive0.wad", c.error);
            // A failed search must not leave a half-filled entry in the table.
            EXPECT_TRUE(catalogue.Textures().Empty());
        } else {
            EXPECT_EQ(catalogue.Textures().Count(), c.outcome == kFound ? 1 : 0);
        }
    }
}

TEST(WadLookupTest, MatchingRulesAndStoredName)
{
    // Fills the 16-byte name field completely, so the reader has to stop at the field's end and
    // not look for a NUL.
    const std::string sixteen = "abcdefghijklmnop";
    const std::string archive = Wad3Bytes({
        {"decal", 1, 1, 0x40},  // right name, wrong type: skipped
        {"decal", 8, 16},       // first texture of the name wins
        {"DECAL", 99, 99},
        {sixteen, 16, 16},  // no NUL in the directory
        {"AAAtrigger", 128, 256},
    });
    struct Case {
        std::string search;
        bool found;
        int32_t width;
        int32_t height;
    };
    // A 17-letter name is not cut to fit the 16-letter lump, and a 15-letter one does not match as
    // its beginning.
    const std::vector<Case> cases = {
        {"Decal", true, 8, 16},           {"ABCDEFGHIJKLMNOP", true, 16, 16}, {sixteen + "q", false, 0, 0},
        {"abcdefghijklmno", false, 0, 0}, {"aaatrigger", true, 128, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        // A new catalogue for each case, so that a hit gets index 0 and an earlier case cannot
        // answer from the table.
        TextureCatalogue catalogue = CatalogueOf({&archive});
        const TextureSearch search = catalogue.Find(c.search);
        if (!c.found) {
            EXPECT_EQ(search.outcome, TextureFound::NotFound);
            EXPECT_TRUE(catalogue.Textures().Empty());
            continue;
        }
        ExpectFound(search, 0);
        ASSERT_EQ(catalogue.Textures().Count(), 1);
        const TextureEntry& entry = catalogue.Textures()[0];
        EXPECT_EQ(entry.name, c.search);  // the map's spelling
        EXPECT_EQ(entry.width, c.width);
        EXPECT_EQ(entry.height, c.height);
    }
}

// The table is searched first, in any letter case, without touching the
// archives; an archive is checked by every search that reaches it, and only
// then, so a malformed one fails each such search and nothing else.
TEST(WadLookupTest, TableBeforeArchivesAndArchivesOnlyWhenReached)
{
    // Not const, because the test damages it later while the catalogue still reads these same
    // bytes. The replacement has the same length, so the string is not reallocated.
    std::string good = Wad3Bytes({{"crate01", 64, 64}, {"floor", 32, 32}});
    const std::string broken = "WAD";
    TextureCatalogue catalogue = CatalogueOf({&good, &broken});

    ExpectFound(catalogue.Find("crate01"), 0);  // the broken archive is not reached
    ExpectFound(catalogue.Find("floor"), 1);    // a new name gets the next index
    // The good archive has no such texture, so the search goes on to the broken one. Asking twice
    // shows that the failure is neither remembered as not found nor reported only once.
    ExpectFailed(catalogue.Find("sky"), "archive1.wad", "WAD3 file is malformed.");
    ExpectFailed(catalogue.Find("sky"), "archive1.wad", "WAD3 file is malformed.");

    // Even the first archive, broken now, is not read for a name in the table.
    good.replace(0, 4, "WAD2");
    ExpectFound(catalogue.Find("CRATE01"), 0);
    ExpectFound(catalogue.Find("Floor"), 1);
    ExpectFailed(catalogue.Find("wall"), "archive0.wad", "Invalid WAD3 header id.");
    // The failed searches added nothing, and a hit in another letter case neither added an entry
    // nor changed the stored spelling.
    ASSERT_EQ(catalogue.Textures().Count(), 2);
    EXPECT_EQ(catalogue.Textures()[0].name, "crate01");
    EXPECT_EQ(catalogue.Textures()[1].name, "floor");
}

// An empty table answers for the empty name without any archive, even one
// holding a lump of that name; once it holds a texture, the name is searched
// like any other.
TEST(WadLookupTest, EmptyNameIsSearchedOnlyWithTextures)
{
    const std::string unnamed = Wad3Bytes({{"", 4, 8}, {"wall", 16, 16}});
    // Three bytes, too few even for the 12-byte header, so any search that reaches this archive
    // fails.
    const std::string broken = "WAD";

    TextureCatalogue catalogue = CatalogueOf({&unnamed});
    EXPECT_EQ(catalogue.Find("").outcome, TextureFound::NotFound);
    EXPECT_TRUE(catalogue.Textures().Empty());
    // The wall is the second lump but gets index 0: indices follow the order of the searches, not
    // the order in the archive.
    ExpectFound(catalogue.Find("wall"), 0);
    ExpectFound(catalogue.Find(""), 1);
    EXPECT_EQ(catalogue.Textures()[1].width, 4);
    EXPECT_EQ(catalogue.Textures()[1].height, 8);

    // Not found rather than failed shows that the broken archive was not looked at.
    TextureCatalogue failing = CatalogueOf({&broken});
    EXPECT_EQ(failing.Find("").outcome, TextureFound::NotFound);

    const std::string named = Wad3Bytes({{"wall", 16, 16}});
    // One hit in the first archive is enough to make the empty name an ordinary search, which then
    // runs on into the broken archive.
    TextureCatalogue reachesBroken = CatalogueOf({&named, &broken});
    ExpectFound(reachesBroken.Find("wall"), 0);
    ExpectFailed(reachesBroken.Find(""), "archive1.wad", "WAD3 file is malformed.");
}

TEST(WadCatalogueTest, MalformedArchiveStaysOpenUntilTheCatalogueEnds)
{
    ReaderTempDir tmp;
    const std::string good = tmp.Write("good.wad", Wad3Bytes({{"tex", 8, 8}}));
    // Exactly 12 bytes, so the size is accepted and the magic is what fails.
    const std::string bad = tmp.Write("bad.wad", "WAD2" + std::string(8, '\0'));
    {
        TextureCatalogue catalogue(tmp.Path());
        // Adding a list opens its files, split at the semicolon, but does not check their format.
        // The bad archive is counted like the good one and fails only in a search that reaches it.
        EXPECT_FALSE(catalogue.AddWadList(good + ";" + bad).has_value());
        EXPECT_EQ(catalogue.ArchiveCount(), 2u);
        ExpectFailed(catalogue.Find("other"), bad, "Invalid WAD3 header id.");
        EXPECT_TRUE(test::IsFileOpen(bad));
        ExpectFailed(catalogue.Find("other"), bad, "Invalid WAD3 header id.");
        // This name is in the first archive, so the search ends before the bad one.
        ExpectFound(catalogue.Find("tex"), 0);
        EXPECT_TRUE(test::IsFileOpen(good));
    }
    // The inner block has ended and destroyed the catalogue, which closes its files.
    EXPECT_FALSE(test::IsFileOpen(good));
    EXPECT_FALSE(test::IsFileOpen(bad));
}

TEST(WadMappingTest, FileErrorsCarryTheSystemErrorNumber)
{
    ReaderTempDir tmp;
    struct Case {
        const char* what;
        std::string path;
        int error;
    };
    // A folder and an empty file do exist, so they need errors of their own: EISDIR and EINVAL,
    // not ENOENT.
    const std::vector<Case> cases = {
        {"missing", tmp.Path() + "/missing.wad", ENOENT},
        {"empty path", "", ENOENT},
        {"folder", tmp.Path(), EISDIR},
        {"empty file", tmp.Write("empty.wad", ""), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WadError error;
        EXPECT_FALSE(MappedFile::Map(c.path.c_str(), error).has_value());
        EXPECT_EQ(error.code, c.error);
        // A system error carries only its number; with no message set, Reason() gives the system's
        // text for that number.
        EXPECT_EQ(error.message, nullptr);
        EXPECT_EQ(error.Reason(), std::strerror(c.error));
        // A file that opened but could not be mapped is closed again.
        if (std::filesystem::is_regular_file(c.path)) {
            EXPECT_FALSE(test::IsFileOpen(c.path));
        }
    }
}

TEST(WadMappingTest, ReadsTheWholeFileAndClosesIt)
{
    ReaderTempDir tmp;
    const std::string bytes = Wad3Bytes({{"a", 1, 2}});
    const std::string path = tmp.Write("a.wad", bytes);
    // The sizes are compared first, so memcmp cannot run past the end of a shorter file.
    const auto holdsBytes = [&bytes](const MappedFile& whole) {
        return whole.Bytes().size() == bytes.size() &&
               std::memcmp(whole.Bytes().data(), bytes.data(), bytes.size()) == 0;
    };
    WadError error;
    std::optional<ArchiveFile> file = OpenArchiveFile(path.c_str(), error);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(test::IsFileOpen(path));
    // Map takes over the open file. When it returns, the file must be neither open nor mapped, and
    // yet all its bytes must still be readable.
    const std::optional<MappedFile> whole = MappedFile::Map(std::move(*file), error);
    EXPECT_FALSE(test::IsFileOpen(path));
    EXPECT_FALSE(test::IsFileMapped(path));
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(holdsBytes(*whole));
}

TEST(WadCorpusTest, MalformedArchivesGiveTheirMessages)
{
    const std::filesystem::path folder =
        std::filesystem::path(QVXC_SHARED_DIR) / "corpus/wads/trenchbroom-malformed";
    // The sample archives are not present everywhere, so their absence skips the test.
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "corpus not present at " << folder;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"too_small.wad", "WAD3 file is malformed."},
        {"bad_magic.wad", "Invalid WAD3 header id."},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        const std::string path = (folder / file).string();
        TextureCatalogue catalogue(folder.string());
        // The malformed archive is accepted here. The search below then reaches it because the
        // table is still empty and the name is not.
        ASSERT_FALSE(catalogue.AddWadList(path).has_value());
        ExpectFailed(catalogue.Find("anything"), path, message);
    }
}

TEST(WadFolderNamesTest, APieceIsLookedForByWhatFollowsItsFolderOrDrive)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"room.wad", "room.wad"},
        {"\\games\\mod\\room.wad", "room.wad"},
        {"/games/mod/room.wad", "room.wad"},
        {"C:\\games/mod\\room.wad", "room.wad"},
        {"..\\room.wad", "room.wad"},
        // A drive's current folder: the name follows the colon.
        {"c:room.wad", "room.wad"},
        {"Z:room.wad", "room.wad"},
        {"c:", ""},
        // Not a drive: a colon elsewhere, or after a character not a letter.
        {"1:room.wad", "1:room.wad"},
        {"room:a.wad", "room:a.wad"},
        {"\\games\\", ""},
        {"", ""},
    };
    for (const auto& [piece, name] : cases) EXPECT_EQ(FileNameOfPiece(piece), name) << piece;
}

// A map may name thousands of archives that are found beside it only in
// other letter case: the folder is listed once, however many pieces and
// catalogues ask.
TEST(WadFolderNamesTest, TheFolderIsListedOnceAndTheChoiceKeptByteOrdered)
{
    ReaderTempDir tmp;
    constexpr int kPieces = 300;
    std::string value;
    for (int i = 0; i < kPieces; ++i) {
        const std::string number = std::to_string(1000 + i);
        tmp.Write("tex" + number + ".wad", Wad3Bytes({{"t" + number, 8 + i, 8}}));
        value += (i == 0 ? "" : ";") + ("\\games\\TEX" + number + ".WAD");
    }
    // Where the file system ignores letter case the names as written open.
    const bool caseKept = !std::filesystem::exists(tmp.Path() + "/TEX1000.WAD");
    FolderNames names;
    TextureCatalogue catalogue(tmp.Path(), &names);
    const std::vector<WadPiece> pieces = catalogue.AddWadPieces(value, false);
    ASSERT_EQ(pieces.size(), size_t{kPieces});
    for (int i = 0; i < kPieces; ++i) {
        SCOPED_TRACE(pieces[i].piece);
        ASSERT_FALSE(pieces[i].failure.has_value());
        const std::string found =
            caseKept ? "tex" + std::to_string(1000 + i) + ".wad" : "TEX" + std::to_string(1000 + i) + ".WAD";
        EXPECT_EQ(pieces[i].opened, NameInFolder(tmp.Path(), found));
    }
    const TextureSearch last = catalogue.Find("T1299");
    ASSERT_EQ(last.outcome, TextureFound::Found);
    EXPECT_EQ(catalogue.Textures()[last.index].width, 8 + kPieces - 1);
    // A second catalogue of the same run (a map checked again as rewritten).
    TextureCatalogue again(tmp.Path(), &names);
    EXPECT_FALSE(again.AddWadList(value).has_value());
    EXPECT_EQ(names.Listings(), caseKept ? 1u : 0u);

    // Spellings that differ from the piece's name in letter case alone are
    // tried in byte order, the exact name first; where the file system keeps
    // them apart.
    tmp.Write("pick.WAD", Wad3Bytes({{"c", 3, 3}}));
    tmp.Write("Pick.wad", Wad3Bytes({{"b", 2, 2}}));
    tmp.Write("PICK.wad", Wad3Bytes({{"a", 1, 1}}));
    if (caseKept) {
        FolderNames fresh;
        EXPECT_EQ(fresh.CaseVariants(tmp.Path(), "pick.wad"),
                  (std::vector<std::string>{"PICK.wad", "Pick.wad", "pick.WAD"}));
        EXPECT_EQ(fresh.CaseVariants(tmp.Path(), "Pick.wad"),
                  (std::vector<std::string>{"PICK.wad", "pick.WAD"}));
        TextureCatalogue choice(tmp.Path());
        const std::vector<WadPiece> picked = choice.AddWadPieces("\\x\\pick.wad;\\x\\Pick.wad", false);
        ASSERT_EQ(picked.size(), 2u);
        EXPECT_EQ(picked[0].opened, NameInFolder(tmp.Path(), "PICK.wad"));
        EXPECT_EQ(picked[1].opened, NameInFolder(tmp.Path(), "Pick.wad"));
    }
    // A folder that cannot be listed offers no spellings.
    EXPECT_TRUE(names.CaseVariants(tmp.Path() + "/missing", "tex1000.wad").empty());
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// Which names an archive holds count as near a missing one, and how near.
TEST(WadNearNamesTest, RankOfEditsAndFramePrefixes)
{
    const struct {
        const char* missing;
        const char* held;
        int rank;
    } cases[] = {
        {"wall_brick", "wall_bricks", 1},  // one added
        {"wall_bricks", "wall_brick", 1},  // one dropped
        {"wall_brick", "WALL_BRICK", 0},   // the same name: a lookup finds it
        {"wall_brick", "Wall_Brack", 1},   // one changed, letter case aside
        {"wall_brick", "wall_birck", 1},   // neighbours exchanged
        {"wall_brick", "wall_bircks", 2},  // exchanged and one added
        {"wall_brick", "wal_brik", 2},     // two dropped
        {"wall_brick", "wall_b", 0},       // four dropped
        {"wall_brick", "xall_brixk9", 0},  // three edits
        {"lava", "+0lava", 1},             // the animation's first frame
        {"+0LAVA", "lava", 1},             // a frame of a still texture
        {"-1lava", "+0lava", 1},           // another frame
        {"+alava", "lava", 1},             // an alternate texture's prefix
        {"lava", "+0lavx", 0},             // a frame of another name
        {"sky", "skx", 1},                 // one edit in a short name
        {"sky", "sxx", 0},                 // two edits need five characters
        {"a", "b", 0},                     // nothing is near a single character
        {"abcd", "abcd_long_names", 0},
        {"base/checkerboard", "base/checkerboar", 1},  // a name one longer than any held
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearNameRank(c.missing, c.held), c.rank) << c.missing << " / " << c.held;
    }
}

// The nearest names, in archive and directory order, each once, at most
// three, rank 1 over rank 2; only archives that searches read are compared.
TEST(WadNearNamesTest, NearestFirstInArchiveOrderAtMostThree)
{
    const std::string first = Wad3Bytes({{"stone2", 8, 8},
                                         {"wall_brick_ab", 8, 8},
                                         {"wall_bricks", 8, 8},
                                         {"stone", 8, 8, 0x42},  // not a texture
                                         {"ston", 8, 8}});
    const std::string second =
        Wad3Bytes({{"STONE2", 8, 8}, {"stone3", 8, 8}, {"stoned", 8, 8}, {"stone4", 8, 8}});
    TextureCatalogue catalogue = CatalogueOf({&first, &second});
    ASSERT_EQ(catalogue.Find("stone").outcome, TextureFound::NotFound);
    const auto names = [&](std::string_view name) {
        std::vector<std::string> shown;
        for (const NearName& near : catalogue.NearNames(name))
            shown.push_back(near.name + " in " + near.archive);
        return shown;
    };
    EXPECT_EQ(names("stone"), (std::vector<std::string>{"stone2 in archive0.wad", "ston in archive0.wad",
                                                        "stone3 in archive1.wad"}));
    // Only names two edits away: those are given.
    EXPECT_EQ(names("wall_brick_a"), (std::vector<std::string>{"wall_brick_ab in archive0.wad"}));
    EXPECT_EQ(names("wall_brck"), (std::vector<std::string>{"wall_bricks in archive0.wad"}));
    EXPECT_EQ(names("granite"), std::vector<std::string>{});

    // A search that finds its texture in the first archive reads no other.
    TextureCatalogue early = CatalogueOf({&first, &second});
    ASSERT_EQ(early.Find("ston").outcome, TextureFound::Found);
    std::vector<std::string> shown;
    for (const NearName& near : early.NearNames("stone")) shown.push_back(near.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"stone2", "ston"}));
}

// The archives beside the map that no "wad" value opened, and which of the
// missing names each holds; a file that is no archive holds none.
TEST(WadNearNamesTest, UnlistedArchivesBesideTheMap)
{
    ReaderTempDir tmp;
    tmp.Write("listed.wad", Wad3Bytes({{"tex", 8, 8}}));
    tmp.Write("Other.WAD", Wad3Bytes({{"Brick", 8, 8}, {"stone", 8, 8}}));
    tmp.Write("more.wad", Wad3Bytes({{"STONE", 8, 8}}));
    tmp.Write("broken.wad", "WAD2");
    tmp.Write("notes.txt", Wad3Bytes({{"brick", 8, 8}}));
    FolderNames names;
    TextureCatalogue catalogue(tmp.Path(), &names);
    ASSERT_FALSE(catalogue.AddWadList("listed.wad").has_value());
    ASSERT_EQ(catalogue.Find("brick").outcome, TextureFound::NotFound);
    const std::vector<UnlistedArchive> found = catalogue.UnlistedArchives({"brick", "tex", "stone", ""});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "more.wad");
    EXPECT_EQ(found[0].holds, (std::vector<size_t>{2}));
    EXPECT_EQ(found[1].name, "Other.WAD");
    EXPECT_EQ(found[1].holds, (std::vector<size_t>{0, 2}));
    // Asked again (a map checked again as rewritten), nothing is read twice.
    EXPECT_EQ(catalogue.UnlistedArchives({"stone"}).size(), 2u);
    EXPECT_EQ(names.Listings(), 1u);
}

}  // namespace
}  // namespace qvx
