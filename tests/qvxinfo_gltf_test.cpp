// qvxinfo --gltf and --html run on maps that the built qvxc compiled, and on
// handmade compiled files: console lines, exit status, and the model read
// back (its JSON, its buffers and its PNG pictures) against the compiled map.
// The glTF validator and the browser check the same files in tests/gltf.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "format/qvx_reader.h"
#include "math/little_endian.h"
#include "qvxinfo/html_page.h"
#include "support/json_value.h"
#include "support/map_text.h"
#include "support/qvx_bytes.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"
#include "wad3/wad3_archive.h"

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

// std::getline drops the newline and yields no extra line after a final one, so "a\nb\n" gives
// {"a", "b"} and an empty text gives an empty list. Callers that index the result rely on at least
// one line being there.
Lines SplitLines(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The world: a stone slab, a sky lid, a clip brush and a block in a texture
// that only extra.wad holds; a grate wall (see-through texture) whose entity
// repeats a key and holds a byte that is not UTF-8; a player start; a trigger
// of tool texture alone.
std::string FixtureMap()
{
    // The tests use fixed indices, so the order of entities and brushes here matters. Entities
    // become nodes 0 to 3, and textures are numbered by first use: stone 0, sky 1, clip 2, gone 3,
    // {grate 4, AAATRIGGER 5. A brush inserted in the middle shifts the indices that the tests
    // spell out.
    return "{\n\"classname\" \"worldspawn\"\n\"wad\" \"tex.wad;extra.wad\"\n" +
           BoxBrushText(0, 0, 0, 64, 64, 32, "stone") + BoxBrushText(0, 0, 96, 64, 64, 112, "sky") +
           BoxBrushText(0, 0, 40, 16, 16, 56, "clip") + BoxBrushText(128, 0, 0, 160, 32, 32, "gone") +
           "}\n{\n\"classname\" \"func_wall\"\n\"target\" \"a\"\n\"target\" \"b\"\n\"message\" \"caf\xe9 <b> "
           "&\"\n" +
           BoxBrushText(0, 128, 0, 64, 136, 64, "{grate") +
           "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"32 32 72\"\n}\n"
           "{\n\"classname\" \"trigger_once\"\n" +
           BoxBrushText(80, 80, 0, 96, 96, 16, "AAATRIGGER") + "}\n";
}

// Every pixel of a picture has an index of its own, so that a picture read
// back shows where each pixel came from; the grate's every third pixel is
// the see-through last colour.
qvxtools::MipTexture FixtureTexture(const std::string& name, uint8_t tint)
{
    qvxtools::MipTexture texture{name, 16, 8, {}, {}};
    for (uint32_t i = 0; i < texture.width * texture.height; ++i) {
        // The 16 by 8 picture has 128 pixels, so ordinary indices stop at 127 and cannot collide
        // with 255. An index of 255 therefore marks a hole and nothing else.
        const bool hole = name.starts_with('{') && i % 3 == 0;
        texture.pixels.push_back(static_cast<uint8_t>(hole ? 255 : i));
    }
    // Red and blue depend on the index and green on the texture, so a wrong pixel and a wrong
    // texture both show up as a wrong colour. Pixel 5 of "stone" (tint 40) is (5, 40, 250).
    for (unsigned i = 0; i < 256; ++i)
        texture.palette[i] = {static_cast<uint8_t>(i), tint, static_cast<uint8_t>(255 - i)};
    return texture;
}

// The pictures that stay available when qvxinfo runs; textureOfMaterial in the model test holds
// positions in this list. "aaatrigger" is lower case here while the map writes AAATRIGGER, so its
// picture is found only if the lookup ignores letter case.
const std::vector<qvxtools::MipTexture> kTextures = {FixtureTexture("stone", 40), FixtureTexture("sky", 90),
                                                     FixtureTexture("{grate", 140),
                                                     FixtureTexture("aaatrigger", 190)};

// A binary glTF taken apart. Offsets in the JSON's buffer views count from the start of `bin`,
// which stays empty when the file has no binary chunk.
struct Glb {
    JsonValue json;
    std::string bin;
};

// Checks the container while splitting it: a 12-byte header, then chunks that each begin with a
// 4-byte length and a 4-byte type. The first chunk's data thus starts at byte 20.
Glb ReadGlb(const std::string& bytes)
{
    Glb glb;
    EXPECT_GE(bytes.size(), 20u);
    // ASSERT macros need a function returning void, so this one returns by hand after the failed
    // expectation; the reads below would otherwise run past the end.
    if (bytes.size() < 20) return glb;
    // Copies the bytes instead of casting the pointer, since `at` need not be aligned. The value
    // comes out in the host's byte order, and the constants below are written for a little-endian
    // host.
    const auto word = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    EXPECT_EQ(word(0), 0x46546C67u);  // "glTF"
    EXPECT_EQ(word(4), 2u);
    EXPECT_EQ(word(8), bytes.size());
    const uint32_t jsonLength = word(12);
    EXPECT_EQ(word(16), 0x4E4F534Au);  // "JSON"
    EXPECT_EQ(jsonLength % 4, 0u);
    glb.json = ParseJson(std::string_view(bytes).substr(20, jsonLength));
    // With a JSON chunk of 100 bytes the next chunk's header is at 120 and its data at 128, which
    // is why binAt + 8 is used below.
    const size_t binAt = 20 + size_t{jsonLength};
    if (binAt < bytes.size()) {
        EXPECT_EQ(word(binAt + 4), 0x004E4942u);  // "BIN\0"
        glb.bin = bytes.substr(binAt + 8, word(binAt));
        // The binary chunk must be the last thing in the file.
        EXPECT_EQ(binAt + 8 + glb.bin.size(), bytes.size());
    }
    return glb;
}

// An accessor's float or index elements, `width` numbers each.
std::vector<std::vector<double>> AccessorValues(const Glb& glb, size_t index)
{
    // Follows accessor to buffer view to bytes. An element k starts at the view's offset plus the
    // accessor's offset plus k strides.
    const JsonValue& accessor = glb.json["accessors"][index];
    const JsonValue& view = glb.json["bufferViews"][static_cast<size_t>(accessor["bufferView"].number)];
    const std::string type = accessor["type"].string;
    const size_t width = type == "VEC3" ? 3 : type == "VEC2" ? 2 : 1;
    // A view without byteStride is tightly packed, so a VEC3 advances 12 bytes and a VEC2 8. With
    // byteStride the attributes may be interleaved, and the step comes from the file.
    const size_t stride = view.Has("byteStride") ? static_cast<size_t>(view["byteStride"].number) : 4 * width;
    const size_t start = static_cast<size_t>(view["byteOffset"].number + accessor["byteOffset"].number);
    const bool floats = accessor["componentType"].number == 5126;
    std::vector<std::vector<double>> values;
    for (size_t k = 0; k < static_cast<size_t>(accessor["count"].number); ++k) {
        std::vector<double>& element = values.emplace_back();
        for (size_t c = 0; c < width; ++c) {
            uint32_t bits = 0;
            // Reads 4 bytes for a component of either kind, so indices have to be stored as 32-bit
            // integers; 16-bit ones would be read in pairs.
            std::memcpy(&bits, glb.bin.data() + start + k * stride + 4 * c, 4);
            float value = 0;
            std::memcpy(&value, &bits, 4);
            // Both arms of the conditional convert to float before widening to double, so an index
            // is exact up to 2^24, far above what these models hold.
            element.push_back(floats ? value : bits);
        }
    }
    return values;
}

// A corner as the model must hold it: position, normal, texture coordinates.
using Corner = std::array<double, 8>;

// Rounds a double to the nearest float and widens it again. The compiled map holds doubles and the
// model 32-bit floats; after this rounding the two can be compared with == and need no tolerance.
double F(double value) { return static_cast<float>(value); }

// The compiled polygon's corners in glTF's frame: (X, Y, -Z).
std::vector<Corner> ExpectedCorners(const QvxPolygon& polygon)
{
    // Negating a zero gives -0.0, which compares equal to 0.0, so neither the sorting nor the
    // comparison of corners is disturbed by the sign.
    std::vector<Corner> corners;
    for (const QvxVertex& v : polygon.vertices) {
        corners.push_back({F(v.x), F(v.y), -F(v.z), F(polygon.plane.x), F(polygon.plane.y),
                           -F(polygon.plane.z), F(v.u), F(v.v)});
    }
    return corners;
}

// One draw call of a mesh: `indices` point into this primitive's own `corners`, in threes, and
// `material` is a position in the JSON's materials.
struct Primitive {
    std::vector<Corner> corners;
    std::vector<size_t> indices;
    size_t material = 0;
};

// Joins the three separate attribute accessors into whole corners, so that a position matched with
// the wrong normal or texture coordinates makes a corner the compiled map does not have.
std::vector<Primitive> MeshPrimitives(const Glb& glb, size_t mesh)
{
    std::vector<Primitive> primitives;
    for (const JsonValue& p : glb.json["meshes"][mesh]["primitives"].items) {
        Primitive& primitive = primitives.emplace_back();
        primitive.material = static_cast<size_t>(p["material"].number);
        EXPECT_EQ(p["mode"].number, 4);
        const JsonValue& attributes = p["attributes"];
        const auto positions = AccessorValues(glb, static_cast<size_t>(attributes["POSITION"].number));
        const auto normals = AccessorValues(glb, static_cast<size_t>(attributes["NORMAL"].number));
        const auto uvs = AccessorValues(glb, static_cast<size_t>(attributes["TEXCOORD_0"].number));
        // The loop runs over the positions, so the normals and texture coordinates must have at
        // least as many elements.
        for (size_t k = 0; k < positions.size(); ++k) {
            primitive.corners.push_back({positions[k][0], positions[k][1], positions[k][2], normals[k][0],
                                         normals[k][1], normals[k][2], uvs[k][0], uvs[k][1]});
        }
        for (const auto& index : AccessorValues(glb, static_cast<size_t>(p["indices"].number)))
            primitive.indices.push_back(static_cast<size_t>(index[0]));
    }
    return primitives;
}

// Seen from the side the normal points to, each triangle runs counter-clockwise.
void ExpectFrontsAlongNormals(const Primitive& primitive)
{
    // Takes the cross product of two edges from the first corner and compares it with that
    // corner's normal. With a = (0,0,0), b = (0,0,1), c = (1,0,0) the product is (0,1,0), which
    // agrees with a normal pointing up. Swapping b and c turns it to (0,-1,0) and fails.
    for (size_t t = 0; t + 2 < primitive.indices.size(); t += 3) {
        const Corner& a = primitive.corners.at(primitive.indices[t]);
        const Corner& b = primitive.corners.at(primitive.indices[t + 1]);
        const Corner& c = primitive.corners.at(primitive.indices[t + 2]);
        const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const std::array<double, 3> v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                      u[0] * v[1] - u[1] * v[0]};
        // Strictly greater than zero, so a triangle without area fails as well as one that faces
        // backwards.
        EXPECT_GT(n[0] * a[3] + n[1] * a[4] + n[2] * a[5], 0.0) << "triangle " << t / 3;
    }
}

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;  // as stored
    std::vector<uint8_t> rgba;
};

// The final argument 4 makes stb_image return RGBA whatever the file stores, with alpha 255 where
// the file has none, while `channels` still reports the file's own count. A test can thus compare
// pixels in one layout and check the stored format separately.
Picture DecodePng(std::string_view png)
{
    Picture picture;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                              &picture.width, &picture.height, &picture.channels, 4);
    EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
    // On a failed decode the expectation is recorded and `rgba` stays empty, so callers must check
    // the size before they index the pixels.
    if (pixels) {
        picture.rgba.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height) * 4);
        stbi_image_free(pixels);
    }
    return picture;
}

std::vector<std::string> Names(const JsonValue& list)
{
    std::vector<std::string> names;
    for (const JsonValue& item : list.items) names.push_back(item["name"].string);
    return names;
}

// Each test gets a fresh directory with a newly compiled map, so files written by one test are not
// there for another. `file_`, the compiled map read back, is the reference the model is compared
// with.
class GltfTest : public testing::Test {
   protected:
    void SetUp() override
    {
        std::vector<qvxtools::WadLump> lumps;
        for (const qvxtools::MipTexture& texture : kTextures)
            lumps.push_back(qvxtools::MakeTextureLump(texture));
        dir_.Write("tex.wad", qvxtools::BuildWad3(lumps));
        // "clip" and "gone" exist only in this archive. It has to be there while qvxc compiles and
        // is removed before qvxinfo runs.
        dir_.Write("extra.wad", qvxtools::BuildWad3({qvxtools::MakeTextureLump(FixtureTexture("gone", 0)),
                                                     qvxtools::MakeTextureLump(FixtureTexture("clip", 0))}));
        dir_.Write("m.map", FixtureMap());
        const RunResult compile = RunQvxc({"m.map", "m.qvx", "none.bmp"}, dir_.Path());
        // A fatal failure in SetUp keeps the test body from running, so the tests can take a
        // compiled map for granted.
        ASSERT_EQ(compile.exitStatus, 0) << compile.out;
        // The textures only extra.wad held have no picture now.
        std::filesystem::remove(dir_ / "extra.wad");
        // ReadQvx reports an error through its optional result, so nullopt means that `file_` was
        // filled.
        ASSERT_EQ(ReadQvx(AsBytes(ReadFileBytes(dir_ / "m.qvx")), file_), std::nullopt);
        // Pins the texture numbering that the tests use as plain numbers: 1, 2 and 5 are the tool
        // textures, and 2 and 3 are the ones without a picture.
        ASSERT_EQ(file_.textures, (Lines{"stone", "sky", "clip", "gone", "{grate", "AAATRIGGER"}));
    }

    // Runs in the test's directory, which is why file names in arguments and in expected messages
    // are relative.
    RunResult Run(const std::vector<std::string>& args) { return RunTool("qvxinfo", args, dir_.Path()); }

    TempDir dir_;
    QvxFile file_;
};

// In the order qvxinfo prints them: first the archive that cannot be opened, then the textures by
// index. ToolTexturesCanBeLeftOut takes entries 0 and 2 by position.
const Lines kMissingPictures = {"qvxinfo: warning: WAD extra.wad: No such file or directory",
                                "qvxinfo: warning: texture clip: in none of the archives",
                                "qvxinfo: warning: texture gone: in none of the archives"};

TEST_F(GltfTest, ModelHoldsTheMapInGltfAxesWithItsTextures)
{
    const RunResult run = Run({"--gltf", "m.glb", "m.qvx"});
    // Missing pictures are warnings on the error stream; they change neither the exit status nor
    // the standard output.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SplitLines(run.err), kMissingPictures);
    const std::string bytes = ReadFileBytes(dir_ / "m.glb");
    ASSERT_EQ(Run({"--gltf", "again.glb", "m.qvx"}).exitStatus, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "again.glb"), bytes) << "the same file gives the same bytes";
    const Glb glb = ReadGlb(bytes);
    const JsonValue& json = glb.json;
    EXPECT_EQ(json["asset"]["version"].string, "2.0");
    EXPECT_EQ(json["scenes"][0]["name"].string, "m.qvx");

    // One node per entity, in file order, then the tool parts.
    EXPECT_EQ(Names(json["nodes"]), (Lines{"worldspawn 0", "func_wall 1", "info_player_start 2",
                                           "trigger_once 3", "tool textures", "tool textures"}));
    // Only entity nodes are roots of the scene. The tool parts, nodes 4 and 5, hang below the
    // entities they belong to, so a viewer can hide them apart from the rest.
    ASSERT_EQ(json["scenes"][0]["nodes"].Size(), 4u);
    for (size_t e = 0; e < 4; ++e) EXPECT_EQ(json["scenes"][0]["nodes"][e].number, static_cast<double>(e));
    EXPECT_EQ(json["nodes"][0]["children"][0].number, 4);
    EXPECT_FALSE(json["nodes"][1].Has("children"));
    // A point entity has no brushes, but still gets a node to carry its properties.
    EXPECT_FALSE(json["nodes"][2].Has("mesh"));
    EXPECT_FALSE(json["nodes"][3].Has("mesh")) << "the trigger is all tool texture";
    EXPECT_EQ(json["nodes"][3]["children"][0].number, 5);

    // Properties as extras: a repeated key numbered, other bytes as Latin-1.
    const JsonValue& extras = json["nodes"][1]["extras"];
    std::vector<std::pair<std::string, std::string>> properties;
    // Collected into a list and not a map, so that the comparison also covers the order of the
    // properties.
    for (const auto& [key, value] : extras.members) properties.emplace_back(key, value.string);
    EXPECT_EQ(properties, (std::vector<std::pair<std::string, std::string>>{{"firstValue", "func_wall"},
                                                                            {"target", "a"},
                                                                            {"target (2)", "b"},
                                                                            {"message", "caf\u00e9 <b> &"}}));
    EXPECT_EQ(json["nodes"][2]["extras"]["origin"].string, "32 32 72");

    // One material per texture, named after it; plain colours where the
    // picture is missing; the grate's last colour masked.
    EXPECT_EQ(Names(json["materials"]), file_.textures);
    // The indices of clip and gone in the texture list.
    for (const size_t missing : {2, 3}) {
        const JsonValue& pbr = json["materials"][missing]["pbrMetallicRoughness"];
        EXPECT_FALSE(pbr.Has("baseColorTexture"));
        EXPECT_EQ(pbr["baseColorFactor"].Size(), 4u);
    }
    EXPECT_EQ(json["materials"][4]["alphaMode"].string, "MASK");
    EXPECT_EQ(json["materials"][4]["alphaCutoff"].number, 0.5);
    EXPECT_FALSE(json["materials"][0].Has("alphaMode"));
    const JsonValue& sampler = json["samplers"][0];
    EXPECT_EQ(std::make_tuple(sampler["magFilter"].number, sampler["minFilter"].number,
                              sampler["wrapS"].number, sampler["wrapT"].number),
              std::make_tuple(9728.0, 9984.0, 10497.0, 10497.0));

    // The pictures: every pixel its palette colour; the grate's holes clear.
    const std::map<std::string, size_t> textureOfMaterial = {
        {"stone", 0}, {"sky", 1}, {"{grate", 2}, {"AAATRIGGER", 3}};
    // Images exist just for textures with a picture, so their numbers drift from the material
    // numbers: {grate is material 4 but image 2. The loop below therefore follows the references
    // and does not reuse `m`.
    ASSERT_EQ(Names(json["images"]), (Lines{"stone", "sky", "{grate", "AAATRIGGER"}));
    for (size_t m = 0; m < json["materials"].Size(); ++m) {
        const JsonValue& material = json["materials"][m];
        if (!material["pbrMetallicRoughness"].Has("baseColorTexture")) continue;
        SCOPED_TRACE(material["name"].string);
        // The chain is material, texture, image, buffer view, and last the PNG's bytes inside the
        // binary chunk.
        const size_t texture =
            static_cast<size_t>(material["pbrMetallicRoughness"]["baseColorTexture"]["index"].number);
        const JsonValue& image =
            json["images"][static_cast<size_t>(json["textures"][texture]["source"].number)];
        EXPECT_EQ(image["mimeType"].string, "image/png");
        const JsonValue& view = json["bufferViews"][static_cast<size_t>(image["bufferView"].number)];
        const Picture picture = DecodePng(std::string_view(glb.bin).substr(
            static_cast<size_t>(view["byteOffset"].number), static_cast<size_t>(view["byteLength"].number)));
        const qvxtools::MipTexture& source = kTextures.at(textureOfMaterial.at(material["name"].string));
        // Fatal, because the pixel loop indexes `rgba` by the source's 128 pixels and would
        // overrun a smaller picture.
        ASSERT_EQ(picture.width, 16);
        ASSERT_EQ(picture.height, 8);
        const bool seeThrough = source.name.starts_with('{');
        // Pictures without see-through pixels are stored as plain RGB; only a name that starts
        // with '{' brings an alpha channel.
        EXPECT_EQ(picture.channels, seeThrough ? 4 : 3);
        for (size_t i = 0; i < source.pixels.size(); ++i) {
            const qvxtools::Rgb& rgb = source.palette[source.pixels[i]];
            // A hole is expected as (0, 0, 0, 0), not as its palette colour with alpha 0. In the
            // grate, pixel 0 is a hole, while pixel 1 is (1, 140, 254, 255).
            const bool hole = seeThrough && source.pixels[i] == 255;
            const std::array<uint8_t, 4> expected =
                hole ? std::array<uint8_t, 4>{0, 0, 0, 0} : std::array<uint8_t, 4>{rgb.r, rgb.g, rgb.b, 255};
            const std::array<uint8_t, 4> actual{picture.rgba[4 * i], picture.rgba[4 * i + 1],
                                                picture.rgba[4 * i + 2], picture.rgba[4 * i + 3]};
            EXPECT_EQ(actual, expected) << "pixel " << i;
        }
    }

    // Geometry: each entity's polygons, grouped by material, corner for
    // corner in glTF's axes, with the normal and the stored (u, v).
    const std::array<std::pair<size_t, bool>, 4> meshes = {
        {{0, false}, {1, false}, {0, true}, {3, true}}};  // mesh m: entity, tool part
    // Plain parts come first, then tool parts, each in entity order. info_player_start has no mesh
    // at all, and trigger_once has just a tool part.
    ASSERT_EQ(json["meshes"].Size(), meshes.size());
    size_t triangles = 0;
    for (size_t m = 0; m < meshes.size(); ++m) {
        const auto [entity, tool] = meshes[m];
        SCOPED_TRACE("mesh " + std::to_string(m));
        std::map<size_t, std::vector<Corner>> expected;
        for (const QvxPolygon& polygon : file_.entities[entity].polygons) {
            // sky, clip and AAATRIGGER, by the numbering that SetUp checked.
            const bool toolTexture =
                polygon.textureIndex == 1 || polygon.textureIndex == 2 || polygon.textureIndex == 5;
            if (toolTexture != tool) continue;
            for (const Corner& c : ExpectedCorners(polygon))
                expected[static_cast<size_t>(polygon.textureIndex)].push_back(c);
            // A convex polygon of n corners splits into n - 2 triangles, so a box's four-cornered
            // face adds 2.
            triangles += polygon.vertices.size() - 2;
        }
        std::map<size_t, std::vector<Corner>> actual;
        for (const Primitive& primitive : MeshPrimitives(glb, m)) {
            // Assumes four corners to a face, as all the fixture's brushes are boxes. One brush
            // has 24 corners, which make 12 triangles and 36 indices.
            EXPECT_EQ(primitive.indices.size(), 3 * (primitive.corners.size() / 4 * 2))
                << "two triangles a face";
            ExpectFrontsAlongNormals(primitive);
            std::vector<Corner>& corners = actual[primitive.material];
            corners.insert(corners.end(), primitive.corners.begin(), primitive.corners.end());
        }
        for (auto* side : {&expected, &actual}) {
            // The order in which the model stores its corners is free, so both sides are sorted
            // before comparing. Winding is lost by that, which is why ExpectFrontsAlongNormals
            // looks at the unsorted primitive first.
            for (auto& [material, corners] : *side) std::sort(corners.begin(), corners.end());
        }
        EXPECT_EQ(actual, expected);
    }
    // Six brushes of six faces with two triangles each, 72 in all: no face of the map is dropped
    // or doubled.
    EXPECT_EQ(triangles, 6u * 2 * 6);

    // The slab: the map's x, z and -y.
    const JsonValue& slab =
        json["accessors"]
            [static_cast<size_t>(json["meshes"][0]["primitives"][0]["attributes"]["POSITION"].number)];
    // The stone brush spans x 0 to 64, y 0 to 64 and z 0 to 32 in the map. Map z becomes the
    // model's y, and map y becomes -z, so the model's z runs from -64 to 0. This relies on stone
    // being the first primitive of mesh 0.
    EXPECT_EQ(std::make_tuple(slab["min"][0].number, slab["min"][1].number, slab["min"][2].number),
              std::make_tuple(0.0, 0.0, -64.0));
    EXPECT_EQ(std::make_tuple(slab["max"][0].number, slab["max"][1].number, slab["max"][2].number),
              std::make_tuple(64.0, 32.0, 0.0));
}

TEST_F(GltfTest, ToolTexturesCanBeLeftOut)
{
    const RunResult run = Run({"--gltf", "plain.glb", "--no-tool-textures", "m.qvx"});
    EXPECT_EQ(run.exitStatus, 0);
    // clip has no picture, but no polygon of the model uses it now.
    EXPECT_EQ(SplitLines(run.err), (Lines{kMissingPictures[0], kMissingPictures[2]}));
    const Glb glb = ReadGlb(ReadFileBytes(dir_ / "plain.glb"));
    EXPECT_EQ(Names(glb.json["nodes"]),
              (Lines{"worldspawn 0", "func_wall 1", "info_player_start 2", "trigger_once 3"}));
    // Materials are numbered anew without the tool textures, so {grate moves from 4 to 2. "gone"
    // stays although it has no picture, because a plain brush uses it.
    EXPECT_EQ(Names(glb.json["materials"]), (Lines{"stone", "gone", "{grate"}));
    EXPECT_EQ(Names(glb.json["images"]), (Lines{"stone", "{grate"}));
    EXPECT_EQ(glb.json["meshes"].Size(), 2u);
    // The trigger loses all its geometry but keeps its node, so node numbers still match the
    // entities.
    EXPECT_FALSE(glb.json["nodes"][3].Has("mesh"));
}

TEST_F(GltfTest, PageCarriesTheModelAndFetchesNothing)
{
    const RunResult run = Run({"--html", "m.html", "m.qvx"});
    // Fixed when the build is configured. Without the viewer the option must fail with this
    // message and leave no page behind, and that is checked before the test is skipped.
    if (!QVXC_VIEWER_AVAILABLE) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err,
                  "qvxinfo: --html is not available: this qvxinfo was built without three.js (run "
                  "scripts/setup.sh, then build again)\n");
        EXPECT_FALSE(std::filesystem::exists(dir_ / "m.html"));
        GTEST_SKIP() << "this build has no viewer (three.js was not found when it was configured)";
    }
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(SplitLines(run.err), kMissingPictures);
    const std::string page = ReadFileBytes(dir_ / "m.html");
    ASSERT_EQ(Run({"--html", "again.html", "m.qvx"}).exitStatus, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "again.html"), page) << "the same file gives the same bytes";
    // The page test makes its own .glb to compare with, since the directory is new for each test.
    ASSERT_EQ(Run({"--gltf", "m.glb", "m.qvx"}).exitStatus, 0);

    // The model inside is the --gltf file, as base64.
    const std::string open = "<script type=\"application/octet-stream\" id=\"qvx-glb\">";
    const size_t begin = page.find(open);
    ASSERT_NE(begin, std::string::npos);
    const size_t end = page.find("</script>", begin);
    const std::string base64 = page.substr(begin + open.size(), end - begin - open.size());
    std::string decoded;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : base64) {
        // Padding ends the data; the characters left over from the last incomplete group are
        // handled after the loop.
        if (c == '=') break;
        const size_t value =
            std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
        ASSERT_NE(value, std::string::npos) << c;
        // Each character adds 6 bits at the low end, and older bits fall off the top of the 32.
        // After four characters the low 24 bits are three bytes: "TWFu" has the values 19, 22, 5,
        // 46 and gives 0x4D616E, "Man".
        bits = bits << 6 | static_cast<uint32_t>(value);
        if (++count % 4 == 0) {
            for (int shift = 16; shift >= 0; shift -= 8) decoded += static_cast<char>(bits >> shift & 0xFF);
        }
    }
    // Two characters carry 12 bits, of which the low 4 are filler. "TQ" is 19 << 6 | 16 = 1232,
    // and shifted right by 4 that is 77, "M".
    if (count % 4 == 2) decoded += static_cast<char>(bits >> 4 & 0xFF);
    // Three characters carry 18 bits: two bytes and 2 bits of filler, hence the shifts by 10 and
    // 2. "TWE" gives 77 and 97, "Ma".
    if (count % 4 == 3) {
        decoded += static_cast<char>(bits >> 10 & 0xFF);
        decoded += static_cast<char>(bits >> 2 & 0xFF);
    }
    EXPECT_EQ(decoded, ReadFileBytes(dir_ / "m.glb"));

    // Nothing from elsewhere: no element loads a file, the page's policy
    // forbids it, and three.js's licence comes with it.
    for (const std::string attribute : {" src=", " href=", "@import", "url("})
        EXPECT_EQ(page.find(attribute), std::string::npos) << attribute;
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page.find("Permission is hereby granted, free of charge"), std::string::npos);
    EXPECT_NE(page.find("<title>m.qvx</title>"), std::string::npos);
    // The summary: qvxinfo's own, and the counts for the panel.
    EXPECT_NE(page.find("file: m.qvx ("), std::string::npos);
    const std::string summaryOpen = "<script type=\"application/json\" id=\"qvx-summary\">";
    const size_t summaryAt = page.find(summaryOpen) + summaryOpen.size();
    const JsonValue summary =
        ParseJson(page.substr(summaryAt, page.find("</script>", summaryAt) - summaryAt));
    EXPECT_EQ(summary["entities"].number, 4);
    // The same six brushes as in the model test: 36 faces, and two triangles for each.
    EXPECT_EQ(summary["polygons"].number, 36);
    EXPECT_EQ(summary["triangles"].number, 72);
    EXPECT_EQ(summary["textures"].Size(), 6u);
    // Texture 2 is clip, whose archive was removed; texture 0 is stone.
    EXPECT_FALSE(summary["textures"][2]["picture"].boolean);
    EXPECT_TRUE(summary["textures"][0]["picture"].boolean);
}

// A handmade file: a square wound as the compiler winds it, the same square
// wound the other way (the model follows the normal, not the order), and
// polygons that cannot become triangles.
// The viewer's script goes into a <script> element, which the first
// "</script" in any letter case would close; "<\/" means the same in a string.
TEST(HtmlPage, ScriptEndTagsInAnyLetterCaseAreEscaped)
{
    // The third case shows that the match is on the prefix: "</scrip" is left alone, but
    // "</scripts" is escaped although another letter follows. The fourth has a byte outside ASCII
    // in place of the "i", which must not count as a letter of the tag. The last ends right after
    // "</", so the search must cope with a text shorter than the tag.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a = '</script>';", "a = '<\\/script>';"},
        {"'</SCRIPT' + '</ScRiPt>'", "'<\\/SCRIPT' + '<\\/ScRiPt>'"},
        {"'</div></scrip' + '</scripts", "'</div></scrip' + '<\\/scripts"},
        {"'</SCR\xC4PT'", "'</SCR\xC4PT'"},
        {"'</'", "'</'"},
    };
    for (const auto& [script, written] : cases)
        EXPECT_EQ(qvxtools::BuildHtmlPage("<script>@@SCRIPT@@</script>", script, {}),
                  "<script>" + std::string(written) + "</script>")
            << script;
}

// Two squares that differ only in winding must both come out facing up, and three polygons that
// cannot be drawn must be left out with a warning and without failing the run.
TEST(GltfHandmade, FrontsFollowTheNormalAndUnusablePolygonsAreCounted)
{
    TempDir dir;
    HandmadeMap map;
    map.textures = {"stone"};
    HandmadeEntity& entity = map.entities.emplace_back();
    entity.properties = {{"classname", "worldspawn"}, {"wad", "a.wad"}};
    // As listed, the square turns counter-clockwise around +y. Negating z for glTF mirrors it: the
    // first edges become (0,0,-64) and (64,0,-64), and their cross product points to -y. This
    // order must therefore be reversed in the model, while the second polygon, already reversed,
    // can stay as it is.
    const std::vector<Vec3> square{{0, 0, 0}, {0, 0, 64}, {64, 0, 64}, {64, 0, 0}};
    auto polygon = [](const std::vector<Vec3>& points, Vec3 normal) {
        Polygon p;
        p.plane = Plane{normal, 0};
        for (const Vec3& v : points) p.vertices.push_back({v.x, v.y, v.z, v.x / 8, v.z / 8});
        return p;
    };
    entity.polygons.push_back(polygon(square, {0, 1, 0}));
    entity.polygons.push_back(polygon({square.rbegin(), square.rend()}, {0, 1, 0}));
    // Two corners only, which gives the warning about fewer than 3 corners.
    entity.polygons.push_back(polygon({{0, 0, 0}, {1, 0, 0}}, {0, 1, 0}));
    // The NaN normal here and the zero normal below share one warning, hence its count of 2.
    entity.polygons.push_back(polygon(square, {0, std::numeric_limits<double>::quiet_NaN(), 0}));
    entity.polygons.push_back(polygon(square, {0, 0, 0}));
    dir.Write("h.qvx", QvxBytes(map));

    const RunResult run = RunTool("qvxinfo", {"--gltf", "h.glb", "h.qvx"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(
        SplitLines(run.err),
        (Lines{"qvxinfo: warning: WAD a.wad: No such file or directory",
               "qvxinfo: warning: texture stone: in none of the archives",
               "qvxinfo: warning: 1 polygon of fewer than 3 corners left out",
               "qvxinfo: warning: 2 polygons with a number that is not finite or a normal of no length left "
               "out"}));
    const Glb glb = ReadGlb(ReadFileBytes(dir / "h.glb"));
    const std::vector<Primitive> primitives = MeshPrimitives(glb, 0);
    // Both usable squares have the same texture, so they share a primitive: 2 squares, 2 triangles
    // each, 3 indices each, 12 in all.
    ASSERT_EQ(primitives.size(), 1u);
    EXPECT_EQ(primitives[0].indices.size(), 12u);
    ExpectFrontsAlongNormals(primitives[0]);
    // Element 4 of a corner is the normal's y.
    for (const Corner& corner : primitives[0].corners) EXPECT_EQ(corner[4], 1.0) << "normal up";
}

// The light entities as KHR_lights_punctual lights, read as the lighting
// tools read them; point entities stand at their origins.
TEST(GltfLights, LightEntitiesBecomeLightsAtTheirOrigins)
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kDegree = kPi / 180;
    struct Case {
        // Appended after the class name and origin, in this order. The cases with `_light` show
        // its forms: four numbers are a colour and a brightness, while a single number is the
        // brightness of a white light.
        std::vector<EntityProperty> properties;  // besides the class name and origin "8 16 64"
        std::string type;                        // "" when no light is made
        std::array<double, 3> colour;
        // A sun's value is pi times brightness / 200, so brightness 100 gives pi / 2. Without a
        // usable brightness the cases expect 300 for light and 500 for light_spot and
        // light_environment.
        double intensity;                 // candela, lux for a sun
        // Need not have length 1, as the check normalises it. The first spot aims at the
        // info_target at 0 0 0 from 8 16 64, hence (-8, -16, -64). In the third, `pitch` -45 wins
        // over the 10 in `angles`, so the light goes along +y and down in equal parts.
        std::array<double, 3> direction;  // map axes; where the light goes
        // The spots cover the limits too: `_cone` 40 with `_cone2` 25 comes out as 38 and 40, so
        // the outer cone never lies inside the inner one, and a `_cone2` of 120 is held to 90.
        std::array<double, 2> cones;      // inner, outer, in degrees
    };
    const double point = kPi * 100;  // candela per unit of brightness
    const std::pair<std::string, Case> cases[] = {
        {"light", {{{"_light", "255 128 0 200"}}, "point", {1, 128 / 255.0, 0}, point * 200, {}, {}}},
        {"light", {{{"_light", "255 255 51"}}, "point", {1, 1, 0.2}, point * 255, {}, {}}},
        {"light", {{{"_light", "100"}}, "point", {1, 1, 1}, point * 100, {}, {}}},
        {"light", {{{"light", "150"}}, "point", {1, 1, 1}, point * 150, {}, {}}},
        {"light", {{{"_light", "0 0 0 0"}}, "point", {1, 1, 1}, point * 300, {}, {}}},
        {"light_spot",
         {{{"target", "aim"}, {"_cone", "20"}, {"_cone2", "30"}},
          "spot",
          {1, 1, 1},
          point * 500,
          {-8, -16, -64},
          {20, 30}}},
        {"light_spot",
         {{{"angle", "-2"}, {"_cone", "40"}, {"_cone2", "25"}, {"_light", "0 255 0 100"}},
          "spot",
          {0, 1, 0},
          point * 100,
          {0, 0, -1},
          {38, 40}}},
        {"light_spot",
         {{{"angles", "10 90 0"}, {"pitch", "-45"}, {"_cone2", "120"}},
          "spot",
          {1, 1, 1},
          point * 500,
          {0, std::sqrt(0.5), -std::sqrt(0.5)},
          {10, 90}}},
        {"light_environment",
         {{{"angles", "-30 180 0"}, {"_light", "255 255 255 100"}},
          "directional",
          {1, 1, 1},
          kPi / 2,
          {-std::cos(30 * kDegree), 0, -0.5},
          {}}},
        {"light_environment",
         {{{"angle", "45"}, {"angles", "0 90 0"}, {"_light", "200"}},
          "directional",
          {1, 1, 1},
          kPi,
          {std::sqrt(0.5), std::sqrt(0.5), 0},
          {}}},
        {"light_environment", {{{"angle", "-1"}}, "directional", {1, 1, 1}, kPi * 500 / 200, {0, 0, 1}, {}}},
        {"info_target", {{{"targetname", "aim"}, {"_light", "255 0 0 200"}}, "", {}, 0, {}, {}}},
    };
    HandmadeMap map;
    map.entities.emplace_back().properties = {{"classname", "worldspawn"}, {"wad", "e.wad"}};
    for (const auto& [name, c] : cases) {
        HandmadeEntity& entity = map.entities.emplace_back();
        // The info_target stands elsewhere than the lights, so that the spot aimed at it has a
        // direction to take.
        entity.properties = {{"classname", name}, {"origin", name == "info_target" ? "0 0 0" : "8 16 64"}};
        entity.properties.insert(entity.properties.end(), c.properties.begin(), c.properties.end());
    }
    map.entities.emplace_back().properties = {{"classname", "light"}, {"_light", "255 255 255 200"}};
    TempDir dir;
    dir.Write("l.qvx", QvxBytes(map));
    dir.Write("e.wad", qvxtools::BuildWad3({}));
    ASSERT_EQ(RunTool("qvxinfo", {"--gltf", "l.glb", "l.qvx"}, dir.Path()).exitStatus, 0);
    const JsonValue json = ReadGlb(ReadFileBytes(dir / "l.glb")).json;
    ASSERT_EQ(json["extensionsUsed"].Size(), 1u);
    EXPECT_EQ(json["extensionsUsed"][0].string, "KHR_lights_punctual");
    const JsonValue& lights = json["extensions"]["KHR_lights_punctual"]["lights"];
    // Of the 12 cases, 11 are lights. The info_target makes none despite its `_light`, and neither
    // does the light added after the table.
    EXPECT_EQ(lights.Size(), 11u) << "no light without an origin, nor of another class";

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i].second;
        // worldspawn is node 0, so case i is node i + 1.
        const JsonValue& node = json["nodes"][i + 1];
        SCOPED_TRACE(node["name"].string);
        // Map origin 8 16 64 becomes (8, 64, -16) in glTF's axes. The last case is the info_target
        // at zero, and even that must be written out as a translation.
        const std::array<double, 3> at =
            i + 1 == std::size(cases) ? std::array<double, 3>{0, 0, 0} : std::array<double, 3>{8, 64, -16};
        ASSERT_EQ(node["translation"].Size(), 3u);
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(node["translation"][k].number, at[k]);
        if (c.type.empty()) {
            EXPECT_FALSE(node.Has("children"));
            continue;
        }
        // The light sits on a child of the entity's node: the parent holds the place and the child
        // the rotation, so an entity's own node is never turned.
        const JsonValue& child = json["nodes"][static_cast<size_t>(node["children"][0].number)];
        EXPECT_FALSE(child.Has("translation")) << "the entity's node stands at the origin";
        const JsonValue& light =
            lights[static_cast<size_t>(child["extensions"]["KHR_lights_punctual"]["light"].number)];
        EXPECT_EQ(light["name"].string, node["name"].string);
        EXPECT_EQ(light["type"].string, c.type);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(light["color"][k].number, c.colour[k], 1e-6);
        // The tolerance grows with the value, since intensities here run from about 1.6 to over
        // 150000.
        EXPECT_NEAR(light["intensity"].number, c.intensity, c.intensity * 1e-6);
        if (c.type == "point") {
            EXPECT_FALSE(child.Has("rotation"));
            continue;
        }
        // The node's rotation turns -z to the light's way, in glTF axes.
        double q[4];
        // glTF stores a quaternion as x, y, z, w, so q[3] is the real part. The formula below
        // holds only for length 1, which is checked first.
        for (size_t k = 0; k < 4; ++k) q[k] = child["rotation"][k].number;
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-6);
        // This is the rotation matrix's third column, negated. For a light pointing straight down,
        // q = (-0.7071, 0, 0, 0.7071) turns (0, 0, -1) into (0, -1, 0).
        const std::array<double, 3> turned{-2 * (q[0] * q[2] + q[3] * q[1]), -2 * (q[1] * q[2] - q[3] * q[0]),
                                           -(1 - 2 * (q[0] * q[0] + q[1] * q[1]))};
        const double length = std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] +
                                        c.direction[2] * c.direction[2]);
        // The same change of axes as for positions, (x, z, -y), applied after scaling to length 1.
        const std::array<double, 3> wanted{c.direction[0] / length, c.direction[2] / length,
                                           -c.direction[1] / length};
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(turned[k], wanted[k], 1e-6) << "axis " << k;
        if (c.type == "spot") {
            // The table is in degrees, glTF's cone angles are in radians.
            EXPECT_NEAR(light["spot"]["innerConeAngle"].number, c.cones[0] * kDegree, 1e-6);
            EXPECT_NEAR(light["spot"]["outerConeAngle"].number, c.cones[1] * kDegree, 1e-6);
        }
    }
    const JsonValue& last = json["nodes"][std::size(cases) + 1];
    EXPECT_FALSE(last.Has("translation") || last.Has("children")) << "a light without an origin";
}

TEST(GltfOptions, UsageErrorsAndUnwritableOutput)
{
    TempDir dir;
    // None of the named input files exists, so these cases also show that the options are checked
    // before any file is opened.
    const std::pair<std::vector<std::string>, std::string> mistakes[] = {
        {{"--gltf"}, "--gltf needs a value"},
        {{"--html"}, "--html needs a value"},
        {{"--gltf", "a.glb", "--html", "a.html", "a.qvx"},
         "choose one of --check, --json, --obj, --gltf, --html, --svg, --preview and --draw-preview"},
        {{"--obj", "a.obj", "--no-tool-textures", "a.qvx"}, "--no-tool-textures goes with --gltf or --html"},
        {{"--no-tool-textures=yes", "--gltf", "a.glb", "a.qvx"}, "--no-tool-textures takes no value"},
    };
    for (const auto& [args, message] : mistakes) {
        SCOPED_TRACE(message);
        const RunResult run = RunTool("qvxinfo", args, dir.Path());
        // Status 2 marks a wrong command line; a run that fails later, as with the unwritable
        // output below, ends with 1.
        EXPECT_EQ(run.exitStatus, 2);
        // Just the first line is compared, which leaves room for further help after the message.
        EXPECT_EQ(SplitLines(run.err)[0], "qvxinfo: " + message);
    }
    HandmadeMap map;
    map.entities.emplace_back().properties = {{"classname", "worldspawn"}, {"wad", "e.wad"}};
    dir.Write("e.qvx", QvxBytes(map));
    dir.Write("e.wad", qvxtools::BuildWad3({}));
    // The input is good and the output's directory does not exist, so the failure comes from
    // writing alone.
    const RunResult run = RunTool("qvxinfo", {"--gltf", "missing/x.glb", "e.qvx"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "qvxinfo: missing/x.glb: No such file or directory\n");
    // A map without polygons is a model without buffers.
    ASSERT_EQ(RunTool("qvxinfo", {"--gltf", "e.glb", "e.qvx"}, dir.Path()).exitStatus, 0);
    const Glb glb = ReadGlb(ReadFileBytes(dir / "e.glb"));
    EXPECT_EQ(Names(glb.json["nodes"]), Lines{"worldspawn 0"});
    // The JSON must not declare an empty buffer: the key has to be absent, and ReadGlb then finds
    // no binary data either.
    EXPECT_FALSE(glb.json.Has("buffers"));
    EXPECT_EQ(glb.bin, "");
}

}  // namespace
}  // namespace qvx::test
