#include "geometry/face_faults.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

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

// A face's outward normal leans towards a direction by more than this when it
// bounds the brush there: the brush then closes within a few billion units.
constexpr double kOpenSlack = 1e-9;
// Brushes of more faces are tested along the axes only: the pairs of planes
// would cost too much for a finding.
constexpr size_t kMostFacesForPairs = 128;

// Whether no face bounds the brush towards `direction`: every outward normal
// points away from it, or across.
bool OpenTowards(const RawBrush& raw, const Vec3& direction)
{
    for (const MapFace& face : raw.faces)
        if (!(Dot(face.plane.normal, direction) <= kOpenSlack)) return false;
    return true;
}

// The direction named in the map's axes (the program's y and z exchanged).
std::string DirectionText(const Vec3& direction)
{
    const double map[3] = {direction.x, direction.z, direction.y};
    static const char* const kAxisNames[3][2] = {{"+x", "-x"}, {"+y", "-y"}, {"+z (up)", "-z (down)"}};
    for (int axis = 0; axis < 3; ++axis) {
        const int a = (axis + 1) % 3;
        const int b = (axis + 2) % 3;
        if (map[a] == 0 && map[b] == 0 && map[axis] != 0) return kAxisNames[axis][map[axis] > 0 ? 0 : 1];
    }
    std::string text = "(";
    for (const double value : map) {
        char number[32];
        std::snprintf(number, sizeof number, " %.3g", value == 0 ? 0.0 : value);
        text += number;
    }
    return text + " )";
}

}  // namespace

std::optional<std::string> OpenSide(const RawBrush& raw, const std::vector<Polygon>& polygons)
{
    if (raw.faces.size() < kFewestFaces) return std::nullopt;
    for (const MapFace& face : raw.faces)
        if (!HasPlane(face)) return std::nullopt;
    if (std::none_of(polygons.begin(), polygons.end(),
                     [](const Polygon& polygon) { return !polygon.vertices.empty(); }))
        return std::nullopt;
    // A missing face of a box leaves it open along an axis: those first.
    static const Vec3 kAxes[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const Vec3& axis : kAxes)
        if (OpenTowards(raw, axis)) return DirectionText(axis);
    // Otherwise the directions in which no face bounds the brush form a cone
    // whose edges lie along two of its planes at once: the cross products of
    // pairs of normals, either way.
    const size_t n = raw.faces.size();
    if (n > kMostFacesForPairs) return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const Vec3 edge = Cross(raw.faces[i].plane.normal, raw.faces[j].plane.normal);
            const double length = Length(edge);
            if (!(length > kOpenSlack)) continue;
            const Vec3 direction = Divide(edge, length);
            if (OpenTowards(raw, direction)) return DirectionText(direction);
            if (OpenTowards(raw, Scale(direction, -1.0))) return DirectionText(Scale(direction, -1.0));
        }
    }
    return std::nullopt;
}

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
