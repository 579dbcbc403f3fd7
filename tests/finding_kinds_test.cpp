// The table of finding kinds is the one place a kind is described: the
// diagnostics reference's table of kinds (docs/diagnostics.md) says what it
// says, its names and keys tell the kinds apart, and qvxcheck's summary and
// --json counts follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/finding.h"
#include "qvxcheck/check.h"
#include "qvxcheck/report.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kDocumentHeader =
    "| `kind` in `--json` | Is | In the summary line | In `--json` `counts` |";

std::string Code(std::string_view text) { return "`" + std::string(text) + "`"; }

// A row of the document's table as the table of kinds makes it.
std::string DocumentRow(const FindingKindRow& row)
{
    std::string words = "—";
    std::string keys = "—";
    const auto faces = [&](const char* count) {
        return row.facesKey.empty() ? std::string() : std::string(" (") + count + ")";
    };
    switch (row.tally) {
        case Tally::None:
            break;
        case Tally::Flag:
            words = Code(row.one) + ", when any";
            keys = Code(row.countKey) + ": true or false";
            break;
        case Tally::Always:
        case Tally::WhenAny:
            words = Code("1 " + std::string(row.one) + faces("1 face")) + ", " +
                    Code("2 " + std::string(row.many) + faces("2 faces"));
            if (row.tally == Tally::WhenAny) words += ", when any";
            keys = Code(row.countKey);
            if (!row.facesKey.empty()) keys += ", " + Code(row.facesKey);
            break;
        case Tally::WithVerdict:
            words = "after the verdict, when any: " +
                    Code("qvxc would compile it, with 1 " + std::string(row.one)) + ", " +
                    Code("... with 2 " + std::string(row.many));
            keys = Code(row.countKey);
            break;
    }
    const char* severity = row.severity == Severity::Failure ? "failure" : "warning";
    return "| " + Code(row.name) + " | " + severity + " | " + words + " | " + keys + " |";
}

// The rows of the document's table of kinds, after its header and rule.
Lines DocumentRows(const std::string& document)
{
    std::istringstream in(document);
    std::string line;
    while (std::getline(in, line) && line != kDocumentHeader) {
    }
    Lines rows;
    if (!in || !std::getline(in, line) || !line.starts_with("|---")) return rows;
    while (std::getline(in, line) && line.starts_with("| ")) rows.push_back(line);
    return rows;
}

TEST(FindingKinds, TheDocumentedTableIsTheCodesTable)
{
    const std::string document =
        test::ReadFileBytes(std::filesystem::path(QVXC_SOURCE_DIR) / "docs" / "diagnostics.md");
    Lines expected;
    for (const FindingKindRow& row : kFindingKinds) expected.push_back(DocumentRow(row));
    const Lines rows = DocumentRows(document);
    std::string table = std::string(kDocumentHeader) + "\n|---|---|---|---|\n";
    for (const std::string& row : expected) table += row + "\n";
    EXPECT_TRUE(rows == expected)
        << "the table of kinds in docs/diagnostics.md (Kinds of finding) should read:\n"
        << table;
}

// A tool tells kinds and counts apart by these names alone.
TEST(FindingKinds, NamesAndKeysAreDistinctAndPlain)
{
    std::set<std::string_view> names;
    std::set<std::string_view> keys;
    const auto plain = [](std::string_view text, char separator) {
        return !text.empty() && text.front() != separator && text.back() != separator &&
               std::all_of(text.begin(), text.end(),
                           [&](char c) { return (c >= 'a' && c <= 'z') || c == separator; });
    };
    for (const FindingKindRow& row : kFindingKinds) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(plain(row.name, '-'));
        EXPECT_TRUE(names.insert(row.name).second) << "a second kind of this name";
        for (const std::string_view key : {row.countKey, row.facesKey}) {
            if (key.empty()) continue;
            EXPECT_TRUE(plain(key, '_')) << key;
            EXPECT_TRUE(keys.insert(key).second) << "a second count named " << key;
        }
    }
}

// Every count at once, as no single map has them: the order of the summary
// and of --json "counts", singulars and plurals, the flag and the faces.
TEST(FindingKinds, SummaryAndJsonCountsFollowTheTable)
{
    qvxtools::MapCheck check;
    check.readable = true;
    qvxtools::CheckCounts& counts = check.counts;
    counts[FindingKind::Layout].count = 1;
    counts[FindingKind::ArchiveUnloadable].count = 2;
    counts[FindingKind::ArchiveMalformed].count = 3;
    counts[FindingKind::MissingTexture] = {4, 5};
    counts[FindingKind::DegeneratePolygon].count = 6;
    counts[FindingKind::ShortPolygon].count = 7;
    counts[FindingKind::NoWadList].count = 2;
    counts[FindingKind::PlaceholderArchive].count = 8;
    counts[FindingKind::ArchiveShadowed].count = 1;
    counts[FindingKind::RepeatedPlane].count = 9;
    counts[FindingKind::BrushTooLarge].count = 10;
    counts[FindingKind::OpenBrush].count = 3;
    counts[FindingKind::PartialNumber].count = 4;
    counts[FindingKind::TextureNotANumber].count = 2;
    // Kinds qvxcheck does not count stay out, whatever their number.
    counts[FindingKind::ArchiveOpened].count = 11;
    counts[FindingKind::LayoutHint].count = 12;

    std::ostringstream text;
    qvxtools::PrintFindings("m.map", check, nullptr, text);
    EXPECT_EQ(text.str(),
              "m.map: 1 layout error, 2 archives that cannot be loaded, 3 malformed archives, 4 missing "
              "textures (5 faces), 6 degenerate brushes, 7 polygons with fewer than 3 vertices, no \"wad\" "
              "list, 8 placeholder archives, 1 archive taken from the working folder over one beside the "
              "map, 10 brushes too large for memory, 9 brushes with faces that repeat a plane, 3 open "
              "brushes, 4 faces with a number that is not wholly a number: qvxc would not compile it\n");

    std::ostringstream json;
    qvxtools::PrintJson("m.map", check, nullptr, json);
    EXPECT_NE(
        json.str().find(
            "\n  \"counts\": {\"layout_errors\": 1, \"unloadable_archives\": 2, \"malformed_archives\": "
            "3, \"missing_textures\": 4, \"missing_texture_faces\": 5, \"degenerate_brushes\": 6, "
            "\"short_polygons\": 7, \"no_wad_list\": true, \"placeholder_archives\": 8, "
            "\"shadowed_archives\": 1, \"repeated_plane_brushes\": 9, \"brushes_too_large\": 10, "
            "\"open_brushes\": 3, \"partial_number_faces\": 4, \"non_number_texture_faces\": 2},\n"),
        std::string::npos)
        << json.str();

    // With none: the counts always shown, at 0, and the others left out.
    check.counts = {};
    check.compiles = true;
    text.str("");
    qvxtools::PrintFindings("m.map", check, nullptr, text);
    EXPECT_EQ(text.str(),
              "m.map: 0 layout errors, 0 archives that cannot be loaded, 0 malformed archives, 0 missing "
              "textures (0 faces), 0 degenerate brushes, 0 polygons with fewer than 3 vertices: qvxc would "
              "compile it\n");

    // What the output would hold that qvxinfo --check calls an error goes
    // with the verdict.
    check.counts[FindingKind::TextureNotANumber].count = 1;
    text.str("");
    qvxtools::PrintFindings("m.map", check, nullptr, text);
    EXPECT_TRUE(text.str().ends_with(
        ": qvxc would compile it, with 1 face whose texture coordinates are not numbers\n"))
        << text.str();
}

}  // namespace
}  // namespace qvx
