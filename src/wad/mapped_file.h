// Whole files mapped read-only. The archives are read in place; nothing but
// the width and height of a texture is ever copied out of them.
#pragma once

#include <compare>
#include <cstdint>
#include <span>

#include "wad/wad_error.h"

namespace qvx {

// Which file a name leads to: two names of one file give the same identity.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// An open file, closed when this goes out of scope.
class ArchiveFile {
   public:
    explicit ArchiveFile(int fd) : fd_(fd) {}
    ArchiveFile(ArchiveFile&& other) noexcept : fd_(other.fd_), identity_(other.identity_) { other.fd_ = -1; }
    ArchiveFile& operator=(ArchiveFile&& other) noexcept;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile();

    int Descriptor() const { return fd_; }
    const FileIdentity& Identity() const { return identity_; }
    void SetIdentity(uint64_t device, uint64_t inode) { identity_ = {device, inode}; }

   private:
    int fd_;
    FileIdentity identity_;
};

// Opens an existing regular file for reading; throws CWADException with the
// system's error number when it cannot (a folder cannot be opened either),
// or with kNotARegularFile for a FIFO, a device or a socket.
ArchiveFile OpenArchiveFile(const char* path);

// The whole of a file, mapped read-only and unmapped when this goes out of
// scope. Its only owner: nothing else ever unmaps it.
class MappedFile {
   public:
    // Maps an opened file and closes it: the view keeps what it needs. Throws
    // CWADException with the failing step's error number; a file of length 0
    // fails at the mapping step.
    static MappedFile Map(ArchiveFile file);
    static MappedFile Map(const char* path) { return Map(OpenArchiveFile(path)); }

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const uint8_t> Bytes() const { return {base_, size_}; }

   private:
    MappedFile(const uint8_t* base, uint32_t size) : base_(base), size_(size) {}

    const uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace qvx
