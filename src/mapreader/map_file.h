// The text of a .MAP file. A regular file is read into pages of its own that
// can be handed back to the system once the reader has passed them, so a
// large map does not stay in memory whole. A pipe or a device is not read
// here at all: it is the source the reader asks for its text as it goes, so
// that only what the reader needs is ever read (an endless device ends where
// its first bytes refuse it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "mapreader/map_tokens.h"
#include "platform/platform.h"

namespace qvx {

class MapText final : public TextSource {
   public:
    // The whole regular file, or an open stream; nothing when it cannot be
    // opened or read, with the system's reason in `why` when given. A large
    // file is read in pieces on up to `threads` threads.
    static std::optional<MapText> Read(const std::string& path, std::string* why = nullptr,
                                       unsigned threads = 1);

    MapText(MapText&& other) noexcept;
    MapText& operator=(MapText&& other) noexcept;
    MapText(const MapText&) = delete;
    MapText& operator=(const MapText&) = delete;
    ~MapText() override;

    // The text of a regular file (empty for a stream).
    std::string_view View() const { return {data_, size_}; }
    // The stream the reader takes its text from; null for a regular file,
    // whose text is all in View().
    TextSource* Stream() { return stream_.IsOpen() ? this : nullptr; }
    size_t Fill(char* into, size_t size) override;
    // Why the stream could not be read to its end; empty when it could.
    const std::string& StreamError() const { return streamError_; }
    // Every byte the stream gives from now on is kept as well (for a check
    // that goes over the text again): all of it so far.
    void KeepStream() { keepStream_ = true; }
    std::string_view Kept() const { return kept_; }
    // Which file was read; nothing for a pipe or a device.
    const std::optional<FileIdentity>& Identity() const { return identity_; }

    // The text before `offset` will never be read again: its whole pages go
    // back to the system (reading them afterwards would give zero bytes).
    void ReleaseBefore(size_t offset);

   private:
    MapText() = default;

    char* data_ = nullptr;
    size_t size_ = 0;
    std::optional<PageMemory> pages_;  // none when data_ is in `fallback_`
    size_t released_ = 0;              // bytes already handed back
    std::string fallback_;             // a file that grew while read, or got no pages
    std::optional<FileIdentity> identity_;
    OsFile stream_;
    std::string streamError_;
    bool keepStream_ = false;
    std::string kept_;
};

// The whole file as one string, a stream read to its end (for tools and
// tests); nothing when it cannot be opened or read.
std::optional<std::string> ReadMapFile(const std::string& path);

}  // namespace qvx
