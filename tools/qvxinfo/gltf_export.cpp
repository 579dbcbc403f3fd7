#include "qvxinfo/gltf_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "console/console.h"
#include "model/model.h"
#include "model/tool_textures.h"
#include "qvxinfo/png_writer.h"
#include "qvxinfo/qvx_json.h"

namespace qvxtools {
namespace {

// glTF's numbers for what the file uses.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kNearest = 9728;
constexpr int kNearestMipmapNearest = 9984;
constexpr int kRepeat = 10497;
constexpr uint32_t kGlbMagic = 0x46546C67;   // "glTF"
constexpr uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kBinChunk = 0x004E4942;   // "BIN\0"

// The name of the material for polygons whose texture index names no
// texture of the file.
constexpr std::string_view kNoTexture = "no texture";

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A stored point in glTF's frame; 0 - z keeps a zero positive.
Vec ToGltf(double x, double y, double z) { return {x, y, 0.0 - z}; }

// Short is kept apart from Unusable because the export reports a separate count for each.
enum class Fitness : int { Usable, Short, Unusable };

// Whether a polygon can become triangles: three corners or more, finite
// numbers, a normal of some length.
Fitness FitnessOf(const qvx::QvxPolygon& polygon)
{
    // Tested first, so a polygon with two corners and a zero normal counts as short, not as
    // unusable.
    if (polygon.vertices.size() < 3) return Fitness::Short;
    const qvx::QvxPlane& n = polygon.plane;
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Build divides the normal by this length, so zero, infinite and NaN lengths all have to stop
    // here.
    if (!std::isfinite(length) || !(length > 0.0)) return Fitness::Unusable;
    const bool finite =
        std::all_of(polygon.vertices.begin(), polygon.vertices.end(), [](const qvx::QvxVertex& v) {
            return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
                   std::isfinite(v.v);
        });
    return finite ? Fitness::Usable : Fitness::Unusable;
}

void AppendFloat(std::string& out, float value)
{
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // float, with a decimal point in any locale; 32 characters are more than a float needs that
    // way.
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), result.ptr);
}

template <typename T>
void AppendLittleEndian(std::string& out, T value)
{
    // Copying the bits lets floats and integers share the code, and shifting them out low byte
    // first makes the result independent of the host's byte order: kGlbMagic leaves as 67 6C 54
    // 46, the letters glTF.
    static_assert(sizeof(T) == 4);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

void PadTo4(std::string& out, char fill)
{
    while (out.size() % 4 != 0) out.push_back(fill);
}

// One draw call's worth: the polygons of one entity (or of its tool part)
// in one material.
struct Primitive {
    // Index into the JSON's materials, equal to the key in MeshDraft.
    size_t material = 0;
    std::vector<float> positions;  // x, y, z per corner
    std::vector<float> normals;
    std::vector<float> texcoords;  // u, v per corner
    // Three per triangle, counted from this primitive's own first corner and not from the start of
    // the shared buffer view, because each primitive gets accessors of its own.
    std::vector<uint32_t> indices;
    // Bounds of the positions, which glTF requires on a POSITION accessor. The first corner
    // overwrites these zeros, so they never widen the box.
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

// Primitives by material index, so that they come out in material order.
using MeshDraft = std::map<size_t, Primitive>;

// Expects a polygon that passed FitnessOf and a normal already in glTF's frame. Every corner is
// stored anew with the polygon's normal, so neighbouring polygons share no vertices and shade
// flat.
void AddPolygon(Primitive& primitive, const qvx::QvxPolygon& polygon, const Vec& normal)
{
    const size_t count = polygon.vertices.size();
    std::vector<Vec> corners;
    corners.reserve(count);
    for (const qvx::QvxVertex& v : polygon.vertices) corners.push_back(ToGltf(v.x, v.y, v.z));
    // The frame change is a reflection, so the stored order (counter-clockwise
    // about the stored normal) turns clockwise: the fan runs the other way,
    // unless the corners themselves say otherwise.
    Vec area{};
    // Sums the cross products of the whole fan, giving a vector along the corners' own normal,
    // twice the polygon's area long. Using all triangles means that three corners in a line at the
    // start cannot decide the direction alone.
    for (size_t k = 1; k + 1 < count; ++k) {
        const Vec c = Cross(Sub(corners[k], corners[0]), Sub(corners[k + 1], corners[0]));
        area = {area[0] + c[0], area[1] + c[1], area[2] + c[2]};
    }
    // A unit square (0,0) (1,0) (1,1) (0,1) at z = 0 with stored normal (0,0,1) arrives with
    // normal (0,0,-1); its area sums to (0,0,2), the dot product is -2, and the order is reversed.
    // A dot product of zero, as for corners without area, reverses too.
    const bool reverse = !(Dot(area, normal) > 0.0);
    // Taken before the corners are appended: it is the index that the first of them will get.
    const auto first = static_cast<uint32_t>(primitive.positions.size() / 3);
    const bool empty = first == 0;
    for (size_t n = 0; n < count; ++n) {
        // Reversing keeps corner 0 in front: four corners are read as 0, 3, 2, 1. The modulo turns
        // the 4 that n = 0 would give back into 0.
        const size_t k = reverse ? (count - n) % count : n;
        const qvx::QvxVertex& v = polygon.vertices[k];
        for (size_t axis = 0; axis < 3; ++axis) {
            // The bounds below use this narrowed value, the same one that is stored; bounds taken
            // from the doubles could differ from the stored positions by rounding.
            const auto value = static_cast<float>(corners[k][axis]);
            primitive.positions.push_back(value);
            primitive.normals.push_back(static_cast<float>(normal[axis]));
            if (empty && n == 0) {
                primitive.min[axis] = value;
                primitive.max[axis] = value;
            } else {
                primitive.min[axis] = std::min(primitive.min[axis], value);
                primitive.max[axis] = std::max(primitive.max[axis], value);
            }
        }
        primitive.texcoords.push_back(static_cast<float>(v.u));
        primitive.texcoords.push_back(static_cast<float>(v.v));
    }
    // Four corners starting at index 4 give the triangles 4 5 6 and 4 6 7.
    for (uint32_t k = 1; k + 1 < count; ++k) {
        primitive.indices.push_back(first);
        primitive.indices.push_back(first + k);
        primitive.indices.push_back(first + k + 1);
    }
}

// Material colours for textures without a picture: a light colour of the
// texture's own (FNV-1a of its name), so that neighbours differ.
std::array<float, 3> PlainColour(std::string_view name)
{
    uint32_t hash = 2166136261u;
    // The cast keeps bytes above 0x7F from being sign-extended, and the unsigned product wraps at
    // 32 bits, as FNV-1a expects.
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    std::array<float, 3> colour{};
    // Each of the three low bytes of the hash sets one channel, from 0.35 for byte 0 to 0.95 for
    // byte 255.
    for (size_t i = 0; i < 3; ++i)
        colour[i] = static_cast<float>(0.35 + 0.6 * ((hash >> (8 * i)) & 0xFF) / 255.0);
    return colour;
}

// The index tells entities with the same first value apart; entity 3 with an empty first value
// becomes "entity 3".
std::string NodeName(const qvx::QvxEntity& entity, size_t index)
{
    return (entity.firstValue.empty() ? std::string("entity") : entity.firstValue) + " " +
           std::to_string(index);
}

// The entity's first value and properties as one JSON object; a key met
// again (as the first value's "firstValue" too) gets " (2)", " (3)" ...
// after it.
void AppendExtras(std::string& json, const qvx::QvxEntity& entity)
{
    // Holds the names as encoded, quotes included, so keys that differ in bytes but give the same
    // JSON text also count as duplicates.
    std::set<std::string> taken;
    auto member = [&](std::string_view key, std::string_view value) {
        std::string name;
        AppendGltfString(name, key);
        // Tries numbers until a name is free: the keys "a", "a (2)", "a" come out as "a", "a (2)",
        // "a (3)".
        for (int n = 2; taken.contains(name); ++n) {
            name.clear();
            AppendGltfString(name, std::string(key) + " (" + std::to_string(n) + ")");
        }
        // Has to come before the insert, because an empty set is what marks the first member.
        json += taken.empty() ? "" : ",";
        taken.insert(name);
        json += name + ":";
        AppendGltfString(json, value);
    };
    json += "{";
    member("firstValue", entity.firstValue);
    for (const auto& [key, value] : entity.properties) member(key, value);
    json += "}";
}

// ---------------------------------------------------------------- entities

// Three or more numbers separated by spaces, as the lighting tools read an
// entity's value; nothing when a word is not a finite number.
std::optional<std::vector<double>> NumbersOf(std::string_view text)
{
    std::vector<double> numbers;
    size_t at = 0;
    while (true) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at == text.size()) break;
        double value = 0.0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        const size_t stop = static_cast<size_t>(end - text.data());
        if (error != std::errc() || !std::isfinite(value) ||
            (stop < text.size() && text[stop] != ' ' && text[stop] != '\t'))
            return std::nullopt;
        numbers.push_back(value);
        at = stop;
    }
    return numbers;
}

// The entity's last value for `key` (the one the game keeps), or nothing.
std::optional<std::string_view> ValueOf(const qvx::QvxEntity& entity, std::string_view key)
{
    std::optional<std::string_view> found;
    for (const auto& [name, value] : entity.properties) {
        if (name == key) found = value;
    }
    return found;
}

double NumberOf(const qvx::QvxEntity& entity, std::string_view key)
{
    const std::optional<std::string_view> text = ValueOf(entity, key);
    const std::optional<std::vector<double>> numbers = text ? NumbersOf(*text) : std::nullopt;
    return numbers && numbers->size() == 1 ? numbers->front() : 0.0;
}

std::optional<Vec> OriginOf(const qvx::QvxEntity& entity)
{
    const std::optional<std::string_view> text = ValueOf(entity, "origin");
    const std::optional<std::vector<double>> numbers = text ? NumbersOf(*text) : std::nullopt;
    if (!numbers || numbers->size() != 3) return std::nullopt;
    return Vec{(*numbers)[0], (*numbers)[1], (*numbers)[2]};
}

// A map point or direction in glTF's frame.
Vec MapToGltf(const Vec& p) { return {p[0], p[2], 0.0 - p[1]}; }

enum class LightKind { Point, Spot, Directional };

struct MapLight {
    LightKind kind = LightKind::Point;
    std::array<double, 3> colour{1.0, 1.0, 1.0};  // linear, its brightest channel 1
    double intensity = 0.0;                       // candela, or lux for a directional light
    Vec direction{0.0, 0.0, -1.0};                // glTF axes: where the light goes
    double innerCone = 0.0;                       // radians from the axis
    double outerCone = 0.0;
};

// How bright a viewer is to draw a map's light. A lamp of brightness B
// gives a surface that faces it from d units the illuminance
// pi * kLampArea * B / d^2 lux, and pi lux draws a white Lambertian surface
// at its own colour: the usual 200 shows a wall 141 units away as it is, one
// twice as far at a quarter, about the pool of light the lighting tools give
// it with their inverse-square falloff. A sun of brightness B gives
// pi * B / kSunBrightness lux: the usual 200 draws a face turned to it at its
// own colour.
constexpr double kLampArea = 100.0;
constexpr double kSunBrightness = 200.0;
constexpr double kPi = 3.14159265358979323846;

// The lighting tools' defaults: a point light without a brightness has 300,
// a spot or a sun 500; a spot's inner cone is 10 degrees and its outer one
// the inner one.
constexpr double kPointBrightness = 300.0;
constexpr double kSpotBrightness = 500.0;
constexpr double kSpotCone = 10.0;

// The light of a light entity ("light", "light_spot", "light_environment"
// with an origin), as the lighting tools read its values: "_light" is
// "R G B brightness" (the colour scaled by brightness / 255), "R G B" or one
// grey brightness; without it "light" is a white brightness. A spot points
// at its target's origin, else along "angle" (-1 up, -2 down; else the yaw
// of "angles") raised by "pitch" (else the pitch of "angles"), as a sun does.
std::optional<MapLight> LightOf(const qvx::QvxEntity& entity,
                                const std::map<std::string, Vec, std::less<>>& targets)
{
    MapLight light;
    if (entity.firstValue == "light") {
        light.kind = LightKind::Point;
    } else if (entity.firstValue == "light_spot") {
        light.kind = LightKind::Spot;
    } else if (entity.firstValue == "light_environment") {
        light.kind = LightKind::Directional;
    } else {
        return std::nullopt;
    }
    const std::optional<Vec> origin = OriginOf(entity);
    if (!origin) return std::nullopt;

    std::array<double, 3> rgb{};
    const std::optional<std::string_view> text = ValueOf(entity, "_light");
    const std::optional<std::vector<double>> numbers = text ? NumbersOf(*text) : std::nullopt;
    if (numbers && numbers->size() >= 4) {
        for (size_t i = 0; i < 3; ++i) rgb[i] = (*numbers)[i] * (*numbers)[3] / 255.0;
    } else if (numbers && numbers->size() == 3) {
        for (size_t i = 0; i < 3; ++i) rgb[i] = (*numbers)[i];
    } else if (numbers && numbers->size() == 1) {
        rgb.fill(numbers->front());
    } else {
        rgb.fill(NumberOf(entity, "light"));
    }
    for (double& c : rgb) c = std::max(c, 0.0);
    double brightest = std::max({rgb[0], rgb[1], rgb[2]});
    if (!(brightest > 0.0)) {
        rgb.fill(1.0);
        brightest = light.kind == LightKind::Point ? kPointBrightness : kSpotBrightness;
    } else {
        for (double& c : rgb) c /= brightest;
    }
    light.colour = rgb;
    light.intensity =
        light.kind == LightKind::Directional ? kPi * brightest / kSunBrightness : kPi * kLampArea * brightest;
    if (light.kind == LightKind::Point) return light;

    const double degrees = kPi / 180.0;
    Vec along{};
    const std::optional<std::string_view> target = ValueOf(entity, "target");
    const auto aim = target && light.kind == LightKind::Spot ? targets.find(*target) : targets.end();
    if (aim != targets.end()) along = Sub(aim->second, *origin);
    if (!(Dot(along, along) > 0.0)) {
        const std::optional<std::string_view> anglesText = ValueOf(entity, "angles");
        const std::optional<std::vector<double>> angles = anglesText ? NumbersOf(*anglesText) : std::nullopt;
        const bool hasAngles = angles && angles->size() == 3;
        const double angle = NumberOf(entity, "angle");
        if (angle == -1.0) {
            along = {0.0, 0.0, 1.0};
        } else if (angle == -2.0) {
            along = {0.0, 0.0, -1.0};
        } else {
            const double yaw = (angle != 0.0 ? angle : hasAngles ? (*angles)[1] : 0.0) * degrees;
            const double keyed = NumberOf(entity, "pitch");
            const double pitch = (keyed != 0.0 ? keyed : hasAngles ? (*angles)[0] : 0.0) * degrees;
            along = {std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
        }
    }
    const double length = std::sqrt(Dot(along, along));
    along = {along[0] / length, along[1] / length, along[2] / length};
    light.direction = MapToGltf(along);
    if (light.kind == LightKind::Spot) {
        // glTF wants 0 <= inner < outer <= 90 degrees; the tools treat an
        // outer cone inside the inner one as the inner one.
        const double keyedInner = NumberOf(entity, "_cone");
        const double inner = std::clamp(keyedInner > 0.0 ? keyedInner : kSpotCone, 0.5, 90.0);
        const double keyedOuter = NumberOf(entity, "_cone2");
        const double outer = std::clamp(keyedOuter > 0.0 ? keyedOuter : inner, inner, 90.0);
        light.outerCone = outer * degrees;
        light.innerCone = std::min(inner * degrees, light.outerCone * 0.95);
    }
    return light;
}

// The rotation (x, y, z, w) that turns a light's -z, the way glTF's lights
// shine, to `d` (a unit vector).
std::array<double, 4> RotationTo(const Vec& d)
{
    const double w = 1.0 - d[2];
    if (w < 1e-9) return {0.0, 1.0, 0.0, 0.0};  // straight along +z: half a turn about y
    const double length = std::sqrt(d[1] * d[1] + d[0] * d[0] + w * w);
    return {d[1] / length, -d[0] / length, 0.0, w / length};
}

std::string LightJson(const MapLight& light, std::string_view name)
{
    static constexpr std::array<std::string_view, 3> kTypes = {"point", "spot", "directional"};
    std::string json = "{\"name\":";
    AppendGltfString(json, name);
    json += ",\"type\":\"";
    json += kTypes[static_cast<size_t>(light.kind)];
    json += "\",\"color\":[";
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) json += ",";
        AppendFloat(json, static_cast<float>(light.colour[i]));
    }
    json += "],\"intensity\":";
    AppendFloat(json, static_cast<float>(light.intensity));
    if (light.kind == LightKind::Spot) {
        json += ",\"spot\":{\"innerConeAngle\":";
        AppendFloat(json, static_cast<float>(light.innerCone));
        json += ",\"outerConeAngle\":";
        AppendFloat(json, static_cast<float>(light.outerCone));
        json += "}";
    }
    json += "}";
    return json;
}

void AppendFloats(std::string& json, std::string_view key, const double* values, size_t count)
{
    json += ",\"";
    json += key;
    json += "\":[";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) json += ",";
        AppendFloat(json, static_cast<float>(values[i]));
    }
    json += "]";
}

class GlbBuilder {
   public:
    GlbBuilder(const qvx::QvxFile& file, const std::vector<std::optional<TexturePicture>>& pictures,
               const GltfOptions& options)
        : file_(file), pictures_(pictures), options_(options)
    {
    }

    GltfExport Build()
    {
        GltfExport out;
        out.textureUsed.assign(file_.textures.size(), false);
        // Must run before the loop, which reads the material numbers handed out here.
        ChooseMaterials(out);
        // One draft per entity, even for those without polygons, so that a position in either list
        // is also the entity's index.
        std::vector<MeshDraft> visible(file_.entities.size());
        std::vector<MeshDraft> tools(file_.entities.size());
        for (size_t e = 0; e < file_.entities.size(); ++e) {
            for (const qvx::QvxPolygon& polygon : file_.entities[e].polygons) {
                const Fitness fitness = FitnessOf(polygon);
                if (fitness != Fitness::Usable) {
                    // Only polygons that cannot become triangles are counted; tool polygons left
                    // out by the option below are in neither count.
                    ++(fitness == Fitness::Short ? out.shortPolygons : out.unusablePolygons);
                    continue;
                }
                const int32_t texture = KnownTexture(polygon);
                const bool tool = texture >= 0 && IsToolTexture(file_.textures[static_cast<size_t>(texture)]);
                if (tool && !options_.toolTextures) continue;
                const Vec stored{polygon.plane.x, polygon.plane.y, polygon.plane.z};
                const double length = std::sqrt(Dot(stored, stored));
                const size_t material =
                    texture >= 0 ? materialOfTexture_[static_cast<size_t>(texture)] : noTexture_;
                // The primitive is created on first use, so a draft stays empty exactly when no
                // polygon was put into it. Assemble relies on that to leave out the mesh.
                Primitive& primitive = (tool ? tools : visible)[e][material];
                primitive.material = material;
                AddPolygon(
                    primitive, polygon,
                    ToGltf(polygon.plane.x / length, polygon.plane.y / length, polygon.plane.z / length));
                // A fan over n corners has n - 2 triangles: five corners give three. FitnessOf has
                // ruled out fewer than three, so the subtraction cannot wrap.
                out.triangles += polygon.vertices.size() - 2;
            }
        }
        out.glb = Assemble(visible, tools);
        return out;
    }

   private:
    // Folds indices outside the texture list, negative or too large, into -1, so that callers need
    // only test the sign.
    int32_t KnownTexture(const qvx::QvxPolygon& polygon) const
    {
        const bool known =
            polygon.textureIndex >= 0 && static_cast<size_t>(polygon.textureIndex) < file_.textures.size();
        return known ? polygon.textureIndex : -1;
    }

    // Materials in texture order, each texture's only when a polygon that
    // stays uses it; "no texture" last.
    void ChooseMaterials(GltfExport& out)
    {
        bool noTextureUsed = false;
        for (const qvx::QvxEntity& entity : file_.entities) {
            for (const qvx::QvxPolygon& polygon : entity.polygons) {
                // These tests must match the ones in Build. A texture kept there but passed over
                // here would be left with the filler 0 below and draw with another texture's
                // material.
                if (FitnessOf(polygon) != Fitness::Usable) continue;
                const int32_t texture = KnownTexture(polygon);
                if (texture < 0) {
                    noTextureUsed = true;
                } else if (options_.toolTextures ||
                           !IsToolTexture(file_.textures[static_cast<size_t>(texture)])) {
                    out.textureUsed[static_cast<size_t>(texture)] = true;
                }
            }
        }
        materialOfTexture_.assign(file_.textures.size(), 0);
        // Numbers the used textures without gaps: with textures 0 and 2 used out of three, they
        // become materials 0 and 1, and "no texture", if needed, becomes 2.
        for (size_t t = 0; t < file_.textures.size(); ++t) {
            if (!out.textureUsed[t]) continue;
            materialOfTexture_[t] = materialTextures_.size();
            materialTextures_.push_back(static_cast<int32_t>(t));
        }
        if (noTextureUsed) {
            noTexture_ = materialTextures_.size();
            materialTextures_.push_back(-1);
        }
    }

    const TexturePicture* PictureOf(int32_t texture) const
    {
        // The list of pictures may be shorter than the list of textures; an index past its end
        // means no picture, just like an empty entry. The pointer returned points into the
        // caller's list.
        if (texture < 0 || static_cast<size_t>(texture) >= pictures_.size()) return nullptr;
        const std::optional<TexturePicture>& picture = pictures_[static_cast<size_t>(texture)];
        return picture ? &*picture : nullptr;
    }

    // Appends a buffer view of the bytes (padded to four) and returns its index.
    size_t AddView(std::string_view bytes, std::optional<int> target, std::optional<int> stride)
    {
        // Padding comes before the offset is read, so each view starts on a multiple of four: with
        // 10 bytes in the buffer, the next view starts at 12. The view's byteLength counts only
        // its own bytes.
        PadTo4(bin_, '\0');
        views_ += views_.empty() ? "" : ",";
        views_ += "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin_.size()) +
                  ",\"byteLength\":" + std::to_string(bytes.size());
        if (stride) views_ += ",\"byteStride\":" + std::to_string(*stride);
        if (target) views_ += ",\"target\":" + std::to_string(*target);
        views_ += "}";
        bin_.append(bytes);
        return viewCount_++;
    }

    // The offset is relative to the view, not to the buffer. Bounds are written only when both are
    // given. The result is the accessor's place in the JSON array, so calls must be made in the
    // order the entries are to have.
    size_t AddAccessor(size_t view, size_t byteOffset, int componentType, size_t count, std::string_view type,
                       const std::array<float, 3>* min = nullptr, const std::array<float, 3>* max = nullptr)
    {
        accessors_ += accessors_.empty() ? "" : ",";
        accessors_ += "{\"bufferView\":" + std::to_string(view) +
                      ",\"byteOffset\":" + std::to_string(byteOffset) +
                      ",\"componentType\":" + std::to_string(componentType) +
                      ",\"count\":" + std::to_string(count) + ",\"type\":\"" + std::string(type) + "\"";
        if (min && max) {
            for (const auto& [name, values] : {std::pair{"min", min}, std::pair{"max", max}}) {
                accessors_ += std::string(",\"") + name + "\":[";
                for (size_t i = 0; i < 3; ++i) {
                    if (i > 0) accessors_ += ",";
                    AppendFloat(accessors_, (*values)[i]);
                }
                accessors_ += "]";
            }
        }
        accessors_ += "}";
        return accessorCount_++;
    }

    std::string Assemble(const std::vector<MeshDraft>& visible, const std::vector<MeshDraft>& tools)
    {
        // The vertex data of every primitive, one buffer view per attribute
        // and one for the indices, in the order the meshes are written.
        std::vector<const MeshDraft*> meshes;
        for (const MeshDraft& draft : visible) meshes.push_back(&draft);
        for (const MeshDraft& draft : tools) meshes.push_back(&draft);
        std::string positions, normals, texcoords, indices;
        for (const MeshDraft* draft : meshes) {
            for (const auto& [material, primitive] : *draft) {
                for (const float value : primitive.positions) AppendLittleEndian(positions, value);
                for (const float value : primitive.normals) AppendLittleEndian(normals, value);
                for (const float value : primitive.texcoords) AppendLittleEndian(texcoords, value);
                for (const uint32_t value : primitive.indices) AppendLittleEndian(indices, value);
            }
        }
        const bool geometry = !positions.empty();
        size_t positionView = 0, normalView = 0, texcoordView = 0, indexView = 0;
        if (geometry) {
            positionView = AddView(positions, kArrayBuffer, 12);
            normalView = AddView(normals, kArrayBuffer, 12);
            texcoordView = AddView(texcoords, kArrayBuffer, 8);
            indexView = AddView(indices, kElementArrayBuffer, std::nullopt);
        }

        // Meshes: each entity's visible part, then each entity's tool part.
        std::string meshJson;
        size_t meshCount = 0;
        size_t vertexOffset = 0, indexOffset = 0;
        std::vector<std::optional<size_t>> visibleMesh(visible.size()), toolMesh(tools.size());
        for (size_t m = 0; m < meshes.size(); ++m) {
            const MeshDraft& draft = *meshes[m];
            if (draft.empty()) continue;
            const bool tool = m >= visible.size();
            const size_t entity = tool ? m - visible.size() : m;
            (tool ? toolMesh : visibleMesh)[entity] = meshCount++;
            meshJson += meshJson.empty() ? "" : ",";
            meshJson += "{\"name\":";
            AppendGltfString(meshJson,
                             NodeName(file_.entities[entity], entity) + (tool ? " tool textures" : ""));
            meshJson += ",\"primitives\":[";
            bool firstPrimitive = true;
            for (const auto& [material, primitive] : draft) {
                const size_t corners = primitive.positions.size() / 3;
                const size_t position = AddAccessor(positionView, vertexOffset * 12, kFloat, corners, "VEC3",
                                                    &primitive.min, &primitive.max);
                const size_t normal = AddAccessor(normalView, vertexOffset * 12, kFloat, corners, "VEC3");
                const size_t texcoord = AddAccessor(texcoordView, vertexOffset * 8, kFloat, corners, "VEC2");
                const size_t index =
                    AddAccessor(indexView, indexOffset * 4, kUnsignedInt, primitive.indices.size(), "SCALAR");
                vertexOffset += corners;
                indexOffset += primitive.indices.size();
                meshJson += firstPrimitive ? "" : ",";
                firstPrimitive = false;
                meshJson += "{\"attributes\":{\"POSITION\":" + std::to_string(position) +
                            ",\"NORMAL\":" + std::to_string(normal) +
                            ",\"TEXCOORD_0\":" + std::to_string(texcoord) +
                            "},\"indices\":" + std::to_string(index) +
                            ",\"material\":" + std::to_string(material) + ",\"mode\":4}";
            }
            meshJson += "]}";
        }

        // Materials, with a texture and an image for each picture.
        std::string materials, textures, images;
        size_t textureCount = 0;
        for (const int32_t texture : materialTextures_) {
            materials += materials.empty() ? "{\"name\":" : ",{\"name\":";
            AppendGltfString(materials,
                             texture >= 0 ? file_.textures[static_cast<size_t>(texture)] : kNoTexture);
            const TexturePicture* picture = PictureOf(texture);
            std::optional<std::string> png;
            if (picture) png = EncodePicture(*picture);
            materials += ",\"pbrMetallicRoughness\":{";
            if (png) {
                const size_t view = AddView(*png, std::nullopt, std::nullopt);
                images += images.empty() ? "" : ",";
                images += "{\"name\":";
                AppendGltfString(images, file_.textures[static_cast<size_t>(texture)]);
                images += ",\"bufferView\":" + std::to_string(view) + ",\"mimeType\":\"image/png\"}";
                textures += textures.empty() ? "" : ",";
                textures += "{\"sampler\":0,\"source\":" + std::to_string(textureCount) + "}";
                materials += "\"baseColorTexture\":{\"index\":" + std::to_string(textureCount) + "},";
                ++textureCount;
            } else {
                const std::array<float, 3> colour =
                    texture >= 0 ? PlainColour(file_.textures[static_cast<size_t>(texture)])
                                 : std::array<float, 3>{0.5f, 0.5f, 0.5f};
                materials += "\"baseColorFactor\":[";
                for (const float c : colour) {
                    AppendFloat(materials, c);
                    materials += ",";
                }
                materials += "1],";
            }
            materials += "\"metallicFactor\":0,\"roughnessFactor\":1}";
            if (png && picture->seeThrough) materials += ",\"alphaMode\":\"MASK\",\"alphaCutoff\":0.5";
            materials += "}";
        }

        // Nodes: entity e is node e; the tool parts follow in entity order,
        // then the lights. A point entity (an origin and no polygons) stands
        // at its origin, so that a viewer can mark it; its light, if it is
        // one, is its child, turned the way the light shines.
        std::map<std::string, Vec, std::less<>> targets;
        for (const qvx::QvxEntity& entity : file_.entities) {
            const std::optional<std::string_view> name = ValueOf(entity, "targetname");
            const std::optional<Vec> origin = OriginOf(entity);
            if (name && origin) targets.emplace(*name, *origin);
        }
        const size_t toolCount = static_cast<size_t>(std::count_if(
            toolMesh.begin(), toolMesh.end(), [](const auto& mesh) { return mesh.has_value(); }));
        std::string nodes, sceneNodes, lights;
        size_t toolNode = file_.entities.size();
        size_t lightNode = toolNode + toolCount;
        size_t lightCount = 0;
        std::string toolNodes, lightNodes;
        for (size_t e = 0; e < file_.entities.size(); ++e) {
            const qvx::QvxEntity& entity = file_.entities[e];
            nodes += e == 0 ? "{\"name\":" : ",{\"name\":";
            AppendGltfString(nodes, NodeName(entity, e));
            if (visibleMesh[e]) nodes += ",\"mesh\":" + std::to_string(*visibleMesh[e]);
            const std::optional<Vec> origin = OriginOf(entity);
            const bool placed = origin && entity.polygons.empty();
            if (placed) AppendFloats(nodes, "translation", MapToGltf(*origin).data(), 3);
            std::string children;
            if (toolMesh[e]) {
                children += std::to_string(toolNode++);
                toolNodes += ",{\"name\":\"tool textures\",\"mesh\":" + std::to_string(*toolMesh[e]) + "}";
            }
            if (const std::optional<MapLight> light = LightOf(entity, targets)) {
                static constexpr std::array<std::string_view, 3> kNames = {"point light", "spot light",
                                                                           "directional light"};
                children += (children.empty() ? "" : ",") + std::to_string(lightNode++);
                lightNodes += ",{\"name\":\"";
                lightNodes += kNames[static_cast<size_t>(light->kind)];
                lightNodes += "\"";
                if (!placed) AppendFloats(lightNodes, "translation", MapToGltf(*origin).data(), 3);
                if (light->kind != LightKind::Point)
                    AppendFloats(lightNodes, "rotation", RotationTo(light->direction).data(), 4);
                lightNodes +=
                    ",\"extensions\":{\"KHR_lights_punctual\":{\"light\":" + std::to_string(lightCount++) +
                    "}}}";
                lights += (lights.empty() ? "" : ",") + LightJson(*light, NodeName(entity, e));
            }
            if (!children.empty()) nodes += ",\"children\":[" + children + "]";
            nodes += ",\"extras\":";
            AppendExtras(nodes, entity);
            nodes += "}";
            sceneNodes += (e == 0 ? "" : ",") + std::to_string(e);
        }
        nodes += toolNodes + lightNodes;

        std::string json = "{\"asset\":{\"generator\":\"qvxinfo\",\"version\":\"2.0\"}";
        if (!lights.empty()) json += ",\"extensionsUsed\":[\"KHR_lights_punctual\"]";
        json += ",\"scene\":0,\"scenes\":[{\"name\":";
        AppendGltfString(json, options_.title);
        json += sceneNodes.empty() ? "" : ",\"nodes\":[" + sceneNodes + "]";
        json += "}]";
        if (!nodes.empty()) json += ",\"nodes\":[" + nodes + "]";
        if (!meshJson.empty()) json += ",\"meshes\":[" + meshJson + "]";
        if (!materials.empty()) json += ",\"materials\":[" + materials + "]";
        if (!textures.empty()) {
            json += ",\"textures\":[" + textures + "],\"images\":[" + images +
                    "],\"samplers\":[{\"magFilter\":" + std::to_string(kNearest) +
                    ",\"minFilter\":" + std::to_string(kNearestMipmapNearest) +
                    ",\"wrapS\":" + std::to_string(kRepeat) + ",\"wrapT\":" + std::to_string(kRepeat) + "}]";
        }
        if (!accessors_.empty()) json += ",\"accessors\":[" + accessors_ + "]";
        if (!lights.empty())
            json += ",\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[" + lights + "]}}";
        PadTo4(bin_, '\0');
        if (!bin_.empty()) {
            json += ",\"bufferViews\":[" + views_ +
                    "],\"buffers\":[{\"byteLength\":" + std::to_string(bin_.size()) + "}]";
        }
        json += "}";
        PadTo4(json, ' ');

        std::string glb;
        const size_t total = 12 + 8 + json.size() + (bin_.empty() ? 0 : 8 + bin_.size());
        glb.reserve(total);
        AppendLittleEndian(glb, kGlbMagic);
        AppendLittleEndian(glb, uint32_t{2});
        AppendLittleEndian(glb, static_cast<uint32_t>(total));
        AppendLittleEndian(glb, static_cast<uint32_t>(json.size()));
        AppendLittleEndian(glb, kJsonChunk);
        glb += json;
        if (!bin_.empty()) {
            AppendLittleEndian(glb, static_cast<uint32_t>(bin_.size()));
            AppendLittleEndian(glb, kBinChunk);
            glb += bin_;
        }
        return glb;
    }

    // See-through pixels are stored black, so that no other colour bleeds
    // into their opaque neighbours where a viewer blends or scales.
    static std::optional<std::string> EncodePicture(const TexturePicture& picture)
    {
        if (!picture.seeThrough) return EncodePng(picture.width, picture.height, picture.rgba, false);
        // A copy, because the picture belongs to the caller and is const.
        std::vector<uint8_t> rgba = picture.rgba;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            // Only pixels with an alpha of exactly 0 lose their colour; partly transparent ones
            // keep theirs.
            if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
        }
        return EncodePng(picture.width, picture.height, rgba, true);
    }

    const qvx::QvxFile& file_;
    const std::vector<std::optional<TexturePicture>>& pictures_;
    const GltfOptions& options_;
    // Per texture: its material number, the reverse of materialTextures_. Textures that got no
    // material hold 0, which means nothing there.
    std::vector<size_t> materialOfTexture_;
    std::vector<int32_t> materialTextures_;  // per material: its texture, or -1 for "no texture"
    // Set only when some usable polygon has no known texture, and read only for such polygons.
    size_t noTexture_ = 0;
    // Contents of the binary chunk: the four geometry views first, then the pictures.
    std::string bin_;
    // Comma-separated entries without the enclosing brackets, which Assemble adds; the count
    // beside each such string is the index of its next entry.
    std::string views_;
    size_t viewCount_ = 0;
    std::string accessors_;
    size_t accessorCount_ = 0;
};

}  // namespace

bool IsToolTexture(std::string_view name) { return qvx::IsToolTexture(name); }

void AppendGltfString(std::string& out, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const size_t length = qvx::Utf8CharacterLength(bytes, i);
        if (length == 0) {
            // The Latin-1 character of the byte, in UTF-8.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes.substr(i, length));
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == '<' || byte == '>' || byte == '&') {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
        i += length;
    }
    out += '"';
}

GltfExport ExportGltf(const qvx::QvxFile& file, const std::vector<std::optional<TexturePicture>>& pictures,
                      const GltfOptions& options)
{
    return GlbBuilder(file, pictures, options).Build();
}

}  // namespace qvxtools
