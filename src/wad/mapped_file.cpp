#include "wad/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qvx {

CWADException::CWADException() : errorCode(static_cast<uint32_t>(errno)) {}

std::string CWADException::Reason() const
{
    if (message != nullptr) return message;
    return std::strerror(static_cast<int>(errorCode));
}

ArchiveFile::~ArchiveFile()
{
    if (fd_ >= 0) ::close(fd_);
}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept
{
    std::swap(fd_, other.fd_);
    std::swap(identity_, other.identity_);
    return *this;
}

ArchiveFile OpenArchiveFile(const char* path)
{
    // A FIFO, a device or a socket is never opened: opening one can wait for
    // a writer or act on a device. Any other name goes on to open, for its
    // error.
    struct stat info {};
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw CWADException(kNotARegularFile);
    // Without blocking, should the name have become a FIFO meanwhile.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw CWADException();
    ArchiveFile file(fd);
    if (::fstat(fd, &info) != 0) throw CWADException();
    if (S_ISDIR(info.st_mode)) throw CWADException(static_cast<uint32_t>(EISDIR));
    if (!S_ISREG(info.st_mode)) throw CWADException(kNotARegularFile);
    file.SetIdentity(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
    return file;
}

MappedFile MappedFile::Map(ArchiveFile file)
{
    struct stat info {};
    if (::fstat(file.Descriptor(), &info) != 0) throw CWADException();
    // Sizes are 32-bit throughout the catalogue; a larger file is refused
    // rather than read through a truncated size.
    if (static_cast<uint64_t>(info.st_size) > UINT32_MAX) throw CWADException(static_cast<uint32_t>(EFBIG));
    const auto size = static_cast<uint32_t>(info.st_size);
    // A length of 0 fails here, as an empty archive must.
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
    if (view == MAP_FAILED) throw CWADException();
    return MappedFile(static_cast<const uint8_t*>(view), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    std::swap(base_, other.base_);
    std::swap(size_, other.size_);
    return *this;
}

MappedFile::~MappedFile()
{
    if (base_ != nullptr) ::munmap(const_cast<uint8_t*>(base_), size_);
}

}  // namespace qvx
