// Running the map reader on text held in memory, and checking what a run
// leaves open or mapped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "mapreader/map_reader.h"
#include "model/model.h"
#include "support/temp_dir.h"
#include "wad/texture_catalogue.h"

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

// The console lines as standard output would show them, each with its line end.
std::string Printed(const BufferedConsole& console);

// Every entity of a text, read until the end or the first failure.
struct MapRead {
    ReadStatus status = ReadOk;       // of the last entity read: ReadEndOfFile after a whole map
    std::vector<RawEntity> entities;  // every entity read whole
    EntityRead failed;                // the entity that failed, when one did
    std::string printed;
};
MapRead ReadMapText(std::string_view text, TextureCatalogue& catalogue);

// Whether this process still has a view of the file mapped, or the file open
// (the system's business: system_posix.cpp, system_windows.cpp). A name that
// is not UTF-8 is the system's own.
bool IsFileMapped(const std::string& path);
bool IsFileOpen(const std::string& path);

}  // namespace qvx::test
