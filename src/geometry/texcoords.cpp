// STUB
#include "model/model.h"

namespace qvx {
void Polygon::ComputeTexCoords(int32_t, int32_t, const TexAxis&, const TexAxis&, double, double) {}
}  // namespace qvx
