#include "mapreader/map_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace qvx {
namespace {

// Pages are handed back in steps of this size, not one page at a time.
constexpr size_t kReleaseStep = size_t{4} << 20;

std::nullopt_t Refuse(std::string* why, int error)
{
    if (why != nullptr) *why = ErrorText(error);
    return std::nullopt;
}

}  // namespace

std::optional<MapText> MapText::Read(const std::string& path, std::string* why)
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
            if (!ReadFully(file, text.data_, expected + 1, got, error)) return Refuse(why, error);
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
    const size_t end = offset / page * page;
    if (end <= released_) return;
    pages_->Release(released_, end);
    released_ = end;
}

}  // namespace qvx
