// The compiled map file. All numbers little-endian, no padding; a string is
// its bytes and one zero byte.
//
//   "QVX" and the byte 3                          4 bytes
//   preview width and height, both 128            2 x int32
//   preview pixels, row 0 at the top              16384 x uint32 (0xFF000000 | R << 16 | G << 8 | B)
//   WAD count, entity count, texture count        3 x int32
//   WAD names: the first entity's "wad" value cut at every ';'    strings
//   texture names, in texture index order         strings
//   entities, each: first property's value (its key is left out); count of
//     further properties; their keys and values; polygon count; polygons
//
// A polygon is its texture index (int32), its plane (normal x, y, z and d:
// 4 x float64, points p on it satisfy dot(normal, p) + d = 0), its vertex
// count (int32) and its vertices (x, y, z, u, v: 5 x float64 each).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/preview_image.h"

namespace qvx {

inline constexpr uint8_t kQvxSignature[4] = {'Q', 'V', 'X', 3};
inline constexpr size_t kQvxPreviewOffset = 12;
// Signature, dimensions and preview: what even a map without "wad" holds.
inline constexpr size_t kQvxHeaderSize = kQvxPreviewOffset + 4 * size_t{kPreviewPixelCount};
inline constexpr size_t kQvxPolygonFixedSize = 4 + 4 * 8 + 4;  // texture, plane, vertex count
inline constexpr size_t kQvxVertexSize = 5 * 8;

}  // namespace qvx
