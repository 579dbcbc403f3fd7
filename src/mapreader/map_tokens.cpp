#include "mapreader/map_tokens.h"

namespace qvx {
namespace {

constexpr size_t kTokenLimit = 512;

bool IsSeparator(char c) { return c == ' ' || c == '\n'; }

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
    token_ = {};
    tokenLine_ = line_;
    const size_t start = pos_;
    for (size_t length = 0; length < kTokenLimit; ++length) {
        char c = 0;
        if (!Next(c)) return ReadEndOfFile;
        if (IsSeparator(c)) break;
    }
    std::string_view text = text_.substr(start, pos_ - start);
    if (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
    token_ = text.substr(0, text.find_first_of(std::string_view("\r\0", 2)));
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

}  // namespace qvx
