// The file level and the entity level of the .MAP reader.
#include <cstring>
#include <string>
#include <string_view>

#include "geometry/brush_union.h"
#include "mapreader/map_reader.h"
#include "model/console.h"

namespace qvx {

bool MapReader::OpenMap(const char* path)
{
    ReleaseReadState();
    if (path == nullptr) return false;
    entityCount = 0;
    polygonCount = 0;
    textureCount = 0;
    const std::string_view text = path;
    const size_t slash = text.rfind('/');
    mapFolder = slash == std::string_view::npos ? std::string(".")
                                                : std::string(text.substr(0, slash == 0 ? 1 : slash));
    return mapFile.Open(path);
}

void MapReader::ReleaseReadState()
{
    mapFile.Close();
    for (MappedArchive& archive : wads) archive.Release();
    wads.clear();
    ReleaseChain(textureList);
}

bool MapReader::ReadMap(const char* path, std::unique_ptr<Entity>& entities,
                        std::unique_ptr<TextureEntry>& textures)
{
    if (path == nullptr) return false;
    ReleaseChain(entities);
    ReleaseChain(textures);
    // A degenerate polygon ends the run by an exception that passes through
    // here: the file and the views must not outlive the read either way.
    struct ReleaseOnExit {
        MapReader& reader;
        ~ReleaseOnExit() { reader.ReleaseReadState(); }
    } release{*this};
    if (!OpenMap(path)) return false;

    ChainBuilder<Entity> read;
    for (;;) {
        std::unique_ptr<Entity> entity;
        const ReadStatus status = ReadEntity(entity);
        if (status == ReadEndOfFile) break;
        if (status != ReadOk) return false;
        read.Append(std::move(entity));
        ++entityCount;
    }

    ConsoleLine("Entities:\t" + std::to_string(entityCount));
    ConsoleLine("Polygons:\t" + std::to_string(polygonCount));
    ConsoleLine("Textures:\t" + std::to_string(textureCount));
    entities = read.Take();
    textures = std::move(textureList);
    return true;
}

ReadStatus MapReader::ReadEntity(std::unique_ptr<Entity>& entity)
{
    ReleaseChain(entity);
    const ReadStatus status = ReadToken();
    if (status == ReadEndOfFile) return ReadEndOfFile;
    if (status != ReadOk) return ReadFailed;
    if (std::strcmp(tokenBuf, "{") != 0) {
        ConsoleLine(std::string("Expected:\t{\nFound:\t") + tokenBuf);
        return ReadFailed;
    }

    auto newEntity = std::make_unique<Entity>();
    ChainBuilder<EntityProperty> properties;
    ChainBuilder<Brush> brushes;
    for (;;) {
        char next = 0;
        if (LookAhead(next) != ReadOk) {
            ConsoleLine("File read error!");
            return ReadFailed;
        }
        if (next == '"') {
            std::unique_ptr<EntityProperty> property;
            if (ReadProperty(property) != ReadOk) {
                ConsoleLine("Error parsing property!");
                return ReadFailed;
            }
            properties.Append(std::move(property));  // null for "mapversion", which is not kept
        } else if (next == '{') {
            std::unique_ptr<Brush> brush;
            if (ReadBrush(brush) != ReadOk) {
                ConsoleLine("Error parsing brush!");
                return ReadFailed;
            }
            brushes.Append(std::move(brush));
        } else if (next == '}') {
            newEntity->properties = properties.Take();
            if (std::unique_ptr<Brush> entityBrushes = brushes.Take()) {
                newEntity->AddPolygons(UnionBrushes(entityBrushes.get()));
                ReleaseChain(entityBrushes);
                polygonCount += newEntity->PolygonCount();
            }
            // The closing brace and its separator; the text is not tested.
            if (ReadToken() != ReadOk) {
                ConsoleLine("Error reading entity!");
                return ReadFailed;
            }
            entity = std::move(newEntity);
            return ReadOk;
        } else {
            ConsoleLine(std::string("Expected:\t\", {, or }\nFound:\t") + next);
            return ReadFailed;
        }
    }
}

ReadStatus MapReader::ReadProperty(std::unique_ptr<EntityProperty>& property)
{
    ReleaseChain(property);
    if (ReadQuotedString() != ReadOk) {
        ConsoleLine("Error reading property name!");
        return ReadFailed;
    }
    const std::string key = quotedBuf;
    const auto valueError = [&key] { ConsoleLine("Error reading value of " + key + "!"); };

    if (key == "mapversion") {
        if (ReadQuotedString() != ReadOk) {
            valueError();
            return ReadFailed;
        }
        if (quotedBuf != "220") {
            ConsoleLine("Wrong map version!");
            return ReadFailed;
        }
        return ReadOk;
    }

    auto newProperty = std::make_unique<EntityProperty>();
    newProperty->SetKey(key.c_str());
    if (ReadQuotedString() != ReadOk) {
        valueError();
        return ReadFailed;
    }
    newProperty->SetValue(quotedBuf.c_str());
    if (key == "wad" && MapWadList(newProperty->value) != ReadOk) return ReadFailed;
    property = std::move(newProperty);
    return ReadOk;
}

}  // namespace qvx
