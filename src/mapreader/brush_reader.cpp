// Brush blocks and face lines. Points and axis directions are stored with
// the file's second and third numbers exchanged: the compiler's own frame.
#include <cstdlib>
#include <cstring>
#include <string>

#include "geometry/brush_geometry.h"
#include "mapreader/map_reader.h"
#include "model/console.h"

namespace qvx {

ReadStatus MapReader::ReadNumber(double& number)
{
    if (ReadToken() != ReadOk) return ReadFailed;
    // As atof: never rejected, a token without a number is 0.
    number = std::strtod(tokenBuf, nullptr);
    return ReadOk;
}

ReadStatus MapReader::ReadBracket(const char* bracket)
{
    if (ReadToken() != ReadOk || std::strcmp(tokenBuf, bracket) != 0) return ReadFailed;
    return ReadOk;
}

ReadStatus MapReader::ReadPoint(Vec3& point)
{
    if (ReadBracket("(") != ReadOk) return ReadFailed;
    if (ReadNumber(point.x) != ReadOk) return ReadFailed;
    if (ReadNumber(point.z) != ReadOk) return ReadFailed;
    if (ReadNumber(point.y) != ReadOk) return ReadFailed;
    return ReadBracket(")");
}

ReadStatus MapReader::ReadTexAxis(TexAxis& axis)
{
    if (ReadBracket("[") != ReadOk) return ReadFailed;
    if (ReadNumber(axis.direction.x) != ReadOk) return ReadFailed;
    if (ReadNumber(axis.direction.z) != ReadOk) return ReadFailed;
    if (ReadNumber(axis.direction.y) != ReadOk) return ReadFailed;
    if (ReadNumber(axis.offset) != ReadOk) return ReadFailed;
    return ReadBracket("]");
}

// The texture list first (any letter case), then the archives in the order
// of the "wad" values; a new texture gets the next index.
MapReader::TextureSearch MapReader::FindTexture(const char* name, const TextureEntry*& found)
{
    found = nullptr;
    size_t archive = 0;
    // Lookup works on a list head; while the list is empty an empty-named
    // entry stands in. It can only answer "in list" for an empty name, which
    // is no texture.
    std::unique_ptr<TextureEntry> standIn = textureList ? nullptr : std::make_unique<TextureEntry>();
    TextureEntry* head = standIn ? standIn.get() : textureList.get();
    try {
        for (; archive < wads.size() && found == nullptr; ++archive) {
            LookupOutcome outcome = LookupOutcome::NotFound;
            TextureEntry* entry = head->Lookup(name, wads[archive].Base(), wads[archive].Size(), outcome);
            if (outcome == LookupOutcome::Added) entry->index = textureCount++;
            if (outcome != LookupOutcome::NotFound && entry != standIn.get()) found = entry;
        }
    } catch (const CWADException& error) {
        // The lookup has already unmapped the malformed archive.
        wads[archive].Forget();
        ReportWadError(wads[archive].Path(), error);
        return TextureSearch::ArchiveFailed;
    }
    if (standIn) textureList = standIn->InsertAfter(nullptr);
    return found != nullptr ? TextureSearch::Found : TextureSearch::NotFound;
}

ReadStatus MapReader::ReadFace(std::unique_ptr<MapFace>& face)
{
    ReleaseChain(face);
    auto newFace = std::make_unique<MapFace>();

    Vec3 points[3];
    for (Vec3& point : points) {
        if (ReadPoint(point) != ReadOk) {
            ConsoleLine("Error reading plane definition!");
            return ReadFailed;
        }
    }
    newFace->plane.FromPoints(points[0], points[1], points[2]);

    if (ReadToken() != ReadOk) {
        ConsoleLine("Error reading texture name!");
        return ReadFailed;
    }
    switch (FindTexture(tokenBuf, newFace->texture)) {
        case TextureSearch::Found:
            break;
        case TextureSearch::NotFound:
            ConsoleLine(std::string("Unable to find texture ") + tokenBuf + "!");
            return ReadFailed;
        case TextureSearch::ArchiveFailed:
            return ReadFailed;
    }

    if (ReadTexAxis(newFace->uAxis) != ReadOk || ReadTexAxis(newFace->vAxis) != ReadOk) {
        ConsoleLine("Error reading texture axis! (Wrong WorldCraft version?)");
        return ReadFailed;
    }
    if (ReadToken() != ReadOk) {  // the rotation is not kept
        ConsoleLine("Error reading rotation!");
        return ReadFailed;
    }
    if (ReadNumber(newFace->uScale) != ReadOk) {
        ConsoleLine("Error reading U scale!");
        return ReadFailed;
    }
    if (ReadNumber(newFace->vScale) != ReadOk) {
        ConsoleLine("Error reading V scale!");
        return ReadFailed;
    }
    // The line's last token: empty in the layout, where a space precedes the line end.
    if (ReadToken() != ReadOk) {
        ConsoleLine("Error reading face!");
        return ReadFailed;
    }
    face = std::move(newFace);
    return ReadOk;
}

ReadStatus MapReader::ReadBrush(std::unique_ptr<Brush>& brush)
{
    ReleaseChain(brush);
    if (ReadToken() != ReadOk) {
        ConsoleLine("Error reading brush!");
        return ReadFailed;
    }
    if (std::strcmp(tokenBuf, "{") != 0) {
        ConsoleLine(std::string("Expected:\t{\nFound:\t") + tokenBuf);
        return ReadFailed;
    }

    auto newBrush = std::make_unique<Brush>();
    ChainBuilder<MapFace> faces;
    for (;;) {
        char next = 0;
        if (LookAhead(next) != ReadOk) {
            ConsoleLine("Error reading brush!");
            return ReadFailed;
        }
        if (next == '}') break;
        if (next != '(') {
            ConsoleLine(std::string("Expected:\t( or }\nFound:\t") + next);
            return ReadFailed;
        }
        std::unique_ptr<MapFace> face;
        if (ReadFace(face) != ReadOk) {
            ConsoleLine("Error parsing face!");
            return ReadFailed;
        }
        faces.Append(std::move(face));
    }
    // The closing brace and its separator; the text is not tested.
    if (ReadToken() != ReadOk) {
        ConsoleLine("Error reading brush!");
        return ReadFailed;
    }

    const std::unique_ptr<MapFace> faceList = faces.Take();
    BuildBrushGeometry(*newBrush, faceList.get());
    brush = std::move(newBrush);
    return ReadOk;
}

}  // namespace qvx
