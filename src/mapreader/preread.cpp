#include "mapreader/preread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "mapreader/map_tokens.h"
#include "mapreader/number.h"

namespace qvx {
namespace {

// The face line's tokens one by one, as MapTokens reads them from text in
// memory when each ends with a space: no carriage return or NUL in a token,
// fewer than kMapTokenLimit characters before its space.
class LineTokens {
   public:
    LineTokens(std::string_view text, size_t at) : text_(text), at_(at) {}

    // The next token, ended by a space; false for any other ending.
    bool Next(std::string_view& token)
    {
        const size_t start = at_;
        const size_t end = std::min(text_.size(), start + kMapTokenLimit);
        size_t at = start;
        while (at < end && IsPlain(text_[at])) ++at;
        if (at == end || text_[at] != ' ') return false;
        token = text_.substr(start, at - start);
        at_ = at + 1;
        return true;
    }
    bool Expect(std::string_view wanted)
    {
        std::string_view token;
        return Next(token) && token == wanted;
    }
    bool Number(double& value)
    {
        std::string_view token;
        if (!Next(token)) return false;
        const MapNumber read = ReadMapNumber(token);
        value = read.value;
        return read.whole;
    }
    size_t At() const { return at_; }

   private:
    static bool IsPlain(char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\0'; }

    std::string_view text_;
    size_t at_;
};

// The face line at `start`; false when it is not in the common layout.
bool PrereadFaceLine(std::string_view text, size_t start, MapFace& face, size_t& nameAt,
                     std::string_view& name, size_t& lineEnd)
{
    LineTokens tokens(text, start);
    // In the reader's order: a point's numbers are x, z, y.
    for (Vec3& point : face.points) {
        if (!tokens.Expect("(") || !tokens.Number(point.x) || !tokens.Number(point.z) ||
            !tokens.Number(point.y) || !tokens.Expect(")"))
            return false;
    }
    face.plane = PlaneFromPoints(face.points[0], face.points[1], face.points[2]);
    // A face without a plane keeps the texts of its numbers: the reader's.
    const Vec3& normal = face.plane.normal;
    if (!(std::fabs(normal.x) + std::fabs(normal.y) + std::fabs(normal.z) > 0.5) ||
        !std::isfinite(face.plane.d))
        return false;
    nameAt = tokens.At();
    // An empty name (two spaces) is the reader's to tell.
    if (!tokens.Next(name) || name.empty()) return false;
    for (TexAxis* axis : {&face.uAxis, &face.vAxis}) {
        if (!tokens.Expect("[") || !tokens.Number(axis->direction.x) || !tokens.Number(axis->direction.z) ||
            !tokens.Number(axis->direction.y) || !tokens.Number(axis->offset) || !tokens.Expect("]"))
            return false;
    }
    std::string_view rotation;  // not kept
    if (!tokens.Next(rotation) || !tokens.Number(face.uScale) || !tokens.Number(face.vScale)) return false;
    // The line's last token is empty: the space before the line end.
    lineEnd = tokens.At();
    return lineEnd < text.size() && text[lineEnd] == '\n';
}

// A line of one brace and its line end at `at`.
bool BraceLine(std::string_view text, size_t at, char brace)
{
    return at + 1 < text.size() && text[at] == brace && text[at + 1] == '\n';
}

}  // namespace

bool PrereadOneBrush(std::string_view text, size_t start, PrereadBrush& brush,
                     std::vector<PrereadName>& names)
{
    if (!BraceLine(text, start, '{')) return false;
    // Offsets from the start are kept in 32 bits: a brush of more is the reader's.
    const size_t limit = start + std::min<size_t>(text.size() - start, UINT32_MAX);
    const size_t firstName = names.size();
    brush.faces.clear();
    size_t at = start + 2;
    while (at < limit && text[at] == '(') {
        MapFace& face = brush.faces.emplace_back();
        size_t nameAt = 0;
        std::string_view name;
        size_t lineEnd = 0;
        if (!PrereadFaceLine(text, at, face, nameAt, name, lineEnd) || lineEnd >= limit) {
            names.resize(firstName);
            return false;
        }
        names.push_back({static_cast<uint32_t>(nameAt - start), static_cast<uint32_t>(name.size()),
                         static_cast<uint32_t>(lineEnd - start)});
        at = lineEnd + 1;
    }
    if (at + 2 > limit || !BraceLine(text, at, '}')) {
        names.resize(firstName);
        return false;
    }
    brush.start = start;
    brush.length = static_cast<uint32_t>(at + 2 - start);
    brush.firstName = firstName;
    return true;
}

void PrereadBrushesIn(std::string_view text, size_t from, size_t to, bool atReader, PrereadBrushes& read)
{
    to = std::min(to, text.size());
    size_t at = from;
    // The first line start at or after `from`.
    if (!atReader && at > 0 && at < to && text[at - 1] != '\n') {
        const void* feed = std::memchr(text.data() + at, '\n', to - at);
        at = feed == nullptr ? to : static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1;
    }
    PrereadBrush brush;
    // Most brushes have six faces, few more than eight; each is kept with
    // as many as it has.
    brush.faces.reserve(8);
    while (at < to) {
        if (text[at] == '{' && PrereadOneBrush(text, at, brush, read.names)) {
            at += brush.length;
            PrereadBrush& kept = read.brushes.emplace_back();
            kept.start = brush.start;
            kept.length = brush.length;
            kept.firstName = brush.firstName;
            kept.faces.assign(brush.faces.begin(), brush.faces.end());
            continue;
        }
        const void* feed = std::memchr(text.data() + at, '\n', to - at);
        if (feed == nullptr) break;
        at = static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1;
    }
}

}  // namespace qvx
