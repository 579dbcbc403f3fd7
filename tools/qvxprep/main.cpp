// qvxprep: rewrites a map from a newer editor into the layout qvxc reads.
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/activity.h"
#include "console/console.h"
#include "format/atomic_file.h"
#include "platform/platform.h"
#include "qvxprep/normalize.h"

namespace {

// Turns the command line into one run that reads the input map whole, rewrites it in memory and
// then writes the output file. The steps run in that order and each returns at its first failure,
// so a map that cannot be rewritten leaves the output path untouched. The exit status is 0 for
// success, help and version, 1 when the run itself fails and 2 for a wrong command line. An
// activity owned by main is told of each step and its file, so that running out of memory can be
// reported with them.
constexpr std::string_view kHelp =
    "Usage: qvxprep [--wad-basenames] IN.map OUT.map\n"
    "\n"
    "Rewrites a map in the looser layout of newer editors (comments, indentation,\n"
    "blank lines, face lines without a trailing space, CR LF line ends) into the\n"
    "strict map version 220 layout that qvxc reads. Keys, values and numbers are\n"
    "kept as written; entities and brushes keep their order. Faces in the standard\n"
    "format (two offsets in place of the texture axes in [ ]) get the axes editors\n"
    "project them with; the three integers of a Quake 2 face after its scales are\n"
    "dropped, with a note. OUT.map is replaced only when the whole file has been\n"
    "written.\n"
    "\n"
    "Options:\n"
    "  --wad-basenames  reduce every path in \"wad\" values to its file name, so that\n"
    "                   qvxc finds the archives in the map's own folder\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

int UsageError(const std::string& message)
{
    qvx::WriteDiagnostic("qvxprep", message);
    std::cerr << "Usage: qvxprep [--wad-basenames] IN.map OUT.map (see --help)\n";
    return 2;
}

int Prep(int argc, char** argv, qvx::Activity& activity)
{
    // Names as UTF-8 on every system.
    qvx::ProgramArguments utf8(argc, argv);
    // From here argv points into utf8, which therefore has to live as long as the arguments are
    // read.
    argc = utf8.Count();
    argv = utf8.Values();
    if (!qvx::PrepareStandardStreams()) return 1;
    qvxtools::PrepOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    // Arguments are taken in order, so --help ends the run before a later unknown option is seen,
    // while an earlier one is refused first. A single "-" counts as a file name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || !arg.starts_with("--")) {
            files.push_back(arg);
        } else if (arg == "--") {
            // After "--" every argument is a file, which lets a name begin with two dashes.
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

    activity.About(files[0]);
    activity.Doing("reading the map");
    // A stream is read no further than a point where the rewrite fails
    // whatever follows (an endless device ends there); asked at every
    // doubling of what has arrived, which costs twice one rewrite at most.
    size_t nextCheck = size_t{64} << 10;
    const qvx::FileBytes input =
        qvx::ReadWholeFile(files[0], [&nextCheck](std::string_view soFar, std::optional<uint64_t> size) {
            // Input of known size is read whole without a trial rewrite.
            if (size || soFar.size() < nextCheck) return qvx::kWholeInput;
            // The next check depends on what has arrived: one made at 100 KiB puts the next at 200
            // KiB.
            nextCheck = soFar.size() * 2;
            // Returning the present length ends the reading there. The rewrite below then meets
            // the same problem in the shortened text and reports its line. The trial runs with
            // default options, which is enough because wadBasenames changes only the text written,
            // not what is refused.
            return qvxtools::RewriteFailsWhateverFollows(soFar) ? uint64_t{soFar.size()} : qvx::kWholeInput;
        });
    if (!input.bytes) {
        qvx::WriteDiagnostic("qvxprep", files[0] + ": " + input.error);
        return 1;
    }
    activity.Doing("rewriting it");
    std::string output;
    qvxtools::PrepError problem;
    qvxtools::PrepNotes notes;
    if (!qvxtools::NormalizeMap(*input.bytes, options, output, problem, nullptr, &notes)) {
        qvx::WriteDiagnostic("qvxprep",
                             files[0] + ":" + std::to_string(problem.line) + ": " + problem.message);
        return 1;
    }
    activity.About(files[1]);
    activity.Doing("writing the output");
    if (const auto failure = qvx::WriteFileAtomically(files[1], output)) {
        qvx::WriteDiagnostic("qvxprep", files[1] + ": " + *failure);
        return 1;
    }
    // Something of the map is not in the output: said once, and only then.
    if (notes.quake2Faces > 0) {
        // Dropped numbers are a note, not a failure: the output is already written and the status
        // stays 0.
        const std::size_t count = notes.quake2Faces;
        qvx::WriteDiagnostic("qvxprep",
                             files[0] + ": dropped the content flags, surface flags and value of " +
                                 std::to_string(count) + (count == 1 ? " face line" : " face lines") +
                                 " (a Quake 2 layout), which qvxc does not use");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A run short of memory says what it was doing.
    qvx::Activity activity;
    // The activity is declared outside the try block so that it still exists in the handler, after
    // Prep's buffers have been released.
    try {
        return Prep(argc, argv, activity);
    } catch (const std::bad_alloc&) {
        activity.Report("qvxprep");
        return 1;
    }
}
