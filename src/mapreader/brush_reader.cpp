// Brush blocks and face lines. Points and axis directions are stored with
// the file's second and third numbers exchanged: the compiler's own frame.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mapreader/map_reader.h"
#include "mapreader/number.h"
#include "parallel/parallel.h"

namespace qvx {
namespace {

// Handed on through problem_ by the token helpers, or given directly where running out of tokens
// is the only way a read can fail.
constexpr const char* kEndsInFace = "the file ends inside the face line";

// Chunks of text read ahead for each thread at a time: a thread that meets
// a stretch of property text or odd lines takes on the next chunk while
// another is still at its first.
constexpr size_t kChunksPerThread = 4;
// The most chunks read ahead at a time: the brushes read ahead and not yet
// taken are memory the reader alone would not hold (about 2.5 MB of brushes
// for 1 MB of text), and a stretch of 2 MB is a few hundred microseconds of
// work for every thread.
constexpr size_t kMostChunks = 32;

// The brushes of one chunk, [from, to) of `text`, into `read`: where memory
// runs out, it says so.
void ReadChunk(std::string_view text, size_t from, size_t to, bool atReader, PrereadBrushes& read)
{
    read.brushes.clear();
    read.names.clear();
    read.outOfMemory = false;
    try {
        PrereadBrushesIn(text, from, to, atReader, read);
    } catch (const std::bad_alloc&) {
        read.outOfMemory = true;
    }
}

}  // namespace

ReadStatus MapReader::ReadNumber(double& number)
{
    if (tokens_.ReadToken() != ReadOk) {
        problem_ = kEndsInFace;
        return ReadFailed;
    }
    // As atof: never rejected, a token without a number is 0; but one that
    // is not wholly a number is named, once the face is read.
    const MapNumber read = ReadMapNumber(tokens_.Token());
    number = read.value;
    if (!read.whole) [[unlikely]]
        NotePartialNumber(tokens_.Token(), number);
    return ReadOk;
}

void MapReader::NotePartialNumber(std::string_view token, double value)
{
    if (partialNumbers_++ > 0) return;
    firstPartial_ = std::string(token);
    firstPartialValue_ = value;
}

void MapReader::NotePartialNumbers(RawBrush& brush)
{
    char value[32];
    const std::to_chars_result end = std::to_chars(value, value + sizeof value, firstPartialValue_);
    std::string message = "the number " + QuoteForMessage(firstPartial_) +
                          " is not wholly a number: it is read as " + std::string(value, end.ptr);
    if (partialNumbers_ > 1)
        message += " (" + std::to_string(partialNumbers_) +
                   " numbers of the face line are not wholly numbers; this is the first)";
    message += "; write it in digits, as a number";
    if (!brush.faceNotes) brush.faceNotes = std::make_unique<std::vector<RawBrush::FaceNote>>();
    brush.faceNotes->push_back({static_cast<int32_t>(brush.faces.size()), std::move(message)});
}

// The whole token is compared, so "(12" does not pass for "(", and neither does the empty token
// that a doubled space leaves.
ReadStatus MapReader::ReadBracket(std::string_view bracket)
{
    if (tokens_.ReadToken() != ReadOk) {
        problem_ = kEndsInFace;
        return ReadFailed;
    }
    if (tokens_.Token() != bracket) {
        problem_ = "expected \"" + std::string(bracket) + "\", found " + FoundToken(tokens_.Token());
        return ReadFailed;
    }
    return ReadOk;
}

// The text "( 1 2 3 )" gives x = 1, z = 2, y = 3. Keep the order of the three reads, since it
// alone makes the exchange. On failure the point may be partly filled.
ReadStatus MapReader::ReadPoint(Vec3& point)
{
    if (ReadBracket("(") != ReadOk) return ReadFailed;
    if (ReadNumber(point.x) != ReadOk) return ReadFailed;
    if (ReadNumber(point.z) != ReadOk) return ReadFailed;
    if (ReadNumber(point.y) != ReadOk) return ReadFailed;
    return ReadBracket(")");
}

void MapReader::KeepNumberTexts(size_t lineStart, RawBrush& brush)
{
    // The points were read from here a moment ago: "( x y z )" three times.
    MapTokens again(tokens_.TextFrom(lineStart));
    for (int item = 0; item < 15 && again.ReadToken() == ReadOk; ++item) {
        const int inPoint = item % 5;
        if (inPoint == 0 || inPoint == 4) continue;
        const double value = ParseMapNumber(again.Token());
        if (!KeepsNumberText(value)) continue;
        if (!brush.unreadNumbers)
            brush.unreadNumbers = std::make_unique<std::vector<RawBrush::UnreadNumber>>();
        brush.unreadNumbers->push_back(
            {static_cast<int32_t>(brush.faces.size()), std::string(again.Token())});
    }
}

// The text "[ 0 -1 0 16 ]" gives the direction x = 0, y = 0, z = -1 and the offset 16. The offset
// is not part of the exchange.
ReadStatus MapReader::ReadTexAxis(TexAxis& axis)
{
    if (ReadBracket("[") != ReadOk) return ReadFailed;
    if (ReadNumber(axis.direction.x) != ReadOk) return ReadFailed;
    if (ReadNumber(axis.direction.z) != ReadOk) return ReadFailed;
    if (ReadNumber(axis.direction.y) != ReadOk) return ReadFailed;
    if (ReadNumber(axis.offset) != ReadOk) return ReadFailed;
    return ReadBracket("]");
}

bool MapReader::LookUpTexture(MapFace& face)
{
    const std::string_view name = tokens_.Token();
    const int32_t line = tokens_.TokenLine();
    int32_t standIn = -1;
    for (;;) {
        const TextureSearch texture = catalogue_.Find(name);
        if (texture.outcome == TextureFound::Found) {
            const auto index = static_cast<size_t>(texture.index);
            if (index < standIns_.size() && standIns_[index]) {
                standIn = texture.index;  // missing again
                break;
            }
            face.textureIndex = texture.index;
            return true;
        }
        if (texture.outcome == TextureFound::NotFound) break;
        if (!options_.keepGoing)
            console_.Line("Error loading WAD file " + texture.failure.path + ": " + texture.failure.reason);
        Report(FindingKind::ArchiveMalformed, line,
               "texture archive \"" + texture.failure.path + "\" cannot be used: " + texture.failure.reason +
                   " (reached looking for texture " + QuoteForMessage(name) + ")",
               texture.failure.path);
        if (!options_.keepGoing) return false;
        // Searches pass it by from now on, as they would once it is mended.
        catalogue_.SkipArchive(texture.archive);
    }

    if (!options_.keepGoing) console_.Line("Unable to find texture " + std::string(name) + "!");
    const std::vector<std::string> searched = catalogue_.SearchedArchives();
    if (searched.empty() && !wadSeen_ && faceBeforeWadList_ == 0) faceBeforeWadList_ = line;
    std::string message;
    // Whether the texture was looked for in archives and is in none.
    bool searchedFor = false;
    std::vector<std::pair<std::string, std::string>> nearNames;
    if (name.empty()) {
        message = "the face has an empty texture name (two spaces in a row before its first \"[\")";
    } else if (searched.empty() && !wadSeen_) {
        message = "texture " + QuoteForMessage(name) +
                  " cannot be looked up: no \"wad\" property before this face lists the texture archives";
    } else if (searched.empty()) {
        message = "texture " + QuoteForMessage(name) +
                  " cannot be looked up: no archive of the \"wad\" value could be loaded";
    } else {
        searchedFor = true;
        message = "texture " + QuoteForMessage(name) +
                  " is in none of the archives searched: " + QuotedList(searched);
        // Once for each name: a face that repeats it is only counted.
        if (standIn < 0) {
            for (NearName& near : catalogue_.NearNames(name))
                nearNames.emplace_back(std::move(near.name), std::move(near.archive));
            message += NearNamesForMessage(nearNames);
        }
    }
    Finding finding;
    finding.kind = FindingKind::MissingTexture;
    finding.place = {line, placeEntity_, placeBrush_, placeFace_};
    finding.message = std::move(message);
    finding.subject = std::string(name);
    finding.nearNames = std::move(nearNames);
    console_.Report(finding);
    if (!options_.keepGoing) {
        // The run stops here: what lies beside the map is told now.
        if (searchedFor) {
            if (std::optional<UnlistedHint> hint = UnlistedArchivesHint({std::string(name)}))
                console_.Report(hint->finding);
        }
        return false;
    }
    if (standIn < 0) {
        standIn = catalogue_.AddStandIn(name);
        standIns_.resize(std::max(standIns_.size(), static_cast<size_t>(standIn) + 1));
        standIns_[static_cast<size_t>(standIn)] = true;
    }
    face.textureIndex = standIn;
    return true;
}

size_t MapReader::Offset()
{
    // A stretch read ahead reads from the byte before its start, which the
    // text may give back to the system once the reader has reached it.
    if (aheadRead_.Begun() && tokens_.Offset() + 1 >= aheadFrom_) EndAhead();
    return tokens_.Offset();
}

PrereadBrush* MapReader::Preread(size_t start, const PrereadBrushes*& chunk)
{
    if (options_.threads <= 1 || !tokens_.InMemory() || start < options_.prereadAfter) return nullptr;
    if (start >= prereadTo_) PrereadOnFrom(start);
    while (prereadChunk_ < prereadChunks_) {
        std::vector<PrereadBrush>& brushes = preread_[prereadChunk_].brushes;
        while (prereadNext_ < brushes.size() && brushes[prereadNext_].start < start) ++prereadNext_;
        if (prereadNext_ < brushes.size()) {
            if (brushes[prereadNext_].start != start) return nullptr;
            chunk = &preread_[prereadChunk_];
            return &brushes[prereadNext_];
        }
        ++prereadChunk_;
        prereadNext_ = 0;
    }
    return nullptr;
}

void MapReader::PrereadOnFrom(size_t start)
{
    // The stretch read meanwhile begins where the last one ended: it holds
    // `start` unless the reader has gone past it reading on its own.
    if (aheadFrom_ != SIZE_MAX) {
        EndAhead();
        if (aheadFrom_ != SIZE_MAX && start < aheadTo_) {
            std::swap(preread_, ahead_);
            prereadChunks_ = aheadChunks_;
            prereadChunk_ = 0;
            prereadNext_ = 0;
            prereadTo_ = aheadTo_;
            aheadFrom_ = SIZE_MAX;
            BeginAhead(prereadTo_);
            return;
        }
        aheadFrom_ = SIZE_MAX;
        if (prereadTo_ == SIZE_MAX) return;  // memory ran out for it
    }
    PrereadFrom(start);
    if (prereadTo_ != SIZE_MAX) BeginAhead(prereadTo_);
}

size_t MapReader::StretchFrom(size_t offset, size_t& to)
{
    const size_t size = tokens_.TextFrom(0).size();
    const size_t chunk = std::max<size_t>(options_.prereadChunk, 1);
    const size_t whole = offset < size ? (size - offset) / chunk : 0;
    if (whole < 2) return 0;
    const size_t chunks = std::min({whole, size_t{options_.threads} * kChunksPerThread, kMostChunks});
    to = chunks == whole ? size : offset + chunks * chunk;
    return chunks;
}

void MapReader::PrereadFrom(size_t offset)
{
    prereadChunks_ = 0;
    prereadChunk_ = 0;
    prereadNext_ = 0;
    const std::string_view text = tokens_.TextFrom(0);
    const size_t chunk = std::max<size_t>(options_.prereadChunk, 1);
    const size_t chunks = StretchFrom(offset, prereadTo_);
    // The rest of a small map is read sooner than threads are woken for it.
    if (chunks == 0) {
        prereadTo_ = SIZE_MAX;
        preread_ = {};
        return;
    }
    // Reading ahead only saves time: where memory runs out for it, all it
    // holds goes and the reader reads on alone, as it would have.
    bool outOfMemory = false;
    try {
        if (preread_.size() < chunks) preread_.resize(chunks);
        ParallelFor(chunks, options_.threads, 1, [&](size_t k) {
            const size_t from = offset + k * chunk;
            ReadChunk(text, from, k + 1 == chunks ? prereadTo_ : from + chunk, k == 0, preread_[k]);
        });
        prereadChunks_ = chunks;
        for (size_t k = 0; k < chunks; ++k) outOfMemory = outOfMemory || preread_[k].outOfMemory;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) ReadAlone();
}

void MapReader::BeginAhead(size_t from)
{
    size_t to = 0;
    const size_t chunks = StretchFrom(from, to);
    if (chunks == 0) return;
    try {
        if (ahead_.size() < chunks) ahead_.resize(chunks);
        aheadText_ = tokens_.TextFrom(0);
        aheadFrom_ = from;
        aheadTo_ = to;
        aheadChunks_ = chunks;
        // What the threads read is in members that stay as they are until
        // EndAhead: the function holds no more than `this`, in place.
        aheadRead_.Begin(chunks, options_.threads, 1, [this](size_t k) {
            const size_t chunk = std::max<size_t>(options_.prereadChunk, 1);
            const size_t start = aheadFrom_ + k * chunk;
            ReadChunk(aheadText_, start, k + 1 == aheadChunks_ ? aheadTo_ : start + chunk, false, ahead_[k]);
        });
    } catch (const std::bad_alloc&) {
        // Read when the reader gets there, if memory allows then.
        aheadFrom_ = SIZE_MAX;
    }
}

void MapReader::EndAhead()
{
    if (!aheadRead_.Begun()) return;
    aheadRead_.End();
    for (size_t k = 0; k < aheadChunks_; ++k) {
        if (ahead_[k].outOfMemory) {
            ReadAlone();
            return;
        }
    }
}

void MapReader::ReadAlone()
{
    prereadChunks_ = 0;
    prereadTo_ = SIZE_MAX;
    preread_ = {};
    aheadFrom_ = SIZE_MAX;
    ahead_ = {};
}

ReadStatus MapReader::AdoptBrush(PrereadBrush& ready, const PrereadBrushes& chunk, RawBrush& brush)
{
    ++brushesReadAhead_;
    const size_t start = ready.start;
    tokens_.Resume(start, 1, start + 2, 1);  // "{" and its line end
    brush.faces = std::move(ready.faces);
    // Most faces of a brush name the texture of the face before: looked up
    // again it would be found again, with nothing else done, while nothing
    // but this loop runs. A stand-in for a missing one is looked up anew,
    // as each of its faces is reported.
    std::string_view found;
    int32_t foundIndex = -1;
    for (size_t i = 0; i < brush.faces.size(); ++i) {
        MapFace& face = brush.faces[i];
        const PrereadName& name = chunk.names[ready.firstName + i];
        face.line = tokens_.Line();
        placeFace_ = static_cast<int32_t>(i);
        const size_t nameAt = start + name.at;
        tokens_.Resume(nameAt, name.length, nameAt + name.length + 1, 0);
        if (foundIndex >= 0 && tokens_.Token() == found) {
            face.textureIndex = foundIndex;
        } else if (LookUpTexture(face)) {
            const auto index = static_cast<size_t>(face.textureIndex);
            const bool standIn = index < standIns_.size() && standIns_[index];
            found = tokens_.Token();
            foundIndex = standIn ? -1 : face.textureIndex;
        } else {
            console_.Line("Error parsing face!");
            placeFace_ = -1;
            return ReadFailed;
        }
        face.placement = placements_.Intern(face.Placement());
        // The empty last token, before the line end.
        tokens_.Resume(start + name.lineEnd, 0, start + name.lineEnd + 1, 1);
    }
    placeFace_ = -1;
    // The closing brace and its line end.
    tokens_.Resume(start + ready.length - 2, 1, start + ready.length, 1);
    return ReadOk;
}

ReadStatus MapReader::ReadFace(MapFace& face, RawBrush& brush)
{
    face.line = tokens_.Line();
    partialNumbers_ = 0;
    const size_t lineStart = tokens_.Offset();
    // The points may be read again for their texts (below): from a pipe,
    // their line is kept until then.
    tokens_.HoldFrom(lineStart);
    for (Vec3& point : face.points) {
        if (ReadPoint(point) != ReadOk) {
            console_.Line("Error reading plane definition!");
            ReportLayout(tokens_.TokenLine(), "cannot read the face's three points: " + problem_);
            return ReadFailed;
        }
    }
    face.plane = PlaneFromPoints(face.points[0], face.points[1], face.points[2]);
    // A face without a plane is reported with its points as written, and the
    // text of a number that no double holds is lost once read. A plane's
    // normal is of length 1; one of no length or not a number, or a distance
    // that is not finite, is none.
    const Vec3& normal = face.plane.normal;
    if (!(std::fabs(normal.x) + std::fabs(normal.y) + std::fabs(normal.z) > 0.5) ||
        !std::isfinite(face.plane.d)) [[unlikely]]
        KeepNumberTexts(lineStart, brush);
    tokens_.Release();

    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading texture name!");
        ReportLayout(tokens_.TokenLine(), "the file ends before the face's texture name");
        return ReadFailed;
    }
    if (!LookUpTexture(face)) return ReadFailed;

    if (ReadTexAxis(face.uAxis) != ReadOk || ReadTexAxis(face.vAxis) != ReadOk) {
        console_.Line("Error reading texture axis! (Wrong WorldCraft version?)");
        ReportLayout(tokens_.TokenLine(), "cannot read the face's texture axes: " + problem_ +
                                              " (map version 220 writes each as [ x y z offset ])");
        return ReadFailed;
    }
    if (tokens_.ReadToken() != ReadOk) {  // the rotation is not kept
        console_.Line("Error reading rotation!");
        ReportLayout(tokens_.TokenLine(), kEndsInFace);
        return ReadFailed;
    }
    if (ReadNumber(face.uScale) != ReadOk) {
        console_.Line("Error reading U scale!");
        ReportLayout(tokens_.TokenLine(), kEndsInFace);
        return ReadFailed;
    }
    if (ReadNumber(face.vScale) != ReadOk) {
        console_.Line("Error reading V scale!");
        ReportLayout(tokens_.TokenLine(), kEndsInFace);
        return ReadFailed;
    }
    face.placement = placements_.Intern(face.Placement());
    // The line's last token: empty in the layout, where a space precedes the line end.
    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading face!");
        ReportLayout(tokens_.TokenLine(), "the file ends inside the face line, before its line end");
        return ReadFailed;
    }
    // Taken from a later line, it is that line's first item: this line did
    // not end with a space.
    if (!tokens_.Token().empty() && tokens_.TokenLine() > face.line && spacelessFaceLine_ == 0)
        spacelessFaceLine_ = face.line;
    if (partialNumbers_ > 0) [[unlikely]]
        NotePartialNumbers(brush);
    return ReadOk;
}

ReadStatus MapReader::ReadBrush(RawBrush& brush)
{
    const PrereadBrushes* chunk = nullptr;
    if (PrereadBrush* ready = Preread(tokens_.Offset(), chunk)) return AdoptBrush(*ready, *chunk, brush);
    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading brush!");
        ReportLayout(tokens_.TokenLine(), "the file ends where a brush starts");
        return ReadFailed;
    }
    if (tokens_.Token() != "{") {
        console_.Line("Expected:\t{\nFound:\t" + std::string(tokens_.Token()));
        ReportLayout(tokens_.TokenLine(),
                     "expected \"{\" alone on its line to open a brush, found " + FoundToken(tokens_.Token()),
                     tokens_.Token());
        return ReadFailed;
    }

    // Most brushes have six faces, few more than eight.
    brush.faces.reserve(8);
    // A face line without its trailing space ends with the next line's first
    // item: where that leaves the reader, the finding says so.
    bool lastFaceRanOn = false;
    for (;;) {
        const char next = tokens_.LookAhead();
        if (next == '}') break;
        if (next != '(') {
            console_.Line(std::string("Expected:\t( or }\nFound:\t") + next);
            if (tokens_.AtEnd()) {
                ReportLayout(tokens_.Line(), "the file ends inside the brush, before its closing \"}\"");
            } else if (lastFaceRanOn) {
                placeFace_ = static_cast<int32_t>(brush.faces.size()) - 1;
                ReportLayout(brush.faces.back().line,
                             "the face line does not end with a space, as the classic layout needs: the next "
                             "line's first item, " +
                                 FoundToken(tokens_.Token()) + ", was read as part of it");
            } else {
                ReportLayout(
                    tokens_.Line(),
                    "expected a face line (\"( x y z ) ...\") or the brush's closing \"}\" at the start "
                    "of the line, found " +
                        FoundAhead(),
                    tokens_.RestOfLine());
            }
            placeFace_ = -1;
            return ReadFailed;
        }
        MapFace face;
        placeFace_ = static_cast<int32_t>(brush.faces.size());
        if (ReadFace(face, brush) != ReadOk) {
            console_.Line("Error parsing face!");
            placeFace_ = -1;
            return ReadFailed;
        }
        placeFace_ = -1;
        lastFaceRanOn = !tokens_.Token().empty() && tokens_.TokenLine() > face.line;
        brush.faces.push_back(face);
    }
    // The closing brace and its separator; the text is not tested.
    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading brush!");
        ReportLayout(tokens_.TokenLine(),
                     "the file ends right after the brush's closing \"}\", without a line end");
        return ReadFailed;
    }
    return ReadOk;
}

}  // namespace qvx
