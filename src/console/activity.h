// What a program is doing, for the line that ends a run that ran out of
// memory. The program keeps its Activity up to date as it goes (a phrase, a
// file, a place in a map: nothing set allocates), and its entry point, when
// std::bad_alloc reaches it, writes that line and ends with status 1. The
// line reads as findings do ("PROGRAM: FILE:LINE: entity E: out of memory
// while DOING") and is put together in a buffer of its own: saying that
// memory ran out must not need memory.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "console/finding.h"

namespace qvx {

class Activity {
   public:
    // Now doing `what`, a phrase that follows "out of memory while "
    // ("merging its brushes"; a literal: it is kept as a pointer), at `place`
    // of the file the activity is about.
    void Doing(const char* what, SourcePlace place = {})
    {
        doing_ = what;
        place_ = place;
    }

    // The file it is about, as findings name it (an empty name as ""); a copy,
    // cut short when longer than kMaxFile bytes.
    void About(std::string_view file);

    // The whole line, its line end included, in `buffer` (cut short to fit).
    std::string_view Line(std::string_view program, std::span<char> buffer) const;
    // Writes that line on standard error.
    void Report(std::string_view program) const;

    static constexpr size_t kMaxFile = 512;

   private:
    const char* doing_ = nullptr;
    SourcePlace place_;
    char file_[kMaxFile] = {};
    size_t fileSize_ = 0;
    bool cut_ = false;
    bool hasFile_ = false;
};

}  // namespace qvx
