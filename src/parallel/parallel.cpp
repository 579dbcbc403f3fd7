#include "parallel/parallel.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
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
    // when the pool is busy (a call from inside a job, or from another
    // thread).
    bool TryRun(size_t helpers, const std::function<void()>& job, const std::function<void()>& own)
    {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        size_t wakes = 0;
        const size_t slots = Grow(helpers);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            job_ = &job;
            open_ = slots;
            ++generation_;
            wakes = WakesDue();
        }
        Wake(wakes);
        own();
        std::unique_lock<std::mutex> hold(lock_);
        open_ = 0;  // helpers that have not started yet no longer will
        done_.wait(hold, [this] { return running_ == 0; });
        job_ = nullptr;
        return true;
    }

    // Starts up to `helpers` threads ahead of the work; they sleep until it
    // comes.
    void Prepare(size_t helpers)
    {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return;
        Grow(helpers);
    }

   private:
    WorkerPool() = default;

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

    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            if (generation_ == seen || open_ == 0) {
                seen = generation_;  // a job missed is over
                ++sleeping_;
                wake_.wait(hold);
                --sleeping_;
                // Woken by a notice or by chance: either way no longer owed.
                if (waking_ > 0) --waking_;
                continue;
            }
            seen = generation_;
            --open_;
            ++running_;
            const std::function<void()>* job = job_;
            const size_t wakes = WakesDue();
            hold.unlock();
            Wake(wakes);
            (*job)();
            hold.lock();
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::mutex busy_;
    // Guards the threads and their count; taken before lock_ where both are.
    std::mutex grow_;
    size_t wanted_ = 0;
    bool failed_ = false;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // All under lock_.
    const std::function<void()>* job_ = nullptr;
    uint64_t generation_ = 0;  // jobs posted
    size_t open_ = 0;          // slots of the job not yet taken
    size_t running_ = 0;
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

void PrepareHelpers(size_t helpers) { WorkerPool::Shared().Prepare(helpers); }

}  // namespace detail
}  // namespace qvx
