// Findings: what went wrong, or may be wrong, and where, for a person to act
// on. They never change the compiler's console lines: a console passes them to
// standard error (qvxc) or gathers them (qvxcheck).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

enum class FindingKind : int {
    MapUnreadable,       // the map file cannot be opened or read
    Layout,              // the reader cannot go on: what it expected and what it found
    LayoutHint,          // the map looks like a newer editor's: the remedy
    ArchiveUnloadable,   // an archive of a "wad" value cannot be loaded
    ArchiveMalformed,    // an archive reached by a texture search is not a usable WAD3 file
    MissingTexture,      // a face's texture is in no archive searched
    NoWadList,           // the first entity has no "wad" property
    DegeneratePolygon,   // a face's corners cannot be ordered: the run stops
    ShortPolygon,        // a polygon of fewer than three vertices: the run goes on
    PreviewUnusable,     // the preview bitmap cannot be used: a generated one takes its place
    OutputUnwritable,    // the output file cannot be created or written
    NameTooLong,         // a file name does not fit
    ArchiveOpened,       // which file a piece of a "wad" value opened (for tools)
    ArchiveShadowed,     // a piece opened from the working folder over a file of its name beside the map
    PlaceholderArchive,  // an archive of placeholder textures written by qvxcheck (for tools)
    RepeatedPlane,       // faces of a brush repeat a plane: its corners are kept once per triple
    BrushTooLarge,       // a brush would need more memory than the process can have: the run stops
    PartialNumber,       // a face's number token is not wholly a number: it is read as far as it goes
    TextureNotANumber,   // a face's texture scale or texture size makes its u or v infinite or not a number
    OpenBrush,           // a brush's faces leave it open on one side: its polygons there are short
};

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
};

// The first entity has no "wad" property, said at that entity's "{" (the
// file's first token): "the first entity has no ..." and then `rest`, what the
// program makes of it, its separator included.
Finding NoWadListFinding(std::string_view rest);

// Whether a finding of this kind stops qvxc or makes it fail.
bool IsFailure(FindingKind kind);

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
