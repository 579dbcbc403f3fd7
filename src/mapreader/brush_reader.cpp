// Brush blocks and face lines. Points and axis directions are stored with
// the file's second and third numbers exchanged: the compiler's own frame.
#include <cstdlib>
#include <cstring>
#include <string>

#include "mapreader/map_reader.h"
#include "mapreader/number.h"

namespace qvx {

ReadStatus MapReader::ReadNumber(double& number)
{
    if (tokens_.ReadToken() != ReadOk) return ReadFailed;
    // As atof: never rejected, a token without a number is 0.
    number = ParseMapNumber(tokens_.Token());
    return ReadOk;
}

ReadStatus MapReader::ReadBracket(std::string_view bracket)
{
    if (tokens_.ReadToken() != ReadOk || tokens_.Token() != bracket) return ReadFailed;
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

ReadStatus MapReader::ReadFace(MapFace& face)
{
    face.line = tokens_.Line();
    for (Vec3& point : face.points) {
        if (ReadPoint(point) != ReadOk) {
            console_.Line("Error reading plane definition!");
            return ReadFailed;
        }
    }
    face.plane = PlaneFromPoints(face.points[0], face.points[1], face.points[2]);

    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading texture name!");
        return ReadFailed;
    }
    const TextureSearch texture = catalogue_.Find(tokens_.Token());
    switch (texture.outcome) {
        case TextureFound::Found:
            face.textureIndex = texture.index;
            break;
        case TextureFound::NotFound:
            console_.Line("Unable to find texture " + std::string(tokens_.Token()) + "!");
            return ReadFailed;
        case TextureFound::ArchiveFailed:
            console_.Line("Error loading WAD file " + texture.failure.path + ": " + texture.failure.reason);
            return ReadFailed;
    }

    if (ReadTexAxis(face.uAxis) != ReadOk || ReadTexAxis(face.vAxis) != ReadOk) {
        console_.Line("Error reading texture axis! (Wrong WorldCraft version?)");
        return ReadFailed;
    }
    if (tokens_.ReadToken() != ReadOk) {  // the rotation is not kept
        console_.Line("Error reading rotation!");
        return ReadFailed;
    }
    if (ReadNumber(face.uScale) != ReadOk) {
        console_.Line("Error reading U scale!");
        return ReadFailed;
    }
    if (ReadNumber(face.vScale) != ReadOk) {
        console_.Line("Error reading V scale!");
        return ReadFailed;
    }
    // The line's last token: empty in the layout, where a space precedes the line end.
    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading face!");
        return ReadFailed;
    }
    return ReadOk;
}

ReadStatus MapReader::ReadBrush(RawBrush& brush)
{
    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading brush!");
        return ReadFailed;
    }
    if (tokens_.Token() != "{") {
        console_.Line("Expected:\t{\nFound:\t" + std::string(tokens_.Token()));
        return ReadFailed;
    }

    // Most brushes have six faces, few more than eight.
    brush.faces.reserve(8);
    for (;;) {
        const char next = tokens_.LookAhead();
        if (next == '}') break;
        if (next != '(') {
            console_.Line(std::string("Expected:\t( or }\nFound:\t") + next);
            return ReadFailed;
        }
        MapFace face;
        if (ReadFace(face) != ReadOk) {
            console_.Line("Error parsing face!");
            return ReadFailed;
        }
        brush.faces.push_back(face);
    }
    // The closing brace and its separator; the text is not tested.
    if (tokens_.ReadToken() != ReadOk) {
        console_.Line("Error reading brush!");
        return ReadFailed;
    }
    return ReadOk;
}

}  // namespace qvx
