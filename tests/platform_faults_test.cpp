// The faults tests put into the platform layer: the n-th call of a kind fails
// with the error asked for and no other does, a write can first store part of
// its bytes, and calls on several threads are counted exactly.
#include "platform/platform_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

using test::FolderListing;
using test::ReadFileBytes;

// Each test arms a ScopedPlatformFault for one kind of call, makes real calls of that kind in a
// temporary folder, then compares the errors returned, the fault's own count and the files left
// behind. Scratch and input handles used by several calls are opened before the fault is armed, so
// opening them cannot use up a counted call. A fault lasts for its enclosing scope, and the blocks
// and loop bodies around the faults keep one from reaching into the next check. GoogleTest builds
// a new fixture for each test, so every test starts with in.txt alone.
class PlatformFaultTest : public testing::Test {
   protected:
    // Ten bytes are enough for the reads below, such as four bytes from offset 2. The content is
    // compared again later to show that no attempt changed it.
    void SetUp() override { dir_.Write("in.txt", "0123456789"); }

    std::string Path(const std::string& name) const { return test::Utf8(dir_ / name); }

    // A replacement of `name` taken through its steps up to `call`, so that
    // each attempt makes exactly one call of that kind.
    int ReplaceUpTo(PlatformCall call, const std::string& name)
    {
        ReplacementFile file;
        uint64_t written = 0;
        // The order matters, since each step works on what the one before it left. For
        // WriteReplacement the loop runs Prepare, Create and Write, then returns, and the file
        // object is destroyed without being placed.
        const std::pair<PlatformCall, std::function<int()>> steps[] = {
            {PlatformCall::PrepareReplacement, [&] { return file.Prepare(Path(name)); }},
            {PlatformCall::CreateReplacement, [&] { return file.Create(); }},
            {PlatformCall::WriteReplacement, [&] { return file.Write("bytes", 5, written); }},
            {PlatformCall::FlushReplacement, [&] { return file.Flush(); }},
            {PlatformCall::KeepEarlier, [&] { return file.KeepEarlier(); }},
            {PlatformCall::PlaceReplacement, [&] { return file.Place(); }},
            {PlatformCall::Unplace, [&] { return file.Unplace(); }},
        };
        for (const auto& [step, make] : steps) {
            // An error in an earlier step is returned too, so a real failure during setup shows up
            // as a nonzero result where the test expects 0.
            if (const int error = make(); error != 0 || step == call) return error;
        }
        // Reached only when `call` is not one of the steps above.
        return 0;
    }

    test::TempDir dir_;
};

TEST_F(PlatformFaultTest, OnlyTheNthCallOfTheKindFailsWithTheErrorAsked)
{
    int error = 0;
    int attempt = 0;
    OsFile input = OpenForReading(Path("in.txt"), true, error);
    ASSERT_TRUE(input.IsOpen());
    OsFile scratch = MakeScratchFile(test::Utf8(dir_.Path()), error);
    ASSERT_TRUE(scratch.IsOpen());
    // Each returns the call's error number (-1 for a call that tells only
    // that it failed).
    struct Case {
        PlatformCall call;
        std::function<int()> make;
    };
    // The lambdas share `error` and `attempt` by reference. `attempt` goes up even when the write
    // fails, so the three tries name new1, new2 and new3, and the refused second one leaves a gap
    // in the final listing.
    const Case cases[] = {
        {PlatformCall::OpenForReading,
         [&] { return OpenForReading(Path("in.txt"), true, error).IsOpen() ? 0 : error; }},
        {PlatformCall::FileInfo, [&] { return FileInfoOf(Path("in.txt"), error) ? 0 : error; }},
        {PlatformCall::Read,
         [&] {
             char bytes[4];
             size_t got = 0;
             return ReadFully(input, bytes, sizeof bytes, got, error) ? 0 : error;
         }},
        {PlatformCall::ReadAt,
         [&] {
             char bytes[4];
             size_t got = 0;
             return ReadAt(input, 2, bytes, sizeof bytes, got, error) ? 0 : error;
         }},
        {PlatformCall::WriteAt, [&] { return WriteAt(scratch, 0, "abc", 3); }},
        {PlatformCall::MakeScratchFile,
         [&] { return MakeScratchFile(Path(""), error).IsOpen() ? 0 : error; }},
        {PlatformCall::ListFolder,
         [&] {
             std::vector<std::string> names;
             return ListFolder(test::Utf8(dir_.Path()), names) ? 0 : -1;
         }},
        {PlatformCall::WriteNewFile,
         [&] { return WriteNewFile(Path("new" + std::to_string(++attempt)), "x"); }},
        {PlatformCall::AllocatePages, [&] { return PageMemory::Allocate(PageMemory::PageSize()) ? 0 : -1; }},
        {PlatformCall::Close,
         [&] {
             OsFile file = OpenForReading(Path("in.txt"), true, error);
             return file.Close();
         }},
        {PlatformCall::PrepareReplacement,
         [&] { return ReplaceUpTo(PlatformCall::PrepareReplacement, "r.txt"); }},
        {PlatformCall::CreateReplacement,
         [&] { return ReplaceUpTo(PlatformCall::CreateReplacement, "r.txt"); }},
        {PlatformCall::WriteReplacement,
         [&] { return ReplaceUpTo(PlatformCall::WriteReplacement, "r.txt"); }},
        {PlatformCall::FlushReplacement,
         [&] { return ReplaceUpTo(PlatformCall::FlushReplacement, "r.txt"); }},
        {PlatformCall::KeepEarlier, [&] { return ReplaceUpTo(PlatformCall::KeepEarlier, "in.txt"); }},
        {PlatformCall::PlaceReplacement,
         [&] { return ReplaceUpTo(PlatformCall::PlaceReplacement, "r.txt"); }},
        {PlatformCall::Unplace, [&] { return ReplaceUpTo(PlatformCall::Unplace, "r.txt"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        // These two cases report failure as -1, so the EFBIG asked for cannot be seen through
        // them.
        const int injected =
            c.call == PlatformCall::ListFolder || c.call == PlatformCall::AllocatePages ? -1 : EFBIG;
        // Armed afresh for each case with the second call as the one to fail: the calls on either
        // side must succeed, and the count of 3 shows that the failed call is counted and that
        // helper calls of other kinds are not.
        const ScopedPlatformFault fault({c.call, 2, EFBIG});
        EXPECT_EQ(c.make(), 0);
        EXPECT_EQ(c.make(), injected);
        EXPECT_EQ(c.make(), 0);
        EXPECT_EQ(fault.Calls(), 3u);
    }
    // Nothing made by a failed call stays: the new files are the two that were
    // written and the one replacement placed.
    input.Close();
    // Both handles are closed before the listing, which must show no scratch file.
    scratch.Close();
    EXPECT_EQ(FolderListing(dir_.Path()), (std::vector<std::string>{"in.txt", "new1", "new3", "r.txt"}));
    // The KeepEarlier case names in.txt but stops before Place, so the content must be as SetUp
    // wrote it.
    EXPECT_EQ(ReadFileBytes(dir_ / "in.txt"), "0123456789");
}

TEST_F(PlatformFaultTest, AWriteStoresTheBytesBeforeTheFaultsByteThenFails)
{
    int error = 0;
    OsFile scratch = MakeScratchFile(test::Utf8(dir_.Path()), error);
    ASSERT_TRUE(scratch.IsOpen());
    {
        // The fourth value is the byte offset at which the write fails. The second write covers
        // bytes 10 to 19, so it stores "abcde" at 10 to 14 and then reports ENOSPC.
        const ScopedPlatformFault fault({PlatformCall::WriteAt, 1, ENOSPC, 15});
        EXPECT_EQ(WriteAt(scratch, 0, "0123456789", 10), 0);  // ends before byte 15: not counted
        EXPECT_EQ(WriteAt(scratch, 10, "abcdefghij", 10), ENOSPC);
        // Starts beyond byte 15 and leaves the count at 1.
        EXPECT_EQ(WriteAt(scratch, 20, "klm", 3), 0);
        EXPECT_EQ(fault.Calls(), 1u);
    }
    char bytes[32] = {};
    size_t got = 0;
    // Reads just the 15 bytes that must have been stored: ten from the first write and five from
    // the failed one.
    ASSERT_TRUE(ReadAt(scratch, 0, bytes, 15, got, error));
    EXPECT_EQ(std::string(bytes, got), "0123456789abcde");
    scratch.Close();

    // A replacement file counts its bytes across writes; a new file that
    // fails is not left behind.
    {
        const ScopedPlatformFault fault({PlatformCall::WriteReplacement, 1, EFBIG, 7});
        ReplacementFile file;
        ASSERT_EQ(file.Prepare(Path("out.txt")), 0);
        ASSERT_EQ(file.Create(), 0);
        uint64_t written = 0;
        EXPECT_EQ(file.Write("abcd", 4, written), 0);
        EXPECT_EQ(file.Write("efgh", 4, written), EFBIG);
        // `written` is a running total over both calls: 4 bytes from the first and "efg" from the
        // second.
        EXPECT_EQ(written, 7u);
    }
    {
        const ScopedPlatformFault fault({PlatformCall::WriteNewFile, 1, EFBIG, 3});
        EXPECT_EQ(WriteNewFile(Path("new.txt"), "abcdef"), EFBIG);
    }
    // out.txt was never placed and new.txt failed after three bytes, so neither name may appear.
    EXPECT_EQ(FolderListing(dir_.Path()), std::vector<std::string>{"in.txt"});
}

TEST_F(PlatformFaultTest, CallsOnSeveralThreadsAreCountedExactly)
{
    int error = 0;
    const OsFile scratch = MakeScratchFile(test::Utf8(dir_.Path()), error);
    ASSERT_TRUE(scratch.IsOpen());
    constexpr int kThreads = 4;
    constexpr int kCalls = 250;
    // One slot for each thread, so the threads add up their failures without sharing an element or
    // needing a lock.
    std::vector<int> failures(kThreads, 0);
    // One thread makes only 250 calls and two make 500, so call 600 is reached only if the count
    // is shared by at least three threads.
    const ScopedPlatformFault fault({PlatformCall::WriteAt, 600, EIO});
    {
        // The jthreads join when this vector is destroyed at the end of the block. The sums below
        // rely on that, as they read `failures` without any lock.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop goes on changing it while the thread runs.
            // It also gives each thread its own byte of the scratch file to write.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i)
                    failures[t] += WriteAt(scratch, static_cast<uint64_t>(t), "x", 1) != 0;
            });
        }
    }
    int total = 0;
    for (const int f : failures) total += f;
    EXPECT_EQ(total, 1);
    // A lost increment would leave this below 1000, even if exactly one call had failed.
    EXPECT_EQ(fault.Calls(), uint64_t{kThreads * kCalls});
}

}  // namespace
}  // namespace qvx
