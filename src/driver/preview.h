// The preview picture that heads the compiled map: sampled from the bitmap
// named, or generated when it cannot be used.
#pragma once

#include <string>

#include "console/console.h"
#include "model/preview_image.h"
#include "picture/preview_picture.h"

namespace qvx {

// Samples the picture from a BMP file; when the file cannot be used, prints
// the fallback line, reports why and generates it, and tells `unusable` so
// when given. With `drawn` the report says that a drawing of the map takes
// its place (the compile draws it; the generated picture is returned all
// the same).
PreviewImage LoadPreviewImage(const std::string& name, Console& console, bool drawn = false,
                              bool* unusable = nullptr);

}  // namespace qvx
