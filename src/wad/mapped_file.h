// Whole files mapped read-only. The archives are read in place; nothing but
// the width and height of a texture is ever copied out of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/platform.h"
#include "wad/wad_error.h"

namespace qvx {

// An open archive and which file it is.
struct ArchiveFile {
    OsFile file;
    FileInfo info;
    const FileIdentity& Identity() const { return info.identity; }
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

    MappedFile(MappedFile&& other) noexcept = default;
    MappedFile& operator=(MappedFile&& other) noexcept = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> Bytes() const
    {
        return view_ ? std::span<const uint8_t>(view_->Data(), view_->Size()) : std::span<const uint8_t>();
    }

   private:
    explicit MappedFile(FileView view) : view_(std::move(view)) {}

    std::optional<FileView> view_;
};

}  // namespace qvx
