// Runs the project's helper programs (qvxwad, qvxprep) as a user would.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_qvxc.h"
#include "support/temp_dir.h"

namespace qvx::test {

// The built program of that name beside qvxc.
std::filesystem::path ToolPath(std::string_view name);

// Runs it in `workDir` with empty standard input.
RunResult RunTool(std::string_view name, const std::vector<std::string>& args,
                  const std::filesystem::path& workDir);
RunResult RunTool(std::string_view name, const std::vector<std::string>& args,
                  const std::filesystem::path& workDir, const RunOptions& options);

}  // namespace qvx::test
