// Where the compiler's console lines go. Every stage that reports something is
// handed a Console; the driver owns the real one on standard output, tests and
// checking tools pass their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvx {

class Console {
   public:
    virtual ~Console() = default;
    // One whole message; the sink adds the line end.
    virtual void Line(std::string_view text) = 0;
    // A prompt stays on the line the user types on.
    virtual void Prompt(std::string_view text) = 0;
};

// Standard output, flushed after every message so that lines interleave
// correctly with prompts and with a run that stops early.
class StdoutConsole final : public Console {
   public:
    void Line(std::string_view text) override;
    void Prompt(std::string_view text) override;
};

// Keeps lines until they are handed on: lets a stage that runs ahead (the
// reader, a worker) have its lines appear where a plain sequential run would
// have printed them.
class BufferedConsole final : public Console {
   public:
    void Line(std::string_view text) override { lines_.emplace_back(text); }
    void Prompt(std::string_view text) override { lines_.emplace_back(text); }

    const std::vector<std::string>& Lines() const { return lines_; }
    bool Empty() const { return lines_.empty(); }
    // Passes every kept line on, in order, and forgets them.
    void MoveTo(Console& target);

   private:
    std::vector<std::string> lines_;
};

}  // namespace qvx
