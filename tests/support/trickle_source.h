// A map's text given at most a few bytes at a time, as a pipe may give it:
// for reading a text from a source and comparing it with the same text in
// memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "mapreader/map_tokens.h"

namespace qvx::test {

class TrickleSource final : public TextSource {
   public:
    TrickleSource(std::string_view text, size_t step) : text_(text), step_(step) {}
    size_t Fill(char* into, size_t size) override
    {
        const size_t count = std::min({size, step_, text_.size() - at_});
        std::copy_n(text_.data() + at_, count, into);
        at_ += count;
        return count;
    }

   private:
    std::string_view text_;
    size_t step_;
    size_t at_ = 0;
};

}  // namespace qvx::test
