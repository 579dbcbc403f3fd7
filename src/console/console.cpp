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

void StdoutConsole::Report(const Finding& finding)
{
    // One write per line, so that lines of other writers cannot cut into it.
    const std::string line = program_ + ": " + FormatFinding(mapName_, finding) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void BufferedConsole::Line(std::string_view text)
{
    lines_.emplace_back(text);
    order_.push_back(false);
}

void BufferedConsole::Report(const Finding& finding)
{
    findings_.push_back(finding);
    order_.push_back(true);
}

void BufferedConsole::MoveTo(Console& target)
{
    size_t line = 0;
    size_t finding = 0;
    for (const bool isFinding : order_) {
        if (isFinding) {
            target.Report(findings_[finding++]);
        } else {
            target.Line(lines_[line++]);
        }
    }
    Clear();
}

void BufferedConsole::Clear()
{
    lines_.clear();
    findings_.clear();
    order_.clear();
}

}  // namespace qvx
