#include "console/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace qvx {
namespace {

// Findings must never change how a run ends: a write to a pipe that nobody
// reads fails quietly here instead of raising SIGPIPE, which would stop the
// program before its output is written.
void WriteQuietly(int fd, std::string_view text)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.remove_prefix(static_cast<size_t>(n));
    }
    sigpending(&pending);
    if (!alreadyPending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

// A standard error closed at the start is left alone: the number would be
// given to the next file opened, the output among them.
StdoutConsole::StdoutConsole(std::string program)
    : program_(std::move(program)), stderrOpen_(::fcntl(STDERR_FILENO, F_GETFD) != -1)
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
    // One write per line, so that lines of other writers cannot cut into it.
    std::fflush(stderr);
    WriteQuietly(STDERR_FILENO, program_ + ": " + FormatFinding(mapName_, finding) + "\n");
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
