// The tokens of a .MAP text held in memory, with a one-byte look-ahead and
// the number of the line being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace qvx {

enum ReadStatus : int { ReadOk = 0, ReadFailed = 1, ReadEndOfFile = 2 };

// The most bytes a plain token holds: a run of more without a space or a line
// feed is cut into tokens of this length.
inline constexpr size_t kMapTokenLimit = 512;

class MapTokens {
   public:
    explicit MapTokens(std::string_view text) : text_(text) {}

    // A plain token: at most kMapTokenLimit characters, ended by a space or a
    // line feed. Its text ends at the first carriage return or NUL byte, which
    // still take their positions. A token cut off by the end of the file is
    // lost.
    ReadStatus ReadToken();
    std::string_view Token() const { return token_; }

    // A quoted string of any length, read to its closing quote; everything
    // after the quote up to a space or line feed is consumed and dropped.
    // Its text ends at its first NUL byte, if it holds one.
    ReadStatus ReadQuotedString();
    const std::string& QuotedString() const { return quoted_; }

    // The next byte without consuming it; 0 at the end of the text.
    char LookAhead() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // The 1-based line of the next byte.
    int32_t Line() const { return line_; }
    // The 1-based line where the last token or quoted string started.
    int32_t TokenLine() const { return tokenLine_; }
    // The text from the next byte to the end of its line, for messages.
    std::string_view RestOfLine() const;
    bool AtEnd() const { return pos_ == text_.size(); }
    // The offset of the next byte.
    size_t Offset() const { return pos_; }
    // All of the text, for reading a part of it again.
    std::string_view Text() const { return text_; }

   private:
    bool Next(char& c);
    ReadStatus ReadUncommonToken(size_t start, size_t end);

    std::string_view text_;
    size_t pos_ = 0;
    int32_t line_ = 1;
    int32_t tokenLine_ = 1;
    std::string_view token_;
    std::string quoted_;
};

// What the person is told about a map of Utf8Mark or Utf16 (EncodingOf),
// `program` being the one that does not read it ("the map is UTF-16 text
// (...), which qvxc does not read: ..."); empty for plain text.
std::string EncodingProblem(std::string_view text, std::string_view program);

}  // namespace qvx
