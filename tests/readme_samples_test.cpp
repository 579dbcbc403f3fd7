// The README's sample runs on the bundled example are real: every fenced
// block that starts with "$ COMMAND" is run, command by command, in a fresh
// copy of the example folder as scripts/example.sh leaves it (room.map,
// room.wad, room.bmp and room.qvx), and each command must print exactly the
// lines that follow it, with nothing on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

struct Sample {
    int line = 0;  // in the README, where the block opens
    Lines text;    // the block's lines, its indentation taken off
};

// The fenced blocks whose first line is a command.
std::vector<Sample> SampleRuns(const std::string& readme)
{
    std::vector<Sample> samples;
    std::istringstream in(readme);
    std::string line;
    int number = 0;
    std::optional<Sample> open;
    size_t indent = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t first = line.find_first_not_of(' ');
        const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
        if (!open) {
            if (fence) {
                open = Sample{number, {}};
                indent = first;
            }
            continue;
        }
        if (fence) {
            if (!open->text.empty() && open->text[0].starts_with("$ ")) samples.push_back(*open);
            open.reset();
            continue;
        }
        open->text.push_back(line.size() >= indent ? line.substr(indent) : std::string());
    }
    return samples;
}

Lines Words(const std::string& command)
{
    Lines words;
    std::istringstream in(command);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The example folder as scripts/example.sh leaves it. The preview's pixels
// change nothing that a console line says.
void MakeExample(const TempDir& dir)
{
    const std::filesystem::path examples = std::filesystem::path(QVXC_SOURCE_DIR) / "examples";
    ASSERT_EQ(RunTool("qvxwad", {(examples / "room.wadsrc").string(), "room.wad"}, dir.Path()).exitStatus, 0);
    dir.Write("room.bmp", BuildBmp(BmpLayout{}, [](int32_t, int32_t) { return 0x808080u; }));
    dir.Write("room.map", ReadFileBytes(examples / "room.map"));
    ASSERT_EQ(RunQvxc({"room.map", "room.qvx"}, dir.Path()).exitStatus, 0);
}

TEST(ReadmeSamples, RunsOnTheExamplePrintWhatTheReadmeShows)
{
    const std::string readme = ReadFileBytes(std::filesystem::path(QVXC_SOURCE_DIR) / "README.md");
    ASSERT_FALSE(readme.empty());
    const std::vector<Sample> samples = SampleRuns(readme);
    ASSERT_FALSE(samples.empty()) << "no sample run in the README";
    for (const Sample& sample : samples) {
        SCOPED_TRACE("README.md:" + std::to_string(sample.line));
        TempDir dir;
        MakeExample(dir);
        for (size_t at = 0; at < sample.text.size();) {
            const std::string command = sample.text[at].substr(2);
            Lines expected;
            for (++at; at < sample.text.size() && !sample.text[at].starts_with("$ "); ++at)
                expected.push_back(sample.text[at]);
            SCOPED_TRACE(command);
            Lines words = Words(command);
            ASSERT_FALSE(words.empty());
            const std::string program = words.front();
            words.erase(words.begin());
            if (program == "rm") {
                for (const std::string& name : words) EXPECT_TRUE(std::filesystem::remove(dir / name));
                EXPECT_EQ(expected, Lines{});
                continue;
            }
            RunResult run;
            if (program == "qvxc") {
                run = RunQvxc(words, dir.Path());
            } else if (program == "qvxcheck" || program == "qvxinfo" || program == "qvxprep" ||
                       program == "qvxwad") {
                run = RunTool(program, words, dir.Path());
            } else {
                ADD_FAILURE() << "a sample run of a program the test does not know: " << program;
                break;
            }
#ifdef _WIN32
            // The files qvxcheck writes are named as the system joins a folder
            // and a name; the README shows them as the other systems do.
            for (std::string& line : expected)
                if (line.starts_with("wrote ./")) line.replace(6, 2, ".\\");
#endif
            EXPECT_EQ(run.Lines(), expected);
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
}  // namespace qvx::test
