// The test support's POSIX side: programs started by fork and exec, their
// standard streams on files, on a pipe nobody reads, or closed.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/reader_support.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program; ChildEnvironment reads the array up to its null
// entry.
extern char** environ;

namespace qvx::test {

const char* const kConsoleLineEnd = "\n";
const bool kWindowsNames = false;

// Nothing is opened or held here: every caller gets an empty pointer.
std::shared_ptr<void> HoldWithoutSharing(const std::filesystem::path&) { return nullptr; }

namespace {

// The child's environment: this process's, with the options' variables set.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        bool replaced = false;
        // The "=" right after the name keeps longer names apart: a setting for PATH drops
        // "PATH=/bin" but leaves "PATHS=/x" alone.
        for (const auto& [name, value] : settings)
            replaced =
                replaced || (variable.starts_with(name) && variable.substr(name.size()).starts_with('='));
        if (!replaced) variables.emplace_back(variable);
    }
    for (const auto& [name, value] : settings) variables.push_back(name + "=" + value);
    return variables;
}

// The null-ended array execve takes. It points into the strings' own storage, so they must outlive
// it and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

void PrepareTestProcess() {}

// Counts descriptors, not names, so a file already unlinked but still open is found by the
// "(deleted)" that Linux adds to its link. A process whose descriptors cannot be listed counts as
// zero.
int TemporaryFilesWritten(long processId, const std::filesystem::path& folder)
{
    int files = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(processId) + "/fd", error)) {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        // The added slash keeps a sibling out: for /tmp/a, a file in /tmp/ab does not match.
        if (target.starts_with(folder.string() + "/") &&
            (target.ends_with("(deleted)") || target.find("/.qvxc-") != std::string::npos))
            ++files;
    }
    return files;
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

bool IsFileMapped(const std::string& path)
{
    // The system lists resolved paths, so links are resolved first; this throws when the file does
    // not exist.
    const std::string canonical = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Each line starts with addresses and permissions and ends with the path, so only its tail
        // is compared.
        if (line.size() >= canonical.size() &&
            line.compare(line.size() - canonical.size(), canonical.size(), canonical) == 0)
            return true;
    }
    return false;
}

// Looks at descriptors only: a file still mapped after its descriptor was closed is not open by
// this test.
bool IsFileOpen(const std::string& path)
{
    const std::filesystem::path canonical = std::filesystem::canonical(path);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == canonical) return true;
    }
    return false;
}

// Standard streams go through files rather than pipes, so a large output can
// never block the child while the parent waits. Everything the child needs is
// made before the fork: between fork and exec it only opens, duplicates and
// closes descriptors.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir, const RunOptions& options)
{
    TempDir streams;
    const std::string paths[3] = {streams.Write("stdin", options.input.value_or("")).string(),
                                  (streams / "stdout").string(), (streams / "stderr").string()};
    const Stream kinds[3] = {options.in, options.out, options.err};
    const std::string dir = workDir.string();

    std::vector<std::string> argStorage{program.string()};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    // From here on argStorage and envStorage must not change, since argv and envp point into them.
    std::vector<char*> argv = Pointers(argStorage);
    std::vector<std::string> envStorage = ChildEnvironment(options.environment);
    std::vector<char*> envp = Pointers(envStorage);

    std::optional<rlimit> fileSizeLimit;
    if (options.fileSizeLimit) {
        const auto bytes = static_cast<rlim_t>(*options.fileSizeLimit);
        // Soft and hard limit alike, so an ordinary child cannot raise it again.
        fileSizeLimit = rlimit{bytes, bytes};
    }

    // One pipe serves both output streams; -1 means none was made.
    int pipeEnds[2] = {-1, -1};
    if ((options.out == Stream::BrokenPipe || options.err == Stream::BrokenPipe) && pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (int fd = 0; fd < 3; ++fd) {
            int source = -1;
            if (kinds[fd] == Stream::File) {
                source = open(paths[fd].c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
                // _exit, unlike exit, runs no exit handlers and flushes no buffers copied from the
                // test process.
                if (source < 0) _exit(127);
            } else if (kinds[fd] == Stream::BrokenPipe) {
                source = pipeEnds[1];
            }
            if (source >= 0 && dup2(source, fd) < 0) _exit(127);
        }
        // Closed only after every open: with 0 closed earlier, the next open would be given number
        // 0.
        for (int fd = 0; fd < 3; ++fd)
            if (kinds[fd] == Stream::Closed) close(fd);
        // The child's own read end has to go too, or the pipe would still have a reader and writes
        // to it would not fail.
        if (pipeEnds[0] >= 0) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        // Comes after the stream files are opened by their paths; a relative program path is then
        // looked up from workDir.
        if (chdir(dir.c_str()) != 0) _exit(127);
        // Whatever the test process ignores, the child starts with SIGPIPE
        // and SIGXFSZ as they are by default.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (fileSizeLimit && setrlimit(RLIMIT_FSIZE, &*fileSizeLimit) != 0) _exit(127);
        // Returns only on failure, which the parent then sees as exit status 127.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Nobody will ever read the pipe.
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
    }

    RunResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    for (;;) {
        // Gives 0 while the child still runs, so the loop goes on to killWhen and the deadline.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        // Stays false when the time limit ends the run, which tells the two kinds of kill apart.
        result.killed = options.killWhen && options.killWhen(pid);
        if (result.killed || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child so that no zombie stays. The result then carries no output
            // or exit status from the run.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return result;
        }
        // A question to ask is asked as often as it can be.
        if (!options.killWhen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A child ended by a signal has no exit status and gives -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A stream that was closed or on the pipe has no file, and reads as empty.
    result.rawOut = ReadFileBytes(paths[1]);
    result.out = result.rawOut;
    result.err = ReadFileBytes(paths[2]);
    return result;
}

// Shared with the writer thread, so it must live until that thread is joined.
struct PipeServer::Pipe {
    TempDir folder;
    std::atomic<bool> stop{false};
    std::thread writer;
};

PipeServer::PipeServer(std::string text) : pipe_(new Pipe)
{
    name_ = (pipe_->folder.Path() / "pipe").string();
    if (mkfifo(name_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    pipe_->writer = std::thread([name = name_, text = std::move(text), &stop = pipe_->stop] {
        // A reader that goes before the end makes the writes fail (EPIPE)
        // instead of signalling the test program.
        sigset_t pipeSignal;
        // Blocked in this thread alone; a failed write raises SIGPIPE in the thread that wrote.
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // Opened once a reader is there, which may never come.
        int fd = -1;
        // Without a reader a non-blocking open fails at once, so stop is checked about every
        // millisecond; a blocking open could wait forever.
        while (!stop && (fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0) return;
        // Blocking again, so a full pipe makes write wait instead of failing with EAGAIN, which
        // would end the loop early.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = write(fd, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        close(fd);
        // A zero timeout takes a SIGPIPE left pending without waiting for one.
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    });
}

PipeServer::~PipeServer()
{
    // Ends only the wait for a reader; a writer already connected first finishes its text or
    // fails. The join must precede the delete, which frees stop and removes the folder.
    pipe_->stop = true;
    pipe_->writer.join();
    delete pipe_;
}

}  // namespace qvx::test
