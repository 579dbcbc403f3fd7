// WAD3 texture archives: read-only mapping of whole files and the errors of
// the texture catalogue. The archives are read in place; nothing but the
// width and height of a texture is ever copied out of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qvx {

// The one exception type of the compiler. Either a file operation failed
// (errorCode holds the system's error number, message is null) or an archive
// is malformed (errorCode 0, message is a constant of the program).
struct CWADException {
    uint32_t errorCode = 0;
    const char* message = nullptr;

    // From the current system error number.
    CWADException();
    explicit CWADException(uint32_t code) : errorCode(code) {}
    explicit CWADException(const char* text) : message(text) {}

    // The format message, or the system's description of the error number.
    std::string Reason() const;
};

// An open archive file, closed when this goes out of scope.
class ArchiveFile {
   public:
    explicit ArchiveFile(int fd) : fd_(fd) {}
    ArchiveFile(ArchiveFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ArchiveFile& operator=(ArchiveFile&& other) noexcept;
    ArchiveFile(const ArchiveFile&) = delete;
    ~ArchiveFile();

    int Descriptor() const { return fd_; }
    void Close();

   private:
    int fd_;
};

// Opens an existing file for reading; throws CWADException with the
// system's error number when it cannot (a folder cannot be opened either).
ArchiveFile OpenArchiveFile(const char* path);

// Maps the whole of an opened file read-only and closes the file: the view
// keeps what it needs. Throws CWADException with the failing step's error
// number; a file of length 0 fails at the mapping step.
void MapOpenedArchive(ArchiveFile file, const uint8_t** baseOut, uint32_t* sizeOut);

// Opens and maps a whole file read-only; either destination may be null.
// The view stays mapped until UnmapArchive (or a format error) releases it.
void MapFileReadOnly(const char* path, const uint8_t** baseOut, uint32_t* sizeOut);

// Names of textures and archives: ASCII letters compare without case,
// every other byte exactly.
bool EqualsIgnoringAsciiCase(const char* a, const char* b);

void UnmapArchive(const uint8_t* base, uint32_t size);

// Releases the malformed archive's view, then throws the format error.
[[noreturn]] void ThrowWadFormatError(const char* message, const uint8_t* base, uint32_t size);

// One mapped archive as the map reader keeps it: the path as the "wad"
// value wrote it and the view, unmapped when this goes out of scope.
class MappedArchive {
   public:
    MappedArchive(std::string path, const uint8_t* base, uint32_t size)
        : path_(std::move(path)), base_(base), size_(size)
    {
    }
    MappedArchive(MappedArchive&& other) noexcept;
    MappedArchive& operator=(MappedArchive&& other) noexcept;
    MappedArchive(const MappedArchive&) = delete;
    MappedArchive& operator=(const MappedArchive&) = delete;
    ~MappedArchive() { Release(); }

    const std::string& Path() const { return path_; }
    const uint8_t* Base() const { return base_; }
    uint32_t Size() const { return size_; }

    void Release();
    // A format error has already unmapped the view: never touch it again.
    void Forget()
    {
        base_ = nullptr;
        size_ = 0;
    }

   private:
    std::string path_;
    const uint8_t* base_;
    uint32_t size_;
};

}  // namespace qvx
