#include "console/finding.h"

#include <cstdio>

namespace qvx {

Finding NoWadListFinding(std::string_view rest)
{
    Finding finding;
    finding.kind = FindingKind::NoWadList;
    finding.place = {1, 0, -1, -1};
    finding.message = "the first entity has no \"wad\" property listing the texture archives";
    finding.message += rest;
    return finding;
}

bool IsFailure(FindingKind kind)
{
    switch (kind) {
        case FindingKind::ShortPolygon:
        case FindingKind::PreviewUnusable:
        case FindingKind::LayoutHint:
        case FindingKind::ArchiveOpened:
        case FindingKind::ArchiveShadowed:
        case FindingKind::PlaceholderArchive:
        case FindingKind::RepeatedPlane:
            return false;
        case FindingKind::MapUnreadable:
        case FindingKind::Layout:
        case FindingKind::ArchiveUnloadable:
        case FindingKind::ArchiveMalformed:
        case FindingKind::MissingTexture:
        case FindingKind::NoWadList:
        case FindingKind::DegeneratePolygon:
        case FindingKind::OutputUnwritable:
        case FindingKind::NameTooLong:
        case FindingKind::BrushTooLarge:
            return true;
    }
    return true;
}

std::string FormatFinding(std::string_view mapName, const Finding& finding)
{
    const SourcePlace& place = finding.place;
    std::string text(finding.file.empty() ? mapName : std::string_view(finding.file));
    if (place.line > 0) text += ":" + std::to_string(place.line);
    if (!text.empty()) text += ": ";
    if (place.entity >= 0) {
        text += "entity " + std::to_string(place.entity);
        if (place.brush >= 0) text += ", brush " + std::to_string(place.brush);
        if (place.face >= 0) text += ", face " + std::to_string(place.face);
        text += ": ";
    }
    return text + finding.message;
}

std::string FileForMessage(std::string_view name) { return name.empty() ? "\"\"" : std::string(name); }

std::string QuoteForMessage(std::string_view text)
{
    constexpr size_t kShown = 40;
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    if (text.size() > kShown) quoted += "...";
    return quoted + "\"";
}

}  // namespace qvx
