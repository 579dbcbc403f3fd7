// Rewrites a map from the loose layout of newer editors (comments,
// indentation, blank lines, face lines without their trailing space, CR LF
// line ends) into the strict map version 220 layout that qvxc reads:
//
//     {                          an entity
//     "key" "value"              a property; key and value kept byte for byte
//     {                          a brush
//     ( x y z ) ( x y z ) ( x y z ) NAME [ x y z o ] [ x y z o ] rot su sv
//     }
//     }
//
// with one space between tokens, one space before the line feed that ends
// a face line, and nothing else: no comments, indentation or blank lines.
//
// Every token is kept as written; only the white space between them changes,
// so a file already in the strict layout comes out unchanged (but for CR LF,
// which becomes LF). The one exception: a texture name in double quotes, as
// some editors write it, loses its quotes. A UTF-8 byte order mark at the
// start is dropped; UTF-16 text is refused, with what to do about it.
//
// Two other face formats become map version 220 face lines, face by face
// (a map may mix them): a face in the standard format, with two offsets
// where map version 220 has its axes ("NAME xoff yoff rot su sv"), gets the
// axes of the classic projection (see ClassicAxes in normalize.cpp); a face
// of a Quake 2 layout loses the three integers after its scales. Patches and
// brush primitives are refused by name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvxtools {

struct PrepOptions {
    // Every piece of a "wad" value becomes its last path component, so that
    // archives kept beside the map are found whatever machine made it.
    bool wadBasenames = false;
};

struct PrepError {
    std::size_t line = 0;
    std::string message;
    // Found at a token that is refused whatever the text goes on with (one
    // longer than the compiler reads): the text after it cannot matter.
    bool whateverFollows = false;
};

// What a successful rewrite changed beyond the layout, for the notes a
// program writes about it.
struct PrepNotes {
    std::size_t standardFaces = 0;  // faces given the axes of the classic projection
    std::size_t quake2Faces = 0;    // faces whose three trailing integers were dropped
};

// True with the strict text in `out`; false with the first problem in `error`.
// With `lines`, also the line of the input that each line of `out` comes from
// (1-based, one entry per line written): a face line is placed where its
// first "(" is, a property where its key is. With `notes`, what was changed
// beyond the layout.
bool NormalizeMap(std::string_view input, const PrepOptions& options, std::string& out, PrepError& error,
                  std::vector<std::size_t>* lines = nullptr, PrepNotes* notes = nullptr);

// Whether the text so far, the start of a longer one, fails to be rewritten
// at a point that no continuation can change: reading a stream further is
// then of no use (an endless device stops here).
bool RewriteFailsWhateverFollows(std::string_view soFar);

// "a/b/c.wad;d\e.wad" gives "c.wad;e.wad"; empty pieces stay empty.
std::string WadBasenames(std::string_view value);

}  // namespace qvxtools
