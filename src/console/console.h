// Where the compiler's console lines and findings go. Every stage that reports
// something is handed a Console; the driver owns the real one (lines on
// standard output, findings on standard error), tests and checking tools pass
// their own.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/finding.h"

namespace qvx {

class Console {
   public:
    virtual ~Console() = default;
    // One whole message; the sink adds the line end.
    virtual void Line(std::string_view text) = 0;
    // A prompt stays on the line the user types on.
    virtual void Prompt(std::string_view text) = 0;
    // A finding for the person running the program. It never changes the
    // lines above.
    virtual void Report(const Finding& finding) = 0;
};

// Standard output, flushed after every message so that lines interleave
// correctly with prompts and with a run that stops early. Findings go to
// standard error as "PROGRAM: FILE:LINE: ...", FILE being the map's name
// unless the finding names its own file; they can never stop the program.
class StdoutConsole final : public Console {
   public:
    explicit StdoutConsole(std::string program);

    void SetMapName(std::string name) { mapName_ = std::move(name); }

    void Line(std::string_view text) override;
    void Prompt(std::string_view text) override;
    void Report(const Finding& finding) override;
    // "PROGRAM: MESSAGE" on standard error, as WriteDiagnostic writes it.
    void Diagnostic(std::string_view message);

    // From now on what the console writes, on standard output and standard
    // error alike, is also kept in the order written (lines ending in "\n"):
    // the run's log.
    void KeepTranscript() { keeping_ = true; }
    const std::string& Transcript() const { return transcript_; }
    // Text for the transcript alone: an answer typed after a prompt, which
    // the terminal showed; a line written past the console.
    void Record(std::string_view text);

   private:
    std::string program_;
    std::string mapName_;
    bool stderrOpen_;
    bool keeping_ = false;
    std::string transcript_;
};

// Keeps lines and findings until they are handed on: lets a stage that runs
// ahead (the reader, a worker) have them appear where a plain sequential run
// would have printed them.
class BufferedConsole final : public Console {
   public:
    void Line(std::string_view text) override;
    void Prompt(std::string_view text) override { Line(text); }
    void Report(const Finding& finding) override;

    // The lines alone, and the findings alone, each in order.
    const std::vector<std::string>& Lines() const { return lines_; }
    const std::vector<Finding>& Findings() const { return findings_; }
    bool Empty() const { return order_.empty(); }
    // Passes everything kept on, in the order it came, and forgets it.
    void MoveTo(Console& target);
    void Clear();

   private:
    std::vector<std::string> lines_;
    std::vector<Finding> findings_;
    std::vector<bool> order_;  // true for a finding
};

// Text for a terminal. Names, tokens and values come from files and command
// lines that may hold any byte, and a control byte reaching a terminal can
// move its cursor, retitle its window or hide the rest of the line; a stray
// byte of some other encoding shows as nothing at all. So control bytes (C0,
// DEL, and the C1 controls both as bytes and as UTF-8 characters) and every
// byte that is not part of well-formed UTF-8 are spelled out as \xNN (a tab as
// \t, a carriage return as \r); well-formed UTF-8 is kept. What comes out is
// left unchanged by a second pass, so a message may be made of parts that
// already went through it.
std::string EscapeForTerminal(std::string_view text);

// The length of the well-formed UTF-8 character starting at `at` (1 to 4), 0
// when the bytes there are not one: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a code beyond U+10FFFF.
size_t Utf8CharacterLength(std::string_view text, size_t at);

// Text that is not 8-bit. The readers take bytes as they come, so a byte
// order mark or UTF-16 fails at the first word, whose bytes a terminal does
// not show: naming the encoding tells the person what to do.
enum class TextEncoding : int {
    Plain,     // bytes taken as they are (ASCII, UTF-8, a code page)
    Utf8Mark,  // starts with a UTF-8 byte order mark (EF BB BF)
    Utf16,     // a UTF-16 byte order mark, or a zero byte in every other place
};
TextEncoding EncodingOf(std::string_view text);

// For text that EncodingOf takes for UTF-16: "UTF-16 text (its sign), which
// PROGRAM does not read: save it as 8-bit text (...)".
std::string Utf16Problem(std::string_view text, std::string_view program);

// "PROGRAM: MESSAGE" and a line end on standard error, the message escaped
// for the terminal: the one way the tools write a diagnostic.
void WriteDiagnostic(std::string_view program, std::string_view message);

}  // namespace qvx
