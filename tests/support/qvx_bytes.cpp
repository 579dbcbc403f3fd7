/*
 * Assembles a map's bytes by appending field after field to one string, so the order of the calls
 * in QvxBytes is the file layout. Counts go before the items they count, and a map without a WAD
 * list ends after the preview. The other two functions turn the same handmade data into the
 * texture table and the entity calls that the writer takes.
 */
#include "support/qvx_bytes.h"

#include <bit>
#include <cstdint>
#include <string_view>

namespace qvx::test {
namespace {

void PutU32(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The cast keeps the low 32 bits, so -1 becomes FF FF FF FF and a larger value is cut without an
// error.
void PutI32(std::string& bytes, int64_t value) { PutU32(bytes, static_cast<uint32_t>(value)); }

void PutF64(std::string& bytes, double value)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    // Low half first makes all eight bytes little-endian: 1.0 is six zero bytes, then F0 3F.
    PutU32(bytes, static_cast<uint32_t>(bits));
    PutU32(bytes, static_cast<uint32_t>(bits >> 32));
}

void PutString(std::string& bytes, std::string_view text)
{
    bytes.append(text);
    bytes.push_back('\0');
}

}  // namespace

std::string QvxBytes(const HandmadeMap& map)
{
    std::string bytes = "QVX\x03";
    PutI32(bytes, 128);
    PutI32(bytes, 128);
    for (uint32_t pixel : map.preview.pixels) PutU32(bytes, pixel);
    if (map.entities.empty()) return bytes;
    const std::string* wad = nullptr;
    for (const EntityProperty& property : map.entities[0].properties) {
        if (property.key == "wad") {
            wad = &property.value;
            break;
        }
    }
    if (wad == nullptr) return bytes;

    // Starting with one name gives one more name than there are semicolons: "a;b;" yields "a", "b"
    // and an empty one.
    std::vector<std::string> wads(1);
    for (char c : *wad) {
        if (c == ';')
            wads.emplace_back();
        else
            wads.back().push_back(c);
    }
    PutI32(bytes, static_cast<int64_t>(wads.size()));
    PutI32(bytes, static_cast<int64_t>(map.entities.size()));
    PutI32(bytes, static_cast<int64_t>(map.textures.size()));
    for (const std::string& name : wads) PutString(bytes, name);
    for (const std::string& name : map.textures) PutString(bytes, name);
    for (const HandmadeEntity& entity : map.entities) {
        const std::vector<EntityProperty>& properties = entity.properties;
        // The first property goes without its key and is left out of the count: three properties
        // give a value, a 2 and two pairs.
        PutString(bytes, properties.empty() ? std::string() : properties[0].value);
        PutI32(bytes, properties.empty() ? 0 : static_cast<int64_t>(properties.size()) - 1);
        for (size_t i = 1; i < properties.size(); ++i) {
            PutString(bytes, properties[i].key);
            PutString(bytes, properties[i].value);
        }
        PutI32(bytes, static_cast<int64_t>(entity.polygons.size()));
        for (const Polygon& polygon : entity.polygons) {
            PutI32(bytes, polygon.textureIndex);
            PutF64(bytes, polygon.plane.normal.x);
            PutF64(bytes, polygon.plane.normal.y);
            PutF64(bytes, polygon.plane.normal.z);
            PutF64(bytes, polygon.plane.d);
            PutI32(bytes, static_cast<int64_t>(polygon.vertices.size()));
            for (const PolyVertex& v : polygon.vertices) {
                for (double value : {v.x, v.y, v.z, v.u, v.v}) PutF64(bytes, value);
            }
        }
    }
    return bytes;
}

TextureTable TexturesOf(const HandmadeMap& map)
{
    TextureTable textures;
    for (const std::string& name : map.textures) textures.Add({name, 64, 64});
    return textures;
}

void AppendEntity(QvxBody& body, const HandmadeEntity& entity, size_t perPack)
{
    body.BeginEntity(entity.properties);
    std::vector<uint8_t> pack;
    size_t inPack = 0;
    for (const Polygon& polygon : entity.polygons) {
        QvxBody::Pack(polygon, pack);
        // Five polygons at two a pack go out as 2, 2 and, after the loop, 1.
        if (++inPack == perPack) {
            body.AppendPacked(pack, inPack);
            pack.clear();
            inPack = 0;
        }
    }
    // After an exact multiple, or with no polygons, no empty pack is sent.
    if (inPack > 0) body.AppendPacked(pack, inPack);
    body.EndEntity();
}

}  // namespace qvx::test
