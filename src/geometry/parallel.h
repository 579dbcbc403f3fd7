// Independent work per item on several threads. Items are handed out in
// small blocks; each item's result goes into its own slot, and the caller
// assembles the slots in item order afterwards, so thread timing never
// decides an order, a message or a number.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

// Calls work(i) for every i in [0, count) on up to `threads` threads (the
// caller's included). With one thread, or little work, everything runs on the
// caller's thread in order. An exception thrown by any item is rethrown here
// once all threads have stopped.
template <class Work>
void ParallelFor(size_t count, unsigned threads, size_t block, Work&& work)
{
    if (threads <= 1 || count <= block) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&] {
        try {
            for (;;) {
                const size_t start = next.fetch_add(block);
                if (start >= count) return;
                const size_t end = std::min(count, start + block);
                for (size_t i = start; i < end; ++i) work(i);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            next.store(count);
        }
    };
    const size_t helpers = std::min<size_t>(threads - 1, (count + block - 1) / block - 1);
    {
        std::vector<std::jthread> pool;
        pool.reserve(helpers);
        for (size_t t = 0; t < helpers; ++t) pool.emplace_back(run);
        run();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qvx
