#include "parallel/parallel.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qvx {

unsigned ThreadsFor(unsigned long wanted)
{
    if (wanted == 0) wanted = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min(wanted, kMaxThreads));
}

std::optional<unsigned long> ParseThreadCount(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<unsigned long>(c - '0');
        value = value > (ULONG_MAX - digit) / 10 ? ULONG_MAX : value * 10 + digit;
    }
    return value;
}
namespace detail {
namespace {

// Threads kept between calls: a large map hands out work hundreds of times,
// and starting threads each time costs more than some of the work.
//
// An idle helper sleeps on a condition variable, never awake: a thread that
// waits by yielding takes the processor from the editor and the game beside
// the compiler, and on a machine of many cores most of the run's processor
// time went to the scheduler. A job wakes only as many helpers as it has
// slots for, and those it wakes do the waking on, two each, so that the
// caller does not pay for every wake before it starts on its own share.
//
// One thread at a time has the pool: the one that posted the jobs running on
// it. It may post more while they run (reading on while a part is built
// reads ahead on the pool), and a helper that has finished its slot, or
// sleeps, takes the newest job with a slot open. A job's helpers wait on
// nothing but the pool's lock, so one job waiting for another never waits
// for itself.
class WorkerPool {
   public:
    // Never ended: its helpers sleep until the process ends with them.
    // Ending it at the end of main woke every helper and waited for each to
    // be given a processor to end on, which on a loaded machine took
    // milliseconds, as long as a small map's whole compile.
    static WorkerPool& Shared()
    {
        static WorkerPool& pool = *new WorkerPool;
        return pool;
    }

    // Runs `job` on up to `helpers` pool threads and `own` on the calling
    // thread, and returns once every run has ended. False, with nothing run,
    // when another thread has the pool (a call from inside a helper's slot,
    // or from another thread).
    bool TryRun(size_t helpers, const std::function<void()>& job, const std::function<void()>& own)
    {
        if (!Take()) return false;
        PoolJob posted;
        Post(posted, helpers, job);
        try {
            own();
        } catch (...) {
            Finish(posted);
            throw;
        }
        Finish(posted);
        return true;
    }

    // `job` on up to `helpers` pool threads, left to run until Finish; false,
    // with nothing posted, when another thread has the pool.
    bool TryPost(PoolJob& posted, size_t helpers, const std::function<void()>& job)
    {
        if (!Take()) return false;
        Post(posted, helpers, job);
        return true;
    }

    // Closes the job's slots not yet taken, waits for the runs that took
    // one, and takes the job off the pool; the caller's hold ends with it.
    void Finish(PoolJob& posted)
    {
        std::unique_lock<std::mutex> hold(lock_);
        Close(posted);
        done_.wait(hold, [&posted] { return posted.running == 0; });
        if (posted.older != nullptr) posted.older->newer = posted.newer;
        (posted.newer != nullptr ? posted.newer->older : newest_) = posted.older;
        posted.older = posted.newer = nullptr;
        Give();
    }

    // Starts up to `helpers` threads ahead of the work; they sleep until it
    // comes.
    void Prepare(size_t helpers)
    {
        if (!Take()) return;
        Grow(helpers);
        const std::lock_guard<std::mutex> hold(lock_);
        Give();
    }

   private:
    WorkerPool() = default;

    // The pool for the calling thread, as long as no other thread has it;
    // Give() hands it back under lock_.
    bool Take()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (holds_ > 0 && holder_ != std::this_thread::get_id()) return false;
        holder_ = std::this_thread::get_id();
        ++holds_;
        return true;
    }
    void Give()
    {
        if (--holds_ == 0) holder_ = {};
    }

    // After Take(): `job` on up to `helpers` threads, the newest job.
    void Post(PoolJob& posted, size_t helpers, const std::function<void()>& job)
    {
        const size_t slots = Grow(helpers);
        size_t wakes = 0;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            posted.job = &job;
            posted.open = slots;
            posted.older = newest_;
            if (newest_ != nullptr) newest_->newer = &posted;
            newest_ = &posted;
            open_ += slots;
            wakes = WakesDue();
        }
        Wake(wakes);
    }

    // Under lock_: no more runs of the job start.
    void Close(PoolJob& posted)
    {
        open_ -= posted.open;
        posted.open = 0;
    }

    // Asks for up to `helpers` threads and returns how many there are or are
    // on their way: fewer than asked for once the system would start no more
    // (or there was no memory for another), and the work is then shared
    // among fewer. The caller starts one; each new thread starts the next
    // before it serves, so that starting a dozen (a tenth of a millisecond
    // each on a virtual machine) is not on the caller's way to its own share.
    size_t Grow(size_t helpers)
    {
        const std::lock_guard<std::mutex> hold(grow_);
        if (helpers > wanted_ && !failed_) {
            ReserveLittleForThreads();
            wanted_ = helpers;
            StartNext();
        }
        return std::min(helpers, wanted_);
    }

    // Under grow_: starts one more thread when more are wanted.
    void StartNext()
    {
        if (threads_.size() >= wanted_) return;
        try {
            threads_.emplace_back([this] {
                {
                    // Not before it has been sent away: its maker holds grow_
                    // until then.
                    const std::lock_guard<std::mutex> hold(grow_);
                    StartNext();
                }
                AllowEveryProcessor();
                Serve();
            });
            StartAwayFromCaller(threads_.back());
        } catch (const std::system_error&) {
            Refused();
        } catch (const std::bad_alloc&) {
            Refused();
        }
    }

    // Under grow_: no more threads than there are.
    void Refused()
    {
        wanted_ = threads_.size();
        failed_ = true;
    }

    // Under lock_: how many sleeping helpers to wake now, two at most (the
    // woken wake on), and no more than the slots not yet taken or promised.
    size_t WakesDue()
    {
        size_t wakes = 0;
        while (wakes < 2 && waking_ < open_ && waking_ < sleeping_) {
            ++waking_;
            ++wakes;
        }
        return wakes;
    }

    void Wake(size_t wakes)
    {
        for (size_t i = 0; i < wakes; ++i) wake_.notify_one();
    }

    // Under lock_: the newest job with a slot open, if any.
    PoolJob* Open() const
    {
        for (PoolJob* posted = newest_; posted != nullptr; posted = posted->older)
            if (posted->open > 0) return posted;
        return nullptr;
    }

    void Serve()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            PoolJob* posted = Open();
            if (posted == nullptr) {
                ++sleeping_;
                wake_.wait(hold);
                --sleeping_;
                // Woken by a notice or by chance: either way no longer owed.
                if (waking_ > 0) --waking_;
                continue;
            }
            --posted->open;
            --open_;
            ++posted->running;
            const size_t wakes = WakesDue();
            hold.unlock();
            Wake(wakes);
            (*posted->job)();
            hold.lock();
            // A run ends once nothing is left for another to take: the slots
            // still open would only wake helpers for nothing.
            Close(*posted);
            if (--posted->running == 0) done_.notify_all();
        }
    }

    // Guards the threads and their count; taken before lock_ where both are.
    std::mutex grow_;
    size_t wanted_ = 0;
    bool failed_ = false;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // All under lock_.
    std::thread::id holder_;  // the thread that has the pool, while holds_ > 0
    size_t holds_ = 0;
    PoolJob* newest_ = nullptr;  // the jobs posted and not yet finished, newest first
    size_t open_ = 0;            // slots of every job not yet taken
    size_t sleeping_ = 0;
    size_t waking_ = 0;                  // helpers notified that have not woken yet
    std::vector<std::jthread> threads_;  // under grow_
};

}  // namespace

bool TryRunOnPool(size_t helpers, const std::function<void()>& job, const std::function<void()>& own)
{
    return WorkerPool::Shared().TryRun(helpers, job, own);
}

void RunOnNewThreads(size_t helpers, const std::function<void()>& job, const std::function<void()>& own)
{
    ReserveLittleForThreads();
    // Joined as this returns, once the caller has done its share.
    std::vector<std::jthread> threads;
    try {
        threads.reserve(helpers);
        for (size_t t = 0; t < helpers; ++t) threads.emplace_back([&job] { job(); });
    } catch (const std::system_error&) {
        // As in the pool: the work is shared among the threads that started.
    } catch (const std::bad_alloc&) {
    }
    own();
}

bool TryPostOnPool(PoolJob& posted, size_t helpers, const std::function<void()>& job)
{
    return WorkerPool::Shared().TryPost(posted, helpers, job);
}

void EndOnPool(PoolJob& posted) { WorkerPool::Shared().Finish(posted); }

void PrepareHelpers(size_t helpers) { WorkerPool::Shared().Prepare(helpers); }

}  // namespace detail

BackgroundFor::~BackgroundFor()
{
    try {
        End();
    } catch (...) {
        // Ended unasked: no one is left to be told.
    }
}

void BackgroundFor::Begin(size_t count, unsigned threads, size_t block, std::function<void(size_t)> work)
{
    End();
    block = std::max<size_t>(block, 1);
    begun_ = true;
    items_.Reset(count, block);
    if (threads > 1 && count > block) {
        work_ = std::move(work);
        // Small enough for the std::function to hold it in place.
        job_ = [this] { items_.Run(work_); };
        onPool_ = detail::TryPostOnPool(posted_, items_.Helpers(threads), job_);
        if (onPool_) return;
        work = std::move(work_);
    }
    try {
        ParallelFor(count, threads, block, work);
    } catch (...) {
        items_.Fail();
    }
}

void BackgroundFor::End()
{
    if (!begun_) return;
    if (onPool_) {
        items_.Run(work_);
        detail::EndOnPool(posted_);
        onPool_ = false;
        work_ = nullptr;
    }
    begun_ = false;
    if (const std::exception_ptr failure = items_.TakeFailure()) std::rethrow_exception(failure);
}
}  // namespace qvx
