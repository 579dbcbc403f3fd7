// Running the map reader on files written into a temporary folder, with the
// console lines it prints.
#pragma once

#include <memory>
#include <string>

#include "model/model.h"

namespace qvx::test {

// A fresh folder, removed with everything in it at the end of the test.
class ReaderTempDir {
   public:
    ReaderTempDir();
    ~ReaderTempDir();
    ReaderTempDir(const ReaderTempDir&) = delete;
    ReaderTempDir& operator=(const ReaderTempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Writes the bytes to Path()/name and returns that full path.
    std::string Write(const std::string& name, const std::string& bytes) const;

   private:
    std::string path_;
};

struct ReaderRun {
    bool ok = false;
    std::string output;  // everything printed on standard output
    std::unique_ptr<Entity> entities;
    std::unique_ptr<TextureEntry> textures;
};

ReaderRun ReadMapCapturing(const std::string& path);

// Whether this process still has a view of the file mapped, or the file open.
bool IsFileMapped(const std::string& path);
bool IsFileOpen(const std::string& path);

}  // namespace qvx::test
