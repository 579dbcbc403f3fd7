#include "mapreader/map_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "parallel/parallel.h"
#include "platform/platform.h"

namespace qvx {
namespace {

// Pages are handed back in steps of this size, not one page at a time.
constexpr size_t kReleaseStep = size_t{4} << 20;
// A file of several pieces is read a piece to a thread: one thread took
// 36 ms to copy 61 MB out of the system's cache into fresh pages.
constexpr size_t kPieceBytes = size_t{4} << 20;

// `size` bytes at the start of the file, and one more when there is one;
// `got` is less than `size` only at the file's end, as one read of it all
// would give.
bool ReadInPieces(const OsFile& file, char* into, size_t size, unsigned threads, size_t& got, int& error)
{
    const size_t pieces = (size + 1 + kPieceBytes - 1) / kPieceBytes;
    struct Piece {
        size_t length = 0;
        size_t got = 0;
        int error = 0;
        bool read = false;
    };
    std::vector<Piece> read(pieces);
    ParallelFor(pieces, threads, 1, [&](size_t k) {
        const size_t at = k * kPieceBytes;
        Piece& piece = read[k];
        piece.length = std::min(kPieceBytes, size + 1 - at);
        piece.read = ReadAt(file, at, into + at, piece.length, piece.got, piece.error);
    });
    // In order, up to the first piece the file ended in.
    got = 0;
    for (const Piece& piece : read) {
        if (!piece.read) {
            error = piece.error;
            return false;
        }
        got += piece.got;
        if (piece.got < piece.length) break;
    }
    return true;
}

std::nullopt_t Refuse(std::string* why, int error)
{
    if (why != nullptr) *why = ErrorText(error);
    return std::nullopt;
}

}  // namespace

std::optional<MapText> MapText::Read(const std::string& path, std::string* why, unsigned threads)
{
    int error = 0;
    OsFile file = OpenForReading(path, true, error);
    if (!file.IsOpen()) return Refuse(why, error);
    const std::optional<FileInfo> info = FileInfoOf(file, error);
    if (!info) return Refuse(why, error);

    MapText text;
    if (info->type == FileType::Regular) text.identity_ = info->identity;
    if (info->type == FileType::Regular && info->size > 0 && info->size < SIZE_MAX) {
        // One byte more than the size tells whether the file grew meanwhile.
        const size_t expected = static_cast<size_t>(info->size);
        if (std::optional<PageMemory> pages = PageMemory::Allocate(expected + 1)) {
            text.pages_ = std::move(pages);
            text.data_ = text.pages_->Data();
            size_t got = 0;
            const bool whole = threads > 1 && expected >= 2 * kPieceBytes
                                   ? ReadInPieces(file, text.data_, expected, threads, got, error)
                                   : ReadFully(file, text.data_, expected + 1, got, error);
            if (!whole) return Refuse(why, error);
            if (got <= expected) {
                text.size_ = got;
                return text;
            }
            // The file grew while being read: read it as a stream instead.
            text.fallback_.assign(text.data_, got);
            text.pages_.reset();
            text.data_ = nullptr;
        }
    } else if (info->type == FileType::Directory) {
        return Refuse(why, EISDIR);
    } else {
        // A pipe, a device, or a file that gives no size (as some system
        // files do): read as the reader asks.
        text.stream_ = std::move(file);
        return text;
    }
    char block[1 << 16];
    for (;;) {
        size_t got = 0;
        if (!ReadFully(file, block, sizeof block, got, error)) return Refuse(why, error);
        if (got == 0) break;
        text.fallback_.append(block, got);
    }
    text.data_ = text.fallback_.data();
    text.size_ = text.fallback_.size();
    return text;
}

MapText::MapText(MapText&& other) noexcept { *this = std::move(other); }

MapText& MapText::operator=(MapText&& other) noexcept
{
    if (this != &other) {
        std::swap(pages_, other.pages_);
        std::swap(size_, other.size_);
        std::swap(released_, other.released_);
        std::swap(fallback_, other.fallback_);
        std::swap(data_, other.data_);
        std::swap(identity_, other.identity_);
        std::swap(stream_, other.stream_);
        std::swap(streamError_, other.streamError_);
        std::swap(keepStream_, other.keepStream_);
        std::swap(kept_, other.kept_);
        // A string's characters may live inside the string itself.
        if (!pages_) data_ = fallback_.data();
        if (!other.pages_) other.data_ = other.fallback_.data();
    }
    return *this;
}

MapText::~MapText() = default;

size_t MapText::Fill(char* into, size_t size)
{
    if (!stream_.IsOpen() || !streamError_.empty()) return 0;
    size_t got = 0;
    int error = 0;
    if (!ReadFully(stream_, into, size, got, error)) {
        streamError_ = ErrorText(error);
        return 0;
    }
    if (keepStream_) kept_.append(into, got);
    return got;
}

std::optional<std::string> ReadMapFile(const std::string& path)
{
    std::optional<MapText> text = MapText::Read(path);
    if (!text) return std::nullopt;
    std::string whole(text->View());
    char block[1 << 16];
    while (const size_t got = text->Fill(block, sizeof block)) whole.append(block, got);
    if (!text->StreamError().empty()) return std::nullopt;
    return whole;
}

void MapText::ReleaseBefore(size_t offset)
{
    if (!pages_ || offset < released_ + kReleaseStep) return;
    const size_t page = PageMemory::PageSize();
    // Rounded down, because the page holding `offset` still has unread text. With 4096-byte pages,
    // offset 5000000 releases up to 4997120, and the next release waits for offset 9191424.
    const size_t end = offset / page * page;
    if (end <= released_) return;
    pages_->Release(released_, end);
    released_ = end;
}

}  // namespace qvx
