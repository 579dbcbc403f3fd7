#include "geometry/face_faults.h"

#include <array>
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

// Points of finite numbers so far out that the cross product of their
// differences is too long for a double: normalising it gives a normal of no
// length (finite numbers all), and such a plane has every point on it.
bool PlaneOverflows(const MapFace& face)
{
    const Vec3* p = face.points;
    return Finite(p[0]) && Finite(p[1]) && Finite(p[2]) &&
           !std::isfinite(Length(Cross(Subtract(p[2], p[1]), Subtract(p[0], p[1]))));
}

bool HasPlane(const MapFace& face) { return FinitePlane(face.plane) && !PlaneOverflows(face); }

// How the corners of a polygon lie: on one point, on one line, or spread.
FaceFault CornerSpread(const std::vector<PolyVertex>& vertices)
{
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
    const Vec3 direction = Divide(Subtract(far, first), farthest);
    for (const PolyVertex& vertex : vertices) {
        const Vec3 offset = Subtract(vertex.Position(), first);
        const Vec3 across = Subtract(offset, Scale(direction, Dot(offset, direction)));
        if (!(Length(across) <= kOnLine)) return FaceFault::Sliver;
    }
    return FaceFault::AlongEdge;
}

// A number's text is cut to this length in messages: a token may be long.
constexpr size_t kShownNumber = 40;

// The nine numbers of a face's points in the order of its line, as text.
std::array<std::string, 9> WrittenNumbers(const RawBrush& brush, size_t face)
{
    std::array<std::string, 9> texts;
    static const std::vector<RawBrush::UnreadNumber> kNone;
    const std::vector<RawBrush::UnreadNumber>& kept = brush.unreadNumbers ? *brush.unreadNumbers : kNone;
    auto unread = kept.begin();
    while (unread != kept.end() && static_cast<size_t>(unread->face) != face) ++unread;
    size_t at = 0;
    for (const Vec3& point : brush.faces[face].points) {
        for (const double value : {point.x, point.z, point.y}) {
            std::string& text = texts[at++];
            if (KeepsNumberText(value) && unread != kept.end() && static_cast<size_t>(unread->face) == face) {
                text = unread->text.substr(0, kShownNumber);
                if (unread->text.size() > kShownNumber) text += "...";
                ++unread;
            } else {
                char number[32];
                const std::to_chars_result end = std::to_chars(number, number + sizeof number, value);
                text.assign(number, end.ptr);
            }
        }
    }
    return texts;
}

std::string PointText(const std::array<std::string, 9>& numbers, size_t point)
{
    return "( " + numbers[3 * point] + " " + numbers[3 * point + 1] + " " + numbers[3 * point + 2] + " )";
}

FaceFault NoPlaneCause(const MapFace& face)
{
    const Vec3* p = face.points;
    bool infinite = false;
    for (size_t i = 0; i < 3; ++i) {
        for (const double value : {p[i].x, p[i].y, p[i].z}) {
            if (std::isnan(value)) return FaceFault::PointNotANumber;
            infinite = infinite || std::isinf(value);
        }
    }
    if (infinite) return FaceFault::PointInfinite;
    if (Equals(p[0], p[1]) || Equals(p[1], p[2]) || Equals(p[0], p[2])) return FaceFault::SamePoints;
    // Points on one line have a cross product of no length; one too long for
    // a double, or a distance from the origin that is, is overflow.
    if (PlaneOverflows(face) || (Finite(face.plane.normal) && !std::isfinite(face.plane.d)))
        return FaceFault::PlaneOverflows;
    return FaceFault::PointsOnOneLine;
}

// Why a face has no plane, `whose` naming it ("the face's", "its").
std::string NoPlaneReason(FaceFault cause, const RawBrush& brush, size_t face, const std::string& whose)
{
    const std::array<std::string, 9> numbers = WrittenNumbers(brush, face);
    const std::string points =
        PointText(numbers, 0) + " " + PointText(numbers, 1) + " " + PointText(numbers, 2);
    if (cause == FaceFault::PointInfinite || cause == FaceFault::PointNotANumber) {
        // The first point with such a number, and that number.
        const Vec3* p = brush.faces[face].points;
        for (size_t at = 0; at < 9; ++at) {
            const Vec3& point = p[at / 3];
            const double value = at % 3 == 0 ? point.x : at % 3 == 1 ? point.z : point.y;
            if (std::isfinite(value)) continue;
            const std::string shown = whose + " point " + PointText(numbers, at / 3) + " has a coordinate ";
            if (std::isnan(value)) return shown + "that is not a number (" + numbers[at] + ")";
            return shown + "too large for a double (" + numbers[at] + " reads as " +
                   (value < 0 ? "minus infinity)" : "infinity)");
        }
    }
    switch (cause) {
        case FaceFault::SamePoints:
            return "two of " + whose + " three points " + points + " are the same";
        case FaceFault::PlaneOverflows:
            return whose + " three points " + points +
                   " have coordinates too large for a double to hold the plane through them";
        default:
            return whose + " three points " + points + " lie on one line";
    }
}

}  // namespace

std::string PointsAsWritten(const RawBrush& brush, size_t face)
{
    const std::array<std::string, 9> numbers = WrittenNumbers(brush, face);
    return PointText(numbers, 0) + " " + PointText(numbers, 1) + " " + PointText(numbers, 2);
}

FaceFault FaceFaults::Cause(size_t face)
{
    const MapFace& map = raw_.faces[face];
    if (!HasPlane(map)) return NoPlaneCause(map);
    if (raw_.faces.size() < kFewestFaces) return FaceFault::FewFaces;
    if (!brushChecked_) {
        brushChecked_ = true;
        for (size_t i = 0; i < raw_.faces.size() && !faceWithoutPlane_; ++i)
            if (!HasPlane(raw_.faces[i])) faceWithoutPlane_ = i;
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
                        if (std::fabs(Dot(raw_.faces[k].plane.normal, pair)) >= kPlaneEpsilon) {
                            brushFault_ = FaceFault::EmptyBrush;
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
    const std::vector<PolyVertex>& vertices = polygons_[face].vertices;
    if (vertices.empty()) return FaceFault::OutsideBrush;
    return CornerSpread(vertices);
}

std::string FaceFaults::Describe(size_t face)
{
    const std::string points = PointsAsWritten(raw_, face);
    const std::string plane = "the face's plane " + points;
    switch (const FaceFault cause = Cause(face)) {
        case FaceFault::PointsOnOneLine:
        case FaceFault::SamePoints:
        case FaceFault::PlaneOverflows:
            return NoPlaneReason(cause, raw_, face, "the face's") + ", so they give no plane";
        case FaceFault::PointInfinite:
        case FaceFault::PointNotANumber:
            return NoPlaneReason(cause, raw_, face, "the face's") + ", so the face has no plane";
        case FaceFault::OtherFaceNoPlane: {
            const size_t other = *faceWithoutPlane_;
            return "face " + std::to_string(other) + " of the brush has no plane, as " +
                   NoPlaneReason(NoPlaneCause(raw_.faces[other]), raw_, other, "its") +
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
