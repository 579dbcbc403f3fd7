// The operating system's interface on Linux and other POSIX systems.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_faults.h"

namespace qvx {
namespace {

using Faults = PlatformFaultCheck;

// As the kernel's own limit on links followed in one name.
constexpr int kMaxLinkHops = 40;
// Names are random: another attempt only ever follows a deliberate clash.
constexpr int kTempNameAttempts = 64;

int Fd(const OsFile& file) { return static_cast<int>(file.Native()); }

FileInfo InfoOf(const struct stat& info)
{
    FileInfo result;
    result.type = S_ISREG(info.st_mode)   ? FileType::Regular
                  : S_ISDIR(info.st_mode) ? FileType::Directory
                                          : FileType::Other;
    result.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    result.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return result;
}

struct Resolved {
    std::string path;
    int error = 0;
};

// The name a chain of symbolic links ends at, whether a file of that name
// exists or not; ELOOP for a chain that never ends.
Resolved FollowLinks(std::string path)
{
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {path, 0};
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (length < 0) return {path, errno};
        if (static_cast<size_t>(length) == sizeof buffer) return {path, ENAMETOOLONG};
        if (length == 0) return {path, ENOENT};
        std::string next(buffer, static_cast<size_t>(length));
        // A relative link is relative to the folder that holds it.
        const size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = std::move(next);
    }
    return {path, ELOOP};
}

// An unnamed file is given a name through the process's own view of its
// descriptors, which needs no privilege.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string UniqueName()
{
    static std::atomic<unsigned> counter{0};
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (uint64_t{++counter} << 48);
    }
    char name[64];
    std::snprintf(name, sizeof name, ".qvxc-%ld-%016llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random));
    return name;
}

}  // namespace

// ---- Files ----

OsFile& OsFile::operator=(OsFile&& other) noexcept
{
    std::swap(native_, other.native_);
    return *this;
}

int OsFile::Close()
{
    if (native_ == kClosed) return 0;
    const int fd = static_cast<int>(std::exchange(native_, kClosed));
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (const int injected = Faults::Fails(PlatformCall::Close); injected != 0) return injected;
    return closed;
}

OsFile OpenForReading(const std::string& path, bool wait, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::OpenForReading); injected != 0) {
        error = injected;
        return {};
    }
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (wait ? 0 : O_NONBLOCK);
    const int fd = ::open(path.c_str(), flags);
    error = fd < 0 ? errno : 0;
    return OsFile(fd);
}

std::optional<FileInfo> FileInfoOf(const std::string& path, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::FileInfo); injected != 0) {
        error = injected;
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    return InfoOf(info);
}

std::optional<FileInfo> FileInfoOf(const OsFile& file, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::FileInfo); injected != 0) {
        error = injected;
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(Fd(file), &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    return InfoOf(info);
}

bool NameIsFree(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return status.type() == std::filesystem::file_type::not_found;
}

namespace {

// Calls `readOnce(into, length, done)` until `size` bytes or the end of the
// file, going on after an interrupted call.
template <typename ReadOnce>
bool ReadUntilFull(PlatformCall call, char* into, size_t size, size_t& got, int& error, ReadOnce readOnce)
{
    got = 0;
    if (const int injected = Faults::Fails(call); injected != 0) {
        error = injected;
        return false;
    }
    while (got < size) {
        const ssize_t n = readOnce(into + got, size - got, got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadFully(const OsFile& file, void* into, size_t size, size_t& got, int& error)
{
    return ReadUntilFull(PlatformCall::Read, static_cast<char*>(into), size, got, error,
                         [&](char* next, size_t length, size_t) { return ::read(Fd(file), next, length); });
}

bool ReadAt(const OsFile& file, uint64_t offset, void* into, size_t size, size_t& got, int& error)
{
    return ReadUntilFull(PlatformCall::ReadAt, static_cast<char*>(into), size, got, error,
                         [&](char* next, size_t length, size_t done) {
                             return ::pread(Fd(file), next, length, static_cast<off_t>(offset + done));
                         });
}

int WriteAt(const OsFile& file, uint64_t offset, const void* bytes, size_t size)
{
    const int injected = Faults::WriteFails(PlatformCall::WriteAt, offset, size);
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = ::pwrite(Fd(file), next, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        next += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return injected;
}

OsFile MakeScratchFile(const std::string& folder, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::MakeScratchFile); injected != 0) {
        error = injected;
        return {};
    }
    if (!Faults::UnnamedFilesRefused()) {
        OsFile file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (file.IsOpen()) return file;
    }
    // The file system cannot make a file without a name: one with a name that
    // goes at once, so that only a kill in between could leave it behind.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = folder + "/" + UniqueName();
        OsFile file(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (!file.IsOpen()) {
            if (errno == EEXIST) continue;
            error = errno;
            return {};
        }
        if (::unlink(candidate.c_str()) == 0) return file;
        error = errno;
        return {};
    }
    error = EEXIST;
    return {};
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    if (Faults::Fails(PlatformCall::ListFolder) != 0) return false;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return !error;
}

int WriteNewFile(const std::string& path, std::string_view bytes)
{
    size_t stored = bytes.size();
    const int injected = Faults::WriteFails(PlatformCall::WriteNewFile, 0, stored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;
    bytes = bytes.substr(0, stored);
    int error = 0;
    while (!bytes.empty() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = injected;
    if (error != 0) ::unlink(path.c_str());
    return error;
}

std::string FolderOfName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string NameInFolder(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    joined += '/';
    joined += name;
    return joined;
}

// ---- Pages ----

std::optional<PageMemory> PageMemory::Allocate(size_t size)
{
    if (Faults::Fails(PlatformCall::AllocatePages) != 0) return std::nullopt;
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return std::nullopt;
    return PageMemory(static_cast<char*>(pages), size);
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept
{
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

PageMemory::~PageMemory()
{
    if (data_ != nullptr) ::munmap(data_, size_);
}

void PageMemory::Release(size_t begin, size_t end)
{
    if (end > begin) ::madvise(data_ + begin, end - begin, MADV_DONTNEED);
}

size_t PageMemory::PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// ---- Memory the process can have ----

std::optional<uint64_t> MemoryForProcess()
{
    std::optional<uint64_t> most;
    const auto limit = [&](uint64_t bytes) { most = most ? std::min(*most, bytes) : bytes; };
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) limit(static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize));
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit bound {};
        if (::getrlimit(resource, &bound) == 0 && bound.rlim_cur != RLIM_INFINITY)
            limit(static_cast<uint64_t>(bound.rlim_cur));
    }
    // A control group's limit (cgroup v2, as a container sees its own): "max"
    // or a number of bytes; absent elsewhere.
    if (std::FILE* file = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long bytes = 0;
        if (std::fscanf(file, "%llu", &bytes) == 1) limit(bytes);
        std::fclose(file);
    }
    return most;
}

// ---- Replacing a file ----

int ReplacementFile::Prepare(const std::string& target)
{
    if (const int injected = Faults::Fails(PlatformCall::PrepareReplacement); injected != 0) return injected;
    if (target.empty()) return ENOENT;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return EISDIR;
        if (!S_ISREG(info.st_mode)) {
            direct_ = true;
            target_ = target;
            return 0;
        }
        // A file that may not be written to is not replaced either.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) return errno;
        ::close(probe);
        keptMode_ = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return errno;
    }
    const Resolved resolved = FollowLinks(target);
    if (resolved.error != 0) return resolved.error;
    target_ = resolved.path;
    folder_ = FolderOfName(target_);
    return 0;
}

int ReplacementFile::Create()
{
    if (const int injected = Faults::Fails(PlatformCall::CreateReplacement); injected != 0) return injected;
    if (direct_) {
        file_ = OsFile(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
        return file_.IsOpen() ? 0 : errno;
    }
    // An unnamed file vanishes with the process: a killed run leaves nothing.
    if (!Faults::UnnamedFilesRefused()) {
        file_ = OsFile(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (file_.IsOpen() && ::access(DescriptorPath(Fd(file_)).c_str(), F_OK) == 0) {
            unnamed_ = true;
            return 0;
        }
        file_.Close();
    }
    // The file system cannot make one (or its name could not be given later):
    // a named file that a killed run leaves behind, but that no later run
    // ever trips over.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = folder_ + "/" + UniqueName();
        file_ = OsFile(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (file_.IsOpen()) {
            tempPath_ = candidate;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int ReplacementFile::Write(const void* bytes, size_t size, uint64_t& written)
{
    const int injected = Faults::WriteFails(PlatformCall::WriteReplacement, size_, size);
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(Fd(file_), next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        next += n;
        size -= static_cast<size_t>(n);
        written += static_cast<uint64_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
    return injected;
}

int ReplacementFile::CopyInSystem(const OsFile& source, uint64_t offset, uint64_t size, uint64_t& written)
{
#ifdef __linux__
    if (Faults::SystemCopyRefused()) return 0;
    size_t length = static_cast<size_t>(std::min<uint64_t>(size, SIZE_MAX));
    const int injected = Faults::WriteFails(PlatformCall::WriteReplacement, size_, length);
    if (injected != 0) size = length;
    // Inside the kernel, without a copy through this process; a file system
    // that can share the blocks does so. Where the files do not allow it (a
    // device, another kind of file system), the caller copies the rest.
    constexpr size_t kMaxCopy = size_t{1} << 30;
    while (size > 0) {
        auto from = static_cast<off64_t>(offset);
        const ssize_t n = ::copy_file_range(Fd(source), &from, Fd(file_), nullptr,
                                            static_cast<size_t>(size < kMaxCopy ? size : kMaxCopy), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EPERM || errno == EBADF))
            break;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
        written += static_cast<uint64_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
    return injected;
#else
    (void)source;
    (void)offset;
    (void)size;
    (void)written;
    // Every byte goes through the caller's buffer.
    size_t none = 0;
    return Faults::WriteFails(PlatformCall::WriteReplacement, size_, none);
#endif
}

void ReplacementFile::StartWriteBack(uint64_t offset, uint64_t size)
{
#ifdef __linux__
    if (direct_ || size == 0) return;
    (void)::sync_file_range(Fd(file_), static_cast<off64_t>(offset), static_cast<off64_t>(size),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)size;
#endif
}

int ReplacementFile::Flush()
{
    if (const int injected = Faults::Fails(PlatformCall::FlushReplacement); injected != 0) return injected;
    if (direct_) return 0;
    return ::fsync(Fd(file_)) == 0 ? 0 : errno;
}

// The complete file takes the target's name. An unnamed file is linked
// straight to a free target name; over an existing target it is linked to a
// name of its own first, as a rename needs one.
int ReplacementFile::KeepEarlier()
{
    if (const int injected = Faults::Fails(PlatformCall::KeepEarlier); injected != 0) return injected;
    if (direct_ || !earlierPath_.empty()) return 0;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = folder_ + "/" + UniqueName();
        if (::link(target_.c_str(), candidate.c_str()) == 0) {
            earlierPath_ = candidate;
            return 0;
        }
        if (errno == ENOENT) {
            noEarlier_ = true;  // nothing earlier to keep
            return 0;
        }
        // A file system that cannot give a file a second name (FAT, say):
        // the set is placed all the same, only Unplace cannot give this one
        // back.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == ENOSYS) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int ReplacementFile::Place()
{
    if (const int injected = Faults::Fails(PlatformCall::PlaceReplacement); injected != 0) return injected;
    if (direct_) return file_.Close();
    // A replaced file keeps its permissions.
    if (keptMode_) (void)::fchmod(Fd(file_), *keptMode_);
    if (unnamed_) {
        const std::string self = DescriptorPath(Fd(file_));
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file_.Close();
            unnamed_ = false;
            placed_ = true;
            return 0;
        }
        if (errno != EEXIST) return errno;
        for (int attempt = 0; tempPath_.empty(); ++attempt) {
            const std::string candidate = folder_ + "/" + UniqueName();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempPath_ = candidate;
            } else if (errno != EEXIST || attempt + 1 == kTempNameAttempts) {
                return errno;
            }
        }
        unnamed_ = false;
    }
    if (const int error = file_.Close(); error != 0) return error;
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return errno;
    tempPath_.clear();
    placed_ = true;
    return 0;
}

int ReplacementFile::Unplace()
{
    if (const int injected = Faults::Fails(PlatformCall::Unplace); injected != 0) return injected;
    if (!placed_ || direct_) return 0;
    placed_ = false;
    if (!earlierPath_.empty()) {
        if (::rename(earlierPath_.c_str(), target_.c_str()) != 0) return errno;
        earlierPath_.clear();
        return 0;
    }
    // An earlier file that was not kept cannot be given back; it is not
    // removed either.
    if (!noEarlier_) return EEXIST;
    return ::unlink(target_.c_str()) == 0 ? 0 : errno;
}

void ReplacementFile::Discard()
{
    file_.Close();
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    if (!earlierPath_.empty()) ::unlink(earlierPath_.c_str());
    earlierPath_.clear();
}

// ---- The process ----

ProgramArguments::ProgramArguments(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) values_.emplace_back(argv[i]);
    for (std::string& value : values_) pointers_.push_back(value.data());
    // As in argv, a null pointer follows the last argument.
    pointers_.push_back(nullptr);
}

bool PrepareStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: this one, as every lower one is open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    // A write to a pipe without a reader then fails with EPIPE, which the
    // console ignores, instead of killing the process; a write past the limit
    // on file size fails with EFBIG, a failed write like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

std::optional<uint64_t> FileSizeLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<uint64_t>(limit.rlim_cur);
}

bool StandardErrorIsOpen() { return ::fcntl(STDERR_FILENO, F_GETFD) != -1; }

const std::string_view kTextLineEnd = "\n";

// A write to a pipe that nobody reads fails quietly here instead of raising
// SIGPIPE, which would stop the program before its output is written.
void WriteStandardError(std::string_view text)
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
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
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

void StartAwayFromCaller(std::jthread& thread)
{
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE) return;
    cpu_set_t away = allowed;
    CPU_CLR(here, &away);
    if (CPU_COUNT(&away) == 0) return;
    pthread_setaffinity_np(thread.native_handle(), sizeof away, &away);
#else
    (void)thread;
#endif
}

void AllowEveryProcessor()
{
#ifdef __linux__
    // The process's first thread has the processors the process was given.
    cpu_set_t allowed;
    if (sched_getaffinity(getpid(), sizeof allowed, &allowed) != 0) return;
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
#endif
}

#if defined(__GLIBC__)
namespace {

// What the GNU C library's malloc reserves for each heap it makes for
// threads besides the main one (twice its largest mmap threshold).
constexpr uint64_t kThreadHeapBytes = sizeof(long) == 8 ? uint64_t{64} << 20 : uint64_t{1} << 20;

// Heaps, the main one included: one per processor (more threads than
// processors never all allocate at once; the library's own bound is eight
// per processor), and under an address-space limit no more than a quarter of
// it holds beside the main heap. 0: no bound known.
uint64_t HeapsAllowed()
{
    uint64_t heaps = std::thread::hardware_concurrency();
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t fit = 1 + static_cast<uint64_t>(limit.rlim_cur) / 4 / kThreadHeapBytes;
        heaps = heaps == 0 ? fit : std::min(heaps, fit);
    }
    return heaps;
}

// How far a heap grows at a time once threads share the work. The library
// grows a thread's heap by what the allocation at hand needs, page by page,
// each step an mprotect of the heap's reservation; with a dozen threads
// faulting their pages in, every step waits on the process's memory-map lock
// (about 15,000 of them compiling a city of 100,000 boxes on 15 threads, a
// tenth of its processor time). Grown 16 MiB at a time the same compile makes
// 29. Pages grown into and not yet used are address space, not memory: the
// resident size does not change. Under an address-space limit the heaps grow
// as the library does by itself, as they then must fit in less.
constexpr size_t kHeapGrowthBytes = size_t{16} << 20;
// For large work, the whole of a thread's heap (64 MiB) at once: a city of
// 1,000,000 boxes (627 MB of map) on 15 threads then made 30 of those calls
// instead of 83,382, and its system time went from 5.2 to 2.7 s. A heap also
// keeps that much of what is freed at its top instead of handing it back,
// which raised that city's peak resident size from 735 to 777 MB, and would
// have doubled that of small maps whose memory comes and goes.
constexpr size_t kLargeWorkHeapGrowthBytes = size_t{64} << 20;
constexpr uint64_t kLargeWorkBytes = uint64_t{256} << 20;
std::atomic<uint64_t> gExpectedWork{0};

bool AddressSpaceLimited()
{
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace
#endif

void ReserveLittleForThreads()
{
#if defined(__GLIBC__)
    // Both are read when a thread starts (its stack) and when it first
    // allocates (its heap): set once, before any helper thread exists.
    static const bool done = [] {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0)
                pthread_setattr_default_np(&attributes);
            pthread_attr_destroy(&attributes);
        }
        if (const uint64_t heaps = HeapsAllowed(); heaps > 0)
            mallopt(M_ARENA_MAX, static_cast<int>(std::min<uint64_t>(heaps, INT_MAX)));
        const size_t growth =
            gExpectedWork.load() >= kLargeWorkBytes ? kLargeWorkHeapGrowthBytes : kHeapGrowthBytes;
        if (!AddressSpaceLimited()) mallopt(M_TOP_PAD, static_cast<int>(growth));
        return true;
    }();
    (void)done;
#endif
}

void ExpectWorkOfSize(uint64_t bytes)
{
#if defined(__GLIBC__)
    gExpectedWork.store(bytes);
#else
    (void)bytes;
#endif
}

}  // namespace qvx
