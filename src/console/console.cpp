/*
 * Writes console messages at once or keeps them for later. The buffered console stores lines and
 * findings in separate lists, with one flag per message in order_ recording which list it went to.
 * MoveTo replays both lists through those flags.
 */
#include "console/console.h"

#include <cstdio>

#include "platform/platform.h"

namespace qvx {

// A standard error closed at the start is left alone: the number would be
// given to the next file opened, the output among them.
StdoutConsole::StdoutConsole(std::string program)
    : program_(std::move(program)), stderrOpen_(StandardErrorIsOpen())
{
}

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
    if (!stderrOpen_) return;
    std::fflush(stderr);
    WriteStandardError(program_ + ": " + FormatFinding(mapName_, finding) + "\n");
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
    // All three go together: a flag left without its entry would make MoveTo index past a list's
    // end.
    lines_.clear();
    findings_.clear();
    order_.clear();
}

}  // namespace qvx
