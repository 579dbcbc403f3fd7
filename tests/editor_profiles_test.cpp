// The TrenchBroom compilation profile in editors/ as TrenchBroom reads and runs
// it: the JSON of its CompilationProfiles.cfg (version 1, profiles with a
// name, a working folder and tasks of the types and fields its reader knows),
// and its tasks performed in order as its compile dialog performs them: the
// variables substituted, relative names taken from the working folder, the
// parameters split at blanks outside double quotes, a task whose tool ends
// with another status than 0 stopping the run when it says so. The export
// task copies a map written as TrenchBroom writes one.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/json_value.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

std::filesystem::path ProfileFile()
{
    return std::filesystem::path(QVXC_SOURCE_DIR) / "editors" / "trenchbroom" / "CompilationProfiles.cfg";
}

JsonValue ReadProfiles()
{
    const std::string text = ReadFileBytes(ProfileFile());
    if (text.empty()) throw std::runtime_error("cannot read " + Utf8(ProfileFile()));
    return ParseJson(text);
}

// A room of one box as TrenchBroom exports a map in the Valve format: its
// comments, no blank after a face's last number, the "wad" value a path of
// the designer's machine. The face on line 11 is the one a test breaks.
std::string ExportedMap(const std::string& floorTexture)
{
    return "// Game: Half-Life\n"
           "// Format: Valve\n"
           "// entity 0\n"
           "{\n"
           "\"mapversion\" \"220\"\n"
           "\"classname\" \"worldspawn\"\n"
           "\"wad\" \"C:/Games/Half-Life/valve/t.wad\"\n"
           "// brush 0\n"
           "{\n"
           "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) tex [ 0 -1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
           "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) " +
           floorTexture +
           " [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
           "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
           "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
           "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) tex [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
           "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) tex [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
           "}\n"
           "}\n"
           "// entity 1\n"
           "{\n"
           "\"classname\" \"info_player_start\"\n"
           "\"origin\" \"0 0 0\"\n"
           "}\n";
}

// The fields TrenchBroom's reader takes for each type of task: those it
// requires, then those it may find. Any other key is one it would not read
// (a misspelt "enabled" would silently leave the task on).
struct TaskFields {
    std::set<std::string> required;
    std::set<std::string> optional;
};
const std::map<std::string, TaskFields> kTaskTypes = {
    {"export", {{"type", "target"}, {"enabled", "stripTbProperties"}}},
    {"copy", {{"type", "source", "target"}, {"enabled"}}},
    {"rename", {{"type", "source", "target"}, {"enabled"}}},
    {"delete", {{"type", "target"}, {"enabled"}}},
    {"tool", {{"type", "tool", "parameters"}, {"enabled", "treatNonZeroResultCodeAsError"}}},
};
const std::set<std::string> kBooleanFields = {"enabled", "stripTbProperties",
                                              "treatNonZeroResultCodeAsError"};

// The variables of a tool task's parameters, and those of the working folder
// (all but WORK_DIR_PATH and CPU_COUNT).
const std::set<std::string> kToolVariables = {"WORK_DIR_PATH", "MAP_DIR_PATH",  "MAP_BASE_NAME",
                                              "MAP_FULL_NAME", "GAME_DIR_PATH", "APP_DIR_PATH",
                                              "CPU_COUNT"};

// Substitutes every "${NAME}". Only plain names are used by the profile; an
// expression of the editor's language beyond them fails the test.
std::string Interpolate(const std::string& field, const std::map<std::string, std::string>& variables)
{
    std::string result;
    size_t at = 0;
    while (true) {
        const size_t open = field.find("${", at);
        if (open == std::string::npos) break;
        const size_t close = field.find('}', open);
        if (close == std::string::npos) throw std::runtime_error("unterminated expression in " + field);
        const std::string name = field.substr(open + 2, close - open - 2);
        const auto value = variables.find(name);
        if (value == variables.end()) throw std::runtime_error("no variable " + name + " here: " + field);
        result += field.substr(at, open - at) + value->second;
        at = close + 1;
    }
    return result + field.substr(at);
}

// TrenchBroom's split of a tool's parameters: blanks separate them except
// inside double quotes, which are dropped; a backslash keeps the next
// character from closing or opening a quote (and stays in the text); an
// empty pair of quotes gives one lone quote; an unclosed quote drops the rest.
Lines SplitParameters(const std::string& text)
{
    Lines result;
    bool quoted = false;
    bool escaped = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && !escaped) {
            escaped = true;
            continue;
        }
        if (c == '"' && !escaped) {
            if (!quoted) {
                start = i + 1;
            } else if (i > start) {
                result.push_back(text.substr(start, i - start));
                start = i + 1;
            }
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (i > start) result.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        escaped = false;
    }
    if (text.size() > start && !quoted) result.push_back(text.substr(start));
    return result;
}

// The program's own name in a tool path of either system ("qvxc" of
// "C:\Tools\qvxc\qvxc.exe" and of "/usr/local/bin/qvxc").
std::string ProgramName(const std::string& toolPath)
{
    const size_t slash = toolPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? toolPath : toolPath.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

// What the compile dialog showed of one tool task.
struct ToolRun {
    std::string program;
    Lines args;
    RunResult result;
};

struct ProfileRun {
    std::vector<ToolRun> tools;
    bool stopped = false;  // a task's nonzero status ended the run
};

// Runs the profile's tasks (the enabled ones, or every one) on the map
// `baseName`.map, with the built programs in place of the tool paths.
ProfileRun RunProfile(const JsonValue& profile, const TempDir& mapDir, const std::string& baseName,
                      const std::string& mapText, bool disabledToo = false)
{
    std::map<std::string, std::string> variables = {
        {"MAP_DIR_PATH", Utf8(mapDir.Path())},         {"MAP_BASE_NAME", baseName},
        {"MAP_FULL_NAME", baseName + ".map"},          {"GAME_DIR_PATH", Utf8(mapDir.Path() / "game")},
        {"APP_DIR_PATH", Utf8(mapDir.Path() / "app")},
    };
    const std::filesystem::path workDir = PathFromUtf8(Interpolate(profile["workdir"].string, variables));
    variables["WORK_DIR_PATH"] = Utf8(workDir);
    variables["CPU_COUNT"] = "2";
    const auto absolute = [&](const std::string& field) {
        const std::filesystem::path path = PathFromUtf8(Interpolate(field, variables));
        return path.is_absolute() ? path : workDir / path;
    };

    ProfileRun run;
    for (const JsonValue& task : profile["tasks"].items) {
        if (task.Has("enabled") && !task["enabled"].boolean && !disabledToo) continue;
        const std::string type = task["type"].string;
        if (type == "export") {
            WriteFileBytes(absolute(task["target"].string), mapText);
        } else if (type == "tool") {
            ToolRun tool{ProgramName(task["tool"].string),
                         SplitParameters(Interpolate(task["parameters"].string, variables)),
                         {}};
            tool.result = RunProgram(ToolPath(tool.program), tool.args, workDir);
            run.tools.push_back(tool);
            const bool stops =
                task.Has("treatNonZeroResultCodeAsError") && task["treatNonZeroResultCodeAsError"].boolean;
            if (stops && tool.result.exitStatus != 0) {
                run.stopped = true;
                break;
            }
        } else {
            throw std::runtime_error("the profile's runner here knows no task of type " + type);
        }
    }
    return run;
}

std::string Describe(const ToolRun& tool)
{
    std::string text = tool.program;
    for (const std::string& arg : tool.args) text += " [" + arg + "]";
    return text + " -> " + std::to_string(tool.result.exitStatus) + "\n" + tool.result.out + tool.result.err;
}

TEST(EditorProfiles, SplitsParametersAsTrenchBroomDoes)
{
    // TrenchBroom's own cases for its split, and a name with blanks.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"", {}},
        {"  ", {}},
        {" a   b ", {"a", "b"}},
        {R"( a  b " c d " )", {"a", "b", " c d "}},
        {R"( a  b \" c d \" )", {"a", "b", R"(\")", "c", "d", R"(\")"}},
        {R"( a  b " c d  )", {"a", "b"}},
        {R"(--log "My Maps/room-strict.map" x)", {"--log", "My Maps/room-strict.map", "x"}},
        // An empty value in quotes leaves a lone quote.
        {R"(--wad-path "" x)", {"--wad-path", "\"", "x"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SplitParameters(text), expected) << text;
}

TEST(EditorProfiles, TrenchBroomProfileHasTheShapeTrenchBroomReads)
{
    const JsonValue root = ReadProfiles();
    ASSERT_EQ(root.kind, JsonValue::Kind::Object);
    // The only version TrenchBroom reads (and writes).
    ASSERT_TRUE(root.Has("version"));
    EXPECT_EQ(root["version"].kind, JsonValue::Kind::Number);
    EXPECT_EQ(root["version"].number, 1.0);
    ASSERT_TRUE(root.Has("profiles"));
    ASSERT_EQ(root["profiles"].kind, JsonValue::Kind::Array);
    ASSERT_EQ(root["profiles"].Size(), 2u) << "one profile for Windows, one for Linux";
    std::map<std::string, std::string> toolVariables;
    for (const std::string& variable : kToolVariables) toolVariables[variable] = "";

    for (const JsonValue& profile : root["profiles"].items) {
        ASSERT_EQ(profile.kind, JsonValue::Kind::Object);
        for (const char* key : {"name", "workdir"}) {
            ASSERT_TRUE(profile.Has(key)) << key;
            EXPECT_EQ(profile[key].kind, JsonValue::Kind::String) << key;
        }
        ASSERT_TRUE(profile.Has("tasks"));
        ASSERT_EQ(profile["tasks"].kind, JsonValue::Kind::Array);
        const std::string name = profile["name"].string;
        // The working folder may use only the variables of its own scope.
        EXPECT_NO_THROW(Interpolate(profile["workdir"].string, {{"MAP_DIR_PATH", ""},
                                                                {"MAP_BASE_NAME", ""},
                                                                {"MAP_FULL_NAME", ""},
                                                                {"GAME_DIR_PATH", ""},
                                                                {"APP_DIR_PATH", ""}}))
            << name;

        Lines order;
        for (const JsonValue& task : profile["tasks"].items) {
            ASSERT_EQ(task.kind, JsonValue::Kind::Object) << name;
            ASSERT_TRUE(task.Has("type")) << name;
            const auto fields = kTaskTypes.find(task["type"].string);
            ASSERT_NE(fields, kTaskTypes.end()) << name << ": a task of type " << task["type"].string;
            for (const std::string& key : fields->second.required)
                EXPECT_TRUE(task.Has(key)) << name << ": " << key;
            for (const auto& [key, value] : task.members) {
                EXPECT_TRUE(fields->second.required.contains(key) || fields->second.optional.contains(key))
                    << name << ": a key TrenchBroom does not read: " << key;
                const JsonValue::Kind kind =
                    kBooleanFields.contains(key) ? JsonValue::Kind::Bool : JsonValue::Kind::String;
                EXPECT_EQ(value.kind, kind) << name << ": " << key;
                if (kind == JsonValue::Kind::String) {
                    EXPECT_NO_THROW(Interpolate(value.string, toolVariables)) << name << ": " << key;
                }
            }
            if (task["type"].string != "tool") {
                order.push_back(task["type"].string);
                continue;
            }
            // TrenchBroom starts the tool by the path as given: it must be
            // absolute, on Windows with its drive.
            const std::string tool = task["tool"].string;
            const bool absolute = tool.starts_with("/") ||
                                  (tool.size() > 3 && std::isalpha(static_cast<unsigned char>(tool[0])) &&
                                   tool[1] == ':' && (tool[2] == '\\' || tool[2] == '/'));
            EXPECT_TRUE(absolute) << name << ": " << tool;
            order.push_back(ProgramName(tool) + (task["enabled"].boolean ? "" : " (disabled)") +
                            (task["treatNonZeroResultCodeAsError"].boolean ? ", stops" : ""));
        }
        // qvxcheck reads the exported map itself, so its findings carry the
        // lines TrenchBroom selects by; told that qvxc gets qvxprep's rewrite,
        // its status is the compile's. It does not stop the run: qvxc then
        // fails too and keeps its lines in the log, which outlives the
        // editor's window. The page is there to be switched on.
        EXPECT_EQ(order,
                  (Lines{"export", "qvxcheck", "qvxprep, stops", "qvxc, stops", "qvxinfo (disabled), stops"}))
            << name;
    }
}

// The map's folder as a designer keeps it: the archive and the preview
// picture beside the map.
void MapFolder(const TempDir& dir, const std::string& baseName)
{
    dir.Write("t.wad", Wad3Bytes({{"tex", 64, 64}}));
    BmpLayout layout;
    layout.width = 4;
    layout.height = 4;
    dir.Write(baseName + ".bmp", BuildBmp(layout, [](int32_t row, int32_t column) {
                  return static_cast<uint32_t>(0x102030 * (row + 1) + column);
              }));
}

// qvxcheck's summary of the exported file (after its name): the verdict on
// the rewrite that qvxc is given.
const std::string kExportSummary =
    ": 0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, "
    "0 missing textures (0 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices: "
    "qvxc would compile it after qvxprep";

TEST(EditorProfiles, TrenchBroomProfileChecksPreparesAndCompiles)
{
    const JsonValue root = ReadProfiles();
    for (const JsonValue& profile : root["profiles"].items) {
        SCOPED_TRACE(profile["name"].string);
        // A name with a blank, which the quotes keep one argument.
        const TempDir dir;
        MapFolder(dir, "my room");
        const ProfileRun run = RunProfile(profile, dir, "my room", ExportedMap("tex"));
        ASSERT_GE(run.tools.size(), 2u) << Describe(run.tools.at(0));
        // The exported file itself is in the newer layout, which qvxprep
        // mends: a note, and the run goes on.
        const ToolRun& check = run.tools[0];
        EXPECT_EQ(check.program, "qvxcheck");
        EXPECT_EQ(check.args, (Lines{"--after-qvxprep", "my room-export.map"}));
        EXPECT_EQ(check.result.exitStatus, 0) << Describe(check);
        EXPECT_EQ(check.result.err, "") << Describe(check);
        EXPECT_TRUE(
            check.result.out.starts_with("my room-export.map:1: the map is in a newer editor's layout"))
            << Describe(check);
        EXPECT_NE(check.result.out.find("my room-export.map" + kExportSummary), std::string::npos)
            << Describe(check);
        const ToolRun& prep = run.tools[1];
        EXPECT_EQ(prep.program, "qvxprep");
        EXPECT_EQ(prep.result.exitStatus, 0) << Describe(prep);
        EXPECT_EQ(prep.result.err, "") << Describe(prep);
        EXPECT_TRUE(std::filesystem::exists(dir / "my room-strict.map"));

        ASSERT_EQ(run.tools.size(), 3u) << "the page stays off";
        EXPECT_FALSE(run.stopped);
        const ToolRun& compile = run.tools[2];
        EXPECT_EQ(compile.program, "qvxc");
        EXPECT_EQ(compile.result.exitStatus, 0) << Describe(compile);
        EXPECT_EQ(compile.result.err, "") << Describe(compile);
        // The log is named after the map qvxc read, as its preview would be.
        EXPECT_GT(ReadFileBytes(dir / "my room-strict.log").size(), 0u) << Describe(compile);
        // The same bytes as qvxc given the strict copy by hand, the map's own
        // picture as the preview.
        ASSERT_EQ(
            RunTool("qvxc", {"my room-strict.map", "by-hand.qvx", "my room.bmp"}, dir.Path()).exitStatus, 0);
        EXPECT_GT(ReadFileBytes(dir / "my room.qvx").size(), 0u);
        EXPECT_EQ(ReadFileBytes(dir / "my room.qvx"), ReadFileBytes(dir / "by-hand.qvx"));

#if QVXC_VIEWER_AVAILABLE
        // Switched on, the last task writes the page.
        const ProfileRun all = RunProfile(profile, dir, "my room", ExportedMap("tex"), true);
        ASSERT_EQ(all.tools.size(), 4u);
        EXPECT_EQ(all.tools[3].program, "qvxinfo");
        EXPECT_EQ(all.tools[3].result.exitStatus, 0) << Describe(all.tools[3]);
        EXPECT_GT(ReadFileBytes(dir / "my room.html").size(), 0u);
#endif
    }
}

TEST(EditorProfiles, TrenchBroomProfileReportsAtTheExportedMapsLinesAndKeepsTheEarlierOutput)
{
    const JsonValue root = ReadProfiles();
    for (const JsonValue& profile : root["profiles"].items) {
        SCOPED_TRACE(profile["name"].string);
        const TempDir dir;
        MapFolder(dir, "room");
        dir.Write("room.qvx", "earlier");
        const ProfileRun run = RunProfile(profile, dir, "room", ExportedMap("gone"));
        // Line 11 of the file TrenchBroom wrote, which its "Select by Line
        // Number" finds; the verdict is the compile's.
        ASSERT_EQ(run.tools.size(), 3u) << Describe(run.tools.back());
        const ToolRun& check = run.tools[0];
        EXPECT_EQ(check.result.exitStatus, 1) << Describe(check);
        EXPECT_NE(check.result.out.find(
                      "room-export.map:11: entity 0, brush 0, face 1: texture \"gone\" is in none "
                      "of the archives searched: \"t.wad\" (1 face uses it)\n"),
                  std::string::npos)
            << Describe(check);
        EXPECT_NE(
            check.result.out.find("room-export.map: 0 layout errors, 0 archives that cannot be loaded, 0 "
                                  "malformed archives, 1 missing texture (1 face), 0 degenerate "
                                  "brushes, 0 polygons with fewer than 3 vertices: qvxc would not "
                                  "compile it after qvxprep\n"),
            std::string::npos)
            << Describe(check);
        EXPECT_EQ(run.tools[1].result.exitStatus, 0) << Describe(run.tools[1]);

        // qvxc fails at that face (at the copy's own line 7) and stops the
        // run; the log is written all the same, and the earlier output stays.
        EXPECT_TRUE(run.stopped);
        const ToolRun& compile = run.tools[2];
        EXPECT_EQ(compile.result.exitStatus, 1) << Describe(compile);
        EXPECT_NE(compile.result.err.find("qvxc: room-strict.map:7: entity 0, brush 0, face 1: "),
                  std::string::npos)
            << Describe(compile);
        EXPECT_NE(ReadFileBytes(dir / "room-strict.log")
                      .find("qvxc: room-strict.map:7: entity 0, brush 0, face 1: "),
                  std::string::npos);
        EXPECT_EQ(ReadFileBytes(dir / "room.qvx"), "earlier");
    }
}

}  // namespace
}  // namespace qvx::test
