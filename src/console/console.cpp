#include "console/console.h"

#include <cstdio>

namespace qvx {

void StdoutConsole::Line(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StdoutConsole::Prompt(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void BufferedConsole::MoveTo(Console& target)
{
    for (const std::string& line : lines_) target.Line(line);
    lines_.clear();
}

}  // namespace qvx
