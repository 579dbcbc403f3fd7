// Runs the built programs as a user would, in a chosen working folder. How a
// program is started is the system's business: system_posix.cpp or
// system_windows.cpp, whichever the build chose.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvx::test {

// How a console line ends on this system's standard streams ("\r\n" on
// Windows, where the console streams are text streams).
extern const char* const kConsoleLineEnd;

// Whether names are read as Windows reads them ("\\" between folders, drive
// letters, "\\?\" names).
extern const bool kWindowsNames;

// Holds the file open so that no other program may open it, until destroyed
// (Windows, with no sharing). Nothing on other systems, which have no such
// hold.
std::shared_ptr<void> HoldWithoutSharing(const std::filesystem::path& path);

struct RunResult {
    int exitStatus = -1;  // -1 when the program did not end normally (a signal, a crash, the time limit)
    std::string out;      // standard output, every kConsoleLineEnd made "\n"
    std::string err;      // standard error likewise (expected to stay empty)
    std::string rawOut;   // standard output byte for byte
    bool killed = false;  // by RunOptions::killWhen

    // Standard output split at line feeds; a last line without one is kept.
    std::vector<std::string> Lines() const;
};

// How one of the child's standard streams is set up.
enum class Stream {
    File,        // a file: standard input holds the given text, output and error are kept
    Closed,      // no stream at all
    BrokenPipe,  // (output and error) a pipe that nobody reads: its reading end is closed
};

struct RunOptions {
    std::optional<std::string> input;  // standard input's text; empty input (immediate end) without it
    Stream in = Stream::File;
    Stream out = Stream::File;
    Stream err = Stream::File;
    // Variables set (UTF-8) in the child's environment, beside those it inherits.
    std::vector<std::pair<std::string, std::string>> environment;
    // A run still going after this long is killed; its exit status is -1.
    std::chrono::seconds timeLimit{300};
    // Asked over and over, with the program's process ID, while it runs; the
    // program is killed at once when it answers true.
    std::function<bool(long processId)> killWhen;
    // The largest file the child may write (as `ulimit -f` sets it); POSIX
    // only.
    std::optional<uint64_t> fileSizeLimit;
};

// Runs a program with the arguments (UTF-8) in `workDir`.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir, const RunOptions& options);
// With standard input the given text, or empty (immediate end of input).
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir,
                     const std::optional<std::string>& input = std::nullopt);

// The built qvxc, run as a user would.
RunResult RunQvxc(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                  const std::optional<std::string>& input = std::nullopt);
RunResult RunQvxc(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                  const RunOptions& options);

// How many files the process is writing in `folder` that have no name of
// their own yet (the output before it takes its name, the scratch file that
// holds a large output's bytes meanwhile): files without a name and the
// writer's named temporary files that it holds open (POSIX), or those
// temporary files once they hold bytes (Windows).
int TemporaryFilesWritten(long processId, const std::filesystem::path& folder);

// This test program's own process ID.
long CurrentProcessId();

// Hands `text` to the first program that opens Name() for reading, through a
// pipe of the system's that has a name: a FIFO in a folder of its own
// (POSIX), a named pipe under \\.\pipe\ (Windows). The text is written as
// the reader takes it and the pipe closed after it, which the reader sees as
// the end of the file. A pipe nobody opened is let go of when this goes.
class PipeServer {
   public:
    explicit PipeServer(std::string text);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    const std::string& Name() const { return name_; }

   private:
    struct Pipe;
    std::string name_;
    Pipe* pipe_;
};

// Sets up the test program itself before the tests start (test_main.cpp): on
// Windows, its own output in LF lines for the test discovery to read, and no
// error dialogs for it or the programs it starts.
void PrepareTestProcess();

}  // namespace qvx::test
