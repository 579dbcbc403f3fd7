/*
 * Splits captured output into lines, and leads the shorter ways of starting a program to the
 * RunProgram that takes RunOptions.
 */
#include "support/run_qvxc.h"

namespace qvx::test {

std::vector<std::string> RunResult::Lines() const
{
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\nb" and "a\nb\n" both give two lines, as nothing is added after a final line feed; a
    // blank line gives an empty string.
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(out.substr(start));
            break;
        }
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir, const std::optional<std::string>& input)
{
    // Everything but the input keeps its default, the time limit included.
    RunOptions options;
    options.input = input;
    return RunProgram(program, args, workDir, options);
}

RunResult RunQvxc(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                  const std::optional<std::string>& input)
{
    return RunProgram(QVXC_BINARY, args, workDir, input);
}

RunResult RunQvxc(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                  const RunOptions& options)
{
    return RunProgram(QVXC_BINARY, args, workDir, options);
}

}  // namespace qvx::test
