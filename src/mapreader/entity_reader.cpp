// The file level and the entity level of the .MAP reader.
#include <string>

#include "mapreader/map_reader.h"

namespace qvx {

std::string MapFolderOf(std::string_view mapPath)
{
    const size_t slash = mapPath.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return std::string(mapPath.substr(0, slash == 0 ? 1 : slash));
}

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
            read.status = status;
            return read;
        }
        if (tokens_.Token() != "{") {
            read.status = ReadFailed;
            console_.Line(std::string("Expected:\t{\nFound:\t") + std::string(tokens_.Token()));
            return read;
        }
        entity.number = entityNumber_++;
        inEntity_ = true;
        currentNumber_ = entity.number;
        currentLine_ = entity.line;
        brushesSoFar_ = 0;
    }
    read.status = ReadFailed;

    for (;;) {
        if (entity.brushes.size() >= brushLimit) {
            read.status = ReadOk;
            read.more = true;
            return read;
        }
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
            brush.place = {entity.number, brushesSoFar_, tokens_.Line()};
            if (ReadBrush(brush) != ReadOk) {
                console_.Line("Error parsing brush!");
                return read;
            }
            ++brushesSoFar_;
            entity.brushes.push_back(std::move(brush));
        } else if (next == '}') {
            read.closed = true;
            inEntity_ = false;
            // The closing brace and its separator; the text is not tested.
            if (tokens_.ReadToken() != ReadOk) {
                console_.Line("Error reading entity!");
                return read;
            }
            read.status = ReadOk;
            return read;
        } else {
            console_.Line(std::string("Expected:\t\", {, or }\nFound:\t") + next);
            return read;
        }
    }
}

ReadStatus MapReader::ReadProperty(std::optional<EntityProperty>& property)
{
    property.reset();
    if (tokens_.ReadQuotedString() != ReadOk) {
        console_.Line("Error reading property name!");
        return ReadFailed;
    }
    std::string key = tokens_.QuotedString();
    if (tokens_.ReadQuotedString() != ReadOk) {
        console_.Line("Error reading value of " + key + "!");
        return ReadFailed;
    }

    if (key == "mapversion") {
        if (tokens_.QuotedString() != "220") {
            console_.Line("Wrong map version!");
            return ReadFailed;
        }
        return ReadOk;
    }

    EntityProperty made{std::move(key), tokens_.QuotedString()};
    if (made.key == "wad") {
        if (const std::optional<WadFailure> failure = catalogue_.AddWadList(made.value)) {
            console_.Line("Error loading WAD file " + failure->path + ": " + failure->reason);
            return ReadFailed;
        }
    }
    property = std::move(made);
    return ReadOk;
}

}  // namespace qvx
