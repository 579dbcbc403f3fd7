// Archive files. The compiler reads an archive at positions, only what a
// lookup needs (the header, the directory, a texture's width and height);
// the tools take the whole file into memory. Either way a file that shrinks
// or changes while it is read gives an error, never a signal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "wad/wad_error.h"

namespace qvx {

// The reason given for an archive whose file no longer holds what it held
// when it was opened (cut short or rewritten by another program meanwhile).
inline constexpr const char* kArchiveChanged =
    "the file changed while it was being read (it is shorter than when it was opened)";

// An open archive and which file it is.
struct ArchiveFile {
    OsFile file;
    FileInfo info;
    const FileIdentity& Identity() const { return info.identity; }
};

// Opens an existing regular file for reading; nothing when it cannot, with
// the system's error number in `error` (a folder cannot be opened either), or
// kNotARegularFile for a FIFO, a device or a socket.
std::optional<ArchiveFile> OpenArchiveFile(const char* path, WadError& error);

// Where an archive's bytes come from: an open file read at positions, or
// bytes in memory.
class ArchiveSource {
   public:
    // The file stays open and is read as needed; with `keepOpen` false it is
    // read whole now and closed. Nothing, with the system's error number in
    // `error`, when it cannot be read; an empty file fails with EINVAL and one
    // of 4 GiB or more with EFBIG, as the archive code's 32-bit sizes need.
    static std::optional<ArchiveSource> FromFile(ArchiveFile file, bool keepOpen, WadError& error);
    // Bytes that outlive the source.
    static ArchiveSource FromBytes(std::span<const uint8_t> bytes);

    uint64_t Size() const { return size_; }
    // Bytes of the caller's, which it may change between reads.
    bool Borrowed() const { return !file_.IsOpen() && owned_.empty(); }
    // `length` bytes at `offset`, which the caller has checked lie inside
    // Size(); false, with the reason, when the file no longer holds them or
    // cannot be read.
    bool Read(uint64_t offset, size_t length, uint8_t* into, std::string& why) const;

   private:
    OsFile file_;
    std::vector<uint8_t> owned_;
    std::span<const uint8_t> bytes_;
    uint64_t size_ = 0;
};

// The whole of a file, read into memory.
class MappedFile {
   public:
    // Reads an opened file whole and closes it. Fails as
    // ArchiveSource::FromFile does, or with kArchiveChanged when the file grew
    // shorter meanwhile.
    static std::optional<MappedFile> Map(ArchiveFile file, WadError& error);
    static std::optional<MappedFile> Map(const char* path, WadError& error);
    // An archive: its header first, then, when the header is a WAD3
    // archive's, the whole file; a refused header is all that is read (it
    // is refused as part of the mapping alike).
    static std::optional<MappedFile> MapArchive(ArchiveFile file, WadError& error);

    std::span<const uint8_t> Bytes() const { return bytes_; }

   private:
    std::vector<uint8_t> bytes_;
};

}  // namespace qvx
