#include "qvxprep/normalize.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "console/finding.h"
#include "mapreader/map_tokens.h"
#include "mapreader/number.h"
#include "math/vecmath.h"
#include "model/model.h"

namespace qvxtools {

namespace {

// Has to go before lexing: left in place, the three bytes would join the first '{' into one token
// and no entity would be recognised.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Internal: thrown at the first problem and turned into a PrepError.
struct Failure {
    std::size_t line;
    std::string message;
    bool whateverFollows = false;
};

struct Token {
    std::string_view text;  // without the quotes of a quoted string
    bool quoted = false;
    std::size_t line = 0;  // where the token begins

    // A quoted token never matches, so a key or value that is just "{" is not taken for structure.
    bool Is(std::string_view word) const { return !quoted && text == word; }
};

// Takes a plain char and depends on no locale; std::isspace would need a cast for bytes from 0x80
// up.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Show(const Token& token) { return qvx::QuoteForMessage(token.text, token.quoted ? '"' : '\''); }

// The compiler reads a plain token of at most qvx::kMapTokenLimit characters
// whole; a longer one would be cut in two and shift the rest of its line.
void RefuseOverlong(const Token& token)
{
    if (token.text.size() > qvx::kMapTokenLimit)
        throw Failure{token.line,
                      Show(token) + " is longer than " + std::to_string(qvx::kMapTokenLimit) + " characters",
                      true};
}

// Splits the text into plain tokens (runs of non-blank bytes) and quoted
// strings, dropping white space and // comments.
class Lexer {
   public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // With `quoteOnOneLine`, a quoted string must close on the line where it
    // opens: used where a line break cannot belong to the token, so that a
    // missing quote is reported on its own line, not where the next quote is.
    bool Next(Token& token, bool quoteOnOneLine = false)
    {
        SkipBlanksAndComments();
        if (at_ >= text_.size()) return false;
        token.line = line_;
        // A quote opens a string only at the start of a token; in ab"c it is an ordinary
        // character.
        if (text_[at_] == '"') {
            const std::size_t close =
                quoteOnOneLine ? text_.find_first_of("\"\n", at_ + 1) : text_.find('"', at_ + 1);
            // The one-line search stops at a quote or a line break, whichever comes first, so the
            // character found still has to be checked. The npos test must come before it, as npos
            // is no valid index.
            if (close == std::string_view::npos || text_[close] != '"') {
                throw Failure{line_, quoteOnOneLine ? "a quoted string is not closed on its line"
                                                    : "a quoted string is not closed"};
            }
            token.text = text_.substr(at_ + 1, close - at_ - 1);
            token.quoted = true;
            // token.line stays at the opening quote while line_ moves on to the closing one, which
            // keeps later line numbers right after a value that spans lines.
            line_ += static_cast<std::size_t>(std::count(token.text.begin(), token.text.end(), '\n'));
            at_ = close + 1;
            // Text such as "a"b is refused, not split into two tokens. The end of the input right
            // after the quote is fine.
            if (at_ < text_.size() && !IsSpace(text_[at_]))
                throw Failure{line_, "a quoted string must be followed by a space or a line end"};
            return true;
        }
        // Only white space ends a plain token. "(1" is therefore one token and not a bracket and a
        // number, and the slashes in a//b belong to the name, since a comment can begin only where
        // a token could.
        const std::size_t start = at_;
        while (at_ < text_.size() && !IsSpace(text_[at_])) ++at_;
        token.text = text_.substr(start, at_ - start);
        token.quoted = false;
        RefuseOverlong(token);
        return true;
    }

    // The last line of the text, for problems found at its end.
    std::size_t EndLine() const { return text_.ends_with('\n') && line_ > 1 ? line_ - 1 : line_; }

   private:
    // A comment is skipped up to its line break but not over it; the break is counted in the next
    // round, so line_ stays right. A carriage return counts as a blank, which takes care of CR LF
    // line ends.
    void SkipBlanksAndComments()
    {
        while (at_ < text_.size()) {
            if (text_[at_] == '\n') {
                ++line_;
                ++at_;
            } else if (IsSpace(text_[at_])) {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else {
                return;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

// What a face line holds, for messages about one that holds more.
constexpr std::string_view kFaceShape =
    "a face is three points, a texture name, two texture axes in [ ] or two offsets, a rotation and two "
    "scales, and in a Quake 2 layout three integers";

// ---------------------------------------------------------------- the classic projection
//
// A face in the standard format has no texture axes of its own: editors
// project the texture along the base axis nearest its normal. Of the six
// rows below, the first whose normal has the largest dot product with the
// face's normal wins (ties go to the earlier row); its u and v then turn by
// the face's rotation about the axis that neither of them has a component
// on. Both vectors of a row lie along two of the three axes: i, the axis of
// u, and j, that of v, with i < j in every row (x and y for the floor and
// ceiling, y and z for the walls facing along x, x and z for those facing
// along y). Each vector's components (a, b) on (i, j) become
// (c a - s b, s a + c b), with c and s the cosine and sine of the rotation:
// a positive rotation turns i towards j. For whole quarter turns c and s are
// exactly 0, 1 or -1, so the axes are exact; other angles use the C
// library's sine and cosine of rotation / 180 * pi.
struct BaseAxes {
    qvx::Vec3 normal, u, v;
    int i, j;  // the axes that u and v lie along
};
constexpr std::array<BaseAxes, 6> kBaseAxes{{
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 0, 1},   // floor
    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}, 0, 1},  // ceiling
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1, 2},   // west wall
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1, 2},  // east wall
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0, 2},   // south wall
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, 0, 2},  // north wall
}};

double& Component(qvx::Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// `normal` of any length (a face of no area gives the first row).
std::pair<qvx::Vec3, qvx::Vec3> ClassicAxes(const qvx::Vec3& normal, double rotation)
{
    const double length = qvx::Length(normal);
    const qvx::Vec3 n = length > 0 ? qvx::Divide(normal, length) : normal;
    std::size_t best = 0;
    double bestDot = qvx::Dot(n, kBaseAxes[0].normal);
    for (std::size_t row = 1; row < kBaseAxes.size(); ++row) {
        const double dot = qvx::Dot(n, kBaseAxes[row].normal);
        if (dot > bestDot) {
            bestDot = dot;
            best = row;
        }
    }
    const BaseAxes& base = kBaseAxes[best];
    double c = 1;
    double s = 0;
    double turn = std::fmod(rotation, 360.0);
    if (turn < 0) turn += 360.0;
    if (std::fmod(turn, 90.0) == 0) {
        constexpr std::array<double, 4> kCos{1, 0, -1, 0};
        constexpr std::array<double, 4> kSin{0, 1, 0, -1};
        const auto quarter = static_cast<std::size_t>(turn / 90.0) % 4;
        c = kCos[quarter];
        s = kSin[quarter];
    } else {
        const double angle = rotation / 180 * std::numbers::pi;
        c = std::cos(angle);
        s = std::sin(angle);
    }
    std::pair<qvx::Vec3, qvx::Vec3> axes{base.u, base.v};
    for (qvx::Vec3* axis : {&axes.first, &axes.second}) {
        const double a = Component(*axis, base.i);
        const double b = Component(*axis, base.j);
        Component(*axis, base.i) = c * a - s * b;
        Component(*axis, base.j) = s * a + c * b;
    }
    return axes;
}

// The shortest text that reads back as `value` (0, 1 and -1 as integers; a
// zero of either sign as "0", as a designer writes it).
std::string ExactText(double value)
{
    if (value == 0) return "0";
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

class Normalizer {
   public:
    // Options and output are kept by reference and must outlive the object. `lines` may be null
    // when the caller does not need the source lines.
    Normalizer(std::string_view text, const PrepOptions& options, std::string& out,
               std::vector<std::size_t>* lines)
        : lexer_(text), options_(options), out_(out), lines_(lines)
    {
    }

    const PrepNotes& Notes() const { return notes_; }

    // Nothing but entities may stand at the top level. Input with only blanks and comments is
    // accepted and gives an empty output.
    void File()
    {
        Token token;
        while (lexer_.Next(token)) {
            if (!token.Is("{"))
                throw Failure{token.line, "expected '{' to begin an entity, found " + Show(token)};
            Entity(token.line);
        }
    }

   private:
    // A line of the output is complete; it comes from line `source` of the input.
    void EndLine(std::size_t source)
    {
        out_ += '\n';
        if (lines_ != nullptr) lines_->push_back(source);
    }

    // For places where the input must not end yet. `where` completes the sentence, as in "the file
    // ends inside a face".
    Token NextOrFail(const std::string& where, bool quoteOnOneLine = false)
    {
        Token token;
        if (!lexer_.Next(token, quoteOnOneLine)) throw Failure{lexer_.EndLine(), "the file ends " + where};
        return token;
    }

    void Entity(std::size_t openLine)
    {
        out_ += '{';
        EndLine(openLine);
        const std::string where = "inside the entity that begins on line " + std::to_string(openLine);
        // Properties and brushes are copied in the order they come. The loop is left only by the
        // closing brace or by a Failure, so an entity without its '}' is reported with the line
        // where it began.
        for (;;) {
            const Token token = NextOrFail(where);
            if (token.quoted) {
                Property(token);
            } else if (token.Is("{")) {
                Brush(token.line);
            } else if (token.Is("}")) {
                out_ += '}';
                EndLine(token.line);
                return;
            } else {
                throw Failure{token.line,
                              "expected a quoted key, '{' or '}' in an entity, found " + Show(token)};
            }
        }
    }

    void Property(const Token& key)
    {
        // `key` is still valid after the next token is read, because it views the input text and
        // not a buffer of the lexer.
        const std::string what = "the value of \"" + std::string(key.text) + "\"";
        const Token value = NextOrFail("before " + what);
        if (!value.quoted) throw Failure{value.line, "expected " + what + " in quotes, found " + Show(value)};
        const bool rewrite = options_.wadBasenames && key.text == "wad";
        out_ += '"';
        out_ += key.text;
        out_ += "\" \"";
        out_ += rewrite ? WadBasenames(value.text) : std::string(value.text);
        out_ += '"';
        // A value on a later line than its key is joined to it, and the result is recorded under
        // the key's line.
        EndLine(key.line);
    }

    void Brush(std::size_t openLine)
    {
        out_ += '{';
        EndLine(openLine);
        const std::string where = "inside the brush that begins on line " + std::to_string(openLine);
        std::size_t lastFaceEnd = 0;
        for (;;) {
            const Token token = NextOrFail(where);
            if (token.Is("(")) {
                lastFaceEnd = Face(token.line);
            } else if (token.Is("}")) {
                out_ += '}';
                EndLine(token.line);
                return;
            } else if (token.Is("patchDef2") || token.Is("patchDef3")) {
                throw Failure{token.line, "a patch (" + std::string(token.text) +
                                              "), which qvxprep cannot turn into brushes: remove it or turn "
                                              "it into brushes in the editor"};
            } else if (token.Is("brushDef") || token.Is("brushDef3")) {
                throw Failure{token.line, "a brush in brush primitives (" + std::string(token.text) +
                                              "), which qvxprep cannot turn into faces with texture axes: "
                                              "save the map in the editor's map version 220 or standard "
                                              "face format"};
            } else if (token.line == lastFaceEnd) {
                throw Failure{token.line, "unexpected " + Show(token) + " after a face (" +
                                              std::string(kFaceShape) + ")"};
            } else {
                throw Failure{token.line,
                              "expected '(' to begin a face or '}' to end the brush, found " + Show(token)};
            }
        }
    }

    // Reads the rest of a face line whose "(" was just read, on line
    // `openLine`; returns the line of its last token. A face in the standard
    // format (offsets where map version 220 has its axes) is written with the
    // axes that format implies; a Quake 2 face's three integers after the
    // scales are dropped.
    std::size_t Face(std::size_t openLine)
    {
        faceLine_.assign(1, '(');
        std::array<std::string_view, 9> point{};
        Numbers(3, "a point", &point[0]);
        Close(")", "a point");
        for (std::size_t at = 3; at < 9; at += 3) {
            Open("(", "to begin a point");
            Numbers(3, "a point", &point[at]);
            Close(")", "a point");
        }
        const Token name = NextOrFail("inside a face", true);
        if (name.quoted) {
            CheckQuotedName(name);
        } else if (IsBracket(name.text)) {
            throw Failure{name.line, "expected a texture name, found " + Show(name)};
        }
        Append(name);
        std::size_t last = 0;
        Token ahead;
        if (Peek(ahead) && ahead.Is("[")) {
            for (int axis = 0; axis < 2; ++axis) {
                Open("[", "to begin a texture axis");
                Numbers(4, "a texture axis");
                Close("]", "a texture axis");
            }
            last = Numbers(3, "the rotation and scales of a face");
        } else {
            last = StandardFace(point);
        }
        if (Peek(ahead) && ahead.line == last && IsInteger(ahead)) last = DropQuake2Numbers(last);
        out_ += faceLine_;
        out_ += ' ';
        EndLine(openLine);
        return last;
    }

    // "xoff yoff rotation xscale yscale" after the texture name: the axes
    // are those of the base row the face's normal is nearest (ClassicAxes),
    // each followed by its offset.
    std::size_t StandardFace(const std::array<std::string_view, 9>& point)
    {
        std::array<std::string_view, 5> number{};
        const std::size_t last =
            Numbers(5, "the offsets, rotation and scales of a face", number.data(), false);
        const auto coordinates = [&point](std::size_t at) {
            return qvx::Vec3{qvx::ParseMapNumber(point[at]), qvx::ParseMapNumber(point[at + 1]),
                             qvx::ParseMapNumber(point[at + 2])};
        };
        const qvx::Vec3 p0 = coordinates(0);
        const qvx::Vec3 p1 = coordinates(3);
        const qvx::Vec3 p2 = coordinates(6);
        const double rotation = qvx::ParseMapNumber(number[2]);
        if (!std::isfinite(rotation))
            throw Failure{last, "the rotation " + qvx::QuoteForMessage(number[2], '\'') +
                                    " of a face in the standard format is not a finite number"};
        ++notes_.standardFaces;
        const auto [u, v] = ClassicAxes(qvx::Cross(qvx::Subtract(p0, p1), qvx::Subtract(p2, p1)), rotation);
        AppendAxis(u, number[0]);
        AppendAxis(v, number[1]);
        for (std::size_t at = 2; at < 5; ++at) {
            faceLine_ += ' ';
            faceLine_ += number[at];
        }
        return last;
    }

    void AppendAxis(const qvx::Vec3& axis, std::string_view offset)
    {
        faceLine_ += " [";
        for (const double component : {axis.x, axis.y, axis.z}) {
            faceLine_ += ' ';
            faceLine_ += ExactText(component);
        }
        faceLine_ += ' ';
        faceLine_ += offset;
        faceLine_ += " ]";
    }

    // The content flags, surface flags and value that a Quake 2 layout puts
    // after the scales, on the face's own line: read, checked and counted,
    // not written (qvxc has no use for them).
    std::size_t DropQuake2Numbers(std::size_t line)
    {
        for (int i = 0; i < 3; ++i) {
            Token token;
            const bool more = Peek(token);
            if (!more || token.line != line || !IsInteger(token)) {
                const std::string found = !more                ? "the end of the file"
                                          : token.line != line ? "the end of the line"
                                                               : Show(token);
                throw Failure{line,
                              "expected three integers after the scales of a face (content flags, surface "
                              "flags and value, in a Quake 2 layout), found " +
                                  found};
            }
            lexer_.Next(token);
        }
        ++notes_.quake2Faces;
        return line;
    }

    static bool IsInteger(const Token& token)
    {
        std::string_view digits = token.text;
        if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
        return !token.quoted && !digits.empty() &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // The next token, left to be read.
    bool Peek(Token& token) const
    {
        Lexer ahead = lexer_;
        return ahead.Next(token);
    }

    // Compares whole tokens, so a name such as "{FOXHEAD" does not count as a bracket.
    static bool IsBracket(std::string_view text)
    {
        static constexpr std::array<std::string_view, 6> kBrackets{"(", ")", "[", "]", "{", "}"};
        return std::find(kBrackets.begin(), kBrackets.end(), text) != kBrackets.end();
    }

    // Some editors quote texture names ("{FOXHEAD"). The name is written
    // without its quotes, so it must read back as one plain token, both for
    // qvxc and for another pass of this tool.
    static void CheckQuotedName(const Token& name)
    {
        // Written without quotes, an empty name would vanish and the axes would move into its
        // place.
        if (name.text.empty()) throw Failure{name.line, "expected a texture name, found " + Show(name)};
        if (std::any_of(name.text.begin(), name.text.end(), IsSpace))
            throw Failure{name.line, "the texture name " + Show(name) +
                                         " contains a blank, which cannot be written in a face line"};
        // The lexer checks the length of plain tokens only, and this name is about to become one.
        RefuseOverlong(name);
        // A name starting with // would read back as a comment and swallow the rest of the face
        // line.
        if (IsBracket(name.text) || name.text.starts_with("//"))
            throw Failure{name.line,
                          "the texture name " + Show(name) + " cannot be written without its quotes"};
    }

    void Append(const Token& token)
    {
        if (!faceLine_.empty()) faceLine_ += ' ';
        faceLine_ += token.text;
    }

    // Differs from Close only in the message: `purpose` says what the bracket should begin, `what`
    // in Close says what it should end.
    void Open(std::string_view bracket, const std::string& purpose)
    {
        const Token token = NextOrFail("inside a face");
        if (!token.Is(bracket))
            throw Failure{token.line,
                          "expected '" + std::string(bracket) + "' " + purpose + ", found " + Show(token)};
        Append(token);
    }

    void Close(std::string_view bracket, const std::string& what)
    {
        const Token token = NextOrFail("inside a face");
        if (!token.Is(bracket)) {
            throw Failure{token.line, "expected '" + std::string(bracket) + "' to end " + what + ", found " +
                                          Show(token)};
        }
        Append(token);
    }

    // `count` numbers, appended to the face line unless `append` is false;
    // their texts into `texts` when given.
    std::size_t Numbers(int count, const std::string& what, std::string_view* texts = nullptr,
                        bool append = true)
    {
        std::size_t line = 0;
        for (int i = 0; i < count; ++i) {
            const Token token = NextOrFail("inside a face");
            if (token.quoted || IsBracket(token.text))
                throw Failure{token.line, "expected a number in " + what + ", found " + Show(token)};
            if (append) Append(token);
            if (texts != nullptr) texts[i] = token.text;
            line = token.line;
        }
        return line;
    }

    Lexer lexer_;
    const PrepOptions& options_;
    std::string& out_;
    std::vector<std::size_t>* lines_;
    std::string faceLine_;  // the face line being assembled
    PrepNotes notes_;
};

}  // namespace

bool NormalizeMap(std::string_view input, const PrepOptions& options, std::string& out, PrepError& error,
                  std::vector<std::size_t>* lines, PrepNotes* notes)
{
    if (notes != nullptr) *notes = PrepNotes{};
    // A mark is dropped without a word: the text after it is the map, and a
    // clean run says nothing.
    if (qvx::EncodingOf(input) == qvx::TextEncoding::Utf8Mark) input.remove_prefix(kUtf8Bom.size());
    out.clear();
    out.reserve(input.size());
    if (lines != nullptr) lines->clear();
    if (qvx::EncodingOf(input) == qvx::TextEncoding::Utf16) {
        error = PrepError{1, "the map is " + qvx::Utf16Problem(input, "qvxprep")};
        return false;
    }
    try {
        Normalizer normalizer(input, options, out, lines);
        normalizer.File();
        if (notes != nullptr) *notes = normalizer.Notes();
    } catch (const Failure& failure) {
        out.clear();
        if (lines != nullptr) lines->clear();
        error = PrepError{failure.line, failure.message, failure.whateverFollows};
        return false;
    }
    return true;
}

bool RewriteFailsWhateverFollows(std::string_view soFar)
{
    std::string out;
    PrepError error;
    return !NormalizeMap(soFar, PrepOptions{}, out, error) && error.whateverFollows;
}

std::string WadBasenames(std::string_view value)
{
    const std::vector<std::string_view> pieces = qvx::SplitWadValue(value);
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The separator goes between pieces even when one is empty, so their number does not
        // change.
        if (i > 0) result += ';';
        // Accepts both kinds of slash, whatever the system: the pieces C:\wads\a.wad and
        // /maps/b.wad give a.wad;b.wad. A piece without a slash is kept whole.
        const std::size_t slash = pieces[i].find_last_of("/\\");
        result += slash == std::string_view::npos ? pieces[i] : pieces[i].substr(slash + 1);
    }
    return result;
}

}  // namespace qvxtools
