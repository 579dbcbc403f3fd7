#include "mapreader/map_tokens.h"

#include <algorithm>
#include <array>

namespace qvx {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\n'; }

// What a byte does to a plain token: ends it (space, line feed), ends its text
// (carriage return, NUL) or belongs to it.
enum class CharKind : unsigned char { Plain, Separator, EndsText };

constexpr std::array<CharKind, 256> MakeCharKinds()
{
    std::array<CharKind, 256> kinds{};
    kinds[' '] = kinds['\n'] = CharKind::Separator;
    kinds['\r'] = kinds[0] = CharKind::EndsText;
    return kinds;
}
constexpr std::array<CharKind, 256> kCharKinds = MakeCharKinds();

}  // namespace

bool MapTokens::Next(char& c)
{
    if (pos_ == text_.size()) return false;
    c = text_[pos_++];
    if (c == '\n') ++line_;
    return true;
}

std::string_view MapTokens::RestOfLine() const
{
    const std::string_view rest = text_.substr(pos_);
    return rest.substr(0, rest.find('\n'));
}

ReadStatus MapTokens::ReadToken()
{
    tokenLine_ = line_;
    const size_t start = pos_;
    const size_t end = std::min(text_.size(), start + kMapTokenLimit);
    // Most tokens are a few plain bytes and their separator.
    const char* const first = text_.data() + start;
    const char* const stop = text_.data() + end;
    const char* at = first;
    while (at != stop && kCharKinds[static_cast<unsigned char>(*at)] == CharKind::Plain) ++at;
    if (at != stop && kCharKinds[static_cast<unsigned char>(*at)] == CharKind::Separator) {
        if (*at == '\n') ++line_;
        token_ = std::string_view(first, static_cast<size_t>(at - first));
        pos_ = start + static_cast<size_t>(at - first) + 1;
        return ReadOk;
    }
    return ReadUncommonToken(start, end);
}

// A token that holds a carriage return or a NUL, runs to kMapTokenLimit or
// meets the end of the text.
ReadStatus MapTokens::ReadUncommonToken(size_t start, size_t end)
{
    token_ = {};
    size_t visible = kMapTokenLimit;  // where the text ends: at the first CR or NUL
    size_t at = start;
    for (; at < end; ++at) {
        const CharKind kind = kCharKinds[static_cast<unsigned char>(text_[at])];
        if (kind == CharKind::Plain) continue;
        if (kind == CharKind::Separator) break;
        if (visible == kMapTokenLimit) visible = at - start;
    }
    if (at == end && end - start < kMapTokenLimit) {
        // The end of the text came before a separator: the token is lost.
        pos_ = text_.size();
        return ReadEndOfFile;
    }
    const size_t length = at - start;
    if (at < end) {
        if (text_[at] == '\n') ++line_;
        pos_ = at + 1;
    } else {
        pos_ = at;  // 512 characters without a separator: the next token starts here
    }
    token_ = text_.substr(start, std::min(length, visible));
    return ReadOk;
}

ReadStatus MapTokens::ReadQuotedString()
{
    quoted_.clear();
    tokenLine_ = line_;
    char c = 0;
    // The opening quote; its value is not tested.
    if (!Next(c)) return ReadEndOfFile;
    const size_t start = pos_;
    for (;;) {
        if (!Next(c)) return ReadEndOfFile;
        if (c == '"') break;
    }
    quoted_.assign(text_.substr(start, pos_ - 1 - start));
    for (;;) {
        if (!Next(c)) return ReadEndOfFile;
        if (IsSeparator(c)) break;
    }
    // Keys and values are text: a NUL byte ends them.
    const size_t nul = quoted_.find('\0');
    if (nul != std::string::npos) quoted_.resize(nul);
    return ReadOk;
}

std::string EncodingProblem(std::string_view text, std::string_view program)
{
    switch (EncodingOf(text)) {
        case TextEncoding::Plain:
            return {};
        case TextEncoding::Utf8Mark:
            return "the map starts with a UTF-8 byte order mark (bytes EF BB BF), which " +
                   std::string(program) +
                   " does not read: rewrite it with qvxprep, which drops the mark, or save it without one";
        case TextEncoding::Utf16:
            break;
    }
    return "the map is " + Utf16Problem(text, program);
}

}  // namespace qvx
