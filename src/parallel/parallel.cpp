#include "parallel/parallel.h"

#include <algorithm>
#include <chrono>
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

// How long a thread of the pool waits awake (yielding) before it sleeps: a
// helper after its last job or after being made ready, the caller for the
// last items of its helpers. A sleeping thread, once woken, may be put on the
// processor of the thread that woke it and share that one for milliseconds,
// or wait for a processor that the host of a virtual machine has parked:
// either costs more than a small map's whole union. A large map hands out
// work often enough that its threads seldom sleep at all.
constexpr std::chrono::milliseconds kLinger{5};

using Clock = std::chrono::steady_clock;
constexpr int64_t kLingerTicks = std::chrono::duration_cast<Clock::duration>(kLinger).count();

int64_t Now() { return Clock::now().time_since_epoch().count(); }

// Threads kept between calls: a large map hands out work hundreds of times,
// and starting threads each time costs more than some of the work.
class WorkerPool {
   public:
    static WorkerPool& Shared()
    {
        static WorkerPool pool;
        return pool;
    }

    ~WorkerPool()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_.store(true);
        }
        wake_.notify_all();
    }

    // Runs `job` on up to `helpers` pool threads and `own` on the calling
    // thread, and returns once every run has ended. False, with nothing run,
    // when the pool is busy (a call from inside a job, or from another
    // thread).
    bool TryRun(size_t helpers, const std::function<void()>& job, const std::function<void()>& own)
    {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            job_ = &job;
            open_ = Grow(helpers);
            ++generation_;
            Linger();
        }
        wake_.notify_all();
        own();
        std::unique_lock<std::mutex> hold(lock_);
        open_ = 0;  // helpers that have not started yet no longer will
        // Waited for awake, for a while: a thread woken from sleep may be
        // moved onto the processor of the thread that woke it, a helper's.
        const int64_t awakeUntil = Now() + kLingerTicks;
        while (running_ != 0 && Now() < awakeUntil) {
            hold.unlock();
            std::this_thread::yield();
            hold.lock();
        }
        done_.wait(hold, [this] { return running_ == 0; });
        job_ = nullptr;
        Linger();
        return true;
    }

    // Starts up to `helpers` threads, or wakes them, ahead of the work.
    void Prepare(size_t helpers)
    {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            Grow(helpers);
            Linger();
            ++calls_;
        }
        wake_.notify_all();
    }

   private:
    WorkerPool() = default;

    // Under lock_. Returns how many there are: fewer than asked for when the
    // system would start no more (or there is no memory for another), and the
    // work is then shared among fewer.
    size_t Grow(size_t helpers)
    {
        try {
            GrowOrThrow(helpers);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        return std::min(helpers, threads_.size());
    }

    void GrowOrThrow(size_t helpers)
    {
        if (threads_.size() < helpers) ReserveLittleForThreads();
        while (threads_.size() < helpers) {
            const size_t number = threads_.size();
            threads_.emplace_back([this, number] {
                // Not before it has been sent away.
                while (placed_.load() <= number) std::this_thread::yield();
                AllowEveryProcessor();
                Serve();
            });
            StartAwayFromCaller(threads_.back());
            placed_.store(number + 1);
        }
    }

    // Under lock_: idle helpers stay awake for a while from now.
    void Linger() { awakeUntil_.store(Now() + kLingerTicks); }

    void Serve()
    {
        uint64_t seen = 0;
        uint64_t called = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            const auto ready = [&] { return stop_ || (generation_ != seen && open_ > 0); };
            if (!ready()) {
                seen = generation_;  // a job missed is over
                hold.unlock();
                Await(seen);
                hold.lock();
                wake_.wait(hold, [&] { return ready() || calls_ != called; });
                called = calls_;
                if (!ready()) continue;  // made ready: awake again for a while
            }
            if (stop_) return;
            seen = generation_;
            --open_;
            ++running_;
            const std::function<void()>* job = job_;
            hold.unlock();
            (*job)();
            hold.lock();
            if (--running_ == 0) done_.notify_all();
        }
    }

    // Waits awake, without the lock, until a job after `seen` is posted, or
    // until the time to stay awake (from the last job posted or ended) has
    // passed.
    void Await(uint64_t seen) const
    {
        while (!stop_.load() && generation_.load() == seen) {
            if (Now() >= awakeUntil_.load()) return;
            std::this_thread::yield();
        }
    }

    std::mutex busy_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* job_ = nullptr;
    uint64_t calls_ = 0;  // Prepare calls
    size_t open_ = 0;
    size_t running_ = 0;
    // Changed under lock_; read by awake helpers without it.
    std::atomic<uint64_t> generation_{0};  // jobs posted
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> awakeUntil_{0};
    std::atomic<size_t> placed_{0};  // helpers sent away
    // Last, so that they are joined before the rest goes.
    std::vector<std::jthread> threads_;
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
