// qvxwad: writes a WAD3 texture archive from a text description, or lists
// the lumps of an archive.
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/activity.h"
#include "console/console.h"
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
    qvx::WriteDiagnostic("qvxwad", message);
    return 1;
}

int Build(const std::string& descriptionPath, const std::string& outPath, qvx::Activity& activity)
{
    activity.About(descriptionPath);
    activity.Doing("reading the description");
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
    // Its first word would be reported as unknown, the cause unseen.
    switch (qvx::EncodingOf(*text.bytes)) {
        case qvx::TextEncoding::Plain:
            break;
        case qvx::TextEncoding::Utf8Mark:
            return Fail(
                descriptionPath +
                ": the description starts with a UTF-8 byte order mark (bytes EF BB BF), which qvxwad "
                "does not read: save it without one");
        case qvx::TextEncoding::Utf16:
            return Fail(descriptionPath + ": the description is " + qvx::Utf16Problem(*text.bytes, "qvxwad"));
    }
    activity.Doing("building the archive");
    std::string archive;
    try {
        archive = qvxtools::BuildWad3FromDescription(*text.bytes);
    } catch (const qvxtools::WadToolError& e) {
        return Fail(descriptionPath + ": " + e.what());
    }
    std::vector<qvx::InputFile> inputs;
    if (const std::optional<qvx::FileIdentity> identity = qvx::IdentityOf(descriptionPath))
        inputs.push_back({*identity, "the description being built (\"" + descriptionPath + "\")"});
    activity.About(outPath);
    activity.Doing("writing the archive");
    if (const auto failure = qvx::WriteFileAtomically(outPath, archive, inputs))
        return Fail(outPath + ": " + *failure);
    return 0;
}

int List(const std::string& archivePath, qvx::Activity& activity)
{
    activity.About(archivePath);
    activity.Doing("reading the archive");
    // Bytes that do not start as an archive are refused at its header.
    const qvx::FileBytes bytes =
        qvx::ReadWholeFile(archivePath, [](std::string_view soFar, std::optional<uint64_t>) {
            constexpr uint64_t kHeader = 12;
            return soFar.size() >= 4 && !soFar.starts_with("WAD3") ? kHeader : qvx::kWholeInput;
        });
    if (!bytes.bytes) return Fail(archivePath + ": " + bytes.error);
    activity.Doing("listing its lumps");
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

int Wad(int argc, char** argv, qvx::Activity& activity)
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
    if (args.size() == 2 && args[0] == "--list") return List(args[1], activity);
    if (args.size() == 2 && !args[0].starts_with("--") && !args[1].starts_with("--"))
        return Build(args[0], args[1], activity);
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // A run short of memory says what it was doing.
    qvx::Activity activity;
    try {
        return Wad(argc, argv, activity);
    } catch (const std::bad_alloc&) {
        activity.Report("qvxwad");
        return 1;
    }
}
