// Running the map reader on files written into a temporary folder, with the
// console lines it prints.
#pragma once

#include <memory>
#include <string>

#include "model/model.h"
#include "support/temp_dir.h"

namespace qvx::test {

// A temporary folder with its path as text, as the reader takes names.
class ReaderTempDir {
   public:
    const std::string& Path() const { return path_; }
    // Writes the bytes to Path()/name and returns that full path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        return dir_.Write(name, bytes).string();
    }

   private:
    TempDir dir_;
    std::string path_ = dir_.Path().string();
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
