#include "wad/mapped_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qvx {
namespace {

// Sizes are 32-bit throughout the archive code; a larger file is refused
// rather than read through a truncated size. An empty archive fails as
// mapping an empty file does.
void CheckSize(uint64_t size)
{
    if (size == 0) throw CWADException(static_cast<uint32_t>(EINVAL));
    if (size > UINT32_MAX) throw CWADException(static_cast<uint32_t>(EFBIG));
}

// The whole file, which must still be as long as when it was opened.
std::vector<uint8_t> ReadWhole(const ArchiveFile& file)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(file.info.size));
    size_t got = 0;
    int error = 0;
    if (!ReadAt(file.file, 0, bytes.data(), bytes.size(), got, error))
        throw CWADException(static_cast<uint32_t>(error));
    if (got != bytes.size()) throw CWADException(kArchiveChanged);
    return bytes;
}

}  // namespace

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

ArchiveSource ArchiveSource::FromFile(ArchiveFile file, bool keepOpen)
{
    CheckSize(file.info.size);
    ArchiveSource source;
    source.size_ = file.info.size;
    if (keepOpen) {
        source.file_ = std::move(file.file);
    } else {
        source.owned_ = ReadWhole(file);
        source.bytes_ = source.owned_;
    }
    return source;
}

ArchiveSource ArchiveSource::FromBytes(std::span<const uint8_t> bytes)
{
    ArchiveSource source;
    source.bytes_ = bytes;
    source.size_ = bytes.size();
    return source;
}

bool ArchiveSource::Read(uint64_t offset, size_t length, uint8_t* into, std::string& why) const
{
    size_t got = 0;
    int error = 0;
    if (!file_.IsOpen()) {
        got = offset > bytes_.size() ? 0 : std::min<uint64_t>(length, bytes_.size() - offset);
        if (got > 0) std::memcpy(into, bytes_.data() + offset, got);
    } else if (!ReadAt(file_, offset, into, length, got, error)) {
        why = std::strerror(error);
        return false;
    }
    if (got == length) return true;
    why = kArchiveChanged;
    return false;
}

MappedFile MappedFile::Map(ArchiveFile file)
{
    CheckSize(file.info.size);
    MappedFile whole;
    whole.bytes_ = ReadWhole(file);
    return whole;
}

}  // namespace qvx
