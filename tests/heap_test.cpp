// The program's operator new and delete (where the platform layer has its
// own, each thread allocating from a heap of its own): a size past what the
// address space holds fails as the standard says, blocks keep the alignment
// asked for, and a block made on one thread is freed on another.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QVXC_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVXC_SANITIZED_HEAP 1
#endif
#endif

namespace qvx {
namespace {

TEST(HeapTest, ASizeNoAddressSpaceHoldsFailsWithoutABlock)
{
#ifdef QVXC_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator ends the process on such a size, as its options ask";
#endif
    // Sizes that wrap round to small ones if a header or the room for an
    // alignment is added to them unchecked; those with an alignment are a
    // multiple of it, as the size of an over-aligned type is (GCC 12's own
    // operator new rounds other sizes up past the top, to a block of none).
    // Volatile, so that the compiler sees no size it would warn of.
    struct Case {
        size_t size;
        size_t alignment;  // 0: operator new without one
    };
    const Case cases[] = {{SIZE_MAX, 0},         {SIZE_MAX - 1, 0},   {SIZE_MAX - 15, 0},
                          {SIZE_MAX / 2 + 1, 0}, {SIZE_MAX - 63, 64}, {SIZE_MAX - 4095, 4096},
                          {SIZE_MAX / 2 + 1, 64}};
    for (const Case& c : cases) {
        const volatile size_t asked = c.size;
        if (c.alignment == 0) {
            EXPECT_THROW(::operator delete(::operator new(asked)), std::bad_alloc) << c.size;
            EXPECT_THROW(::operator delete[](::operator new[](asked)), std::bad_alloc) << c.size;
            EXPECT_EQ(::operator new(asked, std::nothrow), nullptr) << c.size;
            EXPECT_EQ(::operator new[](asked, std::nothrow), nullptr) << c.size;
        } else {
            const std::align_val_t alignment{c.alignment};
            EXPECT_THROW(::operator delete(::operator new(asked, alignment), alignment), std::bad_alloc)
                << c.size;
            EXPECT_THROW(::operator delete[](::operator new[](asked, alignment), alignment), std::bad_alloc)
                << c.size;
            EXPECT_EQ(::operator new(asked, alignment, std::nothrow), nullptr) << c.size;
            EXPECT_EQ(::operator new[](asked, alignment, std::nothrow), nullptr) << c.size;
        }
    }
}

TEST(HeapTest, BlocksAreAlignedAndAnyThreadFreesThem)
{
    struct Block {
        unsigned char* bytes = nullptr;
        size_t size = 0;
        size_t alignment = 0;  // 0: operator new without one
    };
    constexpr size_t kThreads = 8;
    constexpr size_t kPerThread = 400;
    std::vector<std::vector<Block>> made(kThreads);
    const auto fill = [](const Block& block, size_t maker) {
        std::memset(block.bytes, int(maker + 1), block.size);
    };
    {
        std::vector<std::jthread> makers;
        for (size_t t = 0; t < kThreads; ++t) {
            makers.emplace_back([&made, &fill, t] {
                for (size_t i = 0; i < kPerThread; ++i) {
                    Block block;
                    block.size = (i * 37 + t * 11) % 3000;
                    block.alignment = (i % 4 == 0) ? size_t{8} << (i / 4 % 10) : 0;
                    void* bytes = block.alignment == 0
                                      ? ::operator new(block.size)
                                      : ::operator new (block.size, std::align_val_t{block.alignment});
                    block.bytes = static_cast<unsigned char*>(bytes);
                    const size_t want = block.alignment == 0 ? alignof(std::max_align_t) : block.alignment;
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % want, 0u) << block.size << " " << want;
                    fill(block, t);
                    made[t].push_back(block);
                }
            });
        }
    }
    // Each thread frees the blocks another made, all at the same time.
    std::vector<std::jthread> freers;
    for (size_t t = 0; t < kThreads; ++t) {
        freers.emplace_back([&made, t] {
            const size_t maker = (t + 1) % kThreads;
            for (const Block& block : made[maker]) {
                for (size_t b = 0; b < block.size; ++b) {
                    if (block.bytes[b] != maker + 1) {
                        ADD_FAILURE() << "a block of " << block.size << " bytes changed at " << b;
                        break;
                    }
                }
                if (block.alignment == 0)
                    ::operator delete(block.bytes, block.size);
                else
                    ::operator delete (block.bytes, block.size, std::align_val_t{block.alignment});
            }
        });
    }
}

}  // namespace
}  // namespace qvx
