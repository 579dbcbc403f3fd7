// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::test {

class TempDir {
   public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A name (UTF-8) in this folder.
    std::filesystem::path operator/(std::string_view name) const;

    // Writes bytes to a file in this folder and returns its full path.
    std::filesystem::path Write(std::string_view name, std::string_view bytes) const;

   private:
    std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Every file name (UTF-8) in the folder, sorted.
std::vector<std::string> FolderListing(const std::filesystem::path& folder);

// Paths from and to UTF-8 text, alike on every system (a narrow string
// would mean the ANSI code page on Windows).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8(const std::filesystem::path& path);

}  // namespace qvx::test
