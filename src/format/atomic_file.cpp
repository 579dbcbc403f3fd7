#include "format/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qvx {
namespace {

// The fault a test asked for. Null in every normal run, where a test of this
// pointer at each step is all the seam costs.
const OutputFault* gFault = nullptr;

bool FaultAt(OutputStep step) { return gFault != nullptr && gFault->step == step; }

// As the kernel's own limit on links followed in one name.
constexpr int kMaxLinkHops = 40;
// Names are random: another attempt only ever follows a deliberate clash.
constexpr int kTempNameAttempts = 64;

std::string Reason(int errorNumber) { return errorNumber != 0 ? std::strerror(errorNumber) : "I/O error"; }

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

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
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

ScopedOutputFault::ScopedOutputFault(const OutputFault& fault) : fault_(fault) { gFault = &fault_; }

ScopedOutputFault::~ScopedOutputFault() { gFault = nullptr; }

AtomicFile::~AtomicFile()
{
    if (!committed_) Discard();
}

bool AtomicFile::Fail(int errorNumber)
{
    if (!failed_) error_ = Reason(errorNumber);
    failed_ = true;
    return false;
}

void AtomicFile::Discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

bool AtomicFile::Open(const std::string& targetName)
{
    if (targetName.empty()) return Fail(ENOENT);
    struct stat info {};
    if (::stat(targetName.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(info.st_mode)) {
            direct_ = true;
            target_ = targetName;
            if (FaultAt(OutputStep::Open)) return Fail(gFault->error);
            fd_ = ::open(targetName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
            return fd_ >= 0 || Fail(errno);
        }
        // A file that may not be written to is not replaced either.
        const int probe = ::open(targetName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) return Fail(errno);
        ::close(probe);
        keptMode_ = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    const Resolved resolved = FollowLinks(targetName);
    if (resolved.error != 0) return Fail(resolved.error);
    target_ = resolved.path;
    folder_ = FolderOf(target_);
    if (FaultAt(OutputStep::Open)) return Fail(gFault->error);

    // An unnamed file vanishes with the process: a killed run leaves nothing.
    const bool unnamedRefused = gFault != nullptr && gFault->noUnnamedFiles;
    fd_ = unnamedRefused ? -1 : ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0 && ::access(DescriptorPath(fd_).c_str(), F_OK) == 0) {
        unnamed_ = true;
        return true;
    }
    if (fd_ >= 0) ::close(fd_);
    // The file system cannot make one (or its name could not be given later):
    // a named file that a killed run leaves behind, but that no later run
    // ever trips over.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = folder_ + "/" + UniqueName();
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

void AtomicFile::Write(std::span<const uint8_t> bytes)
{
    if (failed_) return;
    size_t size = bytes.size();
    int faultError = 0;
    if (FaultAt(OutputStep::Write) && gFault->byte < written_ + size) {
        size = static_cast<size_t>(gFault->byte > written_ ? gFault->byte - written_ : 0);
        faultError = gFault->error;
    }
    const uint8_t* next = bytes.data();
    while (size > 0) {
        const ssize_t n = ::write(fd_, next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            return;
        }
        next += n;
        size -= static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
    if (faultError != 0) Fail(faultError);
}

void AtomicFile::Write(std::string_view bytes)
{
    Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The complete file takes the target's name. An unnamed file is linked
// straight to a free target name; over an existing target it is linked to a
// name of its own first, as a rename needs one.
bool AtomicFile::PlaceOverTarget()
{
    if (unnamed_) {
        const std::string self = DescriptorPath(fd_);
        if (!FaultAt(OutputStep::Rename) &&
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (!FaultAt(OutputStep::Rename) && errno != EEXIST) return Fail(errno);
        for (int attempt = 0; tempPath_.empty(); ++attempt) {
            const std::string candidate = folder_ + "/" + UniqueName();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempPath_ = candidate;
            } else if (errno != EEXIST || attempt + 1 == kTempNameAttempts) {
                return Fail(errno);
            }
        }
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        return Fail(errno);
    }
    fd_ = -1;
    if (FaultAt(OutputStep::Rename)) return Fail(gFault->error);
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return Fail(errno);
    tempPath_.clear();
    return true;
}

bool AtomicFile::Commit()
{
    // The bytes reach the disk before the name does, so that a crash leaves
    // the old file or the new one, never an empty one.
    if (!failed_ && FaultAt(OutputStep::Flush)) Fail(gFault->error);
    if (!failed_ && !direct_ && ::fsync(fd_) != 0) Fail(errno);
    // A replaced file keeps its permissions.
    if (!failed_ && keptMode_) (void)::fchmod(fd_, *keptMode_);
    if (!failed_ && direct_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail(errno);
    } else if (!failed_) {
        PlaceOverTarget();
    }
    if (failed_) {
        Discard();
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    committed_ = true;
    return true;
}

std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    AtomicFile file;
    if (!file.Open(path)) return file.Error();
    file.Write(bytes);
    if (!file.Commit()) return file.Error();
    return std::nullopt;
}

FileBytes ReadWholeFile(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return {std::nullopt, "is a directory"};
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, Reason(errno)};
    std::ostringstream stream;
    stream << in.rdbuf();
    if (in.bad()) return {std::nullopt, "read error"};
    return {std::move(stream).str(), {}};
}

}  // namespace qvx
