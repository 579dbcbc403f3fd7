// Compiled map files built by hand for tests, straight from the documented
// layout (docs/format.md, "The .qvx file"), without the writer's code: fixtures
// for the reader and qvxinfo, and what the writer's output must equal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "format/qvx_writer.h"
#include "model/model.h"
#include "model/preview_image.h"

namespace qvx::test {

struct HandmadeEntity {
    std::vector<EntityProperty> properties;
    std::vector<Polygon> polygons;
};

struct HandmadeMap {
    std::vector<std::string> textures;
    std::vector<HandmadeEntity> entities;
    PreviewImage preview;
};

// The signature, the dimensions and the preview; then, when the first entity
// has a "wad" property, the counts, its value cut at every ';', the texture
// names and the entities.
std::string QvxBytes(const HandmadeMap& map);

// The texture table of the map's names (every texture 64 x 64).
TextureTable TexturesOf(const HandmadeMap& map);

// Hands an entity to the writer as the compiler does: properties, polygons
// packed `perPack` at a time, end.
void AppendEntity(QvxBody& body, const HandmadeEntity& entity, size_t perPack = 1);

}  // namespace qvx::test
