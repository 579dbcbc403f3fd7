// The sample runs of the documents on the bundled example are real: every
// fenced block of README.md and of docs/*.md that starts with "$ COMMAND" is
// run, command by command, in a fresh copy of the example folder as
// scripts/example.sh leaves it (room.map, room.wad, room.bmp and room.qvx),
// and each command must print exactly the lines that follow it, with nothing
// on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/bmp_builder.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

struct Sample {
    int line = 0;  // in its document, where the block opens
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

// README.md, then the documents of docs/ (not those of its folders, such as
// the manual pages' sources), each by its path from the source folder.
std::vector<std::string> Documents()
{
    const std::filesystem::path source(QVXC_SOURCE_DIR);
    std::vector<std::string> docs;
    for (const auto& entry : std::filesystem::directory_iterator(source / "docs"))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            docs.push_back("docs/" + entry.path().filename().string());
    std::sort(docs.begin(), docs.end());
    docs.insert(docs.begin(), "README.md");
    return docs;
}

TEST(ReadmeSamples, RunsOnTheExamplePrintWhatTheDocumentsShow)
{
    std::vector<std::pair<std::string, Sample>> samples;
    for (const std::string& name : Documents()) {
        const std::string text = ReadFileBytes(std::filesystem::path(QVXC_SOURCE_DIR) / name);
        EXPECT_FALSE(text.empty()) << name;
        for (Sample& sample : SampleRuns(text)) samples.emplace_back(name, std::move(sample));
    }
    ASSERT_FALSE(samples.empty()) << "no sample run in the documents";
    ASSERT_EQ(samples.front().first, "README.md") << "no sample run in the README";
    for (const auto& [name, sample] : samples) {
        SCOPED_TRACE(name + ":" + std::to_string(sample.line));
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
            // and a name; the documents show them as the other systems do.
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
