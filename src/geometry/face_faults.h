// Why a face gives no usable polygon, for the person who has to mend it: the
// cause behind a polygon of fewer than three vertices or one whose corners
// cannot be put in order. Only asked once a face has failed; nothing here
// changes what is built.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/model.h"

namespace qvx {

enum class FaceFault : int {
    PointsOnOneLine,   // the face's three points give no plane
    SamePoints,        // two of the three points are one
    PointInfinite,     // a point's number reads as infinity (1e400, inf): no plane
    PointNotANumber,   // a point's number reads as no number at all (nan): no plane
    PlaneOverflows,    // the points are so far out that their plane overflows a double
    OtherFaceNoPlane,  // another face of the brush has no plane: its corners spoil every face's
    FewFaces,          // the brush has fewer than four faces
    EmptyBrush,        // no point lies behind every face: inside-out, or a face moved past its opposite
    OpenBrush,         // no three planes meet in one point
    OutsideBrush,      // the face's plane does not reach the solid the other faces bound
    AlongEdge,         // the plane meets the brush along an edge only
    AtPoint,           // the plane meets the brush at a point only
    Sliver,            // the corners span almost no area
};

// The causes of a brush's failed faces. The brush-wide ones are worked out
// once, when first asked.
class FaceFaults {
   public:
    // The polygons in face order, as the corner search left them (the
    // vertex counts are all that is read).
    FaceFaults(const RawBrush& raw, const std::vector<Polygon>& polygons) : raw_(raw), polygons_(polygons) {}

    FaceFault Cause(size_t face);
    // The cause in words, naming the face's points as the map writes them:
    // "the face's plane ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) meets the brush only
    // along an edge".
    std::string Describe(size_t face);

   private:
    const RawBrush& raw_;
    const std::vector<Polygon>& polygons_;
    // The first face without a plane; EmptyBrush or OpenBrush when no face
    // has a corner.
    bool brushChecked_ = false;
    std::optional<size_t> faceWithoutPlane_;
    std::optional<FaceFault> brushFault_;
};

// A brush with corners whose faces do not close it: a direction, in the
// map's axes, in which no face bounds it, as findings name it ("-z (down)",
// "( 0.707 0 -0.707 )"). Nothing for a closed brush, and for the brushes
// whose fault FaceFaults already names brush-wide (fewer than four faces, a
// face without a plane, no corner at all). Asked only of brushes with a
// failed face: it costs the cube of the face count.
std::optional<std::string> OpenSide(const RawBrush& raw, const std::vector<Polygon>& polygons);

// A face's three points as the map writes them (the file's order of numbers),
// each number in the shortest form that reads back the same, and one that
// reads as no finite double as the map's text of it (when the brush kept it).
std::string PointsAsWritten(const RawBrush& brush, size_t face);

}  // namespace qvx
