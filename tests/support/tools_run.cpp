/*
 * Turns a helper's bare name into the path of its built program and hands it to RunProgram, whose
 * handling of streams and time limits thus applies.
 */
#include "support/tools_run.h"

namespace qvx::test {

std::filesystem::path ToolPath(std::string_view name)
{
    // The suffix joins the name first, so both form one path component.
    return std::filesystem::path(QVXC_BIN_DIR) / (std::string(name) + QVXC_EXE_SUFFIX);
}

RunResult RunTool(std::string_view name, const std::vector<std::string>& args,
                  const std::filesystem::path& workDir)
{
    return RunProgram(ToolPath(name), args, workDir);
}

RunResult RunTool(std::string_view name, const std::vector<std::string>& args,
                  const std::filesystem::path& workDir, const RunOptions& options)
{
    return RunProgram(ToolPath(name), args, workDir, options);
}

}  // namespace qvx::test
