// The tokens of a .MAP text, with a one-byte look-ahead and the number of the
// line being read. The text is held in memory whole (a regular file), or
// arrives from a source as the reader needs it (a pipe, a device), the text
// behind the reader dropped as it goes.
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

// The longest quoted string read from a source (a pipe or a device): a key
// or value of the largest map ever seen is a few kilobytes, and an endless
// stream without a closing quote would otherwise take all memory (less, when
// the memory the run can have runs out first). A regular file's strings are
// bounded by its size alone.
inline constexpr size_t kStreamQuotedLimit = size_t{1} << 30;

// Where the text of a map that is not in memory comes from.
class TextSource {
   public:
    virtual ~TextSource() = default;
    // Up to `size` more bytes into `into`; 0 at the end of the text, or when
    // it cannot be read further (the source then keeps the reason).
    virtual size_t Fill(char* into, size_t size) = 0;
};

class MapTokens {
   public:
    // The text in memory; or, with a source, the text that arrives from it,
    // asked for more as the reader needs it (`text` is then not read).
    explicit MapTokens(std::string_view text, TextSource* source = nullptr)
        : text_(source == nullptr ? text : std::string_view()), source_(source)
    {
    }

    // A plain token: at most kMapTokenLimit characters, ended by a space or a
    // line feed. Its text ends at the first carriage return or NUL byte, which
    // still take their positions. A token cut off by the end of the file is
    // lost.
    ReadStatus ReadToken();
    std::string_view Token() const { return token_; }

    // A quoted string of any length, read to its closing quote; everything
    // after the quote up to a space or line feed is consumed and dropped.
    // Its text ends at its first NUL byte, if it holds one. ReadFailed for a
    // string from a source that runs past kStreamQuotedLimit, or past the
    // memory there is.
    ReadStatus ReadQuotedString();
    const std::string& QuotedString() const { return quoted_; }

    // The next byte without consuming it; 0 at the end of the text.
    char LookAhead() { return Ahead(1) ? text_[pos_] : '\0'; }

    // The 1-based line of the next byte.
    int32_t Line() const { return line_; }
    // The 1-based line where the last token or quoted string started.
    int32_t TokenLine() const { return tokenLine_; }
    // The text from the next byte to the end of its line, for messages: from
    // a source, at most kMapTokenLimit bytes of it (more than messages show).
    std::string_view RestOfLine();
    bool AtEnd() { return !Ahead(1); }
    // The offset of the next byte from the start of the text.
    size_t Offset() const { return dropped_ + pos_; }
    // The text from `offset` (from the start of the text) on, for reading a
    // part of it again; from a source, only what is held (HoldFrom).
    std::string_view TextFrom(size_t offset) const { return text_.substr(offset - dropped_); }
    // Text in memory only: takes as read what ReadToken would have read
    // from here: the token at `tokenStart` of `tokenLength` bytes, started on
    // this line, `lines` line ends, and the next byte at `next` (a brush read
    // ahead, preread.h).
    void Resume(size_t tokenStart, size_t tokenLength, size_t next, int32_t lines)
    {
        token_ = text_.substr(tokenStart, tokenLength);
        tokenLine_ = line_;
        line_ += lines;
        pos_ = next;
    }
    bool InMemory() const { return source_ == nullptr; }
    // From a source, the text from `offset` on is kept until Release, for
    // TextFrom (a face line, read again for its numbers' texts).
    void HoldFrom(size_t offset) { heldFrom_ = offset; }
    void Release() { heldFrom_ = SIZE_MAX; }
    // The first bytes of the text (from a source, as many as have arrived,
    // up to kHeadBytes), for telling its encoding.
    std::string_view Head() const
    {
        return source_ != nullptr ? std::string_view(head_) : text_.substr(0, kHeadBytes);
    }
    static constexpr size_t kHeadBytes = 64;

   private:
    bool Next(char& c);
    ReadStatus ReadUncommonToken(size_t start, size_t end);
    // True when `count` bytes from the next one on have arrived, asking the
    // source for more as needed; false when the text ends before.
    bool Ahead(size_t count) { return text_.size() - pos_ >= count || (source_ != nullptr && More(count)); }
    bool More(size_t count);
    // Appends a piece of a quoted string read from a source: false past
    // kStreamQuotedLimit or when memory runs out.
    bool AppendFromSource(std::string_view piece);

    std::string_view text_;
    size_t pos_ = 0;
    int32_t line_ = 1;
    int32_t tokenLine_ = 1;
    std::string_view token_;
    std::string quoted_;

    // Reading from a source: the bytes arrived and not yet dropped, which
    // text_ shows, and how many came before them.
    TextSource* source_ = nullptr;
    std::string arrived_;
    size_t dropped_ = 0;
    bool sourceEnded_ = false;
    size_t heldFrom_ = SIZE_MAX;  // from a source: kept until Release
    std::string head_;            // from a source: its first bytes, for Head
};

// What the person is told about a map of Utf8Mark or Utf16 (EncodingOf),
// `program` being the one that does not read it ("the map is UTF-16 text
// (...), which qvxc does not read: ..."); empty for plain text.
std::string EncodingProblem(std::string_view text, std::string_view program);

}  // namespace qvx
