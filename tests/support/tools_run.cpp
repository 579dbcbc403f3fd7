#include "support/tools_run.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "support/temp_dir.h"

namespace qvx::test {

namespace {

std::string ShellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::filesystem::path ToolPath(std::string_view name) { return std::filesystem::path(QVXC_BIN_DIR) / name; }

RunResult RunTool(std::string_view name, const std::vector<std::string>& args,
                  const std::filesystem::path& workDir)
{
    TempDir streams;
    std::string command = "cd " + ShellQuote(workDir.string()) + " && " + ShellQuote(ToolPath(name).string());
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    command += " </dev/null >" + ShellQuote((streams / "stdout").string()) + " 2>" +
               ShellQuote((streams / "stderr").string());
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitStatus = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFileBytes(streams / "stdout");
    result.err = ReadFileBytes(streams / "stderr");
    return result;
}

std::vector<std::string> FolderListing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qvx::test
