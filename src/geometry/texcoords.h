// Texture coordinates of a face polygon, in whole texture repeats.
#pragma once

#include "model/model.h"

namespace qvx {

void ComputeTexCoords(Polygon& polygon, const TextureEntry& texture, const MapFace& face);

}  // namespace qvx
