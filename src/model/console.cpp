/*
 * Sends text to standard output by its length, so embedded zero bytes pass through, and flushes
 * before returning.
 */
#include "model/console.h"

#include <cstdio>

namespace qvx {

void ConsoleLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ConsolePrompt(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace qvx
