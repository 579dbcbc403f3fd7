/*
 * Turns short face descriptions into the inputs and results of the brush builder. BoxFaces
 * supplies the faces, MakeRawBrush and MakeTextures derive the brush and a matching texture table
 * from the same list, and BuildBrush passes both to BuildBrushPolygons. MakeBrush adds the demand
 * that this succeeds silently. MakePolygon and PolygonArea work on single polygons without the
 * builder.
 */
#include "support/geometry_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "geometry/brush_polygons.h"

namespace qvx::test {

std::vector<FaceSetup> BoxFaces(const Vec3& min, const Vec3& max, int32_t firstTexture)
{
    const TexAxis alongX{{1, 0, 0}, 0};
    const TexAxis alongY{{0, 1, 0}, 0};
    const TexAxis againstY{{0, -1, 0}, 0};
    const TexAxis againstZ{{0, 0, -1}, 0};
    // Normals point out of the box, and a point p is on a plane when normal · p plus the second
    // number is 0. With min.x = -16 the first plane is -x - 16 = 0, so x = -16; with max.x = 16
    // the second is x - 16 = 0. That is why only the max values change sign.
    std::vector<FaceSetup> faces = {
        {{{-1, 0, 0}, min.x}, alongY, againstZ}, {{{1, 0, 0}, -max.x}, alongY, againstZ},
        {{{0, -1, 0}, min.y}, alongX, againstZ}, {{{0, 1, 0}, -max.y}, alongX, againstZ},
        {{{0, 0, -1}, min.z}, alongX, againstY}, {{{0, 0, 1}, -max.z}, alongX, againstY},
    };
    for (FaceSetup& face : faces) face.textureIndex = firstTexture++;
    return faces;
}

RawBrush MakeRawBrush(const std::vector<FaceSetup>& faces)
{
    RawBrush raw;
    for (const FaceSetup& setup : faces) {
        MapFace face;
        face.plane = setup.plane;
        face.uAxis = setup.uAxis;
        face.vAxis = setup.vAxis;
        face.uScale = setup.uScale;
        face.vScale = setup.vScale;
        face.textureIndex = setup.textureIndex;
        raw.faces.push_back(face);
    }
    return raw;
}

TextureTable MakeTextures(const std::vector<FaceSetup>& faces)
{
    struct Size {
        int32_t width = 64;
        int32_t height = 64;
        bool used = false;
    };
    std::vector<Size> sizes;
    for (const FaceSetup& face : faces) {
        // An index beyond the end grows the list, and skipped indices keep the 64 x 64 default.
        // Indices must not be negative.
        if (face.textureIndex >= static_cast<int32_t>(sizes.size())) sizes.resize(face.textureIndex + 1);
        Size& size = sizes[face.textureIndex];
        if (size.used && (size.width != face.width || size.height != face.height))
            ADD_FAILURE() << "faces disagree on the size of texture " << face.textureIndex;
        size = {face.width, face.height, true};
    }
    TextureTable textures;
    // Textures are added in index order, gaps included, so that a face's textureIndex still points
    // at its own entry.
    for (size_t i = 0; i < sizes.size(); ++i)
        textures.Add({"texture" + std::to_string(i), sizes[i].width, sizes[i].height});
    return textures;
}

std::optional<Brush> BuildBrush(const std::vector<FaceSetup>& faces, Console& console)
{
    return BuildBrushPolygons(MakeRawBrush(faces), MakeTextures(faces), console);
}

Brush MakeBrush(const std::vector<FaceSetup>& faces)
{
    BufferedConsole console;
    std::optional<Brush> brush = BuildBrush(faces, console);
    // Each printed line becomes a failure of its own, so the log shows what the builder complained
    // about. A degenerate brush then gives an empty one, and the calling test goes on.
    for (const std::string& line : console.Lines()) ADD_FAILURE() << "building the brush printed: " << line;
    if (!brush) {
        ADD_FAILURE() << "the brush is degenerate";
        return {};
    }
    return std::move(*brush);
}

Polygon MakePolygon(std::initializer_list<PolyVertex> vertices, const Plane& plane, int32_t textureIndex)
{
    Polygon polygon;
    polygon.vertices = vertices;
    polygon.plane = plane;
    polygon.textureIndex = textureIndex;
    return polygon;
}

double PolygonArea(const Polygon& polygon)
{
    Vec3 sum;
    const Vec3 origin = polygon.vertices.empty() ? Vec3{} : polygon.vertices[0].Position();
    // The length of a cross product is twice the area of its triangle. The vectors are added
    // before the length is taken, so triangles that turn the other way at an inward corner
    // subtract. A unit square gives two vectors of length 1, and 2 / 2 = 1. Fewer than three
    // vertices give 0.
    for (size_t i = 1; i + 1 < polygon.vertices.size(); ++i) {
        const Vec3 a = Subtract(polygon.vertices[i].Position(), origin);
        const Vec3 b = Subtract(polygon.vertices[i + 1].Position(), origin);
        sum = Add(sum, Cross(a, b));
    }
    return Length(sum) / 2;
}

}  // namespace qvx::test
