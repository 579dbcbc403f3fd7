/*
 * Parses a JSON text into a tree of JsonValue by recursive descent. The parser keeps one position
 * in the text: each method starts there and moves it past what it has read, and Value calls itself
 * for the contents of objects and arrays. The first error throws std::runtime_error with the byte
 * position, so no partial tree is returned. Lookups on the finished tree go through Has and
 * operator[].
 */
#include "support/json_value.h"

#include <charconv>
#include <stdexcept>

namespace qvx::test {
namespace {

class Parser {
   public:
    explicit Parser(std::string_view text) : text_(text) {}

    JsonValue Document()
    {
        JsonValue value = Value();
        Space();
        // Only blanks may follow the value, so two values in a row are an error.
        if (at_ != text_.size()) Fail("text after the value");
        return value;
    }

   private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("JSON at byte " + std::to_string(at_) + ": " + what);
    }

    void Space()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    // Skips blanks even when the character is not there, which is harmless between tokens. String
    // must not use it for its contents, where blanks count.
    bool Take(char c)
    {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void Expect(char c)
    {
        if (!Take(c)) Fail(std::string("expected ") + c);
    }

    // Moves on only after a full match, so Value can try one word after the other from the same
    // position.
    bool Word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    JsonValue Value()
    {
        Space();
        JsonValue value;
        if (at_ == text_.size()) Fail("no value");
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind = JsonValue::Kind::Object;
            // The empty object is handled first because the loop below demands a member. For the
            // same reason a comma before '}' is an error: after it String finds no quote.
            if (Take('}')) return value;
            do {
                Space();
                std::string key = String();
                Expect(':');
                // Members keep the order of the text, and a repeated key is stored twice; the
                // lookups return the first.
                value.members.emplace_back(std::move(key), Value());
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++at_;
            value.kind = JsonValue::Kind::Array;
            if (Take(']')) return value;
            do value.items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            value.kind = JsonValue::Kind::String;
            value.string = String();
        } else if (Word("true")) {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
        } else if (Word("false")) {
            value.kind = JsonValue::Kind::Bool;
        } else if (Word("null")) {
        } else {
            // Whatever begins no other kind must be a number. The position then moves to the first
            // character that from_chars did not use, so in "12,3" the comma is left for the
            // caller's Take. A number out of range for the type is reported as "not a value" too.
            value.kind = JsonValue::Kind::Number;
            const auto result =
                std::from_chars(text_.data() + at_, text_.data() + text_.size(), value.number);
            if (result.ec != std::errc()) Fail("not a value");
            at_ = static_cast<size_t>(result.ptr - text_.data());
        }
        return value;
    }

    // Appends the code point as one to four bytes: the first byte carries the highest bits and the
    // length mark, and each further byte carries six bits. 0x20AC takes the third branch and
    // becomes E2 82 AC.
    void Utf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    unsigned Hex4()
    {
        unsigned code = 0;
        const auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (at_ + 4 > text_.size() || result.ptr != text_.data() + at_ + 4) Fail("bad \\u escape");
        at_ += 4;
        return code;
    }

    std::string String()
    {
        if (at_ >= text_.size() || text_[at_] != '"') Fail("expected a string");
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= text_.size()) Fail("string not closed");
            const char c = text_[at_++];
            if (c == '"') return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) Fail("string not closed");
            const char e = text_[at_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned code = Hex4();
                    if (code >= 0xD800 && code < 0xDC00 && Word("\\u")) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (Hex4() - 0xDC00);
                    }
                    Utf8(out, code);
                    break;
                }
                default:
                    // An escaped quote, backslash or slash stands for itself.
                    out += e;
            }
        }
    }

    // A view of the caller's text, which must outlive the parser. Strings that are read are built
    // as new std::string objects.
    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

bool JsonValue::Has(std::string_view key) const
{
    for (const auto& [name, value] : members) {
        if (name == key) return true;
    }
    return false;
}

// Throws for a missing key, so a test stops with the name of the member it wanted; ask Has first
// when a member is optional. The reference points into this value and lasts no longer than it
// does.
const JsonValue& JsonValue::operator[](std::string_view key) const
{
    for (const auto& [name, value] : members) {
        if (name == key) return value;
    }
    throw std::runtime_error("no JSON member \"" + std::string(key) + "\"");
}

JsonValue ParseJson(std::string_view text) { return Parser(text).Document(); }

}  // namespace qvx::test
