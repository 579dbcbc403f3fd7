// The counting behind ScopedPlatformFault, alike on every system.
#include "platform/platform_faults.h"

#include <new>

namespace qvx {

std::atomic<ScopedPlatformFault*> PlatformFaultCheck::armed{nullptr};

ScopedPlatformFault::ScopedPlatformFault(const PlatformFault& fault) : fault_(fault)
{
    PlatformFaultCheck::armed.store(this, std::memory_order_release);
}

ScopedPlatformFault::~ScopedPlatformFault()
{
    PlatformFaultCheck::armed.store(nullptr, std::memory_order_release);
}

int PlatformFaultCheck::Counted(ScopedPlatformFault& fault, PlatformCall call, uint64_t offset, size_t size,
                                size_t* stored)
{
    const PlatformFault& planned = fault.fault_;
    if (call != planned.call) return 0;
    // A write that ends before the byte, or starts past it, is not the one.
    const bool byByte = stored != nullptr && planned.atByte.has_value();
    if (byByte && (*planned.atByte < offset || *planned.atByte >= offset + size)) return 0;
    if (fault.calls_.fetch_add(1, std::memory_order_relaxed) + 1 != planned.nth) return 0;
    if (planned.outOfMemory) throw std::bad_alloc();
    if (stored != nullptr) *stored = byByte ? static_cast<size_t>(*planned.atByte - offset) : 0;
    return planned.error;
}

}  // namespace qvx
