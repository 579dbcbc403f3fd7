// The .MAP reader: a recursive-descent parser (one level per construct, no
// recursion over the input) over text in memory. It hands over one entity at
// a time, its properties and its brushes' faces as read; every face's texture
// is looked up in the catalogue as the face is read, so a new texture gets the
// next index in order of first use. Besides its console lines it reports a
// finding for every problem, placed at its line, entity, brush and face.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "mapreader/map_tokens.h"
#include "mapreader/preread.h"
#include "model/model.h"
#include "parallel/parallel.h"
#include "wad/texture_catalogue.h"

namespace qvx {

struct ReaderOptions {
    // Go on past the problems the reader can step over, reporting each:
    // archives that cannot be loaded or are malformed (searches pass them by)
    // and textures that no archive holds (their faces get a 64 x 64 stand-in).
    // For checking a map; the compiler stops at the first.
    bool keepGoing = false;
    // A note for every piece of a "wad" value that opened, saying which file
    // it opened.
    bool noteArchives = false;
    // Threads that read brushes ahead of the reader (preread.h), a stretch
    // of text at a time: `prereadChunk` bytes each, several chunks to a
    // thread. One thread reads alone, as does text from a source, the first
    // `prereadAfter` bytes of the text (a run's threads start for its first
    // brushes, built while the next are read, and a small map's reading
    // needs none) and the last two chunks.
    unsigned threads = 1;
    size_t prereadChunk = size_t{64} << 10;
    size_t prereadAfter = size_t{1} << 20;
};

struct EntityRead {
    ReadStatus status = ReadOk;
    // Complete brushes and properties read in this part, also on failure.
    RawEntity entity;
    // More of this entity follows: the part ended at the brush limit.
    bool more = false;
    // The closing brace was reached: only its separator can still have failed.
    bool closed = false;
};

// For textures that no archive holds: archives in the map's folder that no
// "wad" value opened and that hold them, as a finding at the first "wad"
// property, which names them and the value to write there.
struct UnlistedHint {
    Finding finding;
    // The archives named, each with the missing names it adds (their indices),
    // in the order named: the one that holds the most first.
    std::vector<UnlistedArchive> archives;
    std::string wadValue;
};

// "; did you mean "a" (in "t.wad"), "b" (in "t.wad") or "c" (in "u.wad")?",
// or nothing for no names.
std::string NearNamesForMessage(const std::vector<std::pair<std::string, std::string>>& names);

class MapReader {
   public:
    // Error lines go to the console, each level adding its own. With a
    // source, the text arrives from it as the reader goes (`text` is then
    // not read).
    MapReader(std::string_view text, TextureCatalogue& catalogue, Console& console,
              ReaderOptions options = {}, TextSource* source = nullptr)
        : tokens_(text, source), catalogue_(catalogue), console_(console), options_(options)
    {
    }

    // The next entity, or the next part of one: a part ends after brushLimit
    // brushes, so that a huge entity need not be held as text and raw faces
    // whole. ReadEndOfFile when the text ends before an entity starts. The
    // first failure ends the read: the reader is not called again after it.
    EntityRead ReadEntity(size_t brushLimit = SIZE_MAX);

    // How far the reader has got into the text: nothing before it is read
    // again, nor read ahead (reading ahead from where the reader has reached
    // is waited for first).
    size_t Offset();

    // The line of the first face read before any "wad" property, whose
    // texture cannot be looked up; 0 when there was none.
    int32_t FaceBeforeWadList() const { return faceBeforeWadList_; }

    // The hint for these missing textures (as first written), once reading is
    // done or stopped: at most three archives, each taken for the most of the
    // names the ones before it leave; nothing when none holds any, or no
    // "wad" property was read.
    std::optional<UnlistedHint> UnlistedArchivesHint(const std::vector<std::string>& missing) const;

    // The texture placements of the faces of the entity being read (or read
    // last), each face naming its own (MapFace::placement); an entity's
    // start clears them.
    const TexPlacements& Placements() const { return placements_; }

    // How many brushes were read ahead and taken (ReaderOptions::threads).
    size_t BrushesReadAhead() const { return brushesReadAhead_; }

   private:
    ReadStatus ReadProperty(std::optional<EntityProperty>& property);
    ReadStatus ReadBrush(RawBrush& brush);
    // A face of `brush`, the next it will hold.
    ReadStatus ReadFace(MapFace& face, RawBrush& brush);
    ReadStatus ReadNumber(double& number);
    // A number token that strtod reads only part of: kept for the face's finding.
    void NotePartialNumber(std::string_view token, double value);
    // The face line's finding for them, left with the brush for its findings.
    void NotePartialNumbers(RawBrush& brush);
    ReadStatus ReadBracket(std::string_view bracket);
    ReadStatus ReadPoint(Vec3& point);
    ReadStatus ReadTexAxis(TexAxis& axis);
    // For a face without a plane: the texts of the point numbers of its line,
    // at `lineStart`, that KeepsNumberText, into the brush's unreadNumbers.
    void KeepNumberTexts(size_t lineStart, RawBrush& brush);
    bool LookUpTexture(MapFace& face);
    // The brush at `start` as read ahead, when it was, with the chunk that
    // holds it: reading ahead the stretch from there first when the reader
    // has gone past the last.
    PrereadBrush* Preread(size_t start, const PrereadBrushes*& chunk);
    // The stretch from `start` taken from the one read meanwhile when that
    // holds it, else read now; then the next one begun.
    void PrereadOnFrom(size_t start);
    void PrereadFrom(size_t offset);
    // How many chunks the stretch from `offset` takes, and where it ends; 0
    // when the rest of the text is read sooner than threads are woken for it.
    size_t StretchFrom(size_t offset, size_t& to);
    void BeginAhead(size_t from);
    void EndAhead();
    // Nothing more is read ahead, and nothing read ahead is kept.
    void ReadAlone();
    // The reader's part of a brush read ahead: its faces' textures,
    // placements and lines, and its tokens taken as read.
    ReadStatus AdoptBrush(PrereadBrush& ready, const PrereadBrushes& chunk, RawBrush& brush);

    // A finding at `line` in the entity, brush and face being read.
    void Report(FindingKind kind, int32_t line, std::string message, std::string subject = {});
    // A layout finding; when the text met at the start of a line, or an
    // earlier face line, shows a newer editor's layout, the remedy follows.
    void ReportLayout(int32_t line, std::string message, std::string_view lineStart = {});
    void ReportArchive(const WadFailure& failure, int32_t line);
    // A piece that opened: a warning when the working folder's file was
    // taken over one beside the map; with noteArchives, which file it is.
    void ReportOpened(const WadPiece& piece, int32_t line);
    // What the look-ahead meets, or a token, described for a message.
    std::string FoundAhead();
    static std::string FoundToken(std::string_view token);
    static std::string QuotedList(const std::vector<std::string>& texts);

    MapTokens tokens_;
    // Text that is not 8-bit is told by its encoding in place of the first
    // layout finding: it fails wherever its bytes first show, and the
    // encoding is the cause.
    bool encodingTold_ = false;
    TextureCatalogue& catalogue_;
    TexPlacements placements_;
    Console& console_;
    int32_t entityNumber_ = 0;
    // Within an entity handed over in parts: its number and brushes so far.
    bool inEntity_ = false;
    int32_t currentNumber_ = 0;
    int32_t currentLine_ = 0;
    int32_t brushesSoFar_ = 0;

    ReaderOptions options_;
    // Where a finding is: -1 outside an entity, a brush, a face.
    int32_t placeEntity_ = -1;
    int32_t placeBrush_ = -1;
    int32_t placeFace_ = -1;
    // The face line's number tokens that are not wholly numbers: how many,
    // and the first as written with the value it is read as.
    int32_t partialNumbers_ = 0;
    std::string firstPartial_;
    double firstPartialValue_ = 0.0;
    // What the last failed step of a face line met, for its finding.
    std::string problem_;
    // The first face line read without its trailing space (0: none yet):
    // the layout of newer editors, which qvxprep turns into this one.
    int32_t spacelessFaceLine_ = 0;
    bool hinted_ = false;
    bool wadSeen_ = false;
    // The first "wad" property: where, and the pieces of it that loaded,
    // which a value that names more archives keeps.
    struct FirstWad {
        int32_t line = 0;
        int32_t entity = -1;
        std::vector<std::string> loaded;
        size_t unloadable = 0;
    };
    std::optional<FirstWad> firstWad_;
    int32_t faceBeforeWadList_ = 0;
    // Texture indices that stand in for missing textures (keepGoing).
    std::vector<bool> standIns_;
    // The brushes read ahead of the reader, by chunk of the stretch that
    // ends at prereadTo_; the next to be met is at prereadChunk_,
    // prereadNext_. Once the rest of the text is short, prereadTo_ is past
    // its end and nothing more is read ahead.
    std::vector<PrereadBrushes> preread_;
    size_t prereadChunks_ = 0;  // of preread_, those of the stretch
    size_t prereadTo_ = 0;
    size_t prereadChunk_ = 0;
    size_t prereadNext_ = 0;
    size_t brushesReadAhead_ = 0;
    // The stretch after that one, read while the reader takes that one:
    // aheadChunks_ chunks of ahead_ from aheadFrom_ (SIZE_MAX: none) to
    // aheadTo_ of aheadText_.
    std::vector<PrereadBrushes> ahead_;
    std::string_view aheadText_;
    size_t aheadFrom_ = SIZE_MAX;
    size_t aheadTo_ = 0;
    size_t aheadChunks_ = 0;
    // Last: ended before what its threads write to goes.
    BackgroundFor aheadRead_;
};

// The folder where archives named by a foreign path are looked for: the
// map's own folder, "." for a bare name.
std::string MapFolderOf(std::string_view mapPath);

}  // namespace qvx
