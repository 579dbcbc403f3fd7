// Decodes a compiled map file back into plain values, so that tests can state
// what a file must hold field by field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvx::test {

inline constexpr size_t kQvxHeaderBytes = 65548;  // signature, dimensions, preview

struct DecodedPolygon {
    int32_t textureIndex = 0;
    std::array<double, 4> plane{};                // normal x, y, z, then d
    std::vector<std::array<double, 5>> vertices;  // x, y, z, u, v
};

struct DecodedEntity {
    std::string firstValue;
    std::vector<std::pair<std::string, std::string>> properties;  // second and later
    std::vector<DecodedPolygon> polygons;
};

struct DecodedQvx {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> preview;
    std::vector<std::string> wads;
    std::vector<std::string> textures;
    std::vector<DecodedEntity> entities;
};

// Empty on success; otherwise what is wrong (bad signature, a field cut off
// by the end of the file, bytes left over).
std::string DecodeQvx(const std::string& bytes, DecodedQvx& out);

// Reads a little-endian value at a byte offset (no bounds check).
uint32_t PeekU32(const std::string& bytes, size_t offset);

}  // namespace qvx::test
