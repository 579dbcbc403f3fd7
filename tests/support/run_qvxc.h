// Runs the built programs as a user would, in a chosen working folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx::test {

struct RunResult {
    int exitStatus = -1;  // -1 when the program did not end normally
    std::string out;      // standard output, byte for byte
    std::string err;      // standard error (expected to stay empty)

    // Standard output split at line feeds; a last line without one is kept.
    std::vector<std::string> Lines() const;
};

// Runs a program with the arguments in `workDir`. Standard input is the
// given text, or empty (immediate end of input).
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir,
                     const std::optional<std::string>& input = std::nullopt);

// The built qvxc, run as a user would.
RunResult RunQvxc(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                  const std::optional<std::string>& input = std::nullopt);

}  // namespace qvx::test
