// qvxinfo: shows what a compiled map holds, checks it, and turns it into files
// that other programs open.
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/activity.h"
#include "console/console.h"
#include "format/atomic_file.h"
#include "format/qvx_layout.h"
#include "format/qvx_reader.h"
#include "mapreader/map_reader.h"
#include "math/little_endian.h"
#include "picture/top_down.h"
#include "platform/platform.h"
#include "qvxinfo/bmp_writer.h"
#include "qvxinfo/gltf_export.h"
#include "qvxinfo/html_page.h"
#include "qvxinfo/obj_export.h"
#include "qvxinfo/qvx_check.h"
#include "qvxinfo/qvx_json.h"
#include "qvxinfo/qvx_summary.h"
#include "qvxinfo/svg_export.h"
#include "qvxinfo/text_format.h"
#include "qvxinfo/texture_images.h"
#include "qvxinfo/viewer_assets.h"
#include "wad/texture_catalogue.h"

namespace {

// Written by hand, apart from the parser: a change to the options in ParseOptions or to the
// statuses returned by Run has to be repeated here and in kUsage.
constexpr std::string_view kHelp =
    "Usage: qvxinfo [MODE] FILE.qvx\n"
    "\n"
    "Shows what a compiled map holds. Without a mode it prints a summary: the WAD\n"
    "names, each texture with the number of polygons that use it, each entity with\n"
    "its first value (its class name), its property, polygon and vertex counts and\n"
    "its bounds (in the map's axes x, y, z), and the totals.\n"
    "\n"
    "Modes:\n"
    "  --check            list every fault with its place (entity, polygon and vertex\n"
    "                     counted from 0, byte offset): errors, and warnings for what\n"
    "                     a compiler may legitimately write\n"
    "  --json             the whole content as JSON on standard output\n"
    "    --no-preview     without the 16384 preview pixels\n"
    "  --obj OUT.obj      a Wavefront OBJ model, with an MTL material library beside it\n"
    "    --textures       and the texture pictures as BMP files beside it, taken from\n"
    "                     the WAD3 archives the file names (as written, else by file\n"
    "                     name beside FILE.qvx, letter case ignored)\n"
    "    --wad-path DIR   and then by file name in DIR, as qvxc --wad-path looks\n"
    "                     (repeatable; with --textures, --gltf, --html and\n"
    "                     --draw-preview)\n"
    "  --gltf OUT.glb     a binary glTF 2.0 model with the texture pictures inside\n"
    "                     (found as --textures finds them), one node per entity,\n"
    "                     the map's light entities as lights\n"
    "  --html OUT.html    a page that shows that model in any browser, fetching\n"
    "                     nothing: orbit and fly, the entity list, the summary\n"
    "    --no-tool-textures  leave out the polygons in tool textures (sky, clip,\n"
    "                     origin, trigger, null, hint, skip ...); otherwise they\n"
    "                     form a child node \"tool textures\" of their entity\n"
    "  --svg OUT.svg      a wireframe plan seen along one axis, fitted to the polygons\n"
    "                     drawn, with a scale bar, the axes and the point entities\n"
    "                     as circles labelled with their class names\n"
    "    --view VIEW      top (the default), front or side\n"
    "    --tool-textures  draw the polygons in tool textures too (sky, clip ...), in\n"
    "                     a paler dashed line; otherwise they are left out\n"
    "  --preview OUT.bmp  the 128 x 128 preview picture as a 24-bit BMP\n"
    "  --draw-preview OUT.bmp  the map drawn from above as qvxc --draw-preview draws\n"
    "                     it (texture colours found as --textures finds them), as a\n"
    "                     24-bit BMP that qvxc takes as the preview bitmap\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 done (with --check: no errors, warnings allowed); 1 FILE.qvx is\n"
    "damaged (with --check: it has errors), an output cannot be written, or this\n"
    "build has no page for --html (it was built without three.js); 2 wrong usage,\n"
    "or FILE.qvx cannot be read at all.\n";

// The short form, which UsageError prints to standard error below the line that says what was
// wrong.
constexpr std::string_view kUsage =
    "Usage: qvxinfo [--check | --json [--no-preview] | --obj OUT.obj [--textures] |\n"
    "                --gltf OUT.glb | --html OUT.html [--no-tool-textures] |\n"
    "                --svg OUT.svg [--view top|front|side] [--tool-textures] |\n"
    "                --preview OUT.bmp | --draw-preview OUT.bmp] [--wad-path DIR]...\n"
    "                FILE.qvx (see --help)\n";

// A run has exactly one mode. A new one needs a branch in ParseOptions, a phrase in ModeDoing and
// a case in Run.
enum class Mode : int { Summary, Check, Json, Obj, Gltf, Html, Svg, Preview, DrawPreview };

// Filled by ParseOptions, which also refuses a flag given without the mode it belongs to; the
// functions that do the work can therefore read a flag without looking at the mode again.
struct Options {
    Mode mode = Mode::Summary;
    // Stays empty for Summary, Check and Json, which write to standard output.
    std::string output;
    std::string input;
    bool noPreview = false;
    bool textures = false;
    bool noToolTextures = false;
    bool toolTextures = false;
    // Empty means not given, which is not the same as Top: "--view top" without --svg can so be
    // refused, while Run falls back to Top for a plain --svg.
    std::optional<qvxtools::SvgView> view;
    std::vector<std::string> archiveFolders;  // --wad-path, in order
};

// Hands the status back, so that a caller can report and leave in one statement: return
// Fail(message, 1).
int Fail(const std::string& message, int status)
{
    qvx::WriteDiagnostic("qvxinfo", message);
    return status;
}

// A warning leaves the exit status as it is; the run goes on after it.
void Warn(const std::string& note) { qvx::WriteDiagnostic("qvxinfo", "warning: " + note); }

int UsageError(const std::string& message)
{
    qvx::WriteDiagnostic("qvxinfo", message);
    std::cerr << kUsage;
    return 2;
}

// Nothing when the options hold together; otherwise what is wrong.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options)
{
    // One pass from left to right stores what each argument says; which options go together is
    // judged only after the loop, so "--textures --obj a.obj" is as good as the other order. On a
    // problem the options may be half filled, and the caller must not use them.
    bool modeGiven = false;
    bool optionsEnded = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Anything without two leading dashes is a file name, "-x" included. After a bare "--" the
        // rest are file names too, which is the way to name a file that itself starts with "--".
        if (optionsEnded || !arg.starts_with("--")) {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--obj OUT.obj" or "--obj=OUT.obj".
        std::optional<std::string> value;
        // Split at the first '=' only, so "--obj=a=b.obj" has the value "a=b.obj".
        if (const size_t equals = arg.find('='); equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // The branches for --view and --wad-path read *value without testing it. An option whose
        // branch does that must be in this list, or it would read an empty optional.
        const bool takesValue = arg == "--obj" || arg == "--gltf" || arg == "--html" || arg == "--svg" ||
                                arg == "--preview" || arg == "--draw-preview" || arg == "--view" ||
                                arg == "--wad-path";
        if (takesValue && !value) {
            if (i + 1 == args.size()) return arg + " needs a value";
            // The next argument is taken whatever it looks like: in "--obj --check" the output is
            // a file called "--check". Moving i on keeps it from being read again as an option.
            value = args[++i];
        }
        if (!takesValue && value) return arg + " takes no value";

        std::optional<Mode> mode;
        if (arg == "--check") {
            mode = Mode::Check;
        } else if (arg == "--json") {
            mode = Mode::Json;
        } else if (arg == "--obj") {
            mode = Mode::Obj;
        } else if (arg == "--gltf") {
            mode = Mode::Gltf;
        } else if (arg == "--html") {
            mode = Mode::Html;
        } else if (arg == "--svg") {
            mode = Mode::Svg;
        } else if (arg == "--preview") {
            mode = Mode::Preview;
        } else if (arg == "--draw-preview") {
            mode = Mode::DrawPreview;
        } else if (arg == "--no-preview") {
            options.noPreview = true;
        } else if (arg == "--textures") {
            options.textures = true;
        } else if (arg == "--no-tool-textures") {
            options.noToolTextures = true;
        } else if (arg == "--wad-path") {
            options.archiveFolders.push_back(*value);
        } else if (arg == "--tool-textures") {
            options.toolTextures = true;
        } else if (arg == "--view") {
            // The view may be given more than once; the last one counts.
            if (*value == "top") {
                options.view = qvxtools::SvgView::Top;
            } else if (*value == "front") {
                options.view = qvxtools::SvgView::Front;
            } else if (*value == "side") {
                options.view = qvxtools::SvgView::Side;
            } else {
                return "unknown view " + *value + " (top, front or side)";
            }
        } else {
            return "unknown option " + arg;
        }
        if (mode) {
            // A mode given twice is refused as well, even when it is the same one.
            if (modeGiven)
                return "choose one of --check, --json, --obj, --gltf, --html, --svg, --preview and "
                       "--draw-preview";
            modeGiven = true;
            options.mode = *mode;
            // Only a mode that names an output file gets here with a value, because a value on
            // --check or --json was refused above.
            if (value) options.output = *value;
        }
    }
    // From here on the whole command line is known, so options.mode is final and each flag can be
    // held against it.
    if (options.noPreview && options.mode != Mode::Json) return "--no-preview goes with --json";
    if (options.textures && options.mode != Mode::Obj) return "--textures goes with --obj";
    if (options.noToolTextures && options.mode != Mode::Gltf && options.mode != Mode::Html)
        return "--no-tool-textures goes with --gltf or --html";
    if (options.view && options.mode != Mode::Svg) return "--view goes with --svg";
    // --textures stands here for --obj, as the check above has already tied the two together:
    // "--obj a.obj --wad-path d" without --textures is refused, since no archive would be opened.
    if (!options.archiveFolders.empty() && !options.textures && options.mode != Mode::Gltf &&
        options.mode != Mode::Html && options.mode != Mode::DrawPreview)
        return "--wad-path goes with --textures, --gltf, --html or --draw-preview";
    if (options.toolTextures && options.mode != Mode::Svg) return "--tool-textures goes with --svg";
    if (files.size() != 1) return "expected one compiled map file";
    options.input = files[0];
    return std::nullopt;
}

// The --wad-path folders that are folders; a line for each that is not.
std::vector<std::string> ArchiveFolders(const Options& options)
{
    // A folder that cannot be used costs a warning, not the run; the others keep the order of the
    // command line, in which they are handed on to the search.
    std::vector<std::string> searched;
    for (const std::string& folder : options.archiveFolders) {
        if (const std::string problem = qvx::UnusableArchiveFolder(folder); !problem.empty()) {
            Warn(problem);
        } else {
            searched.push_back(folder);
        }
    }
    return searched;
}

// The file name alone, for titles inside the outputs.
std::string BaseName(const std::string& path) { return qvx::NameOf(qvx::PathOf(path).filename()); }

// The compiled map being read: no output may replace it.
std::vector<qvx::InputFile> gInputs;

// Reports a failure itself, so a caller only turns false into status 1 and prints nothing more.
// gInputs must be filled before the first call, which Run does right after reading, or the map
// being read would not be protected.
bool WriteOutput(const std::string& path, std::string_view bytes)
{
    if (const auto failure = qvx::WriteFileAtomically(path, bytes, gInputs)) {
        Fail(path + ": " + *failure, 1);
        return false;
    }
    return true;
}

// The output's stem names the files beside the model: for "out/e1.obj" ObjName is given "e1", and
// its result plus ".mtl" names the material library, plus "_" starts the picture names. Every file
// goes into the output's own folder.
int WriteObj(const Options& options, const qvx::QvxFile& file)
{
    const std::filesystem::path target = qvx::PathOf(options.output);
    // Derived names are plain tokens, so that the OBJ and MTL lines that carry
    // them never split.
    const std::string base = qvxtools::ObjName(qvx::NameOf(target.stem()));
    // Left empty without --textures, so that ExportObj gets no pictures and no archive is opened.
    std::vector<std::optional<std::string>> images;
    if (options.textures) {
        qvxtools::TextureImages found =
            qvxtools::LoadTextureImages(file, qvx::MapFolderOf(options.input), ArchiveFolders(options));
        for (const std::string& note : found.notes) Warn(note);
        images = std::move(found.bmps);
    }
    const qvxtools::ObjExport model =
        qvxtools::ExportObj(file, BaseName(options.input), base + ".mtl", base + "_", images);
    // The model, its materials and its pictures are placed together or not at
    // all: a model without its materials, or pictures of a model that was
    // not written, would only be left to clear away.
    std::vector<qvx::FileToWrite> files;
    for (const auto& [name, bytes] : model.images)
        files.push_back({qvx::NameOf(target.parent_path() / qvx::PathOf(name)), bytes});
    files.push_back({qvx::NameOf(target.parent_path() / qvx::PathOf(base + ".mtl")), model.mtl});
    // The model keeps the path the user typed; only the files that it refers to carry derived
    // names.
    files.push_back({options.output, model.obj});
    if (const std::optional<qvx::FileSetFailure> failure = qvx::WriteFilesAtomically(files, gInputs))
        return Fail(failure->path + ": " + failure->reason, 1);
    return 0;
}

// --gltf and --html: the model, with a warning for each archive that cannot
// be used and each texture of the model without a picture.
int WriteGltf(const Options& options, const qvx::QvxFile& file, size_t fileSize)
{
    // The pictures come first, because ExportGltf embeds them. The warnings have to wait for the
    // model, since only its textureUsed tells which missing pictures matter.
    const qvxtools::TexturePictures found =
        qvxtools::LoadTexturePictures(file, qvx::MapFolderOf(options.input), ArchiveFolders(options));
    const std::string title = BaseName(options.input);
    const qvxtools::GltfExport model =
        qvxtools::ExportGltf(file, found.pictures, {title, !options.noToolTextures});
    for (const std::string& note : found.archiveNotes) Warn(note);
    for (size_t t = 0; t < found.textureNotes.size(); ++t) {
        // A texture that no polygon of the model uses gives no warning; with --no-tool-textures
        // that covers textures found only on polygons left out. Both lists run by texture index,
        // so textureUsed must be at least as long as textureNotes.
        if (model.textureUsed[t] && !found.textureNotes[t].empty()) Warn(found.textureNotes[t]);
    }
    // Polygons left out are only warned about; the status stays 0 if the output can be written.
    if (model.shortPolygons > 0) {
        Warn(qvxtools::CountOf(model.shortPolygons, "polygon", "polygons") +
             " of fewer than 3 corners left out");
    }
    if (model.unusablePolygons > 0) {
        Warn(qvxtools::CountOf(model.unusablePolygons, "polygon", "polygons") +
             " with a number that is not finite or a normal of no length left out");
    }
    // --gltf ends here. --html goes on to wrap the same bytes in the page, so both show the same
    // model.
    if (options.mode == Mode::Gltf) return WriteOutput(options.output, model.glb) ? 0 : 1;
    // content.glb is only a view of model.glb, so model must stay alive and unchanged until
    // BuildHtmlPage has returned.
    const qvxtools::PageContent content{title, qvxtools::SummarizeQvx(file, options.input, fileSize),
                                        qvxtools::PageSummaryJson(file, title, model, found.pictures),
                                        model.glb};
    return WriteOutput(options.output,
                       qvxtools::BuildHtmlPage(qvxtools::ViewerPage(), qvxtools::ViewerScript(), content))
               ? 0
               : 1;
}

// --draw-preview: the picture qvxc --draw-preview stores, from the file's
// polygons in file order, with a warning for each archive that cannot be used
// and each texture the picture shows without its colour.
int WriteDrawnPreview(const Options& options, const qvx::QvxFile& file)
{
    // The colours are looked up before drawing, but a missing one is warned about only afterwards,
    // once it is known which textures the drawing asked for.
    const qvxtools::TextureColours found =
        qvxtools::LoadTextureColours(file, qvx::MapFolderOf(options.input), ArchiveFolders(options));
    for (const std::string& note : found.archiveNotes) Warn(note);
    const std::vector<bool> drawn = qvx::DrawnTextures(file.textures);
    qvx::TopDownPlan plan;
    for (const qvx::QvxEntity& entity : file.entities)
        for (const qvx::QvxPolygon& polygon : entity.polygons) plan.Add(polygon);
    // Set by the callback below when Draw asks for a texture's colour. A texture it never asks for
    // stays false and gives no warning.
    std::vector<bool> shown(file.textures.size());
    // The picture is kept on the heap, and the encoder below reads its pixels from there.
    const auto image = std::make_unique<qvx::PreviewImage>(plan.Draw(drawn, [&](int32_t texture) {
        const auto t = static_cast<size_t>(texture);
        // A polygon may carry an index that fits no texture; it has no colour and marks nothing.
        // The optional's type is spelled out because all returns of a lambda without a declared
        // type must agree.
        if (texture < 0 || t >= found.colours.size()) return std::optional<uint32_t>();
        shown[t] = true;
        return found.colours[t];
    }));
    for (size_t t = 0; t < shown.size(); ++t) {
        if (shown[t] && !found.textureNotes[t].empty()) Warn(found.textureNotes[t] + ": drawn in grey");
    }
    const std::string bmp =
        qvxtools::EncodeBmp24(qvx::kPreviewSize, qvx::kPreviewSize, [&](uint32_t row, uint32_t column) {
            return image->At(static_cast<int32_t>(row), static_cast<int32_t>(column));
        });
    return WriteOutput(options.output, bmp) ? 0 : 1;
}

// What each mode is doing once the compiled map is read, for the line that
// ends a run short of memory.
const char* ModeDoing(Mode mode)
{
    // There is no default, so a compiler that checks switches over enums can point out a mode that
    // was added without a phrase. The phrases are literals and stay valid for as long as an
    // Activity may hold them.
    switch (mode) {
        case Mode::Summary:
            return "summing it up";
        case Mode::Check:
            return "checking it";
        case Mode::Json:
            return "writing it as JSON";
        case Mode::Obj:
            return "making the OBJ model";
        case Mode::Gltf:
            return "making the glTF model";
        case Mode::Html:
            return "making the page";
        case Mode::Svg:
            return "drawing the SVG picture";
        case Mode::Preview:
            return "writing the preview picture";
        case Mode::DrawPreview:
            return "drawing the map from above";
    }
    // Reached only by a value that is none of the named modes.
    return nullptr;
}

// Returns the exit status. The steps depend on their order: read the bytes, register the file in
// gInputs, let --check work on the raw bytes, and only then decode them for the other modes.
// Decoding before the check would stop at the first error, where --check has to list them all.
int Run(const Options& options, qvx::Activity& activity)
{
    // Asked before the map is read, so that a build without the viewer says so at once, however
    // large the file is.
    if (options.mode == Mode::Html && !qvxtools::ViewerAvailable()) {
        return Fail(
            "--html is not available: this qvxinfo was built without three.js (run scripts/setup.sh, "
            "then build again)",
            1);
    }
    // Says what a report would name if memory ran out from here on; main prints it. Doing is
    // called again whenever the work changes.
    activity.About(options.input);
    activity.Doing("reading the compiled map");
    // A file that does not start as a compiled map is refused at its first
    // bytes, however long it is; a check lists every fault, so it reads all.
    const bool check = options.mode == Mode::Check;
    // The callback sees the bytes read so far and answers how many are wanted. While fewer than
    // the signature's length are there it cannot judge and asks for the whole file; once they are
    // there and differ, it asks for no more than that length.
    const qvx::FileBytes input =
        qvx::ReadWholeFile(options.input, [check](std::string_view soFar, std::optional<uint64_t>) {
            // The length comes from the array's size, not from a terminating zero, so every byte
            // of the signature is compared.
            const std::string_view signature(reinterpret_cast<const char*>(qvx::kQvxSignature),
                                             sizeof qvx::kQvxSignature);
            if (check || soFar.size() < signature.size() || soFar.starts_with(signature))
                return qvx::kWholeInput;
            return uint64_t{signature.size()};
        });
    // Status 2 is for a file that cannot be read at all; one that is read but damaged gives 1
    // below.
    if (!input.bytes) return Fail(options.input + ": " + input.error, 2);
    // Set only after reading, so that a shortage of memory is put down to the step in which it
    // happens.
    activity.Doing(ModeDoing(options.mode));
    // This must come before any output is written, as WriteOutput and WriteObj pass gInputs on. If
    // no identity can be had, nothing is registered and the run goes on.
    if (const std::optional<qvx::FileIdentity> identity = qvx::IdentityOf(options.input))
        gInputs.push_back({*identity, "the compiled map being read (\"" + options.input + "\")"});
    // A view of input.bytes, not a copy: input has to live until the end of this function.
    const std::span<const uint8_t> bytes = qvx::AsBytes(*input.bytes);

    if (options.mode == Mode::Check) {
        const std::vector<qvxtools::QvxProblem> problems = qvxtools::CheckQvx(bytes);
        bool errors = false;
        for (const qvxtools::QvxProblem& problem : problems) {
            std::cout << qvxtools::ProblemLine(problem) << '\n';
            // Once set it stays set. Warnings are printed as well but leave it false, so a file
            // with warnings alone ends with status 0.
            errors = errors || problem.severity == qvxtools::Severity::Error;
        }
        std::cout << qvxtools::ProblemTally(problems);
        return errors ? 1 : 0;
    }

    qvx::QvxFile file;
    // After an error the contents of file are not used; the message points to --check, which reads
    // on past the first fault.
    if (const std::optional<qvx::QvxError> error = qvx::ReadQvx(bytes, file))
        return Fail(options.input + ": " + error->Message() + " (--check lists every fault)", 1);

    switch (options.mode) {
        case Mode::Summary:
            std::cout << qvxtools::SummarizeQvx(file, options.input, bytes.size());
            return 0;
        case Mode::Json:
            // Written by length, since a string_view need not end in a zero. A failed write is not
            // noticed here but by Info, which tests the stream at the end.
            qvxtools::WriteQvxJson(file, !options.noPreview, [](std::string_view text) {
                std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
            });
            return 0;
        case Mode::Obj:
            return WriteObj(options, file);
        case Mode::Gltf:
        case Mode::Html:
            return WriteGltf(options, file, bytes.size());
        case Mode::Svg:
            return WriteOutput(options.output,
                               qvxtools::ExportSvg(file, {BaseName(options.input),
                                                          options.view.value_or(qvxtools::SvgView::Top),
                                                          options.toolTextures}))
                       ? 0
                       : 1;
        case Mode::Preview: {
            const std::string bmp = qvxtools::EncodeBmp24(
                qvx::kPreviewSize, qvx::kPreviewSize, [&](uint32_t row, uint32_t column) {
                    // The stored pixels lie row after row: with 128 to a row, row 2 and column 5
                    // are pixel 2 * 128 + 5 = 261.
                    return file.preview[row * qvx::kPreviewSize + column];
                });
            return WriteOutput(options.output, bmp) ? 0 : 1;
        }
        case Mode::DrawPreview:
            return WriteDrawnPreview(options, file);
        // Dealt with above, before decoding; the case is here so that the switch names every mode.
        case Mode::Check:
            break;
    }
    return 0;
}

// Turns the arguments into a finished run and its exit status. --help and --version are looked for
// before ParseOptions, so they work beside options that would be refused and without a file name.
int Info(int argc, char** argv, qvx::Activity& activity)
{
    // Names as UTF-8 on every system.
    qvx::ProgramArguments utf8(argc, argv);
    argc = utf8.Count();
    argv = utf8.Values();
    if (!qvx::PrepareStandardStreams()) return 1;
    // Copies without the program's name, so the code below does not depend on argv any more.
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        // Behind a bare "--" even "--help" is a file name, as in ParseOptions. Before it, each
        // argument is looked at, also one that would be an option's value: "--obj --help" prints
        // the help.
        if (arg == "--") break;
        if (arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "qvxinfo " << QVXC_VERSION << '\n';
            return 0;
        }
    }
    Options options;
    if (const std::optional<std::string> problem = ParseOptions(args, options)) return UsageError(*problem);
    const int status = Run(options, activity);
    // Output may still sit in the stream's buffer, and a full disk or closed pipe shows only when
    // it is written out. The test after the flush catches that, and its status 1 replaces the one
    // from Run.
    std::cout.flush();
    if (!std::cout) return Fail("cannot write to standard output", 1);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A run short of memory says what it was doing.
    qvx::Activity activity;
    // activity is declared outside the try block, so that it still exists in the handler and holds
    // the last step that Run set.
    try {
        return Info(argc, argv, activity);
    } catch (const std::bad_alloc&) {
        // What was printed before memory ran out is sent on first, ahead of the report.
        std::cout.flush();
        activity.Report("qvxinfo");
        return 1;
    }
}
