#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/activity.h"
#include "console/console.h"
#include "driver/pipeline.h"
#include "driver/preview.h"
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
    "Usage: qvxc [INPUT.map [OUTPUT.qvx [PREVIEW.bmp]]]\n"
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
    "  --help     show this text (when no file of that name exists)\n"
    "  --version  show the version (when no file of that name exists)\n"
    "  --draw-preview  anywhere among the names (when no file of that name exists):\n"
    "             where the preview bitmap cannot be used, the map drawn from above\n"
    "             takes its place instead of the generated picture\n";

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

// "--help" and "--version" are options only when no file of that name exists,
// so that a map that happens to bear the name still compiles.
bool IsOption(const char* argument, std::string_view option)
{
    return argument == option && NameIsFree(argument);
}

std::string AskName(Console& console, std::string_view prompt)
{
    console.Prompt(prompt);
    return ReadAnswer();
}

// The last three characters become "bmp" whatever they were (x.map gives
// x.bmp, mymap gives mybmp); a shorter name gets ".bmp" appended.
std::string DerivePreviewName(const std::string& inputName)
{
    if (inputName.size() < 3) return inputName + ".bmp";
    return inputName.substr(0, inputName.size() - 3) + "bmp";
}

// With QVXC_STAGE_TIMES set (to anything but 0), one line on standard error
// gives the seconds spent in each stage, for the benchmark.
void ReportStageTimes(const StageTimes& times, bool drawn)
{
    const char* wanted = std::getenv("QVXC_STAGE_TIMES");
    if (wanted == nullptr || *wanted == '\0' || std::strcmp(wanted, "0") == 0) return;
    std::fprintf(stderr, "qvxc: stage times: read %.6f polygons %.6f union %.6f write %.6f", times.read,
                 times.polygons, times.merge, times.write);
    if (drawn) std::fprintf(stderr, " draw %.6f", times.draw);
    std::fprintf(stderr, "\n");
}

// The threads worth starting now, so that they are running by the time the
// first brushes have been read: one more per kMapBytesPerThread of map text,
// none for a map of a few rooms, whose stages each take well under a
// millisecond (a stage with the work for more starts them itself).
unsigned ThreadsAhead(const std::string& inputName, unsigned threads)
{
    constexpr uint64_t kMapBytesPerThread = 64 * 1024;
    int error = 0;
    const std::optional<FileInfo> info = FileInfoOf(inputName, error);
    if (!info) return 1;                                  // nothing to read: the run ends soon
    if (info->type != FileType::Regular) return threads;  // a pipe: its size is unknown
    return static_cast<unsigned>(std::min<uint64_t>(threads, 1 + info->size / kMapBytesPerThread));
}

// QVXC_THREADS: unset, empty or 0 uses every hardware thread; 1 runs
// everything on the main thread. The output is the same for any value.
unsigned ThreadCount()
{
    constexpr unsigned long kMaxThreads = 256;
    const char* text = std::getenv("QVXC_THREADS");
    unsigned long wanted = 0;
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        wanted = std::strtoul(text, &end, 10);
        if (*end != '\0') wanted = 0;
    }
    if (wanted == 0) wanted = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min(wanted, kMaxThreads));
}

// The run once the names are known.
int Compile(const std::string& inputName, const std::string& outputName, const std::string& previewName,
            bool drawPreview, Console& console, Activity& activity)
{
    CompileSettings settings{ThreadCount(), {}, &activity};
    PrepareThreads(ThreadsAhead(inputName, settings.threads));
    activity.About(previewName);
    activity.Doing("reading the preview bitmap");
    bool unusable = false;
    const auto preview =
        std::make_unique<PreviewImage>(LoadPreviewImage(previewName, console, drawPreview, &unusable));
    settings.drawPreview = drawPreview && unusable;
    // Whether it could be used or not, the bitmap is the user's.
    if (const std::optional<FileIdentity> bitmap = IdentityOf(previewName))
        settings.otherInputs.push_back({*bitmap, "the preview bitmap (\"" + previewName + "\")"});
    StageTimes times;
    const CompileOutcome outcome = CompileMap(inputName, outputName, *preview, settings, console, times);
    ReportStageTimes(times, settings.drawPreview);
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

}  // namespace

int RunCompiler(int argc, char** argv)
{
    StdoutConsole console("qvxc");
    // "--draw-preview" may stand anywhere; it is not one of the names.
    bool drawPreview = false;
    std::vector<char*> names(argv, argv + std::min(argc, 1));
    for (int i = 1; i < argc; ++i) {
        if (IsOption(argv[i], "--draw-preview"))
            drawPreview = true;
        else
            names.push_back(argv[i]);
    }
    argc = static_cast<int>(names.size());
    argv = names.data();
    for (int i = 1; i < argc; ++i) {
        if (std::strlen(argv[i]) > kMaxNameLength) {
            console.Line(std::string("File name too long: ") + argv[i]);
            Finding finding;
            finding.kind = FindingKind::NameTooLong;
            finding.message = "file name of " + std::to_string(std::strlen(argv[i])) +
                              " characters refused (at most " + std::to_string(kMaxNameLength) +
                              " fit): " + QuoteForMessage(argv[i]);
            console.Report(finding);
            return kExitFailed;
        }
    }
    if (argc > 1 && IsOption(argv[1], "--help")) {
        console.Line(kUsage.substr(0, kUsage.size() - 1));
        return kExitWritten;
    }
    if (argc > 1 && IsOption(argv[1], "--version")) {
        console.Line("qvxc " QVXC_VERSION);
        return kExitWritten;
    }

    const std::string inputName = argc > 1 ? argv[1] : AskName(console, "Enter input .MAP name: ");
    const std::string outputName = argc > 2 ? argv[2] : AskName(console, "Enter output .QVX name: ");
    console.SetMapName(FileForMessage(inputName));
    std::string previewName;
    if (argc > 3) {
        previewName = argv[3];
    } else {
        previewName = DerivePreviewName(inputName);
        console.Line("Assuming " + previewName + " for preview bitmap (use commandline to specify).");
    }

    // From here on a run that runs out of memory says what it was doing,
    // and ends as any failed run does.
    Activity activity;
    try {
        return Compile(inputName, outputName, previewName, drawPreview, console, activity);
    } catch (const std::bad_alloc&) {
        activity.Report("qvxc");
    }
    return kExitFailed;
}

}  // namespace qvx
