// Findings: what went wrong, or may be wrong, and where, for a person to act
// on. They never change the compiler's console lines: a console passes them to
// standard error (qvxc) or gathers them (qvxcheck).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx {

// Where in the map a finding is: its 1-based line and its 0-based entity,
// brush and face numbers in file order (the numbers editors' "go to brush"
// dialogs take); 0 and -1 where not known.
struct SourcePlace {
    int32_t line = 0;
    int32_t entity = -1;
    int32_t brush = -1;
    int32_t face = -1;
};

// Each kind is described once, by its row in kFindingKinds below: its name,
// whether it fails a run, and how qvxcheck counts and shows it; no other code
// lists the kinds. A new kind is an enumerator here, above Count, and its row
// there in the same place: the build refuses one without the other, and a
// test refuses a table of kinds in docs/diagnostics.md that does not show the
// row.
enum class FindingKind : int {
    MapUnreadable,       // the map file cannot be opened or read
    Layout,              // the reader cannot go on: what it expected and what it found
    LayoutHint,          // the map looks like a newer editor's: the remedy
    ArchiveUnloadable,   // an archive of a "wad" value cannot be loaded
    ArchiveMalformed,    // an archive reached by a texture search is not a usable WAD3 file
    MissingTexture,      // a face's texture is in no archive searched
    DegeneratePolygon,   // a face's corners cannot be ordered: the run stops
    ShortPolygon,        // a polygon of fewer than three vertices: the run goes on
    NoWadList,           // the first entity has no "wad" property
    PreviewUnusable,     // the preview bitmap cannot be used: a generated one takes its place
    OutputUnwritable,    // the output file cannot be created or written
    NameTooLong,         // a file name does not fit
    ArchiveOpened,       // which file a piece of a "wad" value opened (for tools)
    PlaceholderArchive,  // an archive of placeholder textures written by qvxcheck (for tools)
    ArchiveShadowed,     // a piece opened from the working folder over a file of its name beside the map
    RepeatedPlane,       // faces of a brush repeat a plane: its corners are kept once per triple
    BrushTooLarge,       // a brush would need more memory than the process can have: the run stops
    UnlistedArchive,     // archives beside the map that no "wad" value lists hold missing textures
    OpenBrush,           // a brush's faces leave it open on one side: its polygons there are short
    PartialNumber,       // a face's number token is not wholly a number: it is read as far as it goes
    TextureNotANumber,   // a face's texture scale or texture size makes its u or v infinite or not a number
    NeedsQvxprep,        // a newer editor's layout that qvxprep rewrites, for a map compiled after it
    Count                // not a kind: how many there are (new kinds go above)
};

// How qvxcheck's summary line counts the findings of a kind.
enum class Tally : uint8_t {
    None,     // not counted: told by its line alone
    Always,   // "N things" in every summary
    WhenAny,  // "N things" in the summary of a map that has any
    Flag,     // the phrase alone, when the map has any; true or false in --json
    // "N things" after the verdict of a map that compiles and has any
    // ("qvxc would compile it, with N things"): what the output will hold
    // that qvxinfo --check calls an error.
    WithVerdict,
};

// Whether a finding stops a run. A failure makes qvxc stop or end with an
// error status, and qvxcheck say that qvxc would not compile the map; a
// warning changes neither.
enum class Severity : uint8_t { Failure, Warning };

// What a kind is and how the tools show it. A row is written as its kind,
// name and severity, then what qvxcheck counts and shows of it.
struct FindingKindRow {
    FindingKind kind = FindingKind::Count;
    // Its name in qvxcheck --json ("kind") and in docs/diagnostics.md's table.
    std::string_view name;
    Severity severity = Severity::Failure;
    Tally tally = Tally::None;
    // The summary's words for one of them and for any other number.
    std::string_view one;
    std::string_view many;
    // Its count in qvxcheck --json "counts".
    std::string_view countKey;
    // When set, the faces its findings are about are counted too: "(N faces)"
    // after its words, this key after its count, and "faces" in each finding.
    std::string_view facesKey;
    // What --json calls the finding's subject ("texture", "archive"); when
    // empty, the subject is not shown.
    std::string_view subjectKey;
    // The paths tried end at the file opened: --json gives that one alone, as
    // "opened", instead of the list.
    bool endsOpened = false;
    // The summary names it just before that kind's count instead of in table
    // order.
    std::optional<FindingKind> summaryBefore;

    constexpr FindingKindRow(FindingKind k, std::string_view n, Severity s) : kind(k), name(n), severity(s) {}
    constexpr FindingKindRow Counted(Tally how, std::string_view oneWord, std::string_view manyWords,
                                     std::string_view key) const
    {
        FindingKindRow row = *this;
        row.tally = how;
        row.one = oneWord;
        row.many = manyWords;
        row.countKey = key;
        return row;
    }
    constexpr FindingKindRow WithFaces(std::string_view key) const
    {
        FindingKindRow row = *this;
        row.facesKey = key;
        return row;
    }
    constexpr FindingKindRow WithSubject(std::string_view key, bool opened = false) const
    {
        FindingKindRow row = *this;
        row.subjectKey = key;
        row.endsOpened = opened;
        return row;
    }
    constexpr FindingKindRow SummaryBefore(FindingKind other) const
    {
        FindingKindRow row = *this;
        row.summaryBefore = other;
        return row;
    }
};

// Rows in enumerator order; --json "counts" follows it, and so does the
// summary but for SummaryBefore.
inline constexpr FindingKindRow kFindingKinds[] = {
    FindingKindRow(FindingKind::MapUnreadable, "map-unreadable", Severity::Failure),
    FindingKindRow(FindingKind::Layout, "layout", Severity::Failure)
        .Counted(Tally::Always, "layout error", "layout errors", "layout_errors"),
    FindingKindRow(FindingKind::LayoutHint, "layout-hint", Severity::Warning),
    FindingKindRow(FindingKind::ArchiveUnloadable, "archive-unloadable", Severity::Failure)
        .Counted(Tally::Always, "archive that cannot be loaded", "archives that cannot be loaded",
                 "unloadable_archives")
        .WithSubject("archive"),
    FindingKindRow(FindingKind::ArchiveMalformed, "archive-malformed", Severity::Failure)
        .Counted(Tally::Always, "malformed archive", "malformed archives", "malformed_archives")
        .WithSubject("archive"),
    FindingKindRow(FindingKind::MissingTexture, "missing-texture", Severity::Failure)
        .Counted(Tally::Always, "missing texture", "missing textures", "missing_textures")
        .WithFaces("missing_texture_faces")
        .WithSubject("texture"),
    FindingKindRow(FindingKind::DegeneratePolygon, "degenerate-polygon", Severity::Failure)
        .Counted(Tally::Always, "degenerate brush", "degenerate brushes", "degenerate_brushes"),
    FindingKindRow(FindingKind::ShortPolygon, "short-polygon", Severity::Warning)
        .Counted(Tally::Always, "polygon with fewer than 3 vertices", "polygons with fewer than 3 vertices",
                 "short_polygons"),
    FindingKindRow(FindingKind::NoWadList, "no-wad-list", Severity::Failure)
        .Counted(Tally::Flag, "no \"wad\" list", "", "no_wad_list"),
    FindingKindRow(FindingKind::PreviewUnusable, "preview-unusable", Severity::Warning),
    FindingKindRow(FindingKind::OutputUnwritable, "output-unwritable", Severity::Failure),
    FindingKindRow(FindingKind::NameTooLong, "name-too-long", Severity::Failure),
    FindingKindRow(FindingKind::ArchiveOpened, "archive-opened", Severity::Warning)
        .WithSubject("archive", true),
    FindingKindRow(FindingKind::PlaceholderArchive, "placeholder-archives", Severity::Warning)
        .Counted(Tally::WhenAny, "placeholder archive", "placeholder archives", "placeholder_archives"),
    FindingKindRow(FindingKind::ArchiveShadowed, "archive-shadowed", Severity::Warning)
        .Counted(Tally::WhenAny, "archive taken from the working folder over one beside the map",
                 "archives taken from the working folder over one beside the map", "shadowed_archives")
        .WithSubject("archive"),
    FindingKindRow(FindingKind::RepeatedPlane, "repeated-plane", Severity::Warning)
        .Counted(Tally::WhenAny, "brush with faces that repeat a plane",
                 "brushes with faces that repeat a plane", "repeated_plane_brushes"),
    // A brush too large to build has always been named before those built.
    FindingKindRow(FindingKind::BrushTooLarge, "brush-too-large", Severity::Failure)
        .Counted(Tally::WhenAny, "brush too large for memory", "brushes too large for memory",
                 "brushes_too_large")
        .SummaryBefore(FindingKind::RepeatedPlane),
    FindingKindRow(FindingKind::UnlistedArchive, "unlisted-archive", Severity::Warning),
    FindingKindRow(FindingKind::OpenBrush, "open-brush", Severity::Warning)
        .Counted(Tally::WhenAny, "open brush", "open brushes", "open_brushes"),
    FindingKindRow(FindingKind::PartialNumber, "partial-number", Severity::Warning)
        .Counted(Tally::WhenAny, "face with a number that is not wholly a number",
                 "faces with a number that is not wholly a number", "partial_number_faces"),
    FindingKindRow(FindingKind::TextureNotANumber, "texture-not-a-number", Severity::Warning)
        .Counted(Tally::WithVerdict, "face whose texture coordinates are not numbers",
                 "faces whose texture coordinates are not numbers", "non_number_texture_faces"),
    // Where the layout error stood (qvxcheck --after-qvxprep): qvxc gets the
    // rewrite, so the verdict is the rewrite's.
    FindingKindRow(FindingKind::NeedsQvxprep, "needs-qvxprep", Severity::Warning),
};

inline constexpr size_t kFindingKindCount = static_cast<size_t>(FindingKind::Count);

constexpr bool RowsFollowTheKinds()
{
    if (std::size(kFindingKinds) != kFindingKindCount) return false;
    for (size_t i = 0; i < kFindingKindCount; ++i)
        if (kFindingKinds[i].kind != static_cast<FindingKind>(i)) return false;
    return true;
}
static_assert(RowsFollowTheKinds(), "kFindingKinds holds one row per FindingKind, in enumerator order");

// A counted kind has its words and its key, one not counted has none; a
// summary place is given before a counted kind that keeps its own.
constexpr bool RowsAreWhole()
{
    for (const FindingKindRow& row : kFindingKinds) {
        if (row.name.empty()) return false;
        const bool counted = row.tally != Tally::None;
        const bool words = !row.one.empty() && !row.countKey.empty() &&
                           (row.tally == Tally::Flag ? row.many.empty() : !row.many.empty());
        if (counted ? !words : !(row.one.empty() && row.many.empty() && row.countKey.empty())) return false;
        if (!counted && (!row.facesKey.empty() || row.summaryBefore)) return false;
        if (row.summaryBefore) {
            const FindingKind target = *row.summaryBefore;
            if (target == FindingKind::Count || target == row.kind) return false;
            const FindingKindRow& before = kFindingKinds[static_cast<size_t>(target)];
            if (before.tally == Tally::None || before.summaryBefore) return false;
        }
    }
    return true;
}
static_assert(RowsAreWhole(), "a row of kFindingKinds is counted without its words, or has words uncounted");

constexpr const FindingKindRow& RowOf(FindingKind kind) { return kFindingKinds[static_cast<size_t>(kind)]; }

struct Finding {
    FindingKind kind = FindingKind::Layout;
    SourcePlace place;
    std::string message;
    // The file it is about when that is not the map (the output, the preview).
    std::string file;
    // What it is about, for tools that gather findings: a texture name or an
    // archive path as the map writes it.
    std::string subject;
    // For an archive that cannot be loaded: every path tried, in order.
    std::vector<std::string> tried;
    // How many things of its kind it tells of: one, but for a finding that
    // lists several at once (the placeholder archives qvxcheck found).
    int32_t count = 1;
    // For a missing texture: the names near it that the archives searched
    // hold, each with the archive that holds it, as the message names them.
    std::vector<std::pair<std::string, std::string> > nearNames;
};

// The first entity has no "wad" property, said at that entity's "{" (the
// file's first token): "the first entity has no ..." and then `rest`, what the
// program makes of it, its separator included.
Finding NoWadListFinding(std::string_view rest);

// Whether a finding of this kind stops qvxc or makes it fail.
constexpr bool IsFailure(FindingKind kind) { return RowOf(kind).severity == Severity::Failure; }

// "FILE:LINE: entity E, brush B, face F: message", leaving out what is not
// known; FILE is the finding's own file, else `mapName` (none while that is
// empty: before the names are known).
std::string FormatFinding(std::string_view mapName, const Finding& finding);

// A file name as findings show it: an empty one as "".
std::string FileForMessage(std::string_view name);

// Text quoted for a message: at most 40 characters of it (then "..."),
// escaped for the terminal (EscapeForTerminal).
std::string QuoteForMessage(std::string_view text, char quote = '"');

}  // namespace qvx
