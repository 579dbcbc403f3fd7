// The file level and the entity level of the .MAP reader.
#include <algorithm>
#include <cstddef>
#include <string>

#include "mapreader/map_reader.h"
#include "platform/platform.h"

namespace qvx {
namespace {

// What in the text found where the classic layout was expected shows the
// layout of a newer editor; empty when nothing does.
std::string_view LayoutSign(std::string_view found)
{
    // Looks only at the first characters, so the caller has to pass text that starts where the
    // line or token starts. An empty view matches neither test and gives no sign.
    if (found.starts_with("//")) return "comment lines";
    if (found.starts_with(' ') || found.starts_with('\t')) return "indented lines";
    return {};
}

// A quoted string from a pipe or a device that runs on past the most such a
// map may hold (a regular file's strings are bounded by its size).
std::string OverlongQuote(const std::string& what)
{
    // Shifting by 30 bits divides the byte limit by 2^30 and drops the remainder, so a limit that
    // is not a whole number of GiB would be shown rounded down.
    return what +
           " runs on without its closing quote past the most one quoted string of a map read from "
           "a pipe or a device may hold (" +
           std::to_string(kStreamQuotedLimit >> 30) + " GiB, or less when memory runs out first)";
}

}  // namespace

std::string MapFolderOf(std::string_view mapPath) { return FolderOfName(mapPath); }

// The place comes from the members that the entity, brush and face loops set before they call
// down, with -1 for a level the reader is not inside. A caller therefore has to set its level
// first, or the finding names the wrong place.
void MapReader::Report(FindingKind kind, int32_t line, std::string message, std::string subject)
{
    Finding finding;
    finding.kind = kind;
    finding.place = {line, placeEntity_, placeBrush_, placeFace_};
    finding.message = std::move(message);
    finding.subject = std::move(subject);
    console_.Report(finding);
}

// Two texts a and b come out as "a", "b", each in its quotes; an empty list gives an empty string.
// Quotes inside a text are not escaped.
std::string MapReader::QuotedList(const std::vector<std::string>& texts)
{
    std::string list;
    for (const std::string& text : texts) list += (list.empty() ? "\"" : ", \"") + text + "\"";
    return list;
}

// The first call also checks the head of the file for an encoding problem, and one found there
// replaces the layout finding. Otherwise the finding goes out first, followed at most once per
// reader by the hint to rewrite the map. `lineStart` serves only to choose that hint and does not
// appear in the finding.
void MapReader::ReportLayout(int32_t line, std::string message, std::string_view lineStart)
{
    if (!encodingTold_) {
        // Set before the check, so the head is examined once whether or not it shows a problem;
        // later calls go straight to their own finding.
        encodingTold_ = true;
        if (std::string problem = EncodingProblem(tokens_.Head(), "qvxc"); !problem.empty()) {
            Finding finding;
            finding.kind = FindingKind::Layout;
            finding.place.line = 1;
            finding.message = std::move(problem);
            console_.Report(finding);
            return;
        }
    }
    std::string sign(LayoutSign(lineStart));
    // What the found text itself shows takes precedence. Only without it does the face line noted
    // by ReadFace count, where 0 means that none was noted.
    if (sign.empty() && spacelessFaceLine_ > 0)
        sign = "face line " + std::to_string(spacelessFaceLine_) + " does not end with a space";
    Report(FindingKind::Layout, line, std::move(message));
    if (sign.empty() || hinted_) return;
    hinted_ = true;
    Finding hint;
    hint.kind = FindingKind::LayoutHint;
    hint.message = "this looks like a newer editor's layout (" + sign +
                   "), which qvxc does not read: rewrite the map with qvxprep first "
                   "(qvxprep --wad-basenames IN.map OUT.map) and compile OUT.map";
    console_.Report(hint);
}

void MapReader::ReportArchive(const WadFailure& failure, int32_t line)
{
    Finding finding;
    finding.kind = FindingKind::ArchiveUnloadable;
    finding.place = {line, placeEntity_, placeBrush_, placeFace_};
    finding.subject = failure.path;
    finding.tried = failure.tried;
    finding.message = "texture archive \"" + failure.path + "\" cannot be loaded: " + failure.reason;
    // A value such as a.wad;;b.wad has an empty piece between its two separators, and quoting an
    // empty path alone would tell the user nothing.
    if (failure.path.empty()) {
        finding.message +=
            " (an empty piece of the \"wad\" value: an empty value, or a \";\" doubled or at "
            "either end)";
    } else if (!failure.tried.empty()) {
        // The first path is the one as written; the rest are the map's folder.
        finding.message += " (tried " + QuotedList({failure.tried.front()}) + " as written";
        // With tried = {x.wad, maps/x.wad} the text reads: tried "x.wad" as written, then
        // "maps/x.wad" in any letter case. With more than two paths the remark on letter case is
        // left out.
        if (failure.tried.size() > 1) {
            finding.message += ", then " + QuotedList(std::vector<std::string>(failure.tried.begin() + 1,
                                                                               failure.tried.end()));
            if (failure.tried.size() == 2) finding.message += " in any letter case";
        }
        finding.message += ")";
    }
    console_.Report(finding);
}

// Makes up to two independent findings: where the archive was opened from, only when the options
// ask for it, and the warning about another file of that name beside the map, whatever the options
// say.
void MapReader::ReportOpened(const WadPiece& piece, int32_t line)
{
    if (options_.noteArchives) {
        Finding finding;
        finding.kind = FindingKind::ArchiveOpened;
        finding.place = {line, placeEntity_, placeBrush_, placeFace_};
        finding.subject = piece.piece;
        finding.tried = {piece.opened};
        finding.message = "texture archive \"" + piece.piece + "\" opened from \"" + piece.opened + "\"";
        if (piece.asWritten) {
            finding.message += ", as written";
        } else if (piece.inArchiveFolder) {
            finding.message +=
                ", in a --wad-path folder (neither as written nor beside the map does it open)";
        } else {
            finding.message += ", beside the map (as written it does not open)";
        }
        console_.Report(finding);
    }
    if (!piece.besideMap.empty()) {
        Report(FindingKind::ArchiveShadowed, line,
               "texture archive \"" + piece.piece + "\" was opened from the working folder (\"" +
                   piece.opened + "\"), while the map's folder holds another file of that name (\"" +
                   piece.besideMap + "\"), which was not used",
               piece.piece);
    }
}

// Empty input gives empty text, so the result can be appended to a message unconditionally. Three
// names are joined as A, B or C, with the question mark after the last.
std::string NearNamesForMessage(const std::vector<std::pair<std::string, std::string>>& names)
{
    if (names.empty()) return {};
    std::string text = "; did you mean ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += QuoteForMessage(names[i].first) + " (in \"" + names[i].second + "\")";
    }
    return text + "?";
}

// Picks at most three archives greedily: each pass takes the one that holds the most textures not
// yet covered. For four missing textures, with A holding {0,1,2}, B {2,3} and C {1}, A is taken
// for 3, then B for 1, and C adds nothing. The message then says all 4, split as (3 and 1).
std::optional<UnlistedHint> MapReader::UnlistedArchivesHint(const std::vector<std::string>& missing) const
{
    if (!firstWad_ || missing.empty()) return std::nullopt;
    std::vector<UnlistedArchive> candidates = catalogue_.UnlistedArchives(missing);
    // A name that a "wad" value cannot hold as one piece is not offered.
    std::erase_if(candidates, [](const UnlistedArchive& archive) {
        return archive.name.find_first_of(";\"") != std::string::npos;
    });
    constexpr size_t kNamed = 3;
    UnlistedHint hint;
    std::vector<bool> covered(missing.size(), false);
    size_t holds = 0;
    while (hint.archives.size() < kNamed) {
        size_t best = candidates.size();
        size_t bestAdds = 0;
        for (size_t c = 0; c < candidates.size(); ++c) {
            const auto adds =
                static_cast<size_t>(std::count_if(candidates[c].holds.begin(), candidates[c].holds.end(),
                                                  [&](size_t i) { return !covered[i]; }));
            // The strict comparison leaves ties with the earlier candidate and never picks one
            // that adds nothing; `best` then stays at the size, which ends the loop.
            if (adds > bestAdds) {
                best = c;
                bestAdds = adds;
            }
        }
        if (best == candidates.size()) break;
        UnlistedArchive& chosen = hint.archives.emplace_back(std::move(candidates[best]));
        // Trimmed before its own textures are marked as covered; the other way round the list
        // would end up empty. After this the lists of the chosen archives do not overlap, so the
        // sum in `holds` counts no texture twice.
        std::erase_if(chosen.holds, [&](size_t i) { return covered[i]; });
        for (const size_t i : chosen.holds) covered[i] = true;
        holds += chosen.holds.size();
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
    }
    if (hint.archives.empty()) return std::nullopt;

    // The suggested value keeps the pieces that loaded, in their order, and adds the new names
    // after them: a.wad with b.wad found gives a.wad;b.wad. Pieces that failed are dropped, which
    // the message mentions further down.
    std::vector<std::string> pieces = firstWad_->loaded;
    for (const UnlistedArchive& archive : hint.archives) pieces.push_back(archive.name);
    for (const std::string& piece : pieces) hint.wadValue += (hint.wadValue.empty() ? "" : ";") + piece;

    const size_t named = hint.archives.size();
    std::string message;
    for (size_t i = 0; i < named; ++i) {
        if (i > 0) message += i + 1 == named ? " and " : ", ";
        message += "\"" + hint.archives[i].name + "\"";
    }
    message += named == 1 ? " beside the map holds " : " beside the map hold ";
    // One missing texture means one archive here, since after the first pick no other can add
    // anything; the split by archive below is then not printed.
    if (missing.size() == 1) {
        message += "the missing texture " + QuoteForMessage(missing.front());
    } else if (holds == missing.size()) {
        message += "all " + std::to_string(holds) + " missing textures";
    } else {
        message += std::to_string(holds) + " of the " + std::to_string(missing.size()) + " missing textures";
    }
    if (named > 1) {
        message += " (";
        for (size_t i = 0; i < named; ++i) {
            if (i > 0) message += i + 1 == named ? " and " : ", ";
            message += std::to_string(hint.archives[i].holds.size());
        }
        message += ")";
    }
    message += named == 1 ? " but is not in the \"wad\" value: add it (\"wad\" \""
                          : " but are not in the \"wad\" value: add them (\"wad\" \"";
    message += hint.wadValue + "\"";
    if (const size_t left = firstWad_->unloadable; left > 0) {
        message += ", leaving out the " +
                   (left == 1 ? std::string("piece") : std::to_string(left) + " pieces") +
                   " that cannot be loaded";
    }
    message += ")";

    hint.finding.kind = FindingKind::UnlistedArchive;
    // Points at the first "wad" property, where the value is to be edited, not at a face that
    // lacks its texture.
    hint.finding.place = {firstWad_->line, firstWad_->entity, -1, -1};
    hint.finding.message = std::move(message);
    return hint;
}

std::string MapReader::FoundAhead()
{
    // Tested before the rest of the line, so that the end of the file is not described as an empty
    // line.
    if (tokens_.AtEnd()) return "the end of the file";
    const std::string_view rest = tokens_.RestOfLine();
    if (rest.empty()) return "an empty line";
    return QuoteForMessage(rest);
}

std::string MapReader::FoundToken(std::string_view token)
{
    if (token.empty()) return "nothing (a blank line, or two spaces in a row)";
    return QuoteForMessage(token);
}

// Reads one entity, or the next part of one. With `brushLimit` 2, an entity of four brushes comes
// back as 2, 2 and 0 brushes: the limit is tested before the closing brace is looked at, so the
// last part may be empty. Each part holds only what was read in that call, under the same number
// and line. A limit of 0 would return `more` without ever getting on.
EntityRead MapReader::ReadEntity(size_t brushLimit)
{
    EntityRead read;
    RawEntity& entity = read.entity;
    if (inEntity_) {
        entity.number = currentNumber_;
        entity.line = currentLine_;
    } else {
        entity.line = tokens_.Line();
        const ReadStatus status = tokens_.ReadToken();
        if (status != ReadOk) {
            // Passed on as it is, without a finding, so the caller can tell the end of the file
            // between entities from a failure.
            read.status = status;
            return read;
        }
        if (tokens_.Token() != "{") {
            read.status = ReadFailed;
            console_.Line(std::string("Expected:\t{\nFound:\t") + std::string(tokens_.Token()));
            ReportLayout(tokens_.TokenLine(),
                         "expected \"{\" to open an entity, found " + FoundToken(tokens_.Token()),
                         tokens_.Token());
            return read;
        }
        entity.number = entityNumber_++;
        inEntity_ = true;
        // Cleared only when a new entity opens, not on a resumed call, so the faces of all its
        // parts are interned in the same table.
        placements_.Clear();
        currentNumber_ = entity.number;
        currentLine_ = entity.line;
        brushesSoFar_ = 0;
    }
    // Failure is the preset: every bare return in the loop below reports it, and only the paths
    // that set ReadOk succeed.
    read.status = ReadFailed;
    placeEntity_ = entity.number;

    for (;;) {
        if (entity.brushes.size() >= brushLimit) {
            read.status = ReadOk;
            read.more = true;
            return read;
        }
        // Looks without consuming, because ReadBrush reads the opening brace itself.
        const char next = tokens_.LookAhead();
        if (next == '"') {
            std::optional<EntityProperty> property;
            if (ReadProperty(property) != ReadOk) {
                console_.Line("Error parsing property!");
                return read;
            }
            // "mapversion" is tested and not kept.
            if (property) entity.properties.push_back(std::move(*property));
        } else if (next == '{') {
            RawBrush brush;
            // The brush's index counts from 0 over the whole entity. `entity.brushes.size()` would
            // not do, as it starts again at 0 with each part.
            brush.place = {entity.number, brushesSoFar_, tokens_.Line()};
            placeBrush_ = brushesSoFar_;
            if (ReadBrush(brush) != ReadOk) {
                console_.Line("Error parsing brush!");
                return read;
            }
            placeBrush_ = -1;
            ++brushesSoFar_;
            entity.brushes.push_back(std::move(brush));
        } else if (next == '}') {
            // Set before the brace is consumed, so a file that ends right after it gives a result
            // that is both closed and failed.
            read.closed = true;
            inEntity_ = false;
            // The closing brace and its separator; the text is not tested.
            if (tokens_.ReadToken() != ReadOk) {
                console_.Line("Error reading entity!");
                ReportLayout(tokens_.TokenLine(),
                             "the file ends right after the entity's closing \"}\", without a line end");
                return read;
            }
            placeEntity_ = -1;
            read.status = ReadOk;
            return read;
        } else {
            console_.Line(std::string("Expected:\t\", {, or }\nFound:\t") + next);
            if (tokens_.AtEnd()) {
                ReportLayout(tokens_.Line(), "the file ends inside the entity, before its closing \"}\"");
            } else {
                ReportLayout(
                    tokens_.Line(),
                    "expected a property (\"key\" \"value\"), a brush (\"{\") or the entity's closing "
                    "\"}\" at the start of the line, found " +
                        FoundAhead(),
                    tokens_.RestOfLine());
            }
            return read;
        }
    }
}

// ReadOk with an empty `property` means the pair was accepted but is not kept, as for
// "mapversion"; the caller has to test for it.
ReadStatus MapReader::ReadProperty(std::optional<EntityProperty>& property)
{
    property.reset();
    ReadStatus status = tokens_.ReadQuotedString();
    // From a quoted string, ReadFailed stands for one that runs past the limit; the other status
    // is taken as the end of the file.
    if (status != ReadOk) {
        console_.Line("Error reading property name!");
        ReportLayout(tokens_.TokenLine(), status == ReadFailed ? OverlongQuote("a property's key")
                                                               : "the file ends inside a property's key");
        return ReadFailed;
    }
    // Line and key are taken now, since reading the value moves the tokens on and replaces the
    // quoted string.
    const int32_t line = tokens_.TokenLine();
    std::string key = tokens_.QuotedString();
    status = tokens_.ReadQuotedString();
    if (status != ReadOk) {
        console_.Line("Error reading value of " + key + "!");
        ReportLayout(line, status == ReadFailed
                               ? OverlongQuote("the value of " + QuoteForMessage(key))
                               : "the file ends inside the value of " + QuoteForMessage(key));
        return ReadFailed;
    }

    if (key == "mapversion") {
        // Compared as text, not as a number: 220.0 or a 220 with a space beside it is refused.
        if (tokens_.QuotedString() != "220") {
            console_.Line("Wrong map version!");
            ReportLayout(line, "\"mapversion\" is " + QuoteForMessage(tokens_.QuotedString()) +
                                   ": only map version 220 can be read");
            return ReadFailed;
        }
        return ReadOk;
    }

    EntityProperty made{std::move(key), tokens_.QuotedString()};
    if (made.key == "wad") {
        // Set even when no archive loads: LookUpTexture uses it to tell a map without a "wad" list
        // before the face from one whose archives all failed.
        wadSeen_ = true;
        // Taken before `firstWad_` is filled on the next line. A later "wad" property still adds
        // its archives to the catalogue but leaves the record behind the hint unchanged.
        const bool first = !firstWad_;
        if (first) firstWad_ = FirstWad{line, placeEntity_, {}, 0};
        for (const WadPiece& piece : catalogue_.AddWadPieces(made.value, options_.keepGoing)) {
            if (first) {
                if (piece.failure) {
                    ++firstWad_->unloadable;
                } else {
                    firstWad_->loaded.push_back(piece.piece);
                }
            }
            if (!piece.failure) {
                ReportOpened(piece, line);
                continue;
            }
            // Without `keepGoing` the first piece that fails ends the read, and `property` stays
            // empty; otherwise each failure is reported and the remaining pieces are still gone
            // through.
            if (!options_.keepGoing) {
                console_.Line("Error loading WAD file " + piece.failure->path + ": " + piece.failure->reason);
                ReportArchive(*piece.failure, line);
                return ReadFailed;
            }
            ReportArchive(*piece.failure, line);
        }
    }
    property = std::move(made);
    return ReadOk;
}

}  // namespace qvx
