// Work handed out to threads: every item runs once whatever the thread count,
// a failure comes back to the caller, and calls from inside an item or from
// two threads at once (when the kept threads are busy) still do all the work.
#include "parallel/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#include <unistd.h>
#endif

namespace qvx {
namespace {

TEST(ParallelTest, EveryItemRunsOnceAndFirstRunsOnce)
{
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{1000}}) {
            std::vector<std::atomic<int>> runs(count);
            std::atomic<int> firsts{0};
            ParallelFor(
                count, threads, 4, [&](size_t i) { ++runs[i]; }, [&] { ++firsts; });
            EXPECT_EQ(firsts.load(), 1) << threads << " threads, " << count << " items";
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
        }
    }
}

TEST(ParallelTest, OnOneThreadFirstRunsBeforeTheItemsInOrder)
{
    std::vector<int> seen;
    ParallelFor(
        5, 1, 1, [&](size_t i) { seen.push_back(static_cast<int>(i)); }, [&] { seen.push_back(-1); });
    EXPECT_EQ(seen, (std::vector<int>{-1, 0, 1, 2, 3, 4}));
}

TEST(ParallelTest, AFailureComesBackAfterEveryThreadStopped)
{
    std::atomic<int> running{0};
    const auto failing = [&](size_t i) {
        ++running;
        if (i == 37) throw std::runtime_error("item 37");
        --running;
    };
    EXPECT_THROW(ParallelFor(200, 4, 2, failing), std::runtime_error);
    EXPECT_EQ(running.load(), 1) << "only the failed item never finished";
    EXPECT_THROW(ParallelFor(
                     200, 4, 2, [](size_t) {}, [] { throw std::runtime_error("first"); }),
                 std::runtime_error);
    // The kept threads are free again afterwards.
    std::atomic<int> done{0};
    ParallelFor(100, 2, 1, [&](size_t) { ++done; });
    EXPECT_EQ(done.load(), 100);
}

// Memory running out on a helper is the caller's to report: it must come
// back as std::bad_alloc (not end the process), on the kept threads and on
// threads started for one call (from inside an item, the kept ones busy).
TEST(ParallelTest, AHelpersBadAllocReachesTheCallerAsBadAlloc)
{
    const auto onHelpers = [](size_t count) {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> thrown{0};
        bool caught = false;
        try {
            ParallelFor(count, 4, 1, [&](size_t) {
                if (std::this_thread::get_id() != caller) {
                    ++thrown;
                    throw std::bad_alloc();
                }
                // Slow on the caller, so that the helpers get items.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        } catch (const std::bad_alloc&) {
            caught = true;
        }
        EXPECT_TRUE(caught);
        EXPECT_GT(thrown.load(), 0) << "no helper ran an item";
    };
    onHelpers(200);
    std::atomic<int> nested{0};
    ParallelFor(2, 2, 1, [&](size_t) {
        onHelpers(100);
        ++nested;
    });
    EXPECT_EQ(nested.load(), 2);
}

TEST(ParallelTest, CallsFromInsideAnItemOrFromTwoThreadsDoAllTheWork)
{
    std::atomic<int> inner{0};
    ParallelFor(8, 2, 1, [&](size_t) { ParallelFor(50, 2, 1, [&](size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 8 * 50);

    std::atomic<int> total{0};
    {
        std::vector<std::jthread> callers;
        for (int c = 0; c < 4; ++c)
            callers.emplace_back([&] {
                for (int round = 0; round < 20; ++round) ParallelFor(64, 3, 2, [&](size_t) { ++total; });
            });
    }
    EXPECT_EQ(total.load(), 4 * 20 * 64);
}

// Set on every thread that has run an item of a call from outside any item:
// the caller and the kept helpers. A thread started for one call never has it.
thread_local bool ranTopLevelItem = false;

// The kept helpers marked, as many as `helpers` makes them (more than any
// other test here asks for, so all there are): each item waits until that
// many threads besides the caller hold one, so that every helper takes a slot.
// Returns how many helpers there are (none where the system starts no
// threads).
size_t MarkEveryHelper(unsigned helpers)
{
    std::mutex lock;
    std::condition_variable joined;
    std::set<std::thread::id> seen;
    const std::thread::id caller = std::this_thread::get_id();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ParallelFor(helpers + 1, helpers + 1, 1, [&](size_t) {
        ranTopLevelItem = true;
        std::unique_lock<std::mutex> hold(lock);
        if (std::this_thread::get_id() != caller) seen.insert(std::this_thread::get_id());
        joined.notify_all();
        joined.wait_until(hold, until, [&] { return seen.size() >= helpers; });
    });
    return seen.size();
}

// Work posted while the caller reads on inside a call (its `first`, or its
// own items) runs on the kept helpers that are done or asleep, never on
// threads started for it, and still runs once, with its failure returned
// where it was posted; two levels deep alike.
TEST(ParallelTest, WorkPostedFromTheCallersShareRunsOnTheKeptHelpers)
{
    if (MarkEveryHelper(15) == 0) GTEST_SKIP() << "no helper thread starts here";
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> helperItems{0};
    std::atomic<int> strangers{0};
    // Items on the caller wait for a helper to have run one: the helpers,
    // done with the outer call's few items, are there to take them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto nested = [&](size_t count, std::vector<std::atomic<int>>& runs) {
        ParallelFor(count, 4, 1, [&](size_t i) {
            ++runs[i];
            if (std::this_thread::get_id() != caller) {
                ++helperItems;
                if (!ranTopLevelItem) ++strangers;
                return;
            }
            while (helperItems.load() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    };
    std::vector<std::atomic<int>> outer(8);
    std::vector<std::atomic<int>> inner(200);
    std::vector<std::atomic<int>> deeper(50);
    bool failed = false;
    ParallelFor(
        outer.size(), 4, 1, [&](size_t i) { ++outer[i]; },
        [&] {
            nested(inner.size(), inner);
            ParallelFor(
                20, 4, 1, [](size_t) {}, [&] { nested(deeper.size(), deeper); });
            try {
                ParallelFor(100, 4, 1, [](size_t i) {
                    if (i == 60) throw std::runtime_error("item 60");
                });
            } catch (const std::runtime_error&) {
                failed = true;
            }
        });
    for (const auto* runs : {&outer, &inner, &deeper})
        for (size_t i = 0; i < runs->size(); ++i) ASSERT_EQ((*runs)[i].load(), 1) << "item " << i;
    EXPECT_GT(helperItems.load(), 0) << "no helper took the posted work";
    EXPECT_EQ(strangers.load(), 0) << "threads were started for the posted work";
    EXPECT_TRUE(failed);
}

// Work begun and ended later: every item once, its failure at End, begun
// from inside a call's `first` and ended after that call, begun again, ended
// by the object's end, or run at once where the kept threads are another
// thread's.
TEST(ParallelTest, WorkBegunInTheBackgroundRunsOnceAndFailsAtItsEnd)
{
    std::vector<std::atomic<int>> runs(300);
    const auto count = [&](size_t i) { ++runs[i]; };
    const auto expectOnce = [&](const char* how) {
        for (size_t i = 0; i < runs.size(); ++i) {
            ASSERT_EQ(runs[i].load(), 1) << how << ", item " << i;
            runs[i] = 0;
        }
    };
    BackgroundFor background;
    EXPECT_FALSE(background.Begun());
    background.End();  // nothing begun: nothing to do
    for (const unsigned threads : {1u, 4u}) {
        background.Begin(runs.size(), threads, 2, count);
        EXPECT_TRUE(background.Begun());
        background.End();
        EXPECT_FALSE(background.Begun());
        expectOnce("begun and ended");
    }
    ParallelFor(
        40, 4, 1, [](size_t) {}, [&] { background.Begin(runs.size(), 4, 1, count); });
    // Begun again: what was begun before is ended first.
    background.Begin(runs.size(), 4, 1, [&](size_t i) { ++runs[i]; });
    background.End();
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 2) << "begun twice, item " << i;
    for (auto& run : runs) run = 0;
    {
        BackgroundFor ended;
        ended.Begin(runs.size(), 4, 1, [&](size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds(10));
            ++runs[i];
        });
    }
    expectOnce("ended by the object's end");
    background.Begin(runs.size(), 4, 1, [](size_t i) {
        if (i == 123) throw std::runtime_error("item 123");
    });
    EXPECT_THROW(background.End(), std::runtime_error);
    EXPECT_FALSE(background.Begun());
    background.End();  // the failure was told once
    // Another thread has the kept threads while this one begins.
    std::atomic<bool> holding{false};
    std::atomic<bool> begun{false};
    std::jthread other([&] {
        ParallelFor(
            8, 2, 1, [](size_t) {},
            [&] {
                holding = true;
                while (!begun) std::this_thread::sleep_for(std::chrono::microseconds(100));
            });
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::microseconds(100));
    background.Begin(runs.size(), 4, 1, count);
    expectOnce("run at once");
    begun = true;
    background.End();
}

// Whether the calling thread may run on every processor the process may.
bool MayRunAnywhere()
{
#ifdef __linux__
    cpu_set_t own;
    cpu_set_t process;
    if (sched_getaffinity(0, sizeof own, &own) != 0 ||
        sched_getaffinity(getpid(), sizeof process, &process) != 0)
        return false;
    return CPU_EQUAL(&own, &process);
#else
    return true;
#endif
}

TEST(ParallelTest, HelpersMadeReadyAheadOrLeftToSleepDoTheWorkAndEndUpFreeToMove)
{
    // Started ahead, started from inside an item (ignored: the pool is busy),
    // and woken again after sleeping past the time they stay awake.
    PrepareThreads(4);
    for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(30)}) {
        std::this_thread::sleep_for(pause);
        std::vector<std::atomic<int>> runs(400);
        std::atomic<int> confined{0};
        ParallelFor(runs.size(), 4, 1, [&](size_t i) {
            if (i == 0) PrepareThreads(8);
            ++runs[i];
            std::this_thread::sleep_for(std::chrono::microseconds(20));  // so that every helper gets items
            if (!MayRunAnywhere()) ++confined;
        });
        for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
        EXPECT_EQ(confined.load(), 0) << "a helper was left kept off a processor";
    }
}

}  // namespace
}  // namespace qvx
