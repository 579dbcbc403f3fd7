// The checks behind --check.
//
// Winding: the compiler takes each polygon's plane from its vertices in order
// (Newell's method), so seen from the side its normal points to, a polygon
// runs counter-clockwise: at every corner the outline turns left about the
// normal. A convex polygon that turns right at every corner is wound against
// its stored normal; one that turns both ways, or goes round more than once,
// is not convex.
#include "qvxinfo/qvx_check.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <string_view>
#include <utility>

#include "math/vecmath.h"
#include "model/model.h"
#include "qvxinfo/text_format.h"

namespace qvxtools {
namespace {

using qvx::QvxEntity;
using qvx::QvxFile;
using qvx::QvxPlace;
using qvx::QvxPolygon;
using qvx::Vec3;

// Consecutive vertices closer than this are one point. The compiler keeps a
// corner once for every triple of planes that meet in it, so real maps repeat
// corners, off by rounding noise (below 1e-9 in the corpus); this is the
// compiler's own "same place" tolerance.
constexpr double kSamePoint = qvx::kPlaneEpsilon;
// Normals are normalised in double precision: a length further from 1 than
// this was not normalised at all.
constexpr double kUnitLength = 1e-6;
// The compiler's tolerance for a whole polygon lying on a plane.
constexpr double kOffPlane = qvx::kPolygonOnPlaneEpsilon;
// A corner closer than this to the line through its neighbours lies on a
// straight edge and turns neither way: the same tolerance, so that rounding
// noise on collinear corners never counts as a turn.
constexpr double kStraight = qvx::kPolygonOnPlaneEpsilon;

Vec3 Position(const qvx::QvxVertex& v) { return {v.x, v.y, v.z}; }

bool SamePoint(const qvx::QvxVertex& a, const qvx::QvxVertex& b)
{
    return qvx::Length(qvx::Subtract(Position(a), Position(b))) <= kSamePoint;
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

const char* FaultKind(qvx::QvxFault fault)
{
    switch (fault) {
        case qvx::QvxFault::BadSignature:
            return "bad signature";
        case qvx::QvxFault::BadPreviewSize:
            return "bad preview size";
        case qvx::QvxFault::CutOff:
            return "cut off by the end of the file";
        case qvx::QvxFault::NegativeCount:
            return "negative count";
        case qvx::QvxFault::LeftOver:
            return "bytes left over";
    }
    return "layout";
}

class Checker {
   public:
    std::vector<QvxProblem> Run(std::span<const uint8_t> bytes)
    {
        const qvx::QvxScan scan = qvx::ScanQvx(bytes);
        bool layoutFollowed = true;
        for (const qvx::QvxError& error : scan.errors) {
            Add(Severity::Error, error.place, FaultKind(error.fault), error.what);
            // Past the signature and the preview size, the reader stopped short.
            if (error.place.offset >= qvx::kQvxPreviewOffset) layoutFollowed = false;
        }
        const QvxFile& file = scan.file;
        if (layoutFollowed) CheckWadNames(file);
        for (size_t e = 0; e < file.entities.size(); ++e) {
            const QvxEntity& entity = file.entities[e];
            for (size_t p = 0; p < entity.polygons.size(); ++p) CheckPolygon(file, e, p, entity.polygons[p]);
        }
        std::stable_sort(problems_.begin(), problems_.end(), [](const QvxProblem& a, const QvxProblem& b) {
            return a.place.offset < b.place.offset;
        });
        return std::move(problems_);
    }

   private:
    void Add(Severity severity, const QvxPlace& place, std::string kind, std::string what)
    {
        problems_.push_back(QvxProblem{severity, place, std::move(kind), std::move(what)});
    }

    // The WAD names are the first entity's "wad" value cut at every ';'. The
    // key of the first property is not stored: it may be that value too.
    void CheckWadNames(const QvxFile& file)
    {
        const QvxPlace counts{qvx::kQvxHeaderSize};
        if (!file.hasBody) {
            Add(Severity::Warning, counts, "preview only",
                "the file ends after the preview: no WAD name, texture or entity (the map had no \"wad\" "
                "property)");
            return;
        }
        const std::string kind = "WAD names not the first entity's";
        if (file.entities.empty()) {
            Add(Severity::Error, counts, kind,
                "the file holds " + CountOf(file.wads.size(), "WAD name", "WAD names") +
                    " but no entity, whose \"wad\" value they come from");
            return;
        }
        const QvxEntity& first = file.entities.front();
        if (std::ranges::equal(file.wads, qvx::SplitWadValue(first.firstValue))) return;
        const auto wad = std::find_if(first.properties.begin(), first.properties.end(),
                                      [](const auto& property) { return property.first == "wad"; });
        if (wad == first.properties.end()) {
            Add(Severity::Error, counts, kind,
                "the first entity has no \"wad\" property to give the WAD names");
            return;
        }
        const std::vector<std::string_view> pieces = qvx::SplitWadValue(wad->second);
        if (pieces.size() != file.wads.size()) {
            Add(Severity::Error, counts, kind,
                "WAD count " + std::to_string(file.wads.size()) +
                    " disagrees with the first entity's \"wad\" value, which has " +
                    CountOf(pieces.size(), "piece", "pieces"));
            return;
        }
        size_t at = qvx::kQvxHeaderSize + 12;
        for (size_t k = 0; k < pieces.size(); at += file.wads[k].size() + 1, ++k) {
            if (pieces[k] == file.wads[k]) continue;
            Add(Severity::Error, QvxPlace{at}, kind,
                "WAD name " + std::to_string(k) + " " + Quoted(file.wads[k]) + " is not piece " +
                    std::to_string(k) + " of the first entity's \"wad\" value, " + Quoted(pieces[k]));
            return;
        }
    }

    void CheckPolygon(const QvxFile& file, size_t e, size_t p, const QvxPolygon& polygon)
    {
        const auto entity = static_cast<int64_t>(e);
        const auto index = static_cast<int64_t>(p);
        const QvxPlace place{polygon.offset, entity, index};
        auto vertexPlace = [&](size_t v) {
            return QvxPlace{qvx::QvxVertexOffset(polygon, v), entity, index, static_cast<int64_t>(v)};
        };

        if (polygon.textureIndex < 0 || static_cast<size_t>(polygon.textureIndex) >= file.textures.size()) {
            Add(Severity::Error, place, "texture index out of range",
                "texture index " + std::to_string(polygon.textureIndex) + " out of range (the file has " +
                    CountOf(file.textures.size(), "texture", "textures") + ")");
        }

        bool finite = true;
        auto checkFinite = [&](const QvxPlace& where, std::string_view record,
                               std::initializer_list<std::pair<const char*, double>> fields) {
            std::string names;
            for (const auto& [name, value] : fields) {
                if (std::isfinite(value)) continue;
                names += (names.empty() ? "" : ", ") + std::string(name) + " " + Shortest(value);
            }
            if (names.empty()) return;
            Add(Severity::Error, where, "non-finite number",
                "non-finite " + std::string(record) + ": " + names);
            finite = false;
        };
        // Named by the map's axes, which the file keeps with y and z exchanged.
        const qvx::QvxPlane& plane = polygon.plane;
        checkFinite(place, "plane",
                    {{"normal x", plane.x}, {"normal y", plane.z}, {"normal z", plane.y}, {"d", plane.d}});
        for (size_t v = 0; v < polygon.vertices.size(); ++v) {
            const qvx::QvxVertex& vertex = polygon.vertices[v];
            checkFinite(
                vertexPlace(v), "vertex",
                {{"x", vertex.x}, {"y", vertex.z}, {"z", vertex.y}, {"u", vertex.u}, {"v", vertex.v}});
        }
        // Geometry with a NaN or an infinity in it has no meaning to check.
        if (!finite) return;

        const Vec3 normal{plane.x, plane.y, plane.z};
        const double length = qvx::Length(normal);
        if (std::fabs(length - 1.0) > kUnitLength) {
            Add(Severity::Warning, place, "normal not of unit length",
                "normal of length " + Shortest(length) + ", not 1");
        }

        const std::vector<qvx::QvxVertex>& vertices = polygon.vertices;
        const size_t n = vertices.size();
        if (n < 3) {
            Add(Severity::Warning, place, "fewer than three vertices",
                "only " + CountOf(n, "vertex", "vertices"));
            return;
        }

        size_t repeats = 0;
        size_t firstRepeat = 0;
        for (size_t v = n; v-- > 0;) {
            const size_t next = v + 1 == n ? 0 : v + 1;
            if (!SamePoint(vertices[next], vertices[v])) continue;
            ++repeats;
            firstRepeat = next;
        }
        if (repeats > 0) {
            const size_t before = firstRepeat == 0 ? n - 1 : firstRepeat - 1;
            std::string what =
                "vertex " + std::to_string(firstRepeat) + " repeats vertex " + std::to_string(before);
            if (repeats > 1) what += " (" + std::to_string(repeats) + " repeats in all)";
            Add(Severity::Warning, vertexPlace(firstRepeat), "repeated vertices", what);
        }

        if (length == 0.0) return;
        size_t offCount = 0;
        size_t worst = 0;
        double worstDistance = 0.0;
        for (size_t v = 0; v < n; ++v) {
            const double distance = std::fabs(qvx::Dot(normal, Position(vertices[v])) + plane.d) / length;
            if (distance <= kOffPlane) continue;
            ++offCount;
            // Coordinates near the limit of a double give NaN: the worst of all.
            if (distance > worstDistance || std::isnan(distance)) {
                worstDistance = distance;
                worst = v;
            }
        }
        if (offCount > 0) {
            std::string what = "vertex " + std::to_string(worst) + " lies " + Rounded(worstDistance) +
                               " off the polygon's plane";
            if (offCount > 1) what += " (" + std::to_string(offCount) + " vertices farther than 0.001)";
            Add(Severity::Warning, vertexPlace(worst), "vertex off its plane", what);
        }

        CheckTurns(polygon, qvx::Divide(normal, length), place, vertexPlace);
    }

    template <class VertexPlace>
    void CheckTurns(const QvxPolygon& polygon, const Vec3& unitNormal, const QvxPlace& place,
                    const VertexPlace& vertexPlace)
    {
        // The distinct corners, by their indices among the vertices.
        std::vector<size_t> corners;
        const std::vector<qvx::QvxVertex>& vertices = polygon.vertices;
        for (size_t v = 0; v < vertices.size(); ++v) {
            if (corners.empty() || !SamePoint(vertices[v], vertices[corners.back()])) corners.push_back(v);
        }
        while (corners.size() > 1 && SamePoint(vertices[corners.front()], vertices[corners.back()]))
            corners.pop_back();

        size_t left = 0;
        size_t right = 0;
        size_t firstLeft = 0;
        size_t firstRight = 0;
        std::optional<size_t> fold;
        double turning = 0.0;
        const size_t m = corners.size();
        for (size_t k = 0; k < m && m >= 3; ++k) {
            const Vec3 a = Position(vertices[corners[(k + m - 1) % m]]);
            const Vec3 b = Position(vertices[corners[k]]);
            const Vec3 c = Position(vertices[corners[(k + 1) % m]]);
            const Vec3 in = qvx::Subtract(b, a);
            const Vec3 out = qvx::Subtract(c, b);
            const double sine = qvx::Dot(unitNormal, qvx::Cross(in, out));  // scaled by both lengths
            turning += std::atan2(sine, qvx::Dot(in, out));
            const double base = qvx::Length(qvx::Subtract(c, a));
            if (base <= kSamePoint) {
                // The outline goes back the way it came.
                if (!fold) fold = corners[k];
                continue;
            }
            // How far b stands off the line from a to c, positive to the left.
            const double offset = sine / base;
            if (offset > kStraight) {
                if (left++ == 0) firstLeft = corners[k];
            } else if (offset < -kStraight) {
                if (right++ == 0) firstRight = corners[k];
            }
        }

        if (fold) {
            Add(Severity::Warning, vertexPlace(*fold), "not convex",
                "not convex: the outline turns back on itself at vertex " + std::to_string(*fold));
        } else if (left > 0 && right > 0) {
            // The fewer turns are the odd ones out.
            const bool leftMost = left >= right;
            const size_t against = leftMost ? firstRight : firstLeft;
            Add(Severity::Warning, vertexPlace(against), "not convex",
                "not convex: the outline turns " + std::string(leftMost ? "right" : "left") + " at vertex " +
                    std::to_string(against) + " and the other way elsewhere");
        } else if (right > 0) {
            Add(Severity::Warning, place, "wound against its normal",
                "wound clockwise seen from the side its normal points to (the compiler winds "
                "counter-clockwise)");
        } else if (left > 0) {
            if (std::fabs(turning) > 3 * std::numbers::pi) {
                Add(Severity::Warning, place, "not convex",
                    "not convex: the outline goes round " +
                        Rounded(std::round(turning / (2 * std::numbers::pi))) + " times");
            }
        } else {
            Add(Severity::Warning, place, "no area",
                m < 3 ? "fewer than three distinct corners: the polygon has no area"
                      : "its corners lie on one line: the polygon has no area");
        }
    }

    std::vector<QvxProblem> problems_;
};

}  // namespace

std::vector<QvxProblem> CheckQvx(std::span<const uint8_t> bytes) { return Checker().Run(bytes); }

std::string ProblemLine(const QvxProblem& problem)
{
    return std::string(problem.severity == Severity::Error ? "error: " : "warning: ") +
           qvx::DescribePlace(problem.place) + ": " + problem.what;
}

std::string ProblemTally(const std::vector<QvxProblem>& problems)
{
    size_t errors = 0;
    // Each kind once, in order of first appearance, errors before warnings.
    std::vector<std::pair<const QvxProblem*, size_t>> kinds;
    for (const QvxProblem& problem : problems) {
        if (problem.severity == Severity::Error) ++errors;
        auto known = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) {
            return k.first->severity == problem.severity && k.first->kind == problem.kind;
        });
        if (known == kinds.end()) {
            kinds.emplace_back(&problem, 1);
        } else {
            ++known->second;
        }
    }
    std::stable_partition(kinds.begin(), kinds.end(),
                          [](const auto& k) { return k.first->severity == Severity::Error; });
    std::string text = CountOf(errors, "error", "errors") + ", " +
                       CountOf(problems.size() - errors, "warning", "warnings") + "\n";
    for (const auto& [problem, count] : kinds) {
        std::string number = std::to_string(count);
        text += std::string(number.size() < 8 ? 8 - number.size() : 0, ' ') + number +
                (problem->severity == Severity::Error ? "  error    " : "  warning  ") + problem->kind + "\n";
    }
    return text;
}

}  // namespace qvxtools
