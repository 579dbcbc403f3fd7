/*
 * Builds and words the findings a person reads. FormatFinding puts the place in front of a message
 * it copies unchanged, so text that may hold control bytes has to go through QuoteForMessage while
 * the message is being made. The functions share no state and can be called in any order.
 */
#include "console/finding.h"

#include "console/console.h"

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
        case FindingKind::PartialNumber:
        case FindingKind::TextureNotANumber:
        case FindingKind::OpenBrush:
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
    // Brush and face numbers are shown only under a known entity; with entity -1 both are dropped
    // even when set.
    if (place.entity >= 0) {
        text += "entity " + std::to_string(place.entity);
        if (place.brush >= 0) text += ", brush " + std::to_string(place.brush);
        if (place.face >= 0) text += ", face " + std::to_string(place.face);
        text += ": ";
    }
    return text + finding.message;
}

// The two quote marks keep an empty name visible in the message.
std::string FileForMessage(std::string_view name) { return name.empty() ? "\"\"" : std::string(name); }

std::string QuoteForMessage(std::string_view text, char quote)
{
    constexpr size_t kShown = 40;
    // Cut after whole characters: a name's last letter is not spelled out as
    // the bytes of half of it.
    size_t end = 0;
    // The limit counts characters, not bytes: 50 two-byte letters stop at end = 80 with shown =
    // 40.
    for (size_t shown = 0; end < text.size() && shown < kShown; ++shown) {
        const size_t length = Utf8CharacterLength(text, end);
        // A byte outside well-formed UTF-8 counts as one character; adding its length of 0 would
        // leave the cut stuck there.
        end += length == 0 ? 1 : length;
    }
    std::string quoted(1, quote);
    // Escaping after the cut keeps a \xNN whole, so the result can be longer than 40 characters.
    quoted += EscapeForTerminal(text.substr(0, end));
    if (end < text.size()) quoted += "...";
    return quoted + quote;
}

}  // namespace qvx
