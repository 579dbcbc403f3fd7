#include "support/reader_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "mapreader/map_reader.h"

namespace qvx::test {

ReaderRun ReadMapCapturing(const std::string& path)
{
    ReaderRun run;
    MapReader reader;
    testing::internal::CaptureStdout();
    run.ok = reader.ReadMap(path.c_str(), run.entities, run.textures);
    run.output = testing::internal::GetCapturedStdout();
    return run;
}

bool IsFileMapped(const std::string& path)
{
    const std::string canonical = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= canonical.size() &&
            line.compare(line.size() - canonical.size(), canonical.size(), canonical) == 0)
            return true;
    }
    return false;
}

bool IsFileOpen(const std::string& path)
{
    const std::filesystem::path canonical = std::filesystem::canonical(path);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == canonical) return true;
    }
    return false;
}

}  // namespace qvx::test
