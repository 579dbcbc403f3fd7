// qvxwad: writes a WAD3 texture archive from a text description, or lists
// the lumps of an archive.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "format/atomic_file.h"
#include "platform/platform.h"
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
    // A description is a few short lines: a stream is read no further than
    // a line of 64 KiB, which is refused for what it holds by then (an
    // endless device ends there).
    const qvx::FileBytes text =
        qvx::ReadWholeFile(descriptionPath, [](std::string_view soFar, std::optional<uint64_t> size) {
            constexpr size_t kStreamLine = size_t{64} << 10;
            const size_t lineStart = soFar.rfind('\n') == std::string_view::npos ? 0 : soFar.rfind('\n') + 1;
            return !size && soFar.size() - lineStart >= kStreamLine ? uint64_t{soFar.size()}
                                                                    : qvx::kWholeInput;
        });
    if (!text.bytes) return Fail(descriptionPath + ": " + text.error);
    std::string archive;
    try {
        archive = qvxtools::BuildWad3FromDescription(*text.bytes);
    } catch (const qvxtools::WadToolError& e) {
        return Fail(descriptionPath + ": " + e.what());
    }
    std::vector<qvx::InputFile> inputs;
    if (const std::optional<qvx::FileIdentity> identity = qvx::IdentityOf(descriptionPath))
        inputs.push_back({*identity, "the description being built (\"" + descriptionPath + "\")"});
    if (const auto failure = qvx::WriteFileAtomically(outPath, archive, inputs))
        return Fail(outPath + ": " + *failure);
    return 0;
}

int List(const std::string& archivePath)
{
    // Bytes that do not start as an archive are refused at its header.
    const qvx::FileBytes bytes =
        qvx::ReadWholeFile(archivePath, [](std::string_view soFar, std::optional<uint64_t>) {
            constexpr uint64_t kHeader = 12;
            return soFar.size() >= 4 && !soFar.starts_with("WAD3") ? kHeader : qvx::kWholeInput;
        });
    if (!bytes.bytes) return Fail(archivePath + ": " + bytes.error);
    std::string error;
    const auto entries = qvxtools::ReadWad3Directory(*bytes.bytes, error);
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
    // Names as UTF-8 on every system.
    qvx::ProgramArguments utf8(argc, argv);
    argc = utf8.Count();
    argv = utf8.Values();
    if (!qvx::PrepareStandardStreams()) return 1;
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
