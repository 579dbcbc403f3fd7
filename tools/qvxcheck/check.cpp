#include "qvxcheck/check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "console/console.h"
#include "geometry/brush_polygons.h"
#include "geometry/brush_union.h"
#include "geometry/parallel.h"
#include "mapreader/map_file.h"
#include "mapreader/map_reader.h"
#include "model/model.h"
#include "wad/texture_catalogue.h"

namespace qvxtools {
namespace {

using qvx::Finding;
using qvx::FindingKind;

// Raw brushes handed over by the reader at a time, and to a thread at a time.
constexpr size_t kBrushesPerPart = 4096;
constexpr size_t kBrushesPerBlock = 32;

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
            check_.textures.push_back({finding.subject, check_.findings.size(), 1});
        }
        if (finding.kind == FindingKind::ArchiveUnloadable &&
            std::find(check_.unloadableArchives.begin(), check_.unloadableArchives.end(), finding.subject) ==
                check_.unloadableArchives.end())
            check_.unloadableArchives.push_back(finding.subject);
        check_.findings.push_back(finding);
    }

   private:
    MapCheck& check_;
    std::unordered_map<std::string, size_t> byName_;
};

// Every brush built on its own; their findings handed on in brush order and
// the brushes that can be built kept (a degenerate one is left out).
void BuildBrushes(const std::vector<qvx::RawBrush>& raws, const qvx::TextureTable& textures, unsigned threads,
                  qvx::Console& findings, std::vector<qvx::Brush>& brushes)
{
    struct Slot {
        std::optional<qvx::Brush> brush;
        qvx::BufferedConsole findings;
    };
    std::vector<Slot> slots(raws.size());
    qvx::ParallelFor(raws.size(), threads, kBrushesPerBlock, [&](size_t i) {
        slots[i].brush = qvx::BuildBrushPolygons(raws[i], textures, slots[i].findings);
    });
    for (Slot& slot : slots) {
        slot.findings.MoveTo(findings);
        if (slot.brush) brushes.push_back(std::move(*slot.brush));
    }
}

void Count(MapCheck& check)
{
    CheckCounts& counts = check.counts;
    for (const Finding& finding : check.findings) {
        switch (finding.kind) {
            case FindingKind::Layout:
                ++counts.layoutErrors;
                break;
            case FindingKind::ArchiveUnloadable:
                ++counts.unloadableArchives;
                break;
            case FindingKind::ArchiveMalformed:
                ++counts.malformedArchives;
                break;
            case FindingKind::DegeneratePolygon:
                ++counts.degenerateBrushes;
                break;
            case FindingKind::ShortPolygon:
                ++counts.shortPolygons;
                break;
            case FindingKind::NoWadList:
                counts.noWadList = true;
                break;
            default:
                break;
        }
    }
    counts.missingTextures = static_cast<int32_t>(check.textures.size());
    for (const MissingTexture& texture : check.textures) counts.missingTextureFaces += texture.faces;
    check.compiles = std::none_of(check.findings.begin(), check.findings.end(),
                                  [](const Finding& finding) { return qvx::IsFailure(finding.kind); });
}

}  // namespace

MapCheck CheckMap(const std::string& path, unsigned threads)
{
    MapCheck check;
    std::optional<qvx::MapText> text = qvx::MapText::Read(path, &check.reason);
    if (!text) return check;
    check.readable = true;

    Gatherer gatherer(check);
    qvx::TextureCatalogue catalogue(qvx::MapFolderOf(path));
    // The reader runs ahead of the geometry: its findings wait for the
    // brushes read before them.
    qvx::BufferedConsole readerFindings;
    qvx::MapReader reader(text->View(), catalogue, readerFindings, qvx::ReaderOptions{true});
    std::vector<qvx::Brush> brushes;
    bool firstEntityRead = false;
    bool firstEntityHasWad = false;
    bool readToTheEnd = false;
    for (;;) {
        qvx::EntityRead part = reader.ReadEntity(kBrushesPerPart);
        if (part.status == qvx::ReadEndOfFile) {
            readToTheEnd = true;
            break;
        }
        if (part.entity.number == 0) {
            for (const qvx::EntityProperty& property : part.entity.properties)
                firstEntityHasWad = firstEntityHasWad || property.key == "wad";
            firstEntityRead = part.closed;
        }
        BuildBrushes(part.entity.brushes, catalogue.Textures(), threads, gatherer, brushes);
        if (part.closed) {
            qvx::MergeBrushes(brushes, gatherer, threads, qvx::MergeOutput{});
            brushes.clear();
        }
        readerFindings.MoveTo(gatherer);
        if (part.status != qvx::ReadOk) break;
    }
    readerFindings.MoveTo(gatherer);

    // As the writer would see it: the first entity's "wad" value, the key
    // spelled exactly so.
    if ((firstEntityRead && !firstEntityHasWad) || (readToTheEnd && !firstEntityRead)) {
        Finding finding;
        finding.kind = FindingKind::NoWadList;
        if (firstEntityRead) {
            finding.place = {1, 0, -1, -1};
            finding.message =
                "the first entity has no \"wad\" property listing the texture archives: qvxc would "
                "write only the header and the preview";
        } else {
            finding.message = "the map holds no entity: qvxc would write only the header and the preview";
        }
        gatherer.Report(finding);
    }

    for (MissingTexture& texture : check.textures) {
        if (const std::optional<qvx::TextureEntry> entry = catalogue.Peek(texture.name)) {
            texture.width = entry->width;
            texture.height = entry->height;
            texture.sizeKnown = true;
        }
        Finding& finding = check.findings[texture.finding];
        finding.message += texture.faces == 1
                               ? " (1 face uses it)"
                               : " (" + std::to_string(texture.faces) + " faces use it; this is the first)";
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

    Count(check);
    return check;
}

}  // namespace qvxtools
