// What reaches a terminal from the bytes of a map, an archive, a description
// or a command line: every program's standard error through one escaping
// function, and text of another encoding named as such.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/finding.h"
#include "platform/platform.h"
#include "support/qvx_bytes.h"
#include "support/run_qvxc.h"
#include "support/tools_run.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

// An archive named with an escape byte: no such file, or on Windows no such
// name at all.
const std::string kNoArchive = ErrorText(test::kWindowsNames ? kErrorInvalidName : ENOENT);

using Lines = std::vector<std::string>;

// Each case checks two things: the spelled-out form, and that a second pass leaves it unchanged.
// The second holds because a backslash stays as it is; if it were doubled, the \x1B written by the
// first pass would grow on the next one. Tab and carriage return get short forms, while a line
// feed comes out as \x0A.
TEST(EscapeForTerminal, SpellsOutControlsAndStrayBytesAndKeepsUtf8)
{
    // Both fields are std::string, since an input may hold a NUL byte. Such an input needs its
    // length passed in, as in "na\0me" with 5, or the text would end after "na".
    struct Case {
        std::string text;
        std::string shown;
    };
    // Some literals are split after \x9B because a hex escape takes in every hex digit that
    // follows: "\x9B31m" in one piece would read 9B31 as a single value. The pair C2 9B is the
    // character U+009B, a C1 control, and is escaped though it is valid UTF-8; C2 A0 is U+00A0,
    // just past that range, and is kept.
    const Case cases[] = {
        {"plain text, \\ and all", "plain text, \\ and all"},
        {"a\x1B[2Jb", "a\\x1B[2Jb"},
        {std::string("na\0me", 5), "na\\x00me"},
        {"\t\r\n\x7F", "\\t\\r\\x0A\\x7F"},
        // C1 controls: a lone byte is no UTF-8; as a character some terminals obey it.
        {"\x9B"
         "31m",
         "\\x9B31m"},
        {"\xC2\x9B"
         "31m \xC2\x85",
         "\\xC2\\x9B31m \\xC2\\x85"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xC2\xA0",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xC2\xA0"},
        {"\xFF\xFE", "\\xFF\\xFE"},
        // Overlong, a surrogate, past U+10FFFF, cut short.
        {"\xC0\xAF \xE0\x80\xAF", "\\xC0\\xAF \\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"x\xE2\x82", "x\\xE2\\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(EscapeForTerminal(c.text), c.shown);
        // A message may be made of parts that went through it already.
        EXPECT_EQ(EscapeForTerminal(c.shown), c.shown);
    }
}

// The limit is 40 characters, not bytes: 41 two-byte letters (82 bytes) are cut to 40 (80 bytes)
// and "...", so no letter is split in half. Exactly 40 characters pass whole, without the dots.
TEST(EscapeForTerminal, QuotesCutAfterWholeCharacters)
{
    std::string accents;
    for (int i = 0; i < 41; ++i) accents += "\xC3\xA9";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "\xC3\xA9";
    EXPECT_EQ(QuoteForMessage(accents), "\"" + forty + "...\"");
    EXPECT_EQ(QuoteForMessage(std::string(40, 'a')), "\"" + std::string(40, 'a') + "\"");
    // The quote mark is the second argument, a double quote when left out. The text inside is
    // escaped as well.
    EXPECT_EQ(QuoteForMessage("\x1B", '\''), "'\\x1B'");
}

// An encoding is told by its leading mark or, without one, by zero bytes in every other place.
// Both byte orders of UTF-16 give the same answer.
TEST(EscapeForTerminal, EncodingsOtherThanEightBit)
{
    struct Case {
        std::string text;
        TextEncoding encoding;
    };
    // Texts with zero bytes carry their length, which also keeps a zero at the end: "{\0\n\0\"\0"
    // with 6 is three two-byte units. The text of 14 bytes has a single zero at offset 2.
    const Case cases[] = {
        {"{\n\"classname\" \"worldspawn\"\n}\n", TextEncoding::Plain},
        {"", TextEncoding::Plain},
        {"\xEF\xBB\xBF{\n", TextEncoding::Utf8Mark},
        {std::string("\xFF\xFE{\0\n\0", 6), TextEncoding::Utf16},
        {std::string("\xFE\xFF\0{\0\n", 6), TextEncoding::Utf16},
        {std::string("{\0\n\0\"\0", 6), TextEncoding::Utf16},
        {std::string("\0{\0\n\0\"", 6), TextEncoding::Utf16},
        // A stray zero byte is not UTF-16, nor is one pair.
        {std::string("{\n\0\"classname\"", 14), TextEncoding::Plain},
        {std::string("{\0", 2), TextEncoding::Plain},
    };
    for (const Case& c : cases) {
        // The text is escaped for the trace too, as it may hold zero bytes and stray marks.
        SCOPED_TRACE(EscapeForTerminal(c.text));
        EXPECT_EQ(EncodingOf(c.text), c.encoding);
    }
}

// Hostile bytes in what each program names on standard error: a terminal
// control sequence, a NUL, bytes of no UTF-8, and a UTF-8 name kept.
TEST(HostileBytes, EveryProgramSpellsThemOut)
{
    test::TempDir dir;
    dir.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}}));
    const std::string head = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad\"\n";
    const std::string face = "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) ";
    const std::string tail = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    dir.Write("esc.map", head + "{\n" + face + "a\x1B]0;x\x07z" + tail + "}\n}\n");
    // The length of 10 counts the zero byte in the middle and the line feed; without it the text
    // would stop after \xFF.
    dir.Write("bytes.map", head + std::string("caf\xC3\xA9\xFF\x00!\x9B\n", 10));
    dir.Write("prep.map", "{\n\"classname\" \"worldspawn\"\n}\n\x1B[2J\xFF\xC3\xA9\n");
    dir.Write("desc.txt", "bogus\x1B]0;x\x07\xFF\xC3\xA9 16\n");
    // The compiled map is built directly as bytes, so its names reach qvxinfo without passing
    // through qvxc. The archive it lists is not in the directory, so one run warns of both hostile
    // names: first the archive, then the texture found nowhere.
    test::HandmadeMap qvx;
    qvx.textures = {"st\x1B[0mone\xFF"};
    qvx.entities.push_back({{{"classname", "worldspawn"}, {"wad", "gone\x1B.wad"}}, {}});
    dir.Write("m.qvx", test::QvxBytes(qvx));

    // The expected text is all of standard error, less the preview notice and the usage lines that
    // the loop below removes.
    struct Case {
        const char* program;
        Lines args;
        std::string err;
    };
    const Case cases[] = {
        {"qvxc",
         {"esc.map", "out.qvx", "none.bmp"},
         "qvxc: esc.map:5: entity 0, brush 0, face 0: texture \"a\\x1B]0;x\\x07z\" is in none of the "
         "archives searched: \"t.wad\"\n"},
        {"qvxc",
         {"bytes.map", "out.qvx", "none.bmp"},
         "qvxc: bytes.map:4: entity 0: expected a property (\"key\" \"value\"), a brush (\"{\") or the "
         "entity's closing \"}\" at the start of the line, found \"caf\xC3\xA9\\xFF\\x00!\\x9B\"\n"},
        {"qvxcheck", {"--bogus\x1B[2J\xC3\xA9"}, "qvxcheck: unknown option --bogus\\x1B[2J\xC3\xA9\n"},
        {"qvxprep",
         {"prep.map", "out.map"},
         "qvxprep: prep.map:4: expected '{' to begin an entity, found '\\x1B[2J\\xFF\xC3\xA9'\n"},
        {"qvxwad",
         {"desc.txt", "out.wad"},
         "qvxwad: desc.txt: line 1: unknown directive \"bogus\\x1B]0;x\\x07\\xFF\xC3\xA9\"\n"},
        {"qvxinfo",
         {"--obj", "m.obj", "--textures", "m.qvx"},
         "qvxinfo: warning: WAD gone\\x1B.wad: " + kNoArchive +
             "\n"
             "qvxinfo: warning: texture st\\x1B[0mone\\xFF: in none of the archives\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + EscapeForTerminal(c.args[0]));
        const test::RunResult run = test::RunTool(c.program, c.args, dir.Path());
        std::string err = run.err;
        const std::string preview =
            "qvxc: none.bmp: preview bitmap not used: No such file or directory; a generated picture takes "
            "its place\n";
        // The qvxc cases name a bitmap that is never written, so this notice comes ahead of the
        // message under test. It is removed only from the very start; anywhere else it would make
        // the comparison fail.
        if (err.starts_with(preview)) err.erase(0, preview.size());
        // Usage lines after a usage error are the program's own.
        if (const size_t usage = err.find("Usage:"); usage != std::string::npos) err.erase(usage);
        EXPECT_EQ(err, c.err);
    }
}

// qvxcheck lists its findings for the terminal too.
TEST(HostileBytes, QvxcheckListsThemSpelledOut)
{
    test::TempDir dir;
    dir.Write("t.wad", test::Wad3Bytes({{"tex", 64, 64}}));
    dir.Write("m.map", "{\n\"classname\" \"worldspawn\"\n\"wad\" \"t.wad;gone\x1B[2J.wad\"\n}\n");
    const test::RunResult run = test::RunTool("qvxcheck", {"m.map"}, dir.Path());
    ASSERT_FALSE(run.Lines().empty());
    EXPECT_EQ(run.Lines()[1],
              "m.map:3: entity 0: texture archive \"gone\\x1B[2J.wad\" cannot be loaded: " + kNoArchive +
                  " (tried \"gone\\x1B[2J.wad\" as written, then \"./gone\\x1B[2J.wad\" in any letter "
                  "case)");
}

// A map of another encoding: the same finding from qvxc, qvxcheck and
// qvxprep, which drops a UTF-8 byte order mark and refuses UTF-16.
TEST(OtherEncodings, NamedWithTheRemedy)
{
    test::TempDir dir;
    const std::string map = "{\n\"classname\" \"worldspawn\"\n}\n";
    std::string wide = "\xFF\xFE";
    // Each character is followed by a zero byte, low byte first as the mark FF FE says: "{\n"
    // becomes 7B 00 0A 00. This works because the map is plain ASCII. The zero is added as a
    // character, since an appended "\0" literal would add nothing.
    for (const char c : map) wide += std::string(1, c) + '\0';
    dir.Write("bom.map", "\xEF\xBB\xBF" + map);
    dir.Write("wide.map", wide);
    const std::string mark =
        "bom.map:1: the map starts with a UTF-8 byte order mark (bytes EF BB BF), which qvxc does not read: "
        "rewrite it with qvxprep, which drops the mark, or save it without one";
    const std::string utf16 =
        "wide.map:1: the map is UTF-16 text (it starts with the bytes FF FE, its byte order mark), which % "
        "does "
        "not read: save it as 8-bit text (ASCII, UTF-8 or the editor's ANSI code page)";
    // Puts a program's name in place of the only % in the message. It works on a copy, so the
    // template can be used again.
    const auto by = [&](const std::string& program) {
        std::string line = utf16;
        return line.replace(line.find('%'), 1, program);
    };

    const test::RunResult checked = test::RunTool("qvxcheck", {"bom.map"}, dir.Path());
    EXPECT_EQ(checked.exitStatus, 1);
    // Stops the test here if there are fewer than two lines, as both are indexed below.
    ASSERT_GE(checked.Lines().size(), 2U);
    // The rest is checked as the map reads without its mark.
    EXPECT_EQ(
        checked.Lines()[0],
        "bom.map:1: entity 0: the first entity has no \"wad\" property listing the texture archives: qvxc "
        "writes a file of only the header and the preview (65,548 bytes) and ends with status 1; add the "
        "line \"wad\" \"placeholders.wad\" to the first entity (qvxcheck --placeholders writes that "
        "archive)");
    EXPECT_EQ(checked.Lines()[1], mark + "; the other findings are those of the map without the mark");
    const test::RunResult wideChecked = test::RunTool("qvxcheck", {"wide.map"}, dir.Path());
    EXPECT_EQ(wideChecked.exitStatus, 1);
    ASSERT_FALSE(wideChecked.Lines().empty());
    // The finding names qvxc although qvxcheck was run, since it tells what the compiler will not
    // read. When qvxprep refuses the same file, it names itself.
    EXPECT_EQ(wideChecked.Lines()[0], by("qvxc"));

    const test::RunResult prepped = test::RunTool("qvxprep", {"bom.map", "out.map"}, dir.Path());
    EXPECT_EQ(prepped.exitStatus, 0);
    EXPECT_EQ(prepped.err, "");
    // The output equals the map byte for byte, so the three bytes of the mark are gone and nothing
    // else has changed.
    EXPECT_EQ(test::ReadFileBytes(dir / "out.map"), map);
    const test::RunResult refused = test::RunTool("qvxprep", {"wide.map", "refused.map"}, dir.Path());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, "qvxprep: " + by("qvxprep") + "\n");
    // A refused map must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.map"));

    dir.Write("bom.txt", "\xEF\xBB\xBFtexture a 16 16 solid #ffffff\n");
    // This is the map's text, not a description. It serves here because the encoding is reported
    // before any directive is, so the content never matters.
    dir.Write("wide.txt", wide);
    EXPECT_EQ(test::RunTool("qvxwad", {"bom.txt", "out.wad"}, dir.Path()).err,
              "qvxwad: bom.txt: the description starts with a UTF-8 byte order mark (bytes EF BB BF), which "
              "qvxwad does not read: save it without one\n");
    EXPECT_EQ(
        test::RunTool("qvxwad", {"wide.txt", "out.wad"}, dir.Path()).err,
        "qvxwad: wide.txt: the description is UTF-16 text (it starts with the bytes FF FE, its byte order "
        "mark), which qvxwad does not read: save it as 8-bit text (ASCII, UTF-8 or the editor's ANSI "
        "code page)\n");
}

}  // namespace
}  // namespace qvx
