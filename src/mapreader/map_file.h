// The text of a .MAP file, held in memory while it is read. A regular file is
// read into pages of its own that can be handed back to the system once the
// reader has passed them, so a large map does not stay in memory whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qvx {

class MapText {
   public:
    // The whole file; nothing when it cannot be opened or read, with the
    // system's reason in `why` when given.
    static std::optional<MapText> Read(const std::string& path, std::string* why = nullptr);

    MapText(MapText&& other) noexcept;
    MapText& operator=(MapText&& other) noexcept;
    MapText(const MapText&) = delete;
    MapText& operator=(const MapText&) = delete;
    ~MapText();

    std::string_view View() const { return {data_, size_}; }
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
    std::string fallback_;             // for pipes and other files of unknown size
    std::optional<FileIdentity> identity_;
};

// The whole file as one string (for tools and tests); nothing when it cannot
// be opened or read.
std::optional<std::string> ReadMapFile(const std::string& path);

}  // namespace qvx
