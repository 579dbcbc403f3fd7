/*
 * Prints the result of a check, either as lines of text or as one JSON object. Both forms walk the
 * table of finding kinds, whose rows decide the wording, the keys and whether a count is shown, so
 * a new kind is mostly a matter of its row. When placeholders were written and the map was checked
 * again, both give the first check in full and then only the findings that the second one adds.
 * Nothing here changes the check or decides the exit status.
 */
#include "qvxcheck/report.h"

#include <cstdio>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"

namespace qvxtools {
namespace {

using qvx::Finding;
using qvx::FindingKindRow;
using qvx::Tally;

// Only a count of exactly 1 takes the singular, so none gives "0 faces".
std::string Counted(int32_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A kind's part of the summary line; empty when the summary leaves it out.
std::string SummaryPart(const FindingKindRow& row, const KindCount& counted)
{
    // Kinds told with the verdict are left out here because Summary adds them itself. A flag gives
    // its words without a number, WhenAny is silent at zero, and Always is written even then.
    switch (row.tally) {
        case Tally::None:
        case Tally::WithVerdict:
            return {};
        case Tally::Flag:
            return counted.count > 0 ? std::string(row.one) : std::string();
        case Tally::WhenAny:
            if (counted.count == 0) return {};
            break;
        case Tally::Always:
            break;
    }
    std::string part = Counted(counted.count, row.one, row.many);
    // For a kind that counts faces, a count of 3 on 12 faces ends in "(12 faces)" after the 3 and
    // its words.
    if (!row.facesKey.empty()) part += " (" + Counted(counted.faces, "face", "faces") + ")";
    return part;
}

std::string Summary(const std::string& mapName, const MapCheck& check)
{
    std::string line = qvx::FileForMessage(mapName) + ": ";
    bool first = true;
    // An empty part returns before the separator is written, so kinds left out leave no stray
    // comma.
    const auto add = [&](const FindingKindRow& row) {
        const std::string part = SummaryPart(row, check.counts[row.kind]);
        if (part.empty()) return;
        line += (first ? "" : ", ") + part;
        first = false;
    };
    // In table order, each kind placed before another just ahead of it.
    for (const FindingKindRow& row : qvx::kFindingKinds) {
        // A kind with summaryBefore set is skipped in its own turn and written by the inner loop,
        // or it would appear twice. The placing goes one step deep: the kind it names must not
        // have summaryBefore set itself, or neither loop would write the first one.
        if (row.summaryBefore) continue;
        for (const FindingKindRow& placed : qvx::kFindingKinds)
            if (placed.summaryBefore == row.kind) add(placed);
        add(row);
    }
    // The verdict on qvxprep's rewrite says whose it is.
    const std::string after = check.afterQvxprep ? " after qvxprep" : "";
    // Returns before the kinds told with the verdict are gathered, so those are named only for a
    // map that compiles.
    if (!check.compiles) return line + ": qvxc would not compile it" + after;
    // What qvxinfo --check would call an error in the output is said with
    // the verdict: compiling is not the same as compiling cleanly.
    std::string with;
    for (const FindingKindRow& row : qvx::kFindingKinds) {
        const KindCount& counted = check.counts[row.kind];
        if (row.tally != Tally::WithVerdict || counted.count == 0) continue;
        // The first such kind opens with ", with " and the following ones with a plain comma,
        // which makes them one list after the verdict.
        with += (with.empty() ? ", with " : ", ") + Counted(counted.count, row.one, row.many);
    }
    return line + ": qvxc would compile it" + after + with;
}

// The indices of the findings of `after` that `before` did not have.
std::vector<size_t> NewFindings(const MapCheck& before, const MapCheck& after)
{
    // Findings are compared by their formatted text, since their indices can shift between two
    // checks. The map's name is left empty on both sides because it is the same for both. A
    // finding whose message changed therefore counts as new.
    std::set<std::string> known;
    for (const Finding& finding : before.findings) known.insert(qvx::FormatFinding({}, finding));
    std::vector<size_t> fresh;
    for (size_t i = 0; i < after.findings.size(); ++i)
        if (!known.contains(qvx::FormatFinding({}, after.findings[i]))) fresh.push_back(i);
    return fresh;
}

// Map text is bytes: a byte that is not part of a UTF-8 character is written
// as the character of that number, so that the JSON stays valid.
std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        // Made unsigned first: where char is signed, a byte of 0x80 or more would be negative and
        // fail the comparison with 0x20 below.
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = qvx::Utf8CharacterLength(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c != 0x7F && length > 0) {
            // A whole UTF-8 character is copied at once and the index moved past it, so the bytes
            // after its first are not examined on their own.
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        ++i;
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : ", ") + Json(texts[i]);
    return out + "]";
}

// The fields of each finding that the check knows beside it: for a missing
// texture how many faces use it, its near names and the archive beside the
// map that holds it, for the hint the archives it names and the value to
// write.
std::vector<std::string> CheckFields(const MapCheck& check)
{
    // One text for each finding, at the same index, and empty where there is nothing to add. Each
    // text starts with a comma because JsonFindings puts it after fields already written.
    std::vector<std::string> fields(check.findings.size());
    for (const MissingTexture& texture : check.textures) {
        std::string& text = fields[texture.finding];
        text = ", \"faces\": " + std::to_string(texture.faces);
        const std::vector<std::pair<std::string, std::string>>& near =
            check.findings[texture.finding].nearNames;
        if (!near.empty()) {
            text += ", \"suggestions\": [";
            for (size_t i = 0; i < near.size(); ++i)
                text += (i == 0 ? "{\"texture\": " : ", {\"texture\": ") + Json(near[i].first) +
                        ", \"archive\": " + Json(near[i].second) + "}";
            text += "]";
        }
        if (!texture.unlistedArchive.empty())
            text += ", \"unlisted_archive\": " + Json(texture.unlistedArchive);
    }
    // The index is SIZE_MAX when the check has no such hint, so this one comparison covers both
    // that case and the bounds.
    if (check.unlistedFinding < fields.size()) {
        fields[check.unlistedFinding] = ", \"archives\": " + JsonList(check.unlistedArchives) +
                                        ", \"wad_value\": " + Json(check.unlistedWadValue);
    }
    return fields;
}

// The findings as a JSON array, one a line, `indent` before its closing
// bracket; `fields` what the check adds to each (CheckFields).
void JsonFindings(const std::vector<Finding>& findings, const std::vector<std::string>& fields,
                  const std::string& indent, std::ostream& out)
{
    // Needs a text in `fields` for each finding, in the same order, as it reads both with one
    // index.
    out << "[";
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        const FindingKindRow& row = qvx::RowOf(f.kind);
        out << (i == 0 ? "\n" : ",\n") << indent << "  {\"kind\": \"" << row.name << "\"";
        // Lines count from 1 but entities, brushes and faces from 0, hence the different tests:
        // entity 0 is a real place, while a negative number means that there is none to give.
        if (f.place.line > 0) out << ", \"line\": " << f.place.line;
        if (f.place.entity >= 0) out << ", \"entity\": " << f.place.entity;
        if (f.place.brush >= 0) out << ", \"brush\": " << f.place.brush;
        if (f.place.face >= 0) out << ", \"face\": " << f.place.face;
        if (!row.subjectKey.empty()) out << ", \"" << row.subjectKey << "\": " << Json(f.subject);
        out << fields[i];
        // For these kinds the last path in the list is the file that was opened, so it alone is
        // printed, under its own key. Other kinds list each path tried.
        if (row.endsOpened && !f.tried.empty()) {
            out << ", \"opened\": " << Json(f.tried.back());
        } else if (!f.tried.empty()) {
            out << ", \"tried\": " << JsonList(f.tried);
        }
        out << ", \"message\": " << Json(f.message) << "}";
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own
    // at the caller's indent.
    out << (findings.empty() ? "]" : "\n" + indent + "]");
}

void JsonCounts(const CheckCounts& counts, std::ostream& out)
{
    out << "{";
    const char* separator = "";
    for (const FindingKindRow& row : qvx::kFindingKinds) {
        const KindCount& counted = counts[row.kind];
        switch (row.tally) {
            case Tally::None:
                // This continues the loop, not the switch, so the separator stays as it was and a
                // kind without a count leaves no comma behind.
                continue;
            case Tally::Flag:
                out << separator << "\"" << row.countKey << "\": " << (counted.count > 0 ? "true" : "false");
                break;
            case Tally::Always:
            // Written even when the count is zero, unlike in the summary line, so that a reader
            // finds the same keys for every map.
            case Tally::WhenAny:
            case Tally::WithVerdict:
                out << separator << "\"" << row.countKey << "\": " << counted.count;
                if (!row.facesKey.empty()) out << ", \"" << row.facesKey << "\": " << counted.faces;
                break;
        }
        separator = ", ";
    }
    out << "}";
}

}  // namespace

// The findings of the first check come first in every case. What follows depends on the
// placeholder run: just the summary without one, or the files written and the advice on the "wad"
// value, ending with a summary of the latest check.
void PrintFindings(const std::string& mapName, const MapCheck& check, const PlaceholderRun* placeholders,
                   std::ostream& out)
{
    // The listing is for a terminal as much as qvxc's standard error is.
    const std::string name = qvx::FileForMessage(mapName);
    for (const Finding& finding : check.findings)
        out << qvx::EscapeForTerminal(qvx::FormatFinding(name, finding)) << '\n';
    if (placeholders == nullptr) {
        out << qvx::EscapeForTerminal(Summary(mapName, check)) << '\n';
        return;
    }
    const PlaceholderPlan& plan = placeholders->plan;
    // Printed here only when a second summary will follow at the end. Without a second check the
    // same line is left for the end, so it is not written twice.
    if (placeholders->after) out << qvx::EscapeForTerminal(Summary(mapName, check)) << '\n';
    for (const PlaceholderFile& file : plan.written) {
        out << "wrote " << qvx::EscapeForTerminal(file.path);
        if (file.textures.empty()) {
            out << " (no textures)\n";
        } else {
            out << " ("
                << Counted(static_cast<int32_t>(file.textures.size()), "placeholder texture",
                           "placeholder textures")
                << ")\n";
        }
    }
    // Has to be tested before separateArchive, since WritePlaceholders sets noWadList only
    // together with it. In the other order a map without a "wad" property would be told to add to
    // a value it does not have.
    if (plan.noWadList) {
        out << "add the line \"wad\" \"" << kPlaceholderArchive << "\" to the first entity to use it\n";
    } else if (plan.separateArchive) {
        out << "add \"" << kPlaceholderArchive << "\" to the first entity's \"wad\" value to use it\n";
    }
    if (!placeholders->after) {
        out << Summary(mapName, check) << '\n';
        return;
    }
    // The map checked again with the archives written: what is new, and
    // what qvxc will now do.
    const MapCheck& after = *placeholders->after;
    for (const size_t i : NewFindings(check, after))
        out << qvx::FormatFinding(name, after.findings[i]) << '\n';
    out << Summary(mapName, after) << '\n';
}

void PrintJson(const std::string& mapName, const MapCheck& check, const PlaceholderRun* placeholders,
               std::ostream& out)
{
    out << "{\n  \"map\": " << Json(mapName) << ",\n  \"readable\": " << (check.readable ? "true" : "false");
    // The object is closed right after the reason, so a reader must look at "readable" before it
    // expects findings or counts.
    if (!check.readable) {
        out << ",\n  \"error\": " << Json(check.reason) << "\n}\n";
        return;
    }
    // This verdict is that of the first check, even when archives were written since. The verdict
    // with those archives is in "recheck" further down.
    out << ",\n  \"compiles\": " << (check.compiles ? "true" : "false")
        << ",\n  \"needs_qvxprep\": " << (check.rewritten ? "true" : "false") << ",\n  \"findings\": ";
    JsonFindings(check.findings, CheckFields(check), "  ", out);
    out << ",\n  \"counts\": ";
    JsonCounts(check.counts, out);
    out << ",\n  \"placeholder_archives\": " << JsonList(check.placeholderArchives);
    // The key is present only when placeholders were asked for, and "recheck" inside it only when
    // at least one archive was written.
    if (placeholders != nullptr) {
        const PlaceholderPlan& plan = placeholders->plan;
        out << ",\n  \"placeholders\": {\"written\": [";
        for (size_t i = 0; i < plan.written.size(); ++i) {
            out << (i == 0 ? "" : ", ") << "{\"path\": " << Json(plan.written[i].path)
                << ", \"textures\": " << JsonList(plan.written[i].textures) << "}";
        }
        // The name to add, or null when the archives written already bear names that the map
        // lists.
        out << "], \"add_to_wad_value\": "
            << (plan.separateArchive ? Json(kPlaceholderArchive) : std::string("null"))
            << ", \"add_wad_property\": " << (plan.noWadList ? "true" : "false")
            << ", \"problems\": " << JsonList(plan.problems);
        if (placeholders->after) {
            // The map checked again with the archives written.
            const MapCheck& after = *placeholders->after;
            // Built for all findings of the second check, since the indices from NewFindings refer
            // to that full list. The chosen findings and their fields are then copied side by
            // side, which keeps the two lists in step for JsonFindings.
            const std::vector<std::string> fields = CheckFields(after);
            std::vector<Finding> fresh;
            std::vector<std::string> freshFields;
            for (const size_t i : NewFindings(check, after)) {
                fresh.push_back(after.findings[i]);
                freshFields.push_back(fields[i]);
            }
            out << ",\n    \"recheck\": {\"compiles\": " << (after.compiles ? "true" : "false")
                << ", \"counts\": ";
            JsonCounts(after.counts, out);
            out << ", \"new_findings\": ";
            JsonFindings(fresh, freshFields, "    ", out);
            out << "}";
        }
        out << "}";
    }
    out << "\n}\n";
}

}  // namespace qvxtools
