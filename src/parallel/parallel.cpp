#include "parallel/parallel.h"

#include <condition_variable>
#include <cstdint>

namespace qvx {
namespace detail {
namespace {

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
            stop_ = true;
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
            while (threads_.size() < helpers) threads_.emplace_back([this] { Serve(); });
            job_ = &job;
            open_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        own();
        std::unique_lock<std::mutex> hold(lock_);
        open_ = 0;  // helpers that have not started yet no longer will
        done_.wait(hold, [this] { return running_ == 0; });
        job_ = nullptr;
        return true;
    }

   private:
    WorkerPool() = default;

    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return stop_ || (generation_ != seen && open_ > 0); });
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

    std::mutex busy_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* job_ = nullptr;
    uint64_t generation_ = 0;
    size_t open_ = 0;
    size_t running_ = 0;
    bool stop_ = false;
    // Last, so that they are joined before the rest goes.
    std::vector<std::jthread> threads_;
};

}  // namespace

bool TryRunOnPool(size_t helpers, const std::function<void()>& job, const std::function<void()>& own)
{
    return WorkerPool::Shared().TryRun(helpers, job, own);
}

}  // namespace detail
}  // namespace qvx
