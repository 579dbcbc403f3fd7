// A wireframe drawing of a compiled map seen along one axis, as SVG: a plan
// to read distances and places from.
//
// The compiled file exchanges the map's second and third coordinates (its y
// is the map's height), so the views are taken in the map's own terms: top
// looks down (the map's x to the right, its y up the page), front looks
// along the map's y (x to the right, z up), side looks along the map's x
// (y to the right, z up). None of them is mirrored.
//
// The drawing is fitted to what it draws, the polygons and the point
// entities, its longer side 980 pixels inside a margin of 10. Polygons in
// tool textures (IsToolTexture) are left out unless asked for, so that sky
// and clip brushes neither hide the map nor set its frame. Point entities
// (an "origin" of three numbers and no polygons) are circles with their
// class name as a label; where labels would overlap each other or another
// circle, the entities of rarer classes keep theirs, a class is named once
// within 100 pixels, and the rest show the name on hover only. Below the
// drawing, a scale bar of a round length (a power of two map units, within
// a factor of 1.4 of a fifth of the drawing's width) and the two axes of
// the view. The same input always gives the same bytes.
#pragma once

#include <optional>
#include <string>

#include "format/qvx_reader.h"

namespace qvxtools {

enum class SvgView : int { Top, Front, Side };

struct SvgOptions {
    std::string title;  // the file's name, for the picture's title
    SvgView view = SvgView::Top;
    bool toolTextures = false;  // true: polygons in tool textures are drawn too, in a paler line
};

std::string ExportSvg(const qvx::QvxFile& file, const SvgOptions& options);

// The scale bar's length in map units for a bar of about `target` units: the
// power of two within a factor of the square root of 2 of it (64, 128, 256,
// ...; 0.5 and less for a tiny drawing). Nothing for a target that is not a
// positive finite number.
std::optional<double> ScaleBarLength(double target);

}  // namespace qvxtools
