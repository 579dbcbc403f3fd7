#include "mapreader/map_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qvx {
namespace {

// Pages are handed back in steps of this size, not one page at a time.
constexpr size_t kReleaseStep = size_t{4} << 20;

class Descriptor {
   public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

   private:
    int fd_;
};

// Reads until the end of the file or `limit` bytes; false on a read error.
bool ReadAll(int fd, char* into, size_t limit, size_t& got)
{
    got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, into + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::nullopt_t Refuse(std::string* why)
{
    if (why != nullptr) *why = std::strerror(errno);
    return std::nullopt;
}

}  // namespace

std::optional<MapText> MapText::Read(const std::string& path, std::string* why)
{
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return Refuse(why);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return Refuse(why);

    MapText text;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // One byte more than the size tells whether the file grew meanwhile.
        const size_t expected = static_cast<size_t>(info.st_size);
        void* pages =
            ::mmap(nullptr, expected + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) {
            text.data_ = static_cast<char*>(pages);
            text.mapped_ = expected + 1;
            size_t got = 0;
            if (!ReadAll(fd.Get(), text.data_, expected + 1, got)) return Refuse(why);
            if (got <= expected) {
                text.size_ = got;
                return text;
            }
            // The file grew while being read: read it as a stream instead.
            text.fallback_.assign(text.data_, got);
            ::munmap(text.data_, text.mapped_);
            text.data_ = nullptr;
            text.mapped_ = 0;
        }
    }
    char block[1 << 16];
    for (;;) {
        size_t got = 0;
        if (!ReadAll(fd.Get(), block, sizeof block, got)) return Refuse(why);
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
        std::swap(mapped_, other.mapped_);
        std::swap(size_, other.size_);
        std::swap(released_, other.released_);
        std::swap(fallback_, other.fallback_);
        std::swap(data_, other.data_);
        // A string's characters may live inside the string itself.
        if (mapped_ == 0) data_ = fallback_.data();
        if (other.mapped_ == 0) other.data_ = other.fallback_.data();
    }
    return *this;
}

MapText::~MapText()
{
    if (mapped_ != 0) ::munmap(data_, mapped_);
}

std::optional<std::string> ReadMapFile(const std::string& path)
{
    std::optional<MapText> text = MapText::Read(path);
    if (!text) return std::nullopt;
    return std::string(text->View());
}

void MapText::ReleaseBefore(size_t offset)
{
    if (mapped_ == 0 || offset < released_ + kReleaseStep) return;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t end = offset / page * page;
    if (end <= released_) return;
    ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

}  // namespace qvx
