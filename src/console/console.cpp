#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/platform.h"

namespace qvx {

// A standard error closed at the start is left alone: the number would be
// given to the next file opened, the output among them.
StdoutConsole::StdoutConsole(std::string program)
    : program_(std::move(program)), stderrOpen_(StandardErrorIsOpen())
{
}

void StdoutConsole::Line(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (keeping_) {
        transcript_ += text;
        transcript_ += '\n';
    }
}

void StdoutConsole::Prompt(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    Record(text);
}

// A standard error closed at the start gets nothing; the transcript still
// says what went wrong.
void StdoutConsole::Report(const Finding& finding)
{
    if (!stderrOpen_ && !keeping_) return;
    const std::string line = program_ + ": " + EscapeForTerminal(FormatFinding(mapName_, finding)) + "\n";
    Record(line);
    if (!stderrOpen_) return;
    std::fflush(stderr);
    WriteStandardError(line);
}

void StdoutConsole::Diagnostic(std::string_view message)
{
    const std::string line = program_ + ": " + EscapeForTerminal(message) + "\n";
    Record(line);
    if (!stderrOpen_) return;
    std::fflush(stderr);
    WriteStandardError(line);
}

void StdoutConsole::Record(std::string_view text)
{
    if (keeping_) transcript_ += text;
}

void BufferedConsole::Line(std::string_view text)
{
    lines_.emplace_back(text);
    order_.push_back(false);
}

void BufferedConsole::Report(const Finding& finding)
{
    findings_.push_back(finding);
    order_.push_back(true);
}

void BufferedConsole::MoveTo(Console& target)
{
    size_t line = 0;
    size_t finding = 0;
    for (const bool isFinding : order_) {
        if (isFinding) {
            target.Report(findings_[finding++]);
        } else {
            target.Line(lines_[line++]);
        }
    }
    Clear();
}

void BufferedConsole::Clear()
{
    // All three go together: a flag left without its entry would make MoveTo index past a list's
    // end.
    lines_.clear();
    findings_.clear();
    order_.clear();
}

size_t Utf8CharacterLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    // The lead byte gives the length and, for the first continuation byte,
    // the range that leaves out overlong forms, surrogates and codes past
    // U+10FFFF.
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

std::string EscapeForTerminal(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    const auto spell = [&](unsigned char c) {
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 0xF];
    };
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8CharacterLength(text, at);
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (length == 0 || c < 0x20 || c == 0x7F) {
            spell(c);
        } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, which some terminals obey.
            spell(c);
            spell(static_cast<unsigned char>(text[at + 1]));
            at += 2;
            continue;
        } else {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return shown;
}

namespace {

// UTF-16 text without a mark shows as a zero byte in the same place of every
// pair: its first characters are ASCII (a map's braces and quotes, a
// description's words). So many pairs are looked at that 8-bit text with a
// stray zero byte is not taken for it.
constexpr size_t kPairsLookedAt = 32;

// Where the zero byte of every pair is in UTF-16 text without a mark, 0 or 1;
// nothing when the start of the text is not like that.
std::optional<size_t> ZeroEveryOtherByte(std::string_view text)
{
    const size_t pairs = std::min(text.size() / 2, kPairsLookedAt);
    if (pairs < 2) return std::nullopt;
    const size_t zero = text[0] == '\0' ? 0 : 1;
    for (size_t i = 0; i < pairs; ++i) {
        if (text[2 * i + zero] != '\0' || text[2 * i + 1 - zero] == '\0') return std::nullopt;
    }
    return zero;
}

}  // namespace

TextEncoding EncodingOf(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) return TextEncoding::Utf8Mark;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") || ZeroEveryOtherByte(text))
        return TextEncoding::Utf16;
    return TextEncoding::Plain;
}

std::string Utf16Problem(std::string_view text, std::string_view program)
{
    std::string sign;
    if (text.starts_with("\xFF\xFE")) {
        sign = "it starts with the bytes FF FE, its byte order mark";
    } else if (text.starts_with("\xFE\xFF")) {
        sign = "it starts with the bytes FE FF, its byte order mark";
    } else {
        sign = ZeroEveryOtherByte(text) == size_t{1} ? "every second byte is zero"
                                                     : "every first byte of two is zero";
    }
    return "UTF-16 text (" + sign + "), which " + std::string(program) +
           " does not read: save it as 8-bit text (ASCII, UTF-8 or the editor's ANSI code page)";
}

void WriteDiagnostic(std::string_view program, std::string_view message)
{
    std::fflush(stderr);
    std::string line(program);
    line += ": ";
    line += EscapeForTerminal(message);
    line += '\n';
    WriteStandardError(line);
}

}  // namespace qvx
