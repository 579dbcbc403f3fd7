#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "wad/wad.h"

namespace qvx {

CWADException::CWADException() : errorCode(static_cast<uint32_t>(errno)) {}

std::string CWADException::Reason() const
{
    if (message != nullptr) return message;
    return std::strerror(static_cast<int>(errorCode));
}

ArchiveFile::~ArchiveFile() { Close(); }

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void ArchiveFile::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ArchiveFile OpenArchiveFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CWADException();
    ArchiveFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw CWADException();
    if (S_ISDIR(info.st_mode)) throw CWADException(static_cast<uint32_t>(EISDIR));
    return file;
}

void MapOpenedArchive(ArchiveFile file, const uint8_t** baseOut, uint32_t* sizeOut)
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
    file.Close();
    if (baseOut != nullptr) *baseOut = static_cast<const uint8_t*>(view);
    if (sizeOut != nullptr) *sizeOut = size;
}

void MapFileReadOnly(const char* path, const uint8_t** baseOut, uint32_t* sizeOut)
{
    MapOpenedArchive(OpenArchiveFile(path), baseOut, sizeOut);
}

void UnmapArchive(const uint8_t* base, uint32_t size)
{
    if (base != nullptr) ::munmap(const_cast<uint8_t*>(base), size);
}

void ThrowWadFormatError(const char* message, const uint8_t* base, uint32_t size)
{
    UnmapArchive(base, size);
    throw CWADException(message);
}

MappedArchive::MappedArchive(MappedArchive&& other) noexcept
    : path_(std::move(other.path_)), base_(other.base_), size_(other.size_)
{
    other.Forget();
}

MappedArchive& MappedArchive::operator=(MappedArchive&& other) noexcept
{
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        base_ = other.base_;
        size_ = other.size_;
        other.Forget();
    }
    return *this;
}

void MappedArchive::Release()
{
    UnmapArchive(base_, size_);
    Forget();
}

}  // namespace qvx
