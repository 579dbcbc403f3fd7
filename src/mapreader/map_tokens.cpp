#include "mapreader/map_tokens.h"

#include <algorithm>
#include <array>
#include <new>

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

// A block asked of a source at a time.
constexpr size_t kSourceBlock = size_t{64} << 10;

}  // namespace

bool MapTokens::More(size_t count)
{
    while (text_.size() - pos_ < count) {
        if (sourceEnded_) return false;
        // Only the latest token and what follows it are read again: what
        // lies before both goes.
        const bool haveToken = token_.data() != nullptr;
        size_t tokenAt = haveToken ? static_cast<size_t>(token_.data() - text_.data()) : pos_;
        // Nor what the reader holds to read again.
        const size_t keep = std::min({pos_, tokenAt, heldFrom_ - std::min(heldFrom_, dropped_)});
        arrived_.erase(0, keep);
        dropped_ += keep;
        pos_ -= keep;
        tokenAt -= keep;
        const size_t had = arrived_.size();
        arrived_.resize(had + kSourceBlock);
        const size_t got = source_->Fill(arrived_.data() + had, kSourceBlock);
        arrived_.resize(had + got);
        if (head_.size() < kHeadBytes) head_.append(arrived_, had, std::min(got, kHeadBytes - head_.size()));
        sourceEnded_ = got == 0;
        text_ = arrived_;
        if (haveToken) token_ = std::string_view(arrived_.data() + tokenAt, token_.size());
    }
    return true;
}

bool MapTokens::AppendFromSource(std::string_view piece)
{
    if (piece.size() > kStreamQuotedLimit - quoted_.size()) return false;
    // An endless stream must not end the run for want of memory either.
    try {
        quoted_.append(piece);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool MapTokens::Next(char& c)
{
    if (!Ahead(1)) return false;
    c = text_[pos_++];
    if (c == '\n') ++line_;
    return true;
}

std::string_view MapTokens::RestOfLine()
{
    if (source_ != nullptr) {
        // The line up to its end, or as much of it as a message can show;
        // asked again, it needs nothing more from the source.
        for (size_t ahead = 1; ahead <= kMapTokenLimit && Ahead(ahead); ++ahead)
            if (text_[pos_ + ahead - 1] == '\n') break;
        const std::string_view rest = text_.substr(pos_, kMapTokenLimit);
        return rest.substr(0, rest.find('\n'));
    }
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
    if (source_ != nullptr && !sourceEnded_ && end - start < kMapTokenLimit) {
        // From a source, the end of what has arrived is not the end of the
        // text: with the whole token and its separator in (or the text
        // ended), it is read again, and ends here the second time. The
        // fast path above needs no test of its own: a separator it finds
        // ends the token whatever arrives after.
        More(kMapTokenLimit + 1);
        return ReadToken();
    }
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
    // To the closing quote, in pieces as the text arrives.
    for (;;) {
        const size_t quote = text_.find('"', pos_);
        const size_t stop = quote == std::string_view::npos ? text_.size() : quote;
        const std::string_view piece = text_.substr(pos_, stop - pos_);
        line_ += static_cast<int32_t>(std::count(piece.begin(), piece.end(), '\n'));
        pos_ = stop;
        if (source_ == nullptr) {
            quoted_.append(piece);
        } else if (!AppendFromSource(piece)) {
            quoted_ = std::string();
            return ReadFailed;
        }
        if (quote != std::string_view::npos) {
            ++pos_;
            break;
        }
        if (!Ahead(1)) {
            quoted_.clear();
            return ReadEndOfFile;
        }
    }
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
