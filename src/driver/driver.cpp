#include "driver/driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_map.h"
#include "console/activity.h"
#include "console/console.h"
#include "driver/preview.h"
#include "format/atomic_file.h"
#include "format/qvx_writer.h"
#include "mapreader/map_file.h"
#include "mapreader/map_reader.h"
#include "parallel/parallel.h"
#include "platform/platform.h"

namespace qvx {
namespace {

// The name buffers hold 255 characters and a terminating zero.
constexpr size_t kMaxNameLength = 255;

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitDegenerate = 3;

constexpr std::string_view kUsage =
    "Usage: qvxc [OPTIONS] [INPUT.map [OUTPUT.qvx [PREVIEW.bmp]]]\n"
    "\n"
    "Compiles a map version 220 .MAP file in the classic layout into a .qvx file.\n"
    "Names not given are asked for; the preview bitmap's name is otherwise the\n"
    "input's with its last three characters replaced by \"bmp\". Texture archives\n"
    "named by the map's \"wad\" value are also looked for beside the map.\n"
    "\n"
    "Progress and errors are printed on standard output; standard error says where\n"
    "and why: \"qvxc: FILE:LINE: entity E, brush B, face F: ...\" (numbers from 0).\n"
    "Maps of newer editors need qvxprep first; qvxcheck lists every problem of a map\n"
    "in one run.\n"
    "\n"
    "Exit status: 0 written, 1 failed, 3 a degenerate polygon stopped the run.\n"
    "\n"
    "Options may stand anywhere among the names; an argument that names an existing\n"
    "file is a name, and every argument after \"--\" is one. A value follows its\n"
    "option as the next argument or after \"=\" (--threads=4).\n"
    "  --wad-path DIR  look for the archives that are neither where the \"wad\" value\n"
    "                  says nor beside the map in DIR, by file name, letter case\n"
    "                  ignored (repeatable: searched in the order given); the output\n"
    "                  keeps the names as the map writes them\n"
    "  --threads N     build on N threads (0, the default: one, and one more for each\n"
    "                  32 KiB of map, up to every hardware thread), as QVXC_THREADS,\n"
    "                  which this overrides; the output is the same for any N\n"
    "  --log           also write what the run prints, with the version, the date,\n"
    "                  the command and the time taken, to the map's name with its\n"
    "                  last three characters replaced by \"log\" (room.map: room.log),\n"
    "                  even when the run fails\n"
    "  --draw-preview  where the preview bitmap cannot be used, store the map drawn\n"
    "                  from above instead of the generated picture\n"
    "  --help          show this text\n"
    "  --version       show the version\n";

constexpr std::string_view kShortUsage =
    "Usage: qvxc [--wad-path DIR]... [--threads N] [--log] [--draw-preview] [INPUT.map [OUTPUT.qvx "
    "[PREVIEW.bmp]]] (see --help)\n";

// What the command line asks for besides the names.
struct CommandLine {
    std::vector<std::string> names;  // the names, in order
    // The names that start with "-" and name no file, and were not given
    // after "--": each gets a line saying it was taken as a name.
    std::vector<std::string> dashNames;
    std::vector<std::string> archiveFolders;
    std::optional<unsigned long> threads;
    bool log = false;
    bool drawPreview = false;
    bool help = false;
    bool version = false;
};

// An argument that starts with "--" is an option only when no file has its
// name, so that a map that happens to bear one still compiles; "--" ends the
// options. Nothing when the arguments hold together (or --help or --version
// was met first); else what is wrong.
std::optional<std::string> ParseArguments(int argc, char** argv, CommandLine& line)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || !argument.starts_with("--") || !NameIsFree(argument)) {
            if (!optionsEnded && argument.size() > 1 && argument[0] == '-' && argument[1] != '-' &&
                NameIsFree(argument))
                line.dashNames.push_back(argument);
            line.names.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string option = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = argument.substr(equals + 1);
        const bool takesValue = option == "--wad-path" || option == "--threads";
        const bool known = takesValue || option == "--log" || option == "--draw-preview" ||
                           option == "--help" || option == "--version";
        if (!known) return "unknown option " + QuoteForMessage(argument);
        if (!takesValue && value) return option + " takes no value";
        if (takesValue && !value) {
            if (i + 1 == argc)
                return option + (option == "--threads" ? " needs a number of threads" : " needs a folder");
            value = argv[++i];
        }
        if (option == "--help") {
            line.help = true;
            return std::nullopt;
        }
        if (option == "--version") {
            line.version = true;
            return std::nullopt;
        }
        if (option == "--log") {
            line.log = true;
        } else if (option == "--draw-preview") {
            line.drawPreview = true;
        } else if (option == "--wad-path") {
            line.archiveFolders.push_back(*value);
        } else {
            line.threads = ParseThreadCount(*value);
            if (!line.threads)
                return "--threads needs a whole number, 0 or more, not " + QuoteForMessage(*value);
        }
    }
    return std::nullopt;
}

// The whole line is consumed; its first 255 characters are kept. A carriage
// return before the line feed is dropped, so that answers piped from a file
// with CR LF line ends name the same file as typed ones.
std::string ReadAnswer()
{
    std::string answer;
    bool cut = false;
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
        if (c == '\r') {
            const int following = std::fgetc(stdin);
            if (following == '\n' || following == EOF) break;
            std::ungetc(following, stdin);
        }
        // A zero byte would end the name in any C string that carries it.
        if (c == '\0') cut = true;
        if (!cut && answer.size() < kMaxNameLength) answer.push_back(static_cast<char>(c));
    }
    return answer;
}

std::string AskName(StdoutConsole& console, std::string_view prompt)
{
    console.Prompt(prompt);
    std::string answer = ReadAnswer();
    // As a terminal shows it after the prompt.
    console.Record(answer + "\n");
    return answer;
}

// The last three characters become `ending` whatever they were (x.map gives
// x.bmp, mymap gives mybmp); a shorter name gets "." and it appended.
std::string DeriveName(const std::string& inputName, std::string_view ending)
{
    if (inputName.size() < 3) return inputName + "." + std::string(ending);
    return inputName.substr(0, inputName.size() - 3) + std::string(ending);
}

// With QVXC_STAGE_TIMES set (to anything but 0), one line on standard error
// gives the seconds spent in each stage, for the benchmark.
// A drawn preview adds its own.
void ReportStageTimes(const StageTimes& times, bool drawn, StdoutConsole& console)
{
    const char* wanted = std::getenv("QVXC_STAGE_TIMES");
    if (wanted == nullptr || *wanted == '\0' || std::strcmp(wanted, "0") == 0) return;
    char text[192];
    const int length =
        std::snprintf(text, sizeof text, "stage times: read %.6f polygons %.6f union %.6f write %.6f",
                      times.read, times.polygons, times.merge, times.write);
    if (drawn && length > 0 && static_cast<size_t>(length) < sizeof text)
        std::snprintf(text + length, sizeof text - static_cast<size_t>(length), " draw %.6f", times.draw);
    console.Diagnostic(text);
}

// --threads, else QVXC_THREADS: unset, empty or 0 is the default, by the
// map's size (ThreadsForMap); 1 runs everything on the main thread. The
// output is the same for any value.
unsigned long WantedThreads(std::optional<unsigned long> option)
{
    if (option) return *option;
    const char* text = std::getenv("QVXC_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const unsigned long wanted = std::strtoul(text, &end, 10);
    return *end == '\0' ? wanted : 0;
}

// What the run needs besides the names.
struct RunSettings {
    unsigned long threads = 0;  // as asked for: 0 is by the map's size
    std::vector<std::string> archiveFolders;
    // Filled with the files the run read, when given.
    std::vector<InputFile>* filesRead = nullptr;
    // Where the preview bitmap cannot be used, the map drawn from above
    // takes its place.
    bool drawPreview = false;
};

// The run once the names are known.
int Compile(const std::string& inputName, const std::string& outputName, const std::string& previewName,
            const RunSettings& run, StdoutConsole& console, Activity& activity)
{
    int error = 0;
    const std::optional<FileInfo> map = FileInfoOf(inputName, error);
    CompileSettings settings{
        ThreadsForMap(run.threads, map), {}, &activity, run.archiveFolders, run.filesRead};
    if (settings.threads > 1 && map && map->type == FileType::Regular) ExpectWorkOfSize(map->size);
    // The threads worth starting now, so that they are running by the time
    // the first brushes have been read: none for a map of a few rooms, whose
    // stages each take well under a millisecond (a stage with the work for
    // more starts them itself).
    constexpr uint64_t kBytesPerThreadAhead = 64 * 1024;
    PrepareThreads(ThreadsBySize(map, settings.threads, kBytesPerThreadAhead));
    activity.About(previewName);
    activity.Doing("reading the preview bitmap");
    bool unusable = false;
    const auto preview =
        std::make_unique<PreviewImage>(LoadPreviewImage(previewName, console, run.drawPreview, &unusable));
    settings.drawPreview = run.drawPreview && unusable;
    // Whether it could be used or not, the bitmap is the user's.
    if (const std::optional<FileIdentity> bitmap = IdentityOf(previewName)) {
        settings.otherInputs.push_back({*bitmap, "the preview bitmap (\"" + previewName + "\")"});
        if (run.filesRead != nullptr) run.filesRead->push_back(settings.otherInputs.back());
    }
    StageTimes times;
    const CompileOutcome outcome = CompileMap(inputName, outputName, *preview, settings, console, times);
    ReportStageTimes(times, settings.drawPreview, console);
    switch (outcome) {
        case CompileOutcome::Written:
            return kExitWritten;
        case CompileOutcome::Degenerate:
            return kExitDegenerate;
        case CompileOutcome::Failed:
            break;
    }
    return kExitFailed;
}

// An argument as a command line would take it back: in quotes when it holds
// a blank or a quote, or is empty.
std::string ShownArgument(std::string_view argument)
{
    const std::string shown = EscapeForTerminal(argument);
    if (!shown.empty() && shown.find_first_of(" \"") == std::string::npos) return shown;
    return "\"" + shown + "\"";
}

std::string LocalDateAndTime(std::time_t when)
{
    char text[64] = "";
    if (const std::tm* local = std::localtime(&when))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

const char* ExitMeaning(int status)
{
    if (status == kExitWritten) return "written";
    if (status == kExitDegenerate) return "a degenerate polygon stopped the run";
    return "failed";
}

// What the run printed, headed by the version, the date and the command,
// and closed by the time it took and how it ended, in the system's text
// line ends. It must not replace what the run read, nor the output.
void WriteLog(StdoutConsole& console, const std::string& inputName, const std::string& outputName, int argc,
              char** argv, std::time_t started, std::chrono::steady_clock::time_point clock, int status,
              std::vector<InputFile> inputs)
{
    if (inputName.empty()) {
        console.Diagnostic("no log written: the map has no name to give it");
        return;
    }
    const std::string logName = DeriveName(inputName, "log");
    if (const std::optional<FileIdentity> map = IdentityOf(inputName))
        inputs.push_back({*map, "the map being compiled (\"" + inputName + "\")"});
    if (const std::optional<FileIdentity> output = IdentityOf(outputName))
        inputs.push_back({*output, "the compiled map (\"" + outputName + "\")"});
    std::string text = "qvxc " QVXC_VERSION " log, " + LocalDateAndTime(started) + "\nCommand: qvxc";
    for (int i = 1; i < argc; ++i) text += " " + ShownArgument(argv[i]);
    text += "\n";
    text += console.Transcript();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count();
    char ending[160];
    std::snprintf(ending, sizeof ending, "Ended after %.3f seconds with exit status %d (%s).\n", seconds,
                  status, ExitMeaning(status));
    text += ending;
    std::string lines;
    lines.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            lines += kTextLineEnd;
        } else {
            lines += c;
        }
    }
    if (const std::optional<std::string> failure = WriteFileAtomically(logName, lines, inputs))
        console.Diagnostic(FileForMessage(logName) + ": log not written: " + *failure);
}

}  // namespace

// The map read, its entities compiled, the output written; each outcome
// with qvxc's own lines.
CompileOutcome CompileMap(const std::string& inputName, const std::string& outputName,
                          const PreviewImage& preview, const CompileSettings& settings, Console& console,
                          StageTimes& times)
{
    Activity* activity = settings.activity;
    if (activity != nullptr) {
        activity->About(inputName);
        activity->Doing("reading the map");
    }
    console.Line("Parsing " + inputName + "...");
    std::optional<MapText> text;
    std::string why;
    {
        StageClock clock(times.read);
        text = MapText::Read(inputName, &why, settings.threads);
    }
    if (!text) {
        console.Line("Error parsing " + inputName + "!");
        Finding finding;
        finding.kind = FindingKind::MapUnreadable;
        finding.message = "cannot read the map: " + why;
        console.Report(finding);
        return CompileOutcome::Failed;
    }

    TextureCatalogue catalogue(MapFolderOf(inputName));
    catalogue.SearchArchiveFolders(settings.archiveFolders);
    PipelineSettings stages;
    stages.threads = settings.threads;
    stages.activity = activity;
    EntityPipeline pipeline(text->View(), catalogue, console, stages, times, text->Stream());
    pipeline.ReleaseAsRead(*text);
    // With threads to spare, the body's blocks go to the disk from a thread
    // of its own while the entities are merged.
    QvxBody body(outputName, settings.threads > 1);
    std::optional<TopDownPlan> plan;
    if (settings.drawPreview) plan.emplace();
    const CompiledMap compiled = CompileEntities(pipeline, &body, plan ? &*plan : nullptr, &*text);
    // However the run ends, a log written after it must not replace the
    // archives it opened.
    if (settings.filesRead != nullptr) {
        for (const auto& [identity, path] : catalogue.ArchiveFiles())
            settings.filesRead->push_back(
                {identity, "the texture archive \"" + path + "\" that the map uses"});
    }
    if (compiled.outcome == MapOutcome::Degenerate) return CompileOutcome::Degenerate;
    if (compiled.outcome == MapOutcome::Unreadable) {
        console.Line("Error parsing " + inputName + "!");
        if (!text->StreamError().empty()) {
            Finding finding;
            finding.kind = FindingKind::MapUnreadable;
            finding.message = "cannot read the map: " + text->StreamError();
            console.Report(finding);
        }
        return CompileOutcome::Failed;
    }
    if (activity != nullptr) {
        activity->About(outputName);
        activity->Doing("writing the output");
    }
    // The output must not replace what the run read.
    std::vector<InputFile> inputs = settings.otherInputs;
    if (text->Identity())
        inputs.push_back({*text->Identity(), "the map being compiled (\"" + inputName + "\")"});
    for (const auto& [identity, path] : catalogue.ArchiveFiles())
        inputs.push_back({identity, "the texture archive \"" + path + "\" that the map uses"});
    text.reset();

    console.Line("Entities:\t" + std::to_string(body.EntityCount()));
    console.Line("Polygons:\t" + std::to_string(static_cast<int32_t>(compiled.polygonCount)));
    console.Line("Textures:\t" + std::to_string(catalogue.Textures().Count()));

    std::unique_ptr<PreviewImage> drawn;
    if (plan) {
        if (activity != nullptr) activity->Doing("drawing the map for its preview");
        StageClock clock(times.draw);
        std::vector<std::string> names;
        for (const TextureEntry& texture : catalogue.Textures().Entries()) names.push_back(texture.name);
        drawn = std::make_unique<PreviewImage>(plan->Draw(
            DrawnTextures(names), [&](int32_t texture) { return catalogue.AverageColourOf(texture); }));
        plan.reset();
        if (activity != nullptr) activity->Doing("writing the output");
    }

    // A map without a "wad" list is written too, as the header and the
    // preview alone, and fails all the same.
    StageClock clock(times.write);
    const WriteOutcome outcome =
        WriteCompiledMap(body, catalogue.Textures(), drawn ? *drawn : preview, outputName, console, inputs);
    return outcome == WriteOutcome::Written ? CompileOutcome::Written : CompileOutcome::Failed;
}

int RunCompiler(int argc, char** argv)
{
    const std::time_t started = std::time(nullptr);
    const auto clock = std::chrono::steady_clock::now();
    StdoutConsole console("qvxc");
    CommandLine line;
    if (const std::optional<std::string> problem = ParseArguments(argc, argv, line)) {
        console.Diagnostic(*problem);
        WriteStandardError(kShortUsage);
        return kExitFailed;
    }
    if (line.help) {
        console.Line(kUsage.substr(0, kUsage.size() - 1));
        return kExitWritten;
    }
    if (line.version) {
        console.Line("qvxc " QVXC_VERSION);
        return kExitWritten;
    }
    for (const std::string& name : line.names) {
        if (name.size() > kMaxNameLength) {
            console.Line("File name too long: " + name);
            Finding finding;
            finding.kind = FindingKind::NameTooLong;
            finding.message = "file name of " + std::to_string(name.size()) +
                              " characters refused (at most " + std::to_string(kMaxNameLength) +
                              " fit): " + QuoteForMessage(name);
            console.Report(finding);
            return kExitFailed;
        }
    }
    if (line.log) console.KeepTranscript();
    for (const std::string& name : line.dashNames)
        console.Diagnostic(QuoteForMessage(name) + " is taken as a file name: options start with \"--\"");
    RunSettings run;
    run.threads = WantedThreads(line.threads);
    run.drawPreview = line.drawPreview;
    for (const std::string& folder : line.archiveFolders) {
        if (const std::string problem = UnusableArchiveFolder(folder); !problem.empty()) {
            console.Diagnostic(problem);
        } else {
            run.archiveFolders.push_back(folder);
        }
    }
    std::vector<InputFile> filesRead;
    if (line.log) run.filesRead = &filesRead;

    const std::vector<std::string>& names = line.names;
    const std::string inputName = names.size() > 0 ? names[0] : AskName(console, "Enter input .MAP name: ");
    const std::string outputName = names.size() > 1 ? names[1] : AskName(console, "Enter output .QVX name: ");
    console.SetMapName(FileForMessage(inputName));
    std::string previewName;
    if (names.size() > 2) {
        previewName = names[2];
    } else {
        previewName = DeriveName(inputName, "bmp");
        console.Line("Assuming " + previewName + " for preview bitmap (use commandline to specify).");
    }

    // From here on a run that runs out of memory says what it was doing,
    // and ends as any failed run does.
    Activity activity;
    int status = kExitFailed;
    try {
        status = Compile(inputName, outputName, previewName, run, console, activity);
    } catch (const std::bad_alloc&) {
        activity.Report("qvxc");
        char buffer[Activity::kMaxFile + 256];
        try {
            console.Record(activity.Line("qvxc", buffer));
        } catch (const std::bad_alloc&) {
            // The log then ends before that line.
        }
    }
    if (line.log) {
        try {
            WriteLog(console, inputName, outputName, argc, argv, started, clock, status,
                     std::move(filesRead));
        } catch (const std::bad_alloc&) {
            WriteStandardError("qvxc: no log written: out of memory\n");
        }
    }
    return status;
}

}  // namespace qvx
