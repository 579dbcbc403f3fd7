// Reading map text with brushes read ahead on several threads must give what
// the reader gives alone, wherever the text is split into chunks: the split
// read target, and the tests that place the splits by hand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mapreader/map_reader.h"

namespace qvx::fuzz {

struct ReadRecords {
    // Everything the reader hands over and says, one record a line, in order:
    // every part's brushes (each face's numbers bit for bit, texture,
    // placement, line, notes), properties and outcome, each console line and
    // finding where it came, and the texture table at the end.
    std::vector<std::string> records;
    size_t brushesReadAhead = 0;
};

// The text read in parts of at most `brushLimit` brushes with `options`
// (threads and chunk size among them), against the archives of ArchiveFolder.
ReadRecords ReadAll(std::string_view text, const ReaderOptions& options, size_t brushLimit = SIZE_MAX);

}  // namespace qvx::fuzz
