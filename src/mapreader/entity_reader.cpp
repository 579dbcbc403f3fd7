// The file level and the entity level of the .MAP reader.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "mapreader/map_reader.h"

namespace qvx {

std::string MapFolderOf(std::string_view mapPath)
{
    const size_t slash = mapPath.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return std::string(mapPath.substr(0, slash == 0 ? 1 : slash));
}

std::optional<std::string> ReadMapFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

EntityRead MapReader::ReadEntity()
{
    EntityRead read;
    RawEntity& entity = read.entity;
    entity.line = tokens_.Line();
    const ReadStatus status = tokens_.ReadToken();
    if (status != ReadOk) {
        read.status = status;
        return read;
    }
    read.status = ReadFailed;
    if (tokens_.Token() != "{") {
        console_.Line(std::string("Expected:\t{\nFound:\t") + std::string(tokens_.Token()));
        return read;
    }
    entity.number = entityNumber_++;

    for (;;) {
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
            brush.place = {entity.number, static_cast<int32_t>(entity.brushes.size()), tokens_.Line()};
            if (ReadBrush(brush) != ReadOk) {
                console_.Line("Error parsing brush!");
                return read;
            }
            entity.brushes.push_back(std::move(brush));
        } else if (next == '}') {
            read.closed = true;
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
