#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/atomic_file.h"
#include "support/reader_support.h"
#include "support/wad_bytes.h"
#include "wad/mapped_file.h"
#include "wad/texture_catalogue.h"

namespace qvx {
namespace {

using test::PutWadU32;
using test::ReaderTempDir;
using test::Wad3Bytes;
using test::WadLump;

std::span<const uint8_t> BytesOf(const std::string& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// A catalogue over archives held in memory; the strings must outlive it.
TextureCatalogue CatalogueOf(const std::vector<const std::string*>& archives)
{
    TextureCatalogue catalogue(".");
    for (const std::string* bytes : archives) catalogue.AddArchiveBytes("test.wad", BytesOf(*bytes));
    return catalogue;
}

std::string WithU32(std::string bytes, size_t offset, uint32_t value)
{
    PutWadU32(bytes, offset, value);
    return bytes;
}

TEST(WadLookupTest, FormatErrorsAndBoundaries)
{
    const std::string one = Wad3Bytes({{"crate", 64, 32}});
    const std::string empty = Wad3Bytes({});
    const std::string two = Wad3Bytes({{"other", 1, 1}, {"crate", 64, 32}});
    const size_t dir = test::WadDirectoryOffset(1);
    const auto size = static_cast<uint32_t>(one.size());
    std::string wad2 = one;
    wad2[3] = '2';
    std::string lower = one;
    lower.replace(0, 4, "wad3");

    const std::string malformed = "WAD3 file is malformed.";
    const std::string badId = "Invalid WAD3 header id.";
    const std::string badPos = "Invalid lump entry; filepos is malformed.";
    constexpr auto kAdded = TextureFound::Found;
    constexpr auto kNotFound = TextureFound::NotFound;
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;  // empty: the archive can be searched, with the outcome below
        TextureFound outcome = kNotFound;
    };
    const std::vector<Case> cases = {
        {"11 bytes", std::string(one, 0, 11), malformed},
        {"12-byte empty archive", empty, "", kNotFound},
        {"WAD2 magic", wad2, badId},
        {"lower-case magic", lower, badId},
        {"directory ends at the end", one, "", kAdded},
        {"directory one byte past the end", WithU32(one, 8, static_cast<uint32_t>(dir + 1)), malformed},
        {"lump count wraps in 32 bits", WithU32(empty, 4, 0x08000000), malformed},
        {"filepos at the size", WithU32(one, dir, size), badPos},
        {"texture header cut short", WithU32(one, dir, size - 23), badPos},
        {"texture header just fits", WithU32(one, dir, size - 24), "", kAdded},
        {"bad filepos of a lump that does not match", WithU32(two, test::WadDirectoryOffset(2), 0xFFFFFFFF),
         "", kAdded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureCatalogue catalogue = CatalogueOf({&c.bytes});
        const TextureSearch search = catalogue.Find("CRATE");
        if (!c.error.empty()) {
            EXPECT_EQ(search.outcome, TextureFound::ArchiveFailed);
            EXPECT_EQ(search.failure.path, "test.wad");
            EXPECT_EQ(search.failure.reason, c.error);
            EXPECT_TRUE(catalogue.Textures().Empty());
        } else {
            EXPECT_EQ(search.outcome, c.outcome);
            EXPECT_EQ(catalogue.Textures().Count(), c.outcome == kAdded ? 1 : 0);
        }
    }
}

TEST(WadLookupTest, MatchingRulesAndStoredName)
{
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
        TextureFound outcome;
        int32_t width;
        int32_t height;
    };
    const std::vector<Case> cases = {
        {"Decal", TextureFound::Found, 8, 16},         {"ABCDEFGHIJKLMNOP", TextureFound::Found, 16, 16},
        {sixteen + "q", TextureFound::NotFound, 0, 0}, {"abcdefghijklmno", TextureFound::NotFound, 0, 0},
        {"aaatrigger", TextureFound::Found, 128, 256}, {"", TextureFound::NotFound, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        TextureCatalogue catalogue = CatalogueOf({&archive});
        const TextureSearch search = catalogue.Find(c.search);
        ASSERT_EQ(search.outcome, c.outcome);
        if (c.outcome == TextureFound::NotFound) {
            EXPECT_TRUE(catalogue.Textures().Empty());
            continue;
        }
        ASSERT_EQ(search.index, 0);
        const TextureEntry& entry = catalogue.Textures()[0];
        EXPECT_EQ(entry.name, c.search);  // the map's spelling
        EXPECT_EQ(entry.width, c.width);
        EXPECT_EQ(entry.height, c.height);
    }
}

TEST(WadLookupTest, TableIsSearchedBeforeTheArchives)
{
    const std::string good = Wad3Bytes({{"crate01", 64, 64}, {"floor", 32, 32}});
    const std::string broken = "WAD";
    TextureCatalogue catalogue = CatalogueOf({&good});
    ASSERT_EQ(catalogue.Find("crate01").outcome, TextureFound::Found);

    // A broken archive is never read for a name in the table, in any letter case.
    catalogue.AddArchiveBytes("broken.wad", BytesOf(broken));
    const TextureSearch again = catalogue.Find("CRATE01");
    EXPECT_EQ(again.outcome, TextureFound::Found);
    EXPECT_EQ(again.index, 0);
    EXPECT_EQ(catalogue.Textures()[0].name, "crate01");

    // A new name found in an archive before the broken one gets the next index.
    const TextureSearch added = catalogue.Find("floor");
    ASSERT_EQ(added.outcome, TextureFound::Found);
    EXPECT_EQ(added.index, 1);

    // A name in no archive before it reaches the broken archive.
    const TextureSearch missing = catalogue.Find("sky");
    EXPECT_EQ(missing.outcome, TextureFound::ArchiveFailed);
    EXPECT_EQ(missing.failure.path, "broken.wad");
    EXPECT_EQ(missing.failure.reason, "WAD3 file is malformed.");
    EXPECT_EQ(catalogue.Textures().Count(), 2);
}

TEST(WadMappingTest, FileErrorsCarryTheSystemErrorNumber)
{
    ReaderTempDir tmp;
    struct Case {
        const char* what;
        std::string path;
        int error;
    };
    const std::vector<Case> cases = {
        {"missing", tmp.Path() + "/missing.wad", ENOENT},
        {"empty path", "", ENOENT},
        {"folder", tmp.Path(), EISDIR},
        {"empty file", tmp.Write("empty.wad", ""), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            MappedFile::Map(c.path.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const CWADException& e) {
            EXPECT_EQ(e.errorCode, static_cast<uint32_t>(c.error));
            EXPECT_EQ(e.message, nullptr);
            EXPECT_EQ(e.Reason(), std::strerror(c.error));
        }
    }
}

TEST(WadMappingTest, MapsTheWholeFile)
{
    ReaderTempDir tmp;
    const std::string bytes = Wad3Bytes({{"a", 1, 2}});
    const std::string path = tmp.Write("a.wad", bytes);
    {
        const MappedFile view = MappedFile::Map(path.c_str());
        ASSERT_EQ(view.Bytes().size(), bytes.size());
        EXPECT_EQ(std::memcmp(view.Bytes().data(), bytes.data(), bytes.size()), 0);
        // No handle stays open; the view alone keeps the file.
        EXPECT_FALSE(test::IsFileOpen(path));
        EXPECT_TRUE(test::IsFileMapped(path));
    }
    EXPECT_FALSE(test::IsFileMapped(path));
}

TEST(WadCorpusTest, MalformedArchivesGiveTheirMessages)
{
    const std::filesystem::path folder =
        std::filesystem::path(QVXC_SHARED_DIR) / "corpus/wads/trenchbroom-malformed";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "corpus not present at " << folder;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"too_small.wad", "WAD3 file is malformed."},
        {"bad_magic.wad", "Invalid WAD3 header id."},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        const FileBytes bytes = ReadWholeFile((folder / file).string());
        ASSERT_TRUE(bytes.bytes) << bytes.error;
        TextureCatalogue catalogue = CatalogueOf({&*bytes.bytes});
        const TextureSearch search = catalogue.Find("anything");
        EXPECT_EQ(search.outcome, TextureFound::ArchiveFailed);
        EXPECT_EQ(search.failure.reason, message);
    }
}

}  // namespace
}  // namespace qvx
