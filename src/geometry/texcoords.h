// Texture coordinates of a face polygon, in whole texture repeats.
#pragma once

#include "model/model.h"

namespace qvx {

void ComputeTexCoords(Polygon& polygon, const TextureEntry& texture, const TexPlacement& placement);
inline void ComputeTexCoords(Polygon& polygon, const TextureEntry& texture, const MapFace& face)
{
    ComputeTexCoords(polygon, texture, face.Placement());
}

}  // namespace qvx
