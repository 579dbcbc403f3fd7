#include "qvxcheck/check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "compile/compile_map.h"
#include "compile/pipeline.h"
#include "console/console.h"
#include "mapreader/map_file.h"
#include "mapreader/map_reader.h"
#include "model/model.h"
#include "qvxcheck/placeholders.h"
#include "qvxprep/normalize.h"
#include "wad/texture_catalogue.h"
#include "wad/wad3_directory.h"

namespace qvxtools {
namespace {

using qvx::Finding;
using qvx::FindingKind;

// What qvxc does with a map whose first entity lists no archives.
constexpr const char* kShortFile =
    "qvxc writes a file of only the header and the preview (65,548 bytes) and ends with status 1";

// Gathers findings; a missing texture is kept once, at its first face, with
// the count of faces that use it. The console lines are those of a run that
// stops at the first problem, so they are not kept.
class Gatherer final : public qvx::Console {
   public:
    explicit Gatherer(MapCheck& check) : check_(check) {}

    void Line(std::string_view) override {}
    void Prompt(std::string_view) override {}
    void Report(const Finding& finding) override
    {
        if (finding.kind == FindingKind::MissingTexture) {
            const auto [known, added] =
                byName_.try_emplace(qvx::FoldAsciiCase(finding.subject), check_.textures.size());
            if (!added) {
                ++check_.textures[known->second].faces;
                return;
            }
            check_.textures.push_back({finding.subject, check_.findings.size(), 1, 64, 64, false, false, {}});
        }
        if (finding.kind == FindingKind::ArchiveUnloadable &&
            std::find(check_.unloadableArchives.begin(), check_.unloadableArchives.end(), finding.subject) ==
                check_.unloadableArchives.end())
            check_.unloadableArchives.push_back(finding.subject);
        if (finding.kind == FindingKind::ArchiveOpened && !finding.tried.empty())
            opened_.try_emplace(finding.subject, finding.tried.back());
        check_.findings.push_back(finding);
    }

    // The file a piece of a "wad" value opened, as the piece itself when unknown.
    std::string OpenedFile(const std::string& piece) const
    {
        const auto found = opened_.find(piece);
        return found == opened_.end() ? piece : found->second;
    }

   private:
    MapCheck& check_;
    std::unordered_map<std::string, size_t> byName_;
    std::unordered_map<std::string, std::string> opened_;
};

void Count(MapCheck& check)
{
    CheckCounts& counts = check.counts;
    for (const Finding& finding : check.findings) counts[finding.kind].count += finding.count;
    for (const MissingTexture& texture : check.textures)
        counts[check.findings[texture.finding].kind].faces += texture.faces;
    check.compiles = std::none_of(check.findings.begin(), check.findings.end(),
                                  [](const Finding& finding) { return qvx::IsFailure(finding.kind); });
}

// The text checked as it is; with `lines`, the text is a rewrite and each of
// its lines is placed at the line of the original it comes from.
MapCheck CheckText(std::string_view text, const std::string& mapFolder, qvx::FolderNames& names,
                   const std::vector<std::string>& archiveFolders, unsigned threads,
                   const std::vector<std::size_t>* lines, qvx::Activity* activity,
                   qvx::TextSource* stream = nullptr)
{
    MapCheck check;
    check.readable = true;
    Gatherer gatherer(check);
    qvx::TextureCatalogue catalogue(mapFolder, &names);
    catalogue.SearchArchiveFolders(archiveFolders);
    qvx::PipelineSettings settings;
    settings.threads = threads;
    settings.reading = qvx::ReaderOptions{true, true};
    settings.activity = activity;
    qvx::StageTimes times;
    qvx::EntityPipeline pipeline(text, catalogue, gatherer, settings, times, stream);
    const qvx::CompiledMap compiled = qvx::CompileEntities(pipeline, nullptr);

    // As the writer would see it, whatever comes of the rest of the map. A
    // face read before any "wad" property stops qvxc first.
    if (compiled.LacksWadList()) {
        Finding finding;
        if (compiled.firstEntityClosed) {
            const char* outcome = pipeline.Reader().FaceBeforeWadList() > 0
                                      ? "qvxc stops at the first face, whose texture it cannot look up, and "
                                        "writes nothing"
                                      : kShortFile;
            finding = qvx::NoWadListFinding(std::string(": ") + outcome + "; add the line \"wad\" \"" +
                                            kPlaceholderArchive + "\" to the first entity" +
                                            " (qvxcheck --placeholders writes that archive)");
        } else {
            finding.kind = FindingKind::NoWadList;
            finding.message = "the map holds no entity: " + std::string(kShortFile);
        }
        gatherer.Report(finding);
    }

    for (const std::string& piece :
         catalogue.ArchivesWithLump(kPlaceholderMarkerName, kPlaceholderMarkerType))
        check.placeholderArchives.push_back(gatherer.OpenedFile(piece));
    if (!check.placeholderArchives.empty()) {
        Finding finding;
        finding.kind = FindingKind::PlaceholderArchive;
        const size_t n = check.placeholderArchives.size();
        finding.count = static_cast<int32_t>(n);
        finding.message = std::to_string(n) +
                          (n == 1 ? " archive is a placeholder" : " archives are placeholders") +
                          " written by qvxcheck, with checkered stand-ins for textures: ";
        for (size_t i = 0; i < n; ++i)
            finding.message += (i == 0 ? "\"" : ", \"") + check.placeholderArchives[i] + "\"";
        finding.message +=
            n == 1 ? "; replace it with the real archive" : "; replace them with the real archives";
        gatherer.Report(finding);
    }

    std::vector<std::string> missing;
    for (const MissingTexture& texture : check.textures) missing.push_back(texture.name);
    if (std::optional<qvx::UnlistedHint> hint = pipeline.Reader().UnlistedArchivesHint(missing)) {
        for (const qvx::UnlistedArchive& archive : hint->archives) {
            check.unlistedArchives.push_back(archive.name);
            for (const size_t i : archive.holds) check.textures[i].unlistedArchive = archive.name;
        }
        check.unlistedWadValue = hint->wadValue;
        check.unlistedFinding = check.findings.size();
        gatherer.Report(hint->finding);
    }

    for (MissingTexture& texture : check.textures) {
        if (const std::optional<qvx::TextureEntry> entry = catalogue.Peek(texture.name)) {
            texture.width = entry->width;
            texture.height = entry->height;
            texture.sizeKnown = true;
        }
        Finding& finding = check.findings[texture.finding];
        // The names it may have meant come after how many faces use it.
        const std::string nearNames = qvx::NearNamesForMessage(finding.nearNames);
        if (!nearNames.empty() && finding.message.ends_with(nearNames))
            finding.message.resize(finding.message.size() - nearNames.size());
        if (texture.name.size() > qvx::kWad3LumpNameSize) {
            texture.nameTooLong = true;
            finding.message = "texture " + qvx::QuoteForMessage(texture.name) + " has a name of " +
                              std::to_string(texture.name.size()) +
                              " characters, and a WAD3 archive holds names of at most " +
                              std::to_string(qvx::kWad3LumpNameSize) + ": no archive can hold it";
        }
        finding.message += texture.faces == 1
                               ? " (1 face uses it)"
                               : " (" + std::to_string(texture.faces) + " faces use it; this is the first)";
        finding.message += nearNames;
    }

    if (lines != nullptr && !lines->empty()) {
        for (Finding& finding : check.findings) {
            int32_t& line = finding.place.line;
            if (line <= 0) continue;
            const auto at = static_cast<size_t>(line) - 1;
            line = static_cast<int32_t>(at < lines->size() ? (*lines)[at] : lines->back());
        }
    }

    // Map order; the findings without a line (the remedy for a layout, a map
    // without entities) after the others, in the order they came.
    std::vector<size_t> order(check.findings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto key = [&](size_t i) {
        const int32_t line = check.findings[i].place.line;
        return line > 0 ? line : INT32_MAX;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    std::vector<Finding> sorted;
    std::vector<size_t> moved(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        moved[order[i]] = i;
        sorted.push_back(std::move(check.findings[order[i]]));
    }
    check.findings = std::move(sorted);
    for (MissingTexture& texture : check.textures) texture.finding = moved[texture.finding];
    if (check.unlistedFinding != SIZE_MAX) check.unlistedFinding = moved[check.unlistedFinding];

    Count(check);
    return check;
}

// The first layout error's line; none when the reading went to the end.
std::optional<int32_t> FirstLayoutLine(const MapCheck& check)
{
    // The findings are already in map order, so the first match is also the earliest layout error.
    for (const Finding& finding : check.findings)
        if (finding.kind == FindingKind::Layout) return finding.place.line;
    return std::nullopt;
}

}  // namespace

MapCheck CheckMap(const std::string& path, unsigned threads, qvx::Activity* activity,
                  const std::vector<std::string>& archiveFolders, bool afterQvxprep)
{
    if (activity != nullptr) {
        activity->About(path);
        activity->Doing("reading the map");
    }
    std::string reason;
    std::optional<qvx::MapText> text = qvx::MapText::Read(path, &reason, threads);
    if (!text) {
        MapCheck check;
        check.reason = reason;
        return check;
    }
    const std::string folder = qvx::MapFolderOf(path);
    // The map's folder is listed once, should the map be checked twice.
    qvx::FolderNames names;
    // A stream is checked as it arrives, and kept for a rewrite.
    if (text->Stream() != nullptr) text->KeepStream();
    MapCheck check =
        CheckText(text->View(), folder, names, archiveFolders, threads, nullptr, activity, text->Stream());
    if (!text->StreamError().empty()) {
        MapCheck unreadable;
        unreadable.reason = text->StreamError();
        return unreadable;
    }
    const std::optional<int32_t> stop = FirstLayoutLine(check);
    if (!stop) return check;
    std::string_view whole = text->View();
    if (text->Stream() != nullptr) {
        // The rest of the stream, as far as a rewrite can use it (as qvxprep
        // reads it): checked at every doubling of what is kept.
        char block[1 << 16];
        for (size_t nextCheck = text->Kept().size() * 2;;) {
            if (text->Fill(block, sizeof block) == 0) break;
            if (text->Kept().size() < nextCheck) continue;
            nextCheck = text->Kept().size() * 2;
            if (RewriteFailsWhateverFollows(text->Kept())) break;
        }
        if (!text->StreamError().empty()) {
            MapCheck unreadable;
            unreadable.reason = text->StreamError();
            return unreadable;
        }
        whole = text->Kept();
    }

    // A newer editor's layout, which qvxprep rewrites: when the rewrite reads
    // on past where qvxc stops, the map is checked as rewritten.
    // Its lines are the rewrite's, not the map's: the stage alone is told.
    if (activity != nullptr) activity->Doing("checking it as qvxprep rewrites it");
    std::string strict;
    std::vector<std::size_t> lines;
    PrepError error;
    PrepNotes notes;
    if (!NormalizeMap(whole, PrepOptions{true}, strict, error, &lines, &notes) || strict == whole)
        return check;
    MapCheck rewritten = CheckText(strict, folder, names, archiveFolders, threads, &lines, nullptr);
    const std::optional<int32_t> later = FirstLayoutLine(rewritten);
    if (later && *later <= *stop) return check;

    const auto layout =
        std::find_if(check.findings.begin(), check.findings.end(),
                     [](const Finding& finding) { return finding.kind == FindingKind::Layout; });
    // It stops qvxc, unless qvxc is to get the rewrite.
    Finding note;
    note.kind = afterQvxprep ? FindingKind::NeedsQvxprep : FindingKind::Layout;
    note.place = layout->place;
    if (qvx::EncodingOf(text->View()) == qvx::TextEncoding::Utf8Mark) {
        // The finding already names the mark and qvxprep as the remedy.
        note.message = layout->message + "; the other findings are those of the map without the mark";
    } else {
        // What the rewrite changes beyond the layout is named with it.
        const std::string dropped = notes.quake2Faces == 0
                                        ? std::string()
                                        : "qvxprep drops the content flags, surface flags and value of " +
                                              std::to_string(notes.quake2Faces) +
                                              (notes.quake2Faces == 1 ? " face line" : " face lines") +
                                              " (a Quake 2 layout), which qvxc does not use; ";
        note.message =
            std::string(notes.standardFaces > 0
                            ? "the map has faces in the standard format, without texture axes in "
                              "[ ], which qvxc does not read"
                            : "the map is in a newer editor's layout, which qvxc does not read") +
            " (here: " + layout->message +
            "): rewrite it with qvxprep first (qvxprep --wad-basenames IN.map OUT.map) and compile "
            "OUT.map; " +
            dropped + "the other findings are those of that rewrite, at the lines of this file";
    }
    const auto place =
        std::find_if(rewritten.findings.begin(), rewritten.findings.end(),
                     [&](const Finding& f) { return f.place.line <= 0 || f.place.line > note.place.line; });
    const size_t at = static_cast<size_t>(place - rewritten.findings.begin());
    rewritten.findings.insert(place, std::move(note));
    for (MissingTexture& texture : rewritten.textures)
        if (texture.finding >= at) ++texture.finding;
    if (rewritten.unlistedFinding != SIZE_MAX && rewritten.unlistedFinding >= at) ++rewritten.unlistedFinding;
    rewritten.rewritten = true;
    rewritten.afterQvxprep = afterQvxprep;
    rewritten.counts = CheckCounts{};
    Count(rewritten);
    return rewritten;
}

}  // namespace qvxtools
