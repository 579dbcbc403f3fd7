// Running the map reader on files written into a temporary folder, with the
// console lines it prints.
#pragma once

#include <string>
#include <vector>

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
    bool opened = false;  // the file could be read into memory
    bool ok = false;      // every entity was read to the end of the file
    std::string output;   // the reader's console lines, each ended by a line feed
    // Every entity read, its parts joined; on failure those read before it
    // and the part read so far.
    std::vector<RawEntity> entities;
    TextureTable textures;
};

// Reads the whole file entity by entity, the archives looked for beside it;
// the archives are released before this returns.
ReaderRun ReadMapCapturing(const std::string& path);

// Whether this process still has a view of the file mapped, or the file open.
bool IsFileMapped(const std::string& path);
bool IsFileOpen(const std::string& path);

}  // namespace qvx::test
