// qvxcheck: every problem qvxc would meet in a map, in one run.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "compile/compile_map.h"
#include "console/console.h"
#include "mapreader/map_reader.h"
#include "parallel/parallel.h"
#include "platform/platform.h"
#include "qvxcheck/check.h"
#include "qvxcheck/placeholders.h"
#include "qvxcheck/report.h"
#include "wad/texture_catalogue.h"

namespace {

// Scripts read these statuses, and the help text promises them. --help and --version end with the
// first as well, and wrong arguments share the last with a map that cannot be read.
constexpr int kCompiles = 0;
constexpr int kDoesNotCompile = 1;
constexpr int kCannotRead = 2;
// Memory ran out before the check was done: what qvxc would do is not known.
constexpr int kOutOfMemory = 1;

// Printed unchanged on standard output. The options and statuses told here are handled by hand in
// Check, and UsageError repeats the two usage lines, so a new option has to be added in all three
// places.
constexpr std::string_view kHelp =
    "Usage: qvxcheck [--json] [--placeholders DIR] [--wad-path DIR]... [--threads N]\n"
    "                [--after-qvxprep] MAP\n"
    "\n"
    "Reads MAP as qvxc does (the same reader, archives and geometry) and lists every\n"
    "problem qvxc would meet, going on where qvxc stops: archives of the \"wad\" value\n"
    "that cannot be loaded (with the paths tried) and the file each other piece\n"
    "opened, missing textures (the first face that uses each and how many do),\n"
    "degenerate brushes and polygons of fewer than 3 vertices with their causes,\n"
    "open brushes, numbers read only in part, texture scales or sizes that leave\n"
    "texture coordinates infinite or not numbers, layout errors, and archives that\n"
    "are placeholders written by qvxcheck.\n"
    "Each finding is a line \"MAP:LINE: entity E, brush B, face F: message\" (numbers\n"
    "from 0, as editors' \"go to brush\" dialogs take them); a summary line with the\n"
    "counts ends the report. A map in a newer editor's layout, which qvxc does not\n"
    "read, is checked as qvxprep --wad-basenames rewrites it, at the lines of MAP.\n"
    "\n"
    "Exit status: 0 qvxc would compile the map, 1 it would not, 2 the map cannot be\n"
    "read at all (or the arguments are wrong). A plain \"qvxc would compile it\"\n"
    "means qvxinfo --check finds no error in the output; where it would (texture\n"
    "coordinates that are not numbers), the verdict says so, and the status is 0.\n"
    "\n"
    "Options:\n"
    "  --placeholders DIR  for every archive that cannot be loaded, write an archive\n"
    "                      of its file name into DIR (qvxc finds it there when DIR is\n"
    "                      the map's folder), the first of them holding a checkered\n"
    "                      placeholder for every missing texture; with no archive\n"
    "                      missing, write the textures to DIR/placeholders.wad, to be\n"
    "                      added to the map's \"wad\" value. Existing files are never\n"
    "                      replaced; every file written is listed. The map is then\n"
    "                      checked again: the last summary and the exit status say\n"
    "                      what qvxc will do with the archives written.\n"
    "  --wad-path DIR      look for archives in DIR as qvxc --wad-path does: after\n"
    "                      the map's folder, by file name, letter case ignored\n"
    "                      (repeatable: searched in the order given)\n"
    "  --threads N         check on N threads (0, the default: one, and one more for\n"
    "                      each 32 KiB of map, up to every hardware thread)\n"
    "  --after-qvxprep     MAP is to be compiled after qvxprep --wad-basenames\n"
    "                      rewrites it (as an editor's profile does): a layout\n"
    "                      that the rewrite mends is a note, not a layout error,\n"
    "                      and the verdict (\"... after qvxprep\") and the exit\n"
    "                      status are those of the rewrite; a map in the classic\n"
    "                      layout is checked as without it\n"
    "  --json              print the findings as one JSON object\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

// Returns the status as well as writing the message, so that Check can end with a single return
// statement. It writes to standard error, which keeps standard output free for the report.
int UsageError(const std::string& message)
{
    qvx::WriteDiagnostic("qvxcheck", message);
    std::cerr << "Usage: qvxcheck [--json] [--placeholders DIR] [--wad-path DIR]... [--threads N] "
                 "[--after-qvxprep] MAP (see --help)\n";
    return kCannotRead;
}

// Asks the file system whether both paths lead to one folder, so "maps" and "./maps" count as the
// same although their text differs. With the error code given, a path that cannot be examined
// makes the answer false rather than throwing.
bool SameFolder(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(qvx::PathOf(a), qvx::PathOf(b), error);
}

bool SameFolderAsAny(const std::string& folder, const std::vector<std::string>& folders)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& other) { return SameFolder(folder, other); });
}

// Runs the whole program and returns its exit status: arguments, search folders, first check,
// placeholder archives with a second check, then the report. The report comes last because it
// tells of both checks together.
int Check(int argc, char** argv, qvx::Activity& activity)
{
    // Names as UTF-8 on every system.
    qvx::ProgramArguments utf8(argc, argv);
    // From here on the arguments are those of utf8, which therefore has to live as long as argv is
    // used.
    argc = utf8.Count();
    argv = utf8.Values();
    if (!qvx::PrepareStandardStreams()) return 1;
    bool json = false;
    bool afterQvxprep = false;
    std::optional<std::string> placeholderDir;
    std::optional<std::string> mapName;
    std::vector<std::string> archiveFolders;
    unsigned long threads = 0;  // by the map's size
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only two hyphens make an option, so "-x" is taken as the name of a map. After a bare
        // "--" every argument is a name, which lets a map called "--json" be given as "-- --json".
        if (optionsEnded || !arg.starts_with("--")) {
            if (mapName) return UsageError("more than one map given");
            mapName = arg;
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            // Ends the run at once: arguments after --help are not looked at, and no map is
            // needed. A mistake earlier on the command line is still reported first.
            std::cout << kHelp;
            return kCompiles;
        } else if (arg == "--version") {
            std::cout << "qvxcheck " << QVXC_VERSION << '\n';
            return kCompiles;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--after-qvxprep") {
            afterQvxprep = true;
        } else if (arg == "--placeholders") {
            // The folder is the next argument, whatever it looks like; there is no
            // "--placeholders=DIR" form. Given twice, the last folder counts.
            if (i + 1 >= argc) return UsageError("--placeholders needs a folder");
            placeholderDir = argv[++i];
        } else if (arg == "--wad-path" || arg.starts_with("--wad-path=")) {
            if (arg == "--wad-path" && i + 1 >= argc) return UsageError("--wad-path needs a folder");
            // The prefix "--wad-path=" is 11 characters long, so "--wad-path=wads" leaves "wads".
            // Folders are appended, since their order is the order of the search.
            archiveFolders.push_back(arg == "--wad-path" ? std::string(argv[++i]) : arg.substr(11));
        } else if (arg == "--threads" || arg.starts_with("--threads=")) {
            if (arg == "--threads" && i + 1 >= argc) return UsageError("--threads needs a number of threads");
            // The prefix "--threads=" is 10 characters long, so "--threads=4" leaves "4" to be
            // parsed.
            const std::string value = arg == "--threads" ? std::string(argv[++i]) : arg.substr(10);
            const std::optional<unsigned long> wanted = qvx::ParseThreadCount(value);
            if (!wanted)
                return UsageError("--threads needs a whole number, 0 or more, not " +
                                  qvx::QuoteForMessage(value));
            threads = *wanted;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    // Tested only after the loop, because the map may stand before, between or after the options.
    if (!mapName) return UsageError("no map given");
    // A folder that is none is said once, and the check goes on without it.
    std::vector<std::string> searched;
    for (const std::string& folder : archiveFolders) {
        // An empty text means that the folder can be used. A folder left out here does not change
        // the exit status by itself; it is just not searched, in either check.
        if (const std::string problem = qvx::UnusableArchiveFolder(folder); !problem.empty()) {
            qvx::WriteDiagnostic("qvxcheck", problem);
        } else {
            searched.push_back(folder);
        }
    }

    // Worked out once and used for both checks.
    const unsigned checking = qvx::ThreadsForMap(threads, *mapName);
    const qvxtools::MapCheck check =
        qvxtools::CheckMap(*mapName, checking, &activity, searched, afterQvxprep);
    // Nothing is known about the map's archives or textures in this case, so the run ends before
    // any placeholder is written. With --json an object is still printed, holding the reason, so
    // that a program reading the output gets an answer.
    if (!check.readable) {
        qvx::WriteDiagnostic("qvxcheck",
                             qvx::FileForMessage(*mapName) + ": cannot read the map: " + check.reason);
        if (json) qvxtools::PrintJson(*mapName, check, nullptr, std::cout);
        return kCannotRead;
    }

    // Stays empty unless --placeholders was given. When it is filled, its second check is still
    // missing if no archive was written, so the printers have three cases to tell apart.
    std::optional<qvxtools::PlaceholderRun> placeholders;
    if (placeholderDir) {
        placeholders.emplace();
        qvxtools::PlaceholderPlan& plan = placeholders->plan;
        // Set before the drawing and writing begin, so that a shortage of memory there is reported
        // with this folder and not with the last stage of the check.
        activity.About(*placeholderDir);
        activity.Doing("writing the placeholder archives");
        plan = qvxtools::WritePlaceholders(check, *placeholderDir);
        // These go to standard error even with --json, where the object lists them too. They do
        // not decide the exit status, which comes from a check of the map.
        for (const std::string& problem : plan.problems) qvx::WriteDiagnostic("qvxcheck", problem);
        // The advice is given only when it matters: something was written, and the folder is
        // neither the map's own nor one given with --wad-path. With "--placeholders stubs
        // --wad-path stubs" nothing has to be moved, so nothing is said.
        if (!plan.written.empty() && !SameFolder(*placeholderDir, qvx::MapFolderOf(*mapName)) &&
            !SameFolderAsAny(*placeholderDir, searched)) {
            qvx::WriteDiagnostic("qvxcheck",
                                 *placeholderDir +
                                     " is not the map's folder, where qvxc looks for archives it "
                                     "cannot open as the map names them: move the archives there");
        }
        // What qvxc will make of the map now.
        if (!plan.written.empty())
            placeholders->after = qvxtools::CheckMap(*mapName, checking, &activity, searched, afterQvxprep);
    }
    // Puts the map's name back after the placeholder folder, since building the report can run out
    // of memory as well.
    activity.About(*mapName);
    activity.Doing("printing the report");
    // A null pointer tells the printers that no placeholders were asked for, which is not the same
    // as a run that wrote none.
    const qvxtools::PlaceholderRun* run = placeholders ? &*placeholders : nullptr;
    if (json) {
        qvxtools::PrintJson(*mapName, check, run, std::cout);
    } else {
        qvxtools::PrintFindings(*mapName, check, run, std::cout);
    }
    // The second check, when there is one, decides the status. A map that fails at first but
    // compiles with the archives just written ends with 0, though the findings of the first check
    // are still printed.
    const qvxtools::MapCheck& now = run != nullptr && run->after ? *run->after : check;
    return now.compiles ? kCompiles : kDoesNotCompile;
}

}  // namespace

int main(int argc, char** argv)
{
    // A run short of memory says what it was doing.
    qvx::Activity activity;
    // The activity is declared outside the try block so that the handler can still read the stage
    // that was set last.
    try {
        return Check(argc, argv, activity);
    } catch (const std::bad_alloc&) {
        activity.Report("qvxcheck");
        return kOutOfMemory;
    }
}
