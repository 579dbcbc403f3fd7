/*
 * Names the reason a face ended up without a usable polygon, and puts it into words. The tests run
 * from the widest failure to the narrowest: first the face's own plane, then the number of faces,
 * then faults shared by the whole brush, and last how the face's own corners lie. The brush-wide
 * result is kept in the object after the first question that gets that far, so the faces and
 * polygons it refers to must stay alive and unchanged between calls. The wording step asks for the
 * cause first and then relies on what that left behind.
 */
#include "geometry/face_faults.h"

#include <charconv>
#include <cmath>

namespace qvx {
namespace {

// A closed brush needs four faces at least: a tetrahedron.
constexpr size_t kFewestFaces = 4;
// Corners this close to one line, or to one point, count as lying on it: the
// tolerance within which faces of separately rounded planes coincide.
constexpr double kOnLine = kPolygonOnPlaneEpsilon;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool FinitePlane(const Plane& plane) { return Finite(plane.normal) && std::isfinite(plane.d); }

// How the corners of a polygon lie: on one point, on one line, or spread.
FaceFault CornerSpread(const std::vector<PolyVertex>& vertices)
{
    // Keeps the read of vertices[0] below within bounds.
    if (vertices.empty()) return FaceFault::AtPoint;
    const Vec3 first = vertices[0].Position();
    // The corner farthest from the first, and the line through both.
    Vec3 far = first;
    double farthest = 0.0;
    for (const PolyVertex& vertex : vertices) {
        const double distance = Length(Subtract(vertex.Position(), first));
        if (distance > farthest) {
            farthest = distance;
            far = vertex.Position();
        }
    }
    if (!(farthest > kOnLine)) return std::isfinite(farthest) ? FaceFault::AtPoint : FaceFault::Sliver;
    // The length is above kOnLine here, so this never divides by zero.
    const Vec3 direction = Divide(Subtract(far, first), farthest);
    for (const PolyVertex& vertex : vertices) {
        const Vec3 offset = Subtract(vertex.Position(), first);
        // Removes the part of the offset that runs along the line, leaving the distance from it.
        // With corners (0,0,0), (4,0,0) and (2,1,0) the direction is (1,0,0), and the last corner
        // keeps (0,1,0), a distance of 1.
        const Vec3 across = Subtract(offset, Scale(direction, Dot(offset, direction)));
        // Written as a negated comparison so that a distance that is not a number counts as off
        // the line.
        if (!(Length(across) <= kOnLine)) return FaceFault::Sliver;
    }
    return FaceFault::AlongEdge;
}

FaceFault NoPlaneCause(const MapFace& face)
{
    const Vec3* p = face.points;
    // Only meaningful for a face already known to have no plane: whatever has no equal pair is put
    // down to one line.
    return Equals(p[0], p[1]) || Equals(p[1], p[2]) || Equals(p[0], p[2]) ? FaceFault::SamePoints
                                                                          : FaceFault::PointsOnOneLine;
}

std::string NoPlaneReason(FaceFault cause, const std::string& points)
{
    return cause == FaceFault::SamePoints ? "two of its three points " + points + " are the same"
                                          : "its three points " + points + " lie on one line";
}

}  // namespace

std::string PointsAsWritten(const MapFace& face)
{
    std::string text;
    for (const Vec3& point : face.points) {
        text += "(";
        // The file's second number is z and its third is y, so a point with x 1, y 2, z 3 is
        // written ( 1 3 2 ).
        for (const double value : {point.x, point.z, point.y}) {
            // The shortest form of a double takes at most 24 characters, so the conversion always
            // fits.
            char number[32];
            const std::to_chars_result end = std::to_chars(number, number + sizeof number, value);
            text += ' ';
            text.append(number, end.ptr);
        }
        text += " ) ";
    }
    // Drops the space left after the last point.
    text.pop_back();
    return text;
}

FaceFault FaceFaults::Cause(size_t face)
{
    const MapFace& map = raw_.faces[face];
    // Asked before the brush-wide search, so a face without a plane found there is always a
    // different one from this face.
    if (!FinitePlane(map.plane)) return NoPlaneCause(map);
    if (raw_.faces.size() < kFewestFaces) return FaceFault::FewFaces;
    if (!brushChecked_) {
        brushChecked_ = true;
        // The optional is tested for holding a value, so index 0 counts as found and ends the
        // loop.
        for (size_t i = 0; i < raw_.faces.size() && !faceWithoutPlane_; ++i)
            if (!FinitePlane(raw_.faces[i].plane)) faceWithoutPlane_ = i;
        bool corners = false;
        for (const Polygon& polygon : polygons_) corners = corners || !polygon.vertices.empty();
        if (!corners) {
            // Planes whose normals span space meet in points; when none of
            // those lies behind every face, nothing does.
            brushFault_ = FaceFault::OpenBrush;
            const size_t n = raw_.faces.size();
            for (size_t i = 0; i < n && brushFault_ == FaceFault::OpenBrush; ++i) {
                for (size_t j = i + 1; j < n && brushFault_ == FaceFault::OpenBrush; ++j) {
                    const Vec3 pair = Cross(raw_.faces[i].plane.normal, raw_.faces[j].plane.normal);
                    for (size_t k = j + 1; k < n; ++k) {
                        // The triple product is zero when the three normals lie in one plane.
                        // Normals along x, y and z give 1, hence EmptyBrush; the sides of an
                        // uncapped upright prism all have z 0, give 0 for each triple and stay
                        // OpenBrush.
                        if (std::fabs(Dot(raw_.faces[k].plane.normal, pair)) >= kPlaneEpsilon) {
                            brushFault_ = FaceFault::EmptyBrush;
                            // Leaves only the k loop; the two outer loops stop because brushFault_
                            // has changed.
                            break;
                        }
                    }
                }
            }
        }
    }
    // Such a face keeps every point as lying on it: the others get corners
    // that are not numbers.
    if (faceWithoutPlane_) return FaceFault::OtherFaceNoPlane;
    if (brushFault_) return *brushFault_;
    // Polygons are looked up by face index, so the two lists must run in step.
    const std::vector<PolyVertex>& vertices = polygons_[face].vertices;
    if (vertices.empty()) return FaceFault::OutsideBrush;
    return CornerSpread(vertices);
}

std::string FaceFaults::Describe(size_t face)
{
    const std::string points = PointsAsWritten(raw_.faces[face]);
    const std::string plane = "the face's plane " + points;
    switch (Cause(face)) {
        case FaceFault::PointsOnOneLine:
            return "the face's three points " + points + " lie on one line, so they give no plane";
        case FaceFault::SamePoints:
            return "two of the face's three points " + points + " are the same, so they give no plane";
        case FaceFault::OtherFaceNoPlane: {
            // Safe to dereference only because Cause, called in the switch above, returns this
            // value solely when the index is set.
            const MapFace& other = raw_.faces[*faceWithoutPlane_];
            return "face " + std::to_string(*faceWithoutPlane_) + " of the brush has no plane, as " +
                   NoPlaneReason(NoPlaneCause(other), PointsAsWritten(other)) +
                   ": it leaves the brush's corners undefined";
        }
        case FaceFault::FewFaces:
            return "the brush has only " + std::to_string(raw_.faces.size()) +
                   (raw_.faces.size() == 1 ? " face" : " faces") + ", and a closed brush needs at least " +
                   std::to_string(kFewestFaces);
        case FaceFault::EmptyBrush:
            return "the brush's planes leave it empty: no point lies behind all of its " +
                   std::to_string(raw_.faces.size()) +
                   " faces (an inside-out brush, its faces turned the wrong way, or a face moved past the "
                   "opposite one)";
        case FaceFault::OpenBrush:
            return "no three of the brush's planes meet in one point: the brush is open, its faces all "
                   "parallel to one line";
        case FaceFault::OutsideBrush:
            return plane + " does not touch the brush: the other faces cut it off";
        case FaceFault::AlongEdge:
            return plane + " meets the brush only along an edge";
        case FaceFault::AtPoint:
            return plane + " meets the brush only at a point";
        case FaceFault::Sliver:
            break;
    }
    return plane + " only grazes the brush, in a sliver";
}

}  // namespace qvx
