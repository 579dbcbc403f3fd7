// libFuzzer's entry point for one target; QVXC_FUZZ_BODY names its body.
#include <cstddef>
#include <cstdint>

#include "harness/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvx::fuzz::QVXC_FUZZ_BODY(std::span<const uint8_t>(data, size));
    return 0;
}
