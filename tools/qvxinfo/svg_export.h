// A wireframe drawing of a compiled map seen along one axis, as SVG.
//
// The compiled file exchanges the map's second and third coordinates (its y
// is the map's height), so the views are taken in the map's own terms: top
// looks down (the file's x to the right, its z up the page), front looks
// along the map's second axis (x to the right, y up), side looks along the
// map's first axis (z to the right, y up). None of them is mirrored.
#pragma once

#include <string>

#include "format/qvx_reader.h"

namespace qvxtools {

enum class SvgView : int { Top, Front, Side };

std::string ExportSvg(const qvx::QvxFile& file, const std::string& title, SvgView view);

}  // namespace qvxtools
