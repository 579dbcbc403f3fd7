// Texture coordinates of a face polygon, in whole texture repeats.
#pragma once

#include <string>

#include "model/model.h"

namespace qvx {

void ComputeTexCoords(Polygon& polygon, const TextureEntry& texture, const TexPlacement& placement);

// Why every u or v of a face would be infinite or not a number, with the
// remedy: a scale of 0 or not a number, a texture 0 wide or high, an axis or
// offset that is not finite. Empty when none of these holds.
std::string TexCoordsFault(const TextureEntry& texture, const TexPlacement& placement);
inline void ComputeTexCoords(Polygon& polygon, const TextureEntry& texture, const MapFace& face)
{
    ComputeTexCoords(polygon, texture, face.Placement());
}

}  // namespace qvx
