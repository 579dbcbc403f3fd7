#include <string_view>

#include "compile_text.h"
#include "fuzz_targets.h"

namespace qvx::fuzz {

void FuzzMapReader(std::span<const uint8_t> input)
{
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    CheckWrittenFile(CompileText(text, ArchiveFolder(), 1));
}

}  // namespace qvx::fuzz
