// Console output: every message is one line on standard output, flushed at
// once so that it interleaves correctly with prompts and with a run that
// stops early.
#pragma once

#include <string_view>

namespace qvx {

void ConsoleLine(std::string_view text);
// A prompt stays on the line the user types on.
void ConsolePrompt(std::string_view text);

}  // namespace qvx
