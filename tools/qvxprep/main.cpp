// qvxprep: rewrites a map from a newer editor into the layout qvxc reads.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "format/atomic_file.h"
#include "platform/platform.h"
#include "qvxprep/normalize.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: qvxprep [--wad-basenames] IN.map OUT.map\n"
    "\n"
    "Rewrites a map version 220 file in the looser layout of newer editors (comments,\n"
    "indentation, blank lines, face lines without a trailing space, CR LF line ends)\n"
    "into the strict layout that qvxc reads. Keys, values and numbers are kept as\n"
    "written; entities and brushes keep their order. OUT.map is replaced only when\n"
    "the whole file has been written.\n"
    "\n"
    "Options:\n"
    "  --wad-basenames  reduce every path in \"wad\" values to its file name, so that\n"
    "                   qvxc finds the archives in the map's own folder\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

int UsageError(const std::string& message)
{
    std::cerr << "qvxprep: " << message << "\nUsage: qvxprep [--wad-basenames] IN.map OUT.map (see --help)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Names as UTF-8 on every system.
    qvx::ProgramArguments utf8(argc, argv);
    argc = utf8.Count();
    argv = utf8.Values();
    if (!qvx::PrepareStandardStreams()) return 1;
    qvxtools::PrepOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || !arg.starts_with("--")) {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            std::cout << kHelp;
            return 0;
        } else if (arg == "--version") {
            std::cout << "qvxprep " << QVXC_VERSION << '\n';
            return 0;
        } else if (arg == "--wad-basenames") {
            options.wadBasenames = true;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (files.size() != 2) return UsageError("expected an input and an output file");

    // A stream is read no further than a point where the rewrite fails
    // whatever follows (an endless device ends there); asked at every
    // doubling of what has arrived, which costs twice one rewrite at most.
    size_t nextCheck = size_t{64} << 10;
    const qvx::FileBytes input =
        qvx::ReadWholeFile(files[0], [&nextCheck](std::string_view soFar, std::optional<uint64_t> size) {
            if (size || soFar.size() < nextCheck) return qvx::kWholeInput;
            nextCheck = soFar.size() * 2;
            return qvxtools::RewriteFailsWhateverFollows(soFar) ? uint64_t{soFar.size()} : qvx::kWholeInput;
        });
    if (!input.bytes) {
        std::cerr << "qvxprep: " << files[0] << ": " << input.error << '\n';
        return 1;
    }
    std::string output;
    qvxtools::PrepError problem;
    if (!qvxtools::NormalizeMap(*input.bytes, options, output, problem)) {
        std::cerr << "qvxprep: " << files[0] << ":" << problem.line << ": " << problem.message << '\n';
        return 1;
    }
    if (const auto failure = qvx::WriteFileAtomically(files[1], output)) {
        std::cerr << "qvxprep: " << files[1] << ": " << *failure << '\n';
        return 1;
    }
    return 0;
}
