// File helpers shared by the tools: whole-file reads and writes that never
// leave a half-written file where the user asked for output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvxtools {

// The whole file, or nullopt with a reason in `error`.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& error);

// Writes into a temporary file beside `path` and renames it over `path` only
// once every byte is on disk; on failure the temporary file is removed and an
// existing `path` is left as it was.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace qvxtools
