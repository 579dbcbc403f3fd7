// qvxwad: writes a WAD3 texture archive from a text description, or lists
// the lumps of an archive.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "wad3/file_io.h"
#include "wad3/wad3_archive.h"
#include "wad3/wad3_description.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: qvxwad DESCRIPTION OUT.wad   write the archive that DESCRIPTION describes\n"
    "       qvxwad --list ARCHIVE        list the lumps of an archive\n"
    "       qvxwad --help | --version\n";

int Fail(const std::string& message)
{
    std::cerr << "qvxwad: " << message << '\n';
    return 1;
}

int Build(const std::string& descriptionPath, const std::string& outPath)
{
    std::string error;
    const auto text = qvxtools::ReadWholeFile(descriptionPath, error);
    if (!text) return Fail(descriptionPath + ": " + error);
    std::string archive;
    try {
        archive = qvxtools::BuildWad3FromDescription(*text);
    } catch (const qvxtools::WadToolError& e) {
        return Fail(descriptionPath + ": " + e.what());
    }
    if (!qvxtools::WriteFileAtomically(outPath, archive, error)) return Fail(outPath + ": " + error);
    return 0;
}

int List(const std::string& archivePath)
{
    std::string error;
    const auto bytes = qvxtools::ReadWholeFile(archivePath, error);
    if (!bytes) return Fail(archivePath + ": " + error);
    const auto entries = qvxtools::ReadWad3Directory(*bytes, error);
    if (!entries) return Fail(archivePath + ": " + error);
    // Tab-separated so that scripts can cut the columns apart.
    for (const qvxtools::WadDirectoryEntry& entry : *entries) {
        if (entry.type == qvxtools::kMipTextureLumpType) {
            std::cout << entry.name << '\t' << entry.width << 'x' << entry.height << '\n';
        } else {
            std::cout << entry.name << "\tlump type " << static_cast<int>(entry.type) << '\n';
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "qvxwad " << QVXC_VERSION << '\n';
        return 0;
    }
    if (args.size() == 2 && args[0] == "--list") return List(args[1]);
    if (args.size() == 2 && !args[0].starts_with("--") && !args[1].starts_with("--"))
        return Build(args[0], args[1]);
    std::cerr << kUsage;
    return 2;
}
