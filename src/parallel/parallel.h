// Independent work per item on several threads. Items are handed out in
// small blocks; each item's result goes into its own slot, and the caller
// assembles the slots in item order afterwards, so thread timing never
// decides an order, a message or a number.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace qvx {

namespace detail {

// A job on the kept threads, from its posting to its end; the pool's to
// change.
struct PoolJob {
    const std::function<void()>* job = nullptr;
    size_t open = 0;  // runs that may still start
    size_t running = 0;
    PoolJob* older = nullptr;
    PoolJob* newer = nullptr;
};

// Runs `job` on up to `helpers` threads kept between calls (a large map hands
// out work hundreds of times, and starting threads each time costs more than
// some of the work) and `own` on the calling thread, and returns once every
// run has ended. A run of `job` returns only once nothing is left for another
// run to do: no run starts after the first has ended. From inside `own` of
// such a call the pool takes another job, on the helpers that have finished
// their runs or sleep. False, with nothing run, when another thread has the
// pool (a call from inside a run of `job`, or from another thread).
bool TryRunOnPool(size_t helpers, const std::function<void()>& job, const std::function<void()>& own);

// The same on up to `helpers` threads started for this call, and ended with
// it: fewer when the system will not start more.
void RunOnNewThreads(size_t helpers, const std::function<void()>& job, const std::function<void()>& own);

// Posts `job` (its runs as TryRunOnPool's) on up to `helpers` kept threads
// and returns at once; false, with nothing posted, when another thread has
// the pool. EndOnPool, on the same thread, lets no more runs start and
// returns once those started have ended.
bool TryPostOnPool(PoolJob& posted, size_t helpers, const std::function<void()>& job);
void EndOnPool(PoolJob& posted);

void PrepareHelpers(size_t helpers);

// Items [0, count) handed out `block` at a time to each thread that runs
// them, until none are left or one has failed: the first failure is kept,
// and no item is handed out after it.
class Handout {
   public:
    void Reset(size_t count, size_t block)
    {
        count_ = count;
        block_ = block;
        next_.store(0);
        failure_ = nullptr;
    }

    template <class Work>
    void Run(Work& work)
    {
        try {
            for (;;) {
                const size_t start = next_.fetch_add(block_);
                if (start >= count_) return;
                const size_t end = std::min(count_, start + block_);
                for (size_t i = start; i < end; ++i) work(i);
            }
        } catch (...) {
            Fail();
        }
    }

    // From inside a catch: keeps the exception when it is the first.
    void Fail()
    {
        const std::lock_guard<std::mutex> hold(failureLock_);
        if (!failure_) failure_ = std::current_exception();
        next_.store(count_);
    }

    // The helper threads the items can use beside the caller's, on up to
    // `threads` in all.
    size_t Helpers(unsigned threads) const
    {
        return std::min<size_t>(threads - 1, (count_ + block_ - 1) / block_ - 1);
    }

    // Once every run has ended.
    std::exception_ptr TakeFailure() { return std::exchange(failure_, nullptr); }

   private:
    size_t count_ = 0;
    size_t block_ = 1;
    std::atomic<size_t> next_{0};
    std::mutex failureLock_;
    std::exception_ptr failure_;
};

}  // namespace detail

// The threads a run asks for (--threads, QVXC_THREADS): 0 is every hardware
// thread; more than kMaxThreads are kMaxThreads.
inline constexpr unsigned long kMaxThreads = 256;
unsigned ThreadsFor(unsigned long wanted);
// A count of threads as a command line gives it: digits alone, 0 or more (a
// number too large to hold is the largest). Nothing when it is not one.
std::optional<unsigned long> ParseThreadCount(std::string_view text);

// Gets up to `threads` - 1 helper threads of ParallelFor ready for work that
// is about to come: they start while the caller goes on, and sleep until the
// first ParallelFor after it, which then need not wait for them to start.
inline void PrepareThreads(unsigned threads)
{
    if (threads > 1) detail::PrepareHelpers(threads - 1);
}

// Calls work(i) for every i in [0, count) on up to `threads` threads (the
// caller's included). With one thread, or little work, everything runs on the
// caller's thread in order. An exception thrown by any item, on any thread
// (std::bad_alloc among them), is rethrown here once all threads have
// stopped; a helper thread that cannot be started leaves its share to the
// others.
//
// `first`, when given, runs on the caller's thread before it joins in, while
// the other threads have already started on the items: serial work that can
// overlap the items (with one thread it simply runs first).
template <class Work, class First = void (*)()>
void ParallelFor(
    size_t count, unsigned threads, size_t block, Work&& work, First&& first = [] {})
{
    if (threads <= 1 || count <= block) {
        first();
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    detail::Handout items;
    items.Reset(count, block);
    const auto run = [&] { items.Run(work); };
    const auto caller = [&] {
        try {
            first();
        } catch (...) {
            items.Fail();
        }
        run();
    };
    // Each small enough for the std::function to hold it in place: handing
    // out work allocates nothing.
    const std::function<void()> job = [&run] { run(); };
    const std::function<void()> own = [&caller] { caller(); };
    const size_t helpers = items.Helpers(threads);
    if (!detail::TryRunOnPool(helpers, job, own)) detail::RunOnNewThreads(helpers, job, own);
    if (const std::exception_ptr failure = items.TakeFailure()) std::rethrow_exception(failure);
}

// ParallelFor's items begun while the caller goes on, and finished when it
// asks: the kept helpers that are free, or become free, take them, and End
// joins in on what is left. Each item's result goes into its own slot as
// with ParallelFor, so timing decides no order. Work begun from inside one
// ParallelFor's `first` may be ended after it. Until End the kept threads
// are this thread's: another thread's ParallelFor meanwhile starts threads
// of its own.
class BackgroundFor {
   public:
    BackgroundFor() = default;
    BackgroundFor(const BackgroundFor&) = delete;
    BackgroundFor& operator=(const BackgroundFor&) = delete;
    // Ends what was begun first, dropping its failure: no item outlives the
    // object, nor what its items read.
    ~BackgroundFor();

    // Begins work(i) for every i in [0, count) on up to `threads` threads,
    // once anything begun before has ended (its failure is thrown here,
    // before anything is begun). Where the kept helpers cannot
    // take it (one thread, little work, the pool held by another thread), it
    // all runs here and now, as ParallelFor runs it.
    void Begin(size_t count, unsigned threads, size_t block, std::function<void(size_t)> work);
    // Returns once every item begun has run, rethrowing the first failure
    // of one (as ParallelFor does); nothing when nothing is begun.
    void End();
    // Begun and not yet ended.
    bool Begun() const { return begun_; }

   private:
    std::function<void(size_t)> work_;
    std::function<void()> job_;
    detail::PoolJob posted_;
    detail::Handout items_;
    bool begun_ = false;
    bool onPool_ = false;
};

}  // namespace qvx
