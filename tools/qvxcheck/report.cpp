#include "qvxcheck/report.h"

#include <cstdio>
#include <set>
#include <vector>

#include "console/console.h"

namespace qvxtools {
namespace {

using qvx::Finding;
using qvx::FindingKind;

std::string Counted(int32_t count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Summary(const std::string& mapName, const MapCheck& check)
{
    const CheckCounts& c = check.counts;
    std::string line =
        qvx::FileForMessage(mapName) + ": " + Counted(c.layoutErrors, "layout error", "layout errors") +
        ", " +
        Counted(c.unloadableArchives, "archive that cannot be loaded", "archives that cannot be loaded") +
        ", " + Counted(c.malformedArchives, "malformed archive", "malformed archives") + ", " +
        Counted(c.missingTextures, "missing texture", "missing textures") + " (" +
        Counted(c.missingTextureFaces, "face", "faces") + "), " +
        Counted(c.degenerateBrushes, "degenerate brush", "degenerate brushes") + ", " +
        Counted(c.shortPolygons, "polygon with fewer than 3 vertices", "polygons with fewer than 3 vertices");
    if (c.noWadList) line += ", no \"wad\" list";
    if (c.placeholderArchives > 0)
        line += ", " + Counted(c.placeholderArchives, "placeholder archive", "placeholder archives");
    if (c.shadowedArchives > 0) {
        line += ", " + Counted(c.shadowedArchives, "archive", "archives") +
                " taken from the working folder over one beside the map";
    }
    if (c.tooLargeBrushes > 0)
        line +=
            ", " + Counted(c.tooLargeBrushes, "brush too large for memory", "brushes too large for memory");
    if (c.repeatedPlaneBrushes > 0)
        line += ", " + Counted(c.repeatedPlaneBrushes, "brush with faces that repeat a plane",
                               "brushes with faces that repeat a plane");
    if (c.openBrushes > 0) line += ", " + Counted(c.openBrushes, "open brush", "open brushes");
    if (c.partialNumberFaces > 0)
        line += ", " + Counted(c.partialNumberFaces, "face with a number that is not wholly a number",
                               "faces with a number that is not wholly a number");
    if (!check.compiles) return line + ": qvxc would not compile it";
    // What qvxinfo --check would call an error in the output is said with
    // the verdict: compiling is not the same as compiling cleanly.
    if (c.texCoordFaces > 0)
        return line + ": qvxc would compile it, with " +
               Counted(c.texCoordFaces, "face whose texture coordinates are not numbers",
                       "faces whose texture coordinates are not numbers");
    return line + ": qvxc would compile it";
}

const char* KindName(FindingKind kind)
{
    switch (kind) {
        case FindingKind::MapUnreadable:
            return "map-unreadable";
        case FindingKind::Layout:
            return "layout";
        case FindingKind::LayoutHint:
            return "layout-hint";
        case FindingKind::ArchiveUnloadable:
            return "archive-unloadable";
        case FindingKind::ArchiveMalformed:
            return "archive-malformed";
        case FindingKind::MissingTexture:
            return "missing-texture";
        case FindingKind::NoWadList:
            return "no-wad-list";
        case FindingKind::DegeneratePolygon:
            return "degenerate-polygon";
        case FindingKind::ShortPolygon:
            return "short-polygon";
        case FindingKind::PreviewUnusable:
            return "preview-unusable";
        case FindingKind::OutputUnwritable:
            return "output-unwritable";
        case FindingKind::NameTooLong:
            return "name-too-long";
        case FindingKind::ArchiveOpened:
            return "archive-opened";
        case FindingKind::ArchiveShadowed:
            return "archive-shadowed";
        case FindingKind::PlaceholderArchive:
            return "placeholder-archives";
        case FindingKind::RepeatedPlane:
            return "repeated-plane";
        case FindingKind::BrushTooLarge:
            return "brush-too-large";
        case FindingKind::PartialNumber:
            return "partial-number";
        case FindingKind::TextureNotANumber:
            return "texture-not-a-number";
        case FindingKind::OpenBrush:
            return "open-brush";
    }
    return "other";
}

// The indices of the findings of `after` that `before` did not have.
std::vector<size_t> NewFindings(const MapCheck& before, const MapCheck& after)
{
    std::set<std::string> known;
    for (const Finding& finding : before.findings) known.insert(qvx::FormatFinding({}, finding));
    std::vector<size_t> fresh;
    for (size_t i = 0; i < after.findings.size(); ++i)
        if (!known.contains(qvx::FormatFinding({}, after.findings[i]))) fresh.push_back(i);
    return fresh;
}

// How many faces use the texture of each missing-texture finding.
std::vector<int32_t> FaceCounts(const MapCheck& check)
{
    std::vector<int32_t> faces(check.findings.size(), 0);
    for (const MissingTexture& texture : check.textures) faces[texture.finding] = texture.faces;
    return faces;
}

// Map text is bytes: a byte that is not part of a UTF-8 character is written
// as the character of that number, so that the JSON stays valid.
std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = qvx::Utf8CharacterLength(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c != 0x7F && length > 0) {
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        ++i;
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : ", ") + Json(texts[i]);
    return out + "]";
}

// The findings as a JSON array, one a line, `indent` before its closing
// bracket; `faces` the face count of each missing texture's finding.
void JsonFindings(const std::vector<Finding>& findings, const std::vector<int32_t>& faces,
                  const std::string& indent, std::ostream& out)
{
    out << "[";
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        out << (i == 0 ? "\n" : ",\n") << indent << "  {\"kind\": \"" << KindName(f.kind) << "\"";
        if (f.place.line > 0) out << ", \"line\": " << f.place.line;
        if (f.place.entity >= 0) out << ", \"entity\": " << f.place.entity;
        if (f.place.brush >= 0) out << ", \"brush\": " << f.place.brush;
        if (f.place.face >= 0) out << ", \"face\": " << f.place.face;
        if (f.kind == FindingKind::MissingTexture)
            out << ", \"texture\": " << Json(f.subject) << ", \"faces\": " << faces[i];
        if (f.kind == FindingKind::ArchiveUnloadable || f.kind == FindingKind::ArchiveMalformed ||
            f.kind == FindingKind::ArchiveOpened || f.kind == FindingKind::ArchiveShadowed)
            out << ", \"archive\": " << Json(f.subject);
        if (f.kind == FindingKind::ArchiveOpened && !f.tried.empty()) {
            out << ", \"opened\": " << Json(f.tried.back());
        } else if (!f.tried.empty()) {
            out << ", \"tried\": " << JsonList(f.tried);
        }
        out << ", \"message\": " << Json(f.message) << "}";
    }
    out << (findings.empty() ? "]" : "\n" + indent + "]");
}

void JsonCounts(const CheckCounts& c, std::ostream& out)
{
    out << "{\"layout_errors\": " << c.layoutErrors << ", \"unloadable_archives\": " << c.unloadableArchives
        << ", \"malformed_archives\": " << c.malformedArchives
        << ", \"missing_textures\": " << c.missingTextures
        << ", \"missing_texture_faces\": " << c.missingTextureFaces
        << ", \"degenerate_brushes\": " << c.degenerateBrushes << ", \"short_polygons\": " << c.shortPolygons
        << ", \"no_wad_list\": " << (c.noWadList ? "true" : "false")
        << ", \"placeholder_archives\": " << c.placeholderArchives
        << ", \"shadowed_archives\": " << c.shadowedArchives << ", \"open_brushes\": " << c.openBrushes
        << ", \"partial_number_faces\": " << c.partialNumberFaces
        << ", \"non_number_texture_faces\": " << c.texCoordFaces
        << ", \"repeated_plane_brushes\": " << c.repeatedPlaneBrushes
        << ", \"brushes_too_large\": " << c.tooLargeBrushes << "}";
}

}  // namespace

void PrintFindings(const std::string& mapName, const MapCheck& check, const PlaceholderRun* placeholders,
                   std::ostream& out)
{
    // The listing is for a terminal as much as qvxc's standard error is.
    const std::string name = qvx::FileForMessage(mapName);
    for (const Finding& finding : check.findings)
        out << qvx::EscapeForTerminal(qvx::FormatFinding(name, finding)) << '\n';
    if (placeholders == nullptr) {
        out << qvx::EscapeForTerminal(Summary(mapName, check)) << '\n';
        return;
    }
    const PlaceholderPlan& plan = placeholders->plan;
    if (placeholders->after) out << qvx::EscapeForTerminal(Summary(mapName, check)) << '\n';
    for (const PlaceholderFile& file : plan.written) {
        out << "wrote " << qvx::EscapeForTerminal(file.path);
        if (file.textures.empty()) {
            out << " (no textures)\n";
        } else {
            out << " ("
                << Counted(static_cast<int32_t>(file.textures.size()), "placeholder texture",
                           "placeholder textures")
                << ")\n";
        }
    }
    if (plan.noWadList) {
        out << "add the line \"wad\" \"" << kPlaceholderArchive << "\" to the first entity to use it\n";
    } else if (plan.separateArchive) {
        out << "add \"" << kPlaceholderArchive << "\" to the first entity's \"wad\" value to use it\n";
    }
    if (!placeholders->after) {
        out << Summary(mapName, check) << '\n';
        return;
    }
    // The map checked again with the archives written: what is new, and
    // what qvxc will now do.
    const MapCheck& after = *placeholders->after;
    for (const size_t i : NewFindings(check, after))
        out << qvx::FormatFinding(name, after.findings[i]) << '\n';
    out << Summary(mapName, after) << '\n';
}

void PrintJson(const std::string& mapName, const MapCheck& check, const PlaceholderRun* placeholders,
               std::ostream& out)
{
    out << "{\n  \"map\": " << Json(mapName) << ",\n  \"readable\": " << (check.readable ? "true" : "false");
    if (!check.readable) {
        out << ",\n  \"error\": " << Json(check.reason) << "\n}\n";
        return;
    }
    out << ",\n  \"compiles\": " << (check.compiles ? "true" : "false")
        << ",\n  \"needs_qvxprep\": " << (check.rewritten ? "true" : "false") << ",\n  \"findings\": ";
    JsonFindings(check.findings, FaceCounts(check), "  ", out);
    out << ",\n  \"counts\": ";
    JsonCounts(check.counts, out);
    out << ",\n  \"placeholder_archives\": " << JsonList(check.placeholderArchives);
    if (placeholders != nullptr) {
        const PlaceholderPlan& plan = placeholders->plan;
        out << ",\n  \"placeholders\": {\"written\": [";
        for (size_t i = 0; i < plan.written.size(); ++i) {
            out << (i == 0 ? "" : ", ") << "{\"path\": " << Json(plan.written[i].path)
                << ", \"textures\": " << JsonList(plan.written[i].textures) << "}";
        }
        out << "], \"add_to_wad_value\": "
            << (plan.separateArchive ? Json(kPlaceholderArchive) : std::string("null"))
            << ", \"add_wad_property\": " << (plan.noWadList ? "true" : "false")
            << ", \"problems\": " << JsonList(plan.problems);
        if (placeholders->after) {
            // The map checked again with the archives written.
            const MapCheck& after = *placeholders->after;
            const std::vector<int32_t> faces = FaceCounts(after);
            std::vector<Finding> fresh;
            std::vector<int32_t> freshFaces;
            for (const size_t i : NewFindings(check, after)) {
                fresh.push_back(after.findings[i]);
                freshFaces.push_back(faces[i]);
            }
            out << ",\n    \"recheck\": {\"compiles\": " << (after.compiles ? "true" : "false")
                << ", \"counts\": ";
            JsonCounts(after.counts, out);
            out << ", \"new_findings\": ";
            JsonFindings(fresh, freshFaces, "    ", out);
            out << "}";
        }
        out << "}";
    }
    out << "\n}\n";
}

}  // namespace qvxtools
