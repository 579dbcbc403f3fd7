#include "wad/mapped_file.h"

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

ArchiveFile OpenArchiveFile(const char* path)
{
    // A FIFO, a device or a socket is never opened: opening one can wait for
    // a writer or act on a device. Any other name goes on to open, for its
    // error.
    int error = 0;
    const std::optional<FileInfo> named = FileInfoOf(path, error);
    if (named && named->type == FileType::Other) throw CWADException(kNotARegularFile);
    // Without waiting, should the name have become a FIFO meanwhile.
    ArchiveFile archive{OpenForReading(path, false, error), {}};
    if (!archive.file.IsOpen()) throw CWADException(static_cast<uint32_t>(error));
    const std::optional<FileInfo> opened = FileInfoOf(archive.file, error);
    if (!opened) throw CWADException(static_cast<uint32_t>(error));
    if (opened->type == FileType::Directory) throw CWADException(static_cast<uint32_t>(EISDIR));
    if (opened->type != FileType::Regular) throw CWADException(kNotARegularFile);
    archive.info = *opened;
    return archive;
}

MappedFile MappedFile::Map(ArchiveFile file)
{
    // Sizes are 32-bit throughout the catalogue; a larger file is refused
    // rather than read through a truncated size.
    if (file.info.size > UINT32_MAX) throw CWADException(static_cast<uint32_t>(EFBIG));
    // A length of 0 fails here, as an empty archive must.
    int error = 0;
    std::optional<FileView> view = FileView::Map(file.file, file.info.size, error);
    if (!view) throw CWADException(static_cast<uint32_t>(error));
    return MappedFile(std::move(*view));
}

}  // namespace qvx
