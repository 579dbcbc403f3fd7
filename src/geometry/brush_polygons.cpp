// A brush's polygons: each face's corners found, put in winding order,
// given their plane and texture coordinates, in face order.
#include "geometry/brush_polygons.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "geometry/face_faults.h"
#include "geometry/texcoords.h"
#include "parallel/parallel.h"

namespace qvx {
namespace {

// Polygons are ordered on several threads when the squares of their vertex
// counts add up to this much.
constexpr size_t kParallelOrderingWork = size_t{1} << 20;

// The face number is the zero-based position in raw.faces, which is indexed unchecked, so it must
// be smaller than the number of faces.
SourcePlace FacePlace(const RawBrush& raw, size_t face)
{
    return {raw.faces[face].line, raw.place.entity, raw.place.brush, static_cast<int32_t>(face)};
}

// The findings about one face's polygon, placed at the face and told why the
// polygon is short.
class FaceConsole final : public Console {
   public:
    // All but the index is held by reference, so one of these must not outlive the brush data it
    // was made from; BuildBrushPolygons makes a new one for each face.
    FaceConsole(Console& target, const RawBrush& raw, FaceFaults& faults, size_t face)
        : target_(target), raw_(raw), faults_(faults), face_(face)
    {
    }

    void Line(std::string_view text) override { target_.Line(text); }
    void Prompt(std::string_view text) override { target_.Prompt(text); }
    void Report(const Finding& finding) override
    {
        // ComputePlane knows neither brush nor face and leaves the place unset, so a copy is
        // completed here and passed on.
        Finding placed = finding;
        placed.place = FacePlace(raw_, face_);
        if (placed.kind == FindingKind::ShortPolygon) placed.message += ": " + faults_.Describe(face_);
        target_.Report(placed);
    }

   private:
    Console& target_;
    const RawBrush& raw_;
    FaceFaults& faults_;
    size_t face_;
};

// Numbers no farther from 0, and scales no nearer to it, than these leave a
// texture coordinate (a dot product over a texture size and a scale, plus an
// offset over the size) far inside a double.
constexpr double kFarOut = 1e60;
constexpr double kNearZero = 1e-60;

bool Moderate(double value) { return std::fabs(value) <= kFarOut; }
bool Moderate(const TexAxis& axis)
{
    return Moderate(axis.direction.x) && Moderate(axis.direction.y) && Moderate(axis.direction.z) &&
           Moderate(axis.offset);
}
bool ModerateScale(double scale) { return std::fabs(scale) >= kNearZero && Moderate(scale); }

// Whether every u and v of the face is finite, known from its numbers alone
// (`reach`: how far from the origin the brush's corners go).
bool SurelyFinite(const MapFace& face, const TextureEntry& texture, double reach)
{
    return ModerateScale(face.uScale) && ModerateScale(face.vScale) && texture.width != 0 &&
           texture.height != 0 && Moderate(face.uAxis) && Moderate(face.vAxis) && Moderate(reach);
}

// The face's texture coordinates made as the union will make them: when one
// is infinite or not a number, the finding at the face says why.
void SayTexCoordsFault(const RawBrush& raw, size_t face, const Polygon& polygon, const TextureEntry& texture,
                       Console& console)
{
    Polygon textured = polygon.Clone();
    ComputeTexCoords(textured, texture, raw.faces[face]);
    if (std::all_of(textured.vertices.begin(), textured.vertices.end(),
                    [](const PolyVertex& v) { return std::isfinite(v.u) && std::isfinite(v.v); }))
        return;
    Finding finding;
    finding.kind = FindingKind::TextureNotANumber;
    finding.place = FacePlace(raw, face);
    finding.message = TexCoordsFault(texture, raw.faces[face].Placement());
    if (finding.message.empty())
        finding.message =
            "the texture's scales, axes and the face's corners are so far apart in size that its u or v "
            "overflows a double: it is infinite or not a number; use scales nearer 1";
    console.Report(finding);
}

}  // namespace

namespace {

// The brush's polygons, with their texture coordinates or without.
std::optional<Brush> BuildBrush(const RawBrush& raw, const TextureTable& textures, Console& console,
                                unsigned threads, bool texture, const std::vector<uint64_t>* room)
{
    Brush brush;
    brush.place = raw.place;
    brush.polygons = BuildFacePolygons(raw.faces, threads, room);
    std::vector<Polygon>& polygons = brush.polygons;
    for (size_t i = 0; i < polygons.size(); ++i) {
        polygons[i].plane = raw.faces[i].plane;
        polygons[i].faceLine = raw.faces[i].line;
    }
    // Ordering costs the square of a polygon's vertex count and prints
    // nothing: a brush whose polygons hold thousands of copies of a corner has
    // them ordered on several threads, the rest of the work stays in order.
    size_t work = 0;
    for (const Polygon& polygon : polygons) work += polygon.vertices.size() * polygon.vertices.size();
    std::vector<char> ordered(polygons.size(), 0);
    ParallelFor(polygons.size(), work >= kParallelOrderingWork ? threads : 1, 1,
                [&](size_t i) { ordered[i] = OrderAroundCentroid(polygons[i]) ? 1 : 0; });
    FaceFaults faults(raw, polygons);
    // The bounds are those of the corners as found: ordering only moves them.
    ComputeBounds(brush);
    const double reach =
        std::max({std::fabs(brush.boundsMin.x), std::fabs(brush.boundsMin.y), std::fabs(brush.boundsMin.z),
                  std::fabs(brush.boundsMax.x), std::fabs(brush.boundsMax.y), std::fabs(brush.boundsMax.z)});
    // A brush left open on a side is said once, before the faces it leaves short.
    bool failed = false;
    for (size_t i = 0; i < polygons.size(); ++i)
        failed = failed || !ordered[i] || polygons[i].vertices.size() < 3;
    if (failed) [[unlikely]] {
        if (const std::optional<std::string> side = OpenSide(raw, polygons)) {
            Finding finding;
            finding.kind = FindingKind::OpenBrush;
            finding.place = {raw.place.line, raw.place.entity, raw.place.brush, -1};
            finding.message = "the brush's faces do not close it: it is open towards " + *side +
                              ", where no face bounds it, and the faces beside the opening give polygons of "
                              "fewer than 3 vertices; add the missing face";
            console.Report(finding);
        }
    }
    size_t note = 0;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const MapFace& face = raw.faces[i];
        Polygon& polygon = polygons[i];
        // What the reader found in the face line comes before what its polygon shows.
        if (raw.faceNotes) [[unlikely]] {
            for (; note < raw.faceNotes->size() && static_cast<size_t>((*raw.faceNotes)[note].face) == i;
                 ++note) {
                Finding finding;
                finding.kind = FindingKind::PartialNumber;
                finding.place = FacePlace(raw, i);
                finding.message = (*raw.faceNotes)[note].message;
                console.Report(finding);
            }
        }
        polygon.textureIndex = face.textureIndex;
        if (!ordered[i]) {
            console.Line("Error: Degenerate polygon!");
            Finding finding;
            finding.kind = FindingKind::DegeneratePolygon;
            finding.place = FacePlace(raw, i);
            finding.message = "degenerate polygon: the face's " + std::to_string(polygon.vertices.size()) +
                              " corners cannot be put in order around it: " + faults.Describe(i) +
                              "; qvxc stops at it: remove the face or mend the brush";
            console.Report(finding);
            return std::nullopt;
        }
        FaceConsole faceConsole(console, raw, faults, i);
        FaceThePlane(polygon, faceConsole);
        if (!polygon.vertices.empty() && !SurelyFinite(face, textures[face.textureIndex], reach)) [[unlikely]]
            SayTexCoordsFault(raw, i, polygon, textures[face.textureIndex], console);
        if (texture) ComputeTexCoords(polygon, textures[face.textureIndex], face);
    }
    return brush;
}

}  // namespace

std::optional<Brush> BuildBrushPolygons(const RawBrush& raw, const TextureTable& textures, Console& console,
                                        unsigned threads)
{
    return BuildBrush(raw, textures, console, threads, true, nullptr);
}

std::optional<Brush> BuildPackedBrush(const RawBrush& raw, const TextureTable& textures, Console& console,
                                      unsigned threads, const std::vector<uint64_t>* room)
{
    std::optional<Brush> brush = BuildBrush(raw, textures, console, threads, false, room);
    if (!brush) return brush;
    brush->packed = PackedPolygons(brush->polygons, raw.faces);
    if (!brush->packed.Empty()) {
        std::vector<Polygon>().swap(brush->polygons);
    } else {
        // Texture coordinates depend on nothing else the building does.
        for (size_t i = 0; i < brush->polygons.size(); ++i)
            ComputeTexCoords(brush->polygons[i], textures[raw.faces[i].textureIndex], raw.faces[i]);
    }
    return brush;
}

void FaceThePlane(Polygon& polygon, Console& console)
{
    std::vector<PolyVertex>& vertices = polygon.vertices;
    const auto n = static_cast<int32_t>(vertices.size());
    // A copy, since ComputePlane overwrites the polygon's plane. If it refuses, the plane is
    // unchanged, its normal's product with itself is not negative, and nothing is reversed or
    // printed twice.
    const Plane face = polygon.plane;
    ComputePlane(polygon, console);
    if (Dot(polygon.plane.normal, face.normal) < 0) {
        // Swaps from both ends inwards; with five vertices 0 and 4, then 1 and 3 change places and
        // 2 stays. Walking the loop backwards negates the normal.
        for (int32_t k = 0; k < n / 2; ++k) std::swap(vertices[k], vertices[n - 1 - k]);
        // The plane must face the way its face does for the union and the file.
        ComputePlane(polygon, console);
    }
}

bool ComputePlane(Polygon& polygon, Console& console)
{
    const std::vector<PolyVertex>& vertices = polygon.vertices;
    const size_t n = vertices.size();
    if (n < 3) {
        console.Line("Polygon has less than 3 vertices!");
        Finding finding;
        finding.kind = FindingKind::ShortPolygon;
        finding.message =
            "polygon has " + std::to_string(n) + (n == 1 ? " vertex" : " vertices") + ", fewer than 3";
        console.Report(finding);
        return false;
    }
    // Every edge adds to the normal, whose length ends up as twice the area. The square (0,0,5),
    // (2,0,5), (2,2,5), (0,2,5) gives (0,0,8), so the unit normal is (0,0,1) and, with the
    // centroid at z = 5, d is -5.
    Vec3 normal;
    Vec3 sum;
    for (size_t i = 0; i < n; ++i) {
        const PolyVertex& p = vertices[i];
        // The last vertex is paired with the first, which closes the loop.
        const PolyVertex& q = vertices[i + 1 == n ? 0 : i + 1];
        normal.x += (p.y - q.y) * (p.z + q.z);
        normal.y += (p.z - q.z) * (p.x + q.x);
        normal.z += (p.x - q.x) * (p.y + q.y);
        sum = Add(sum, p.Position());
    }
    // Coinciding or collinear vertices sum to about zero. They are refused before the division by
    // the length, and without a message, unlike a short polygon.
    if (std::fabs(normal.x) < kNewellAreaEpsilon && std::fabs(normal.y) < kNewellAreaEpsilon &&
        std::fabs(normal.z) < kNewellAreaEpsilon)
        return false;
    const double length = Length(normal);
    if (length < kNewellAreaEpsilon) return false;
    polygon.plane.normal = Divide(normal, length);
    const Vec3 centroid = Divide(sum, static_cast<double>(n));
    // Puts the centroid at distance zero, so rounding errors in single vertices are averaged out.
    polygon.plane.d = -Dot(centroid, polygon.plane.normal);
    return true;
}

void ComputeBounds(Brush& brush)
{
    // Polygons may have no corners, so the first one that has a vertex is looked for before
    // vertices[0] is read.
    const Polygon* first = nullptr;
    for (const Polygon& polygon : brush.polygons) {
        if (!polygon.vertices.empty()) {
            first = &polygon;
            break;
        }
    }
    if (first == nullptr) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        // The box is inside out: no finite coordinate is above its minimum or below its maximum.
        brush.boundsMin = {kInf, kInf, kInf};
        brush.boundsMax = {-kInf, -kInf, -kInf};
        return;
    }
    Vec3& lo = brush.boundsMin;
    Vec3& hi = brush.boundsMax;
    // Starting from a real vertex instead of zero keeps the origin out of the box: a brush from x
    // = 100 to 200 would otherwise start at 0.
    lo = first->vertices[0].Position();
    hi = lo;
    for (const Polygon& polygon : brush.polygons) {
        for (const PolyVertex& vertex : polygon.vertices) {
            if (vertex.x < lo.x) lo.x = vertex.x;
            if (vertex.y < lo.y) lo.y = vertex.y;
            if (vertex.z < lo.z) lo.z = vertex.z;
            if (vertex.x > hi.x) hi.x = vertex.x;
            if (vertex.y > hi.y) hi.y = vertex.y;
            if (vertex.z > hi.z) hi.z = vertex.z;
        }
    }
}

}  // namespace qvx
