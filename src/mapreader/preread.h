// Brushes read ahead of the reader, on several threads. A brush in the layout
// every editor of map version 220 writes ("{" alone on its line, face lines
// "( x y z ) ( x y z ) ( x y z ) NAME [ x y z o ] [ x y z o ] r sx sy " with
// single spaces, each number wholly a number, each face a plane, and "}"
// alone on its line) is read to its numbers wherever a line starts with "{",
// with no regard to what comes before it. What the reader reads from an
// offset depends on the text from there on alone (its line number aside,
// which it keeps): such a brush read ahead is what the reader reads once it
// reaches that offset to read a brush, and a line it never reads a brush from
// (an entity's opening brace, a line inside a quoted value) is passed by. A
// brush in any other form is left to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/model.h"

namespace qvx {

// Where a face line's texture name and line end are, from the brush's start.
struct PrereadName {
    uint32_t at = 0;
    uint32_t length = 0;
    uint32_t lineEnd = 0;  // the line end's offset
};

struct PrereadBrush {
    size_t start = 0;     // of its "{" line
    uint32_t length = 0;  // to the end of its "}" line
    // Its faces' points, planes, axes and scales; their texture indices,
    // lines and placements are the reader's to give.
    std::vector<MapFace> faces;
    size_t firstName = 0;  // its faces' names in PrereadBrushes::names
};

struct PrereadBrushes {
    std::vector<PrereadBrush> brushes;  // in text order
    std::vector<PrereadName> names;
    bool outOfMemory = false;  // memory ran out before all were read
};

// The brush whose "{" line starts at `start` of `text`, when it is in the
// common layout; false, leaving it to the reader, for anything else.
bool PrereadOneBrush(std::string_view text, size_t start, PrereadBrush& brush,
                     std::vector<PrereadName>& names);

// Every brush of the common layout whose "{" line starts in [from, to) of
// `text` (a brush may run on past `to`), added to `read`. With `atReader`,
// the reader is at `from`: a brush is looked for there whatever comes
// before, which is not read (the text behind the reader may have gone back
// to the system).
void PrereadBrushesIn(std::string_view text, size_t from, size_t to, bool atReader, PrereadBrushes& read);

}  // namespace qvx
