#include "qvxprep/normalize.h"

#include <algorithm>
#include <array>

#include "console/finding.h"
#include "mapreader/map_tokens.h"
#include "model/model.h"

namespace qvxtools {

namespace {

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

    bool Is(std::string_view word) const { return !quoted && text == word; }
};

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
        if (text_[at_] == '"') {
            const std::size_t close =
                quoteOnOneLine ? text_.find_first_of("\"\n", at_ + 1) : text_.find('"', at_ + 1);
            if (close == std::string_view::npos || text_[close] != '"') {
                throw Failure{line_, quoteOnOneLine ? "a quoted string is not closed on its line"
                                                    : "a quoted string is not closed"};
            }
            token.text = text_.substr(at_ + 1, close - at_ - 1);
            token.quoted = true;
            line_ += static_cast<std::size_t>(std::count(token.text.begin(), token.text.end(), '\n'));
            at_ = close + 1;
            if (at_ < text_.size() && !IsSpace(text_[at_]))
                throw Failure{line_, "a quoted string must be followed by a space or a line end"};
            return true;
        }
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

class Normalizer {
   public:
    Normalizer(std::string_view text, const PrepOptions& options, std::string& out,
               std::vector<std::size_t>* lines)
        : lexer_(text), options_(options), out_(out), lines_(lines)
    {
    }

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
        const std::string what = "the value of \"" + std::string(key.text) + "\"";
        const Token value = NextOrFail("before " + what);
        if (!value.quoted) throw Failure{value.line, "expected " + what + " in quotes, found " + Show(value)};
        const bool rewrite = options_.wadBasenames && key.text == "wad";
        out_ += '"';
        out_ += key.text;
        out_ += "\" \"";
        out_ += rewrite ? WadBasenames(value.text) : std::string(value.text);
        out_ += '"';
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
            } else if (token.Is("brushDef") || token.Is("brushDef3") || token.Is("patchDef2") ||
                       token.Is("patchDef3")) {
                throw Failure{token.line, Show(token) +
                                              " blocks are not supported: only brushes made of map version "
                                              "220 face lines can be converted"};
            } else if (token.line == lastFaceEnd) {
                throw Failure{token.line, "unexpected " + Show(token) +
                                              " after a face (a face is three points, a texture name, two "
                                              "texture axes in [ ], a rotation and two scales)"};
            } else {
                throw Failure{token.line,
                              "expected '(' to begin a face or '}' to end the brush, found " + Show(token)};
            }
        }
    }

    // Reads the rest of a face line whose "(" was just read, on line
    // `openLine`; returns the line of its last token.
    std::size_t Face(std::size_t openLine)
    {
        faceLine_.assign(1, '(');
        Numbers(3, "a point");
        Close(")", "a point");
        for (int point = 1; point < 3; ++point) {
            Open("(", "to begin a point");
            Numbers(3, "a point");
            Close(")", "a point");
        }
        const Token name = NextOrFail("inside a face", true);
        if (name.quoted) {
            CheckQuotedName(name);
        } else if (IsBracket(name.text)) {
            throw Failure{name.line, "expected a texture name, found " + Show(name)};
        }
        Append(name);
        for (int axis = 0; axis < 2; ++axis) {
            Open("[",
                 "to begin a texture axis (only map version 220 faces, with their axes in [ ], are "
                 "supported)");
            Numbers(4, "a texture axis");
            Close("]", "a texture axis");
        }
        const std::size_t last = Numbers(3, "the rotation and scales of a face");
        out_ += faceLine_;
        out_ += ' ';
        EndLine(openLine);
        return last;
    }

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
        if (name.text.empty()) throw Failure{name.line, "expected a texture name, found " + Show(name)};
        if (std::any_of(name.text.begin(), name.text.end(), IsSpace))
            throw Failure{name.line, "the texture name " + Show(name) +
                                         " contains a blank, which cannot be written in a face line"};
        RefuseOverlong(name);
        if (IsBracket(name.text) || name.text.starts_with("//"))
            throw Failure{name.line,
                          "the texture name " + Show(name) + " cannot be written without its quotes"};
    }

    void Append(const Token& token)
    {
        if (!faceLine_.empty()) faceLine_ += ' ';
        faceLine_ += token.text;
    }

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

    std::size_t Numbers(int count, const std::string& what)
    {
        std::size_t line = 0;
        for (int i = 0; i < count; ++i) {
            const Token token = NextOrFail("inside a face");
            if (token.quoted || IsBracket(token.text))
                throw Failure{token.line, "expected a number in " + what + ", found " + Show(token)};
            Append(token);
            line = token.line;
        }
        return line;
    }

    Lexer lexer_;
    const PrepOptions& options_;
    std::string& out_;
    std::vector<std::size_t>* lines_;
    std::string faceLine_;  // the face line being assembled
};

}  // namespace

bool NormalizeMap(std::string_view input, const PrepOptions& options, std::string& out, PrepError& error,
                  std::vector<std::size_t>* lines)
{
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
        Normalizer(input, options, out, lines).File();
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
        if (i > 0) result += ';';
        const std::size_t slash = pieces[i].find_last_of("/\\");
        result += slash == std::string_view::npos ? pieces[i] : pieces[i].substr(slash + 1);
    }
    return result;
}

}  // namespace qvxtools
