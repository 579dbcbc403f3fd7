#include "wad/wad.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/model.h"
#include "support/reader_support.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

using test::PutWadU32;
using test::ReaderTempDir;
using test::Wad3Bytes;
using test::WadLump;

// A mapped archive for one test; a format error unmaps it, after which the
// view is forgotten rather than released twice.
struct TestArchive {
    const uint8_t* base = nullptr;
    uint32_t size = 0;
    std::unique_ptr<MappedArchive> view;

    explicit TestArchive(const std::string& path)
    {
        MapFileReadOnly(path.c_str(), &base, &size);
        view = std::make_unique<MappedArchive>(path, base, size);
    }
    TestArchive(const ReaderTempDir& dir, const std::string& bytes)
        : TestArchive(dir.Write("test.wad", bytes))
    {
    }
};

struct LookupResult {
    TextureEntry* entry = nullptr;
    LookupOutcome outcome = LookupOutcome::NotFound;
    std::string error;  // the format message when the lookup threw
};

LookupResult LookupIn(TextureEntry& head, const char* name, TestArchive& archive)
{
    LookupResult result;
    try {
        result.entry = head.Lookup(name, archive.base, archive.size, result.outcome);
    } catch (const CWADException& e) {
        EXPECT_EQ(e.errorCode, 0u);
        result.error = e.message != nullptr ? e.message : "(null)";
        archive.view->Forget();
    }
    return result;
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
    constexpr auto kAdded = LookupOutcome::Added;
    constexpr auto kNotFound = LookupOutcome::NotFound;
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;  // empty: no throw, and the outcome below
        LookupOutcome outcome = kNotFound;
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
        ReaderTempDir tmp;
        TestArchive archive(tmp, c.bytes);
        TextureEntry head;
        const LookupResult result = LookupIn(head, "CRATE", archive);
        EXPECT_EQ(result.error, c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(result.entry, nullptr);
            EXPECT_TRUE(head.IsLast());
        } else {
            EXPECT_EQ(result.outcome, c.outcome);
            EXPECT_EQ(result.entry, head.next.get());
        }
    }
}

TEST(WadLookupTest, MatchingRulesAndStoredName)
{
    const std::string sixteen = "abcdefghijklmnop";
    ReaderTempDir tmp;
    TestArchive archive(tmp, Wad3Bytes({
                                 {"decal", 1, 1, 0x40},  // right name, wrong type: skipped
                                 {"decal", 8, 16},       // first texture of the name wins
                                 {"DECAL", 99, 99},
                                 {sixteen, 16, 16},  // no NUL in the directory
                                 {"AAAtrigger", 128, 256},
                             }));
    struct Case {
        std::string search;
        LookupOutcome outcome;
        int32_t width;
        int32_t height;
    };
    const std::vector<Case> cases = {
        {"Decal", LookupOutcome::Added, 8, 16},         {"ABCDEFGHIJKLMNOP", LookupOutcome::Added, 16, 16},
        {sixteen + "q", LookupOutcome::NotFound, 0, 0}, {"abcdefghijklmno", LookupOutcome::NotFound, 0, 0},
        {"aaatrigger", LookupOutcome::Added, 128, 256}, {"", LookupOutcome::NotFound, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        TextureEntry head;
        head.name[0] = '#';  // a name that no search uses
        const LookupResult result = LookupIn(head, c.search.c_str(), archive);
        ASSERT_EQ(result.error, "");
        ASSERT_EQ(result.outcome, c.outcome);
        if (c.outcome == LookupOutcome::NotFound) {
            EXPECT_EQ(result.entry, nullptr);
            EXPECT_TRUE(head.IsLast());
            continue;
        }
        ASSERT_EQ(result.entry, head.next.get());
        EXPECT_STREQ(result.entry->name, c.search.c_str());  // the map's spelling
        EXPECT_EQ(result.entry->width, c.width);
        EXPECT_EQ(result.entry->height, c.height);
    }
}

TEST(WadLookupTest, ListIsSearchedBeforeTheArchive)
{
    ReaderTempDir tmp;
    TestArchive good(tmp, Wad3Bytes({{"crate01", 64, 64}, {"floor", 32, 32}}));
    TextureEntry head;
    LookupResult first = LookupIn(head, "crate01", good);
    ASSERT_EQ(first.outcome, LookupOutcome::Added);

    // A broken archive is never read for a listed name, in any letter case.
    ReaderTempDir other;
    TestArchive broken(other, "WAD");
    LookupResult again = LookupIn(head, "CRATE01", broken);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.outcome, LookupOutcome::InList);
    EXPECT_EQ(again.entry, first.entry);
    EXPECT_STREQ(first.entry->name, "crate01");

    // A new name goes after the last entry, wherever the call starts.
    LookupResult added = LookupIn(head, "floor", good);
    ASSERT_EQ(added.outcome, LookupOutcome::Added);
    EXPECT_EQ(first.entry->next.get(), added.entry);

    // A name not listed reaches the broken archive.
    LookupResult missing = LookupIn(head, "sky", broken);
    EXPECT_EQ(missing.error, "WAD3 file is malformed.");
    EXPECT_EQ(ChainCount(&head), 3);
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
            MapFileReadOnly(c.path.c_str(), nullptr, nullptr);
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
    const uint8_t* base = nullptr;
    uint32_t size = 0;
    const std::string path = tmp.Write("a.wad", bytes);
    MapFileReadOnly(path.c_str(), &base, &size);
    MappedArchive view(path, base, size);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(base, bytes.data(), bytes.size()), 0);
    // No handle stays open; the view alone keeps the file.
    EXPECT_FALSE(test::IsFileOpen(path));
    EXPECT_TRUE(test::IsFileMapped(path));
    view.Release();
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
        TestArchive archive((folder / file).string());
        TextureEntry head;
        EXPECT_EQ(LookupIn(head, "anything", archive).error, message);
    }
}

}  // namespace
}  // namespace qvx
