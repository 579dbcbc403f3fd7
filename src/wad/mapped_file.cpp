#include "wad/mapped_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "wad/wad3_directory.h"

namespace qvx {
namespace {

// Sizes are 32-bit throughout the archive code; a larger file is refused
// rather than read through a truncated size. An empty archive fails as
// mapping an empty file does.
std::optional<WadError> SizeError(uint64_t size)
{
    if (size == 0) return WadError{.code = EINVAL};
    if (size > UINT32_MAX) return WadError{.code = EFBIG};
    return std::nullopt;
}

// The whole file, which must still be as long as when it was opened.
std::optional<std::vector<uint8_t>> ReadWhole(const ArchiveFile& file, WadError& error)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(file.info.size));
    size_t got = 0;
    int code = 0;
    if (!ReadAt(file.file, 0, bytes.data(), bytes.size(), got, code)) return FailWith(error, {.code = code});
    if (got != bytes.size()) return FailWith(error, {.message = kArchiveChanged});
    return bytes;
}

}  // namespace

std::string WadError::Reason() const
{
    if (message != nullptr) return message;
    return ErrorText(code);
}

std::optional<ArchiveFile> OpenArchiveFile(const char* path, WadError& error)
{
    // A FIFO, a device or a socket is never opened: opening one can wait for
    // a writer or act on a device. Any other name goes on to open, for its
    // error.
    int code = 0;
    const std::optional<FileInfo> named = FileInfoOf(path, code);
    if (named && named->type == FileType::Other) return FailWith(error, {.message = kNotARegularFile});
    // Without waiting, should the name have become a FIFO meanwhile.
    ArchiveFile archive{OpenForReading(path, false, code), {}};
    if (!archive.file.IsOpen()) return FailWith(error, {.code = code});
    const std::optional<FileInfo> opened = FileInfoOf(archive.file, code);
    if (!opened) return FailWith(error, {.code = code});
    if (opened->type == FileType::Directory) return FailWith(error, {.code = EISDIR});
    if (opened->type != FileType::Regular) return FailWith(error, {.message = kNotARegularFile});
    archive.info = *opened;
    return archive;
}

std::optional<ArchiveSource> ArchiveSource::FromFile(ArchiveFile file, bool keepOpen, WadError& error)
{
    if (const std::optional<WadError> size = SizeError(file.info.size)) return FailWith(error, *size);
    ArchiveSource source;
    source.size_ = file.info.size;
    if (keepOpen) {
        source.file_ = std::move(file.file);
    } else {
        std::optional<std::vector<uint8_t>> bytes = ReadWhole(file, error);
        if (!bytes) return std::nullopt;
        source.owned_ = std::move(*bytes);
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
        why = ErrorText(error);
        return false;
    }
    if (got == length) return true;
    why = kArchiveChanged;
    return false;
}

std::optional<MappedFile> MappedFile::Map(ArchiveFile file, WadError& error)
{
    if (const std::optional<WadError> size = SizeError(file.info.size)) return FailWith(error, *size);
    std::optional<std::vector<uint8_t>> bytes = ReadWhole(file, error);
    if (!bytes) return std::nullopt;
    MappedFile whole;
    whole.bytes_ = std::move(*bytes);
    return whole;
}

std::optional<MappedFile> MappedFile::MapArchive(ArchiveFile file, WadError& error)
{
    if (const std::optional<WadError> size = SizeError(file.info.size)) return FailWith(error, *size);
    std::vector<uint8_t> head(kWad3HeaderSize);
    size_t got = 0;
    int code = 0;
    if (!ReadAt(file.file, 0, head.data(), head.size(), got, code)) return FailWith(error, {.code = code});
    head.resize(got);
    if (ReadWad3Header(head, file.info.size).problem == Wad3Problem::None) return Map(std::move(file), error);
    MappedFile refused;
    refused.bytes_ = std::move(head);
    return refused;
}

std::optional<MappedFile> MappedFile::Map(const char* path, WadError& error)
{
    std::optional<ArchiveFile> file = OpenArchiveFile(path, error);
    if (!file) return std::nullopt;
    return Map(std::move(*file), error);
}

}  // namespace qvx
