/*
 * Turns a parsed map into the text of a Wavefront OBJ model and its MTL library, together with the
 * pictures the library names. ExportObj first settles one material name per texture, and both
 * texts take their names from that list, so they agree. It then writes each entity as a group,
 * with every polygon's vertices just before its face, and finally the materials. Polygons that
 * cannot form a face leave a comment line in the OBJ instead. Nothing is written to disk here; the
 * caller gets the texts and picture bytes back.
 */
#include "qvxinfo/obj_export.h"

#include <cmath>
#include <unordered_set>

#include "model/model.h"
#include "qvxinfo/text_format.h"

namespace qvxtools {
namespace {

// For polygons whose texture index names no texture of the file.
constexpr std::string_view kNoTexture = "qvxinfo_no_texture";

// Checks the texture coordinates as well as the position, since both are written out as numbers.
bool Finite(const qvx::QvxVertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
           std::isfinite(v.v);
}

// A flat colour of its own for each texture without a picture, light enough
// to show the shading: FNV-1a of the name spread over 0.35 .. 0.95.
std::string FlatColour(std::string_view name)
{
    uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    std::string text;
    // Each of the three low bytes of the hash gives one colour part: 0 gives 0.35, 51 gives 0.47
    // and 255 gives 0.95. The same name has the same colour in every run.
    for (int shift = 0; shift < 24; shift += 8) {
        text += text.empty() ? "" : " ";
        text += Rounded(0.35 + 0.6 * ((hash >> shift) & 0xFF) / 255.0);
    }
    return text;
}

// Material names, unique without regard to letter case (file systems that
// ignore case hold the pictures named after them).
std::vector<std::string> MaterialNames(const std::vector<std::string>& textures)
{
    std::vector<std::string> names;
    std::unordered_set<std::string> taken{std::string(kNoTexture)};
    for (size_t i = 0; i < textures.size(); ++i) {
        std::string name = textures[i].empty() ? "texture" + std::to_string(i) : ObjName(textures[i]);
        // With "Wall" at 0 and "wall" at 1, the second becomes "wall_1".
        if (taken.contains(qvx::FoldAsciiCase(name))) name += "_" + std::to_string(i);
        // The index makes it unique unless another texture's name already ends that way.
        while (taken.contains(qvx::FoldAsciiCase(name))) name += "_";
        taken.insert(qvx::FoldAsciiCase(name));
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

// Works byte by byte and keeps the length: "my wall" becomes "my_wall", and a two-byte UTF-8
// character becomes two underscores. Different texts can give the same name, which MaterialNames
// sorts out for materials.
std::string ObjName(std::string_view text)
{
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= 'a' && byte <= 'z') || c == '_' || c == '-' || c == '.' || c == '+' ||
                           c == '~' || c == '{' || c == '!';
        name.push_back(plain ? c : '_');
    }
    return name;
}

ObjExport ExportObj(const qvx::QvxFile& file, const std::string& title, const std::string& mtlName,
                    const std::string& imagePrefix, const std::vector<std::optional<std::string>>& images)
{
    ObjExport out;
    const std::vector<std::string> materials = MaterialNames(file.textures);
    std::string& obj = out.obj;
    size_t polygonCount = 0;
    for (const qvx::QvxEntity& entity : file.entities) polygonCount += entity.polygons.size();
    obj += "# " + Printable(title) + ": " + CountOf(file.entities.size(), "entity", "entities") + ", " +
           CountOf(polygonCount, "polygon", "polygons") + "\n";
    obj += "# written by qvxinfo; positions as stored (y up), faces wound as stored\n";
    obj += "mtllib " + mtlName + "\n";

    bool noTextureUsed = false;
    size_t written = 0;  // vertices so far; OBJ counts them from 1
    for (size_t e = 0; e < file.entities.size(); ++e) {
        const qvx::QvxEntity& entity = file.entities[e];
        obj += "g entity" + std::to_string(e) +
               (entity.firstValue.empty() ? "" : "_" + ObjName(entity.firstValue)) + "\n";
        // Starts empty for each entity, so every group with a face names its material itself.
        // Within a group the line is repeated only when the material changes.
        std::string_view current;
        for (size_t p = 0; p < entity.polygons.size(); ++p) {
            const qvx::QvxPolygon& polygon = entity.polygons[p];
            const std::string where = "# entity " + std::to_string(e) + ", polygon " + std::to_string(p);
            if (polygon.vertices.size() < 3) {
                obj += where + ": " + CountOf(polygon.vertices.size(), "vertex", "vertices") + ", no face\n";
                // Leaves before any vertex is written, so the running vertex count stays right.
                continue;
            }
            bool finite = true;
            for (const qvx::QvxVertex& v : polygon.vertices) finite = finite && Finite(v);
            if (!finite) {
                obj += where + ": a coordinate is not a finite number, no face\n";
                continue;
            }
            const bool known =
                polygon.textureIndex >= 0 && static_cast<size_t>(polygon.textureIndex) < materials.size();
            const std::string_view material =
                known ? std::string_view(materials[static_cast<size_t>(polygon.textureIndex)]) : kNoTexture;
            noTextureUsed = noTextureUsed || !known;
            if (material != current) {
                obj += "usemtl " + std::string(material) + "\n";
                current = material;
            }
            for (const qvx::QvxVertex& v : polygon.vertices) {
                obj += "v ";
                AppendShortest(obj, v.x);
                obj += ' ';
                AppendShortest(obj, v.y);
                obj += ' ';
                AppendShortest(obj, v.z);
                obj += "\nvt ";
                AppendShortest(obj, v.u);
                obj += ' ';
                // OBJ counts v upwards from the bottom of the picture, so the sign is turned.
                // Subtracting from 0.0 keeps a stored 0 as 0, where a plain minus would give -0.
                AppendShortest(obj, 0.0 - v.v);
                obj += '\n';
            }
            obj += 'f';
            for (size_t k = 0; k < polygon.vertices.size(); ++k) {
                // Each vertex has its own position and texture coordinate, so one number serves
                // both. After a polygon of four corners, a triangle is "f 5/5 6/6 7/7".
                const std::string index = std::to_string(written + k + 1);
                obj += ' ' + index + '/' + index;
            }
            obj += '\n';
            written += polygon.vertices.size();
        }
    }

    std::string& mtl = out.mtl;
    mtl += "# materials of " + Printable(title) + ", one per texture, written by qvxinfo\n";
    for (size_t i = 0; i < materials.size(); ++i) {
        mtl += "\nnewmtl " + materials[i] + "\n";
        // The list may be shorter than the textures, or empty when no pictures were asked for.
        const bool picture = i < images.size() && images[i].has_value();
        // White leaves the picture's own colours unchanged.
        mtl +=
            "Ka 0 0 0\nKd " + (picture ? std::string("1 1 1") : FlatColour(file.textures[i])) + "\nillum 1\n";
        if (picture) {
            const std::string imageName = imagePrefix + materials[i] + ".bmp";
            mtl += "map_Kd " + imageName + "\n";
            // The same name goes into the MTL line and to the caller, who must write the file
            // under it beside the library.
            out.images.emplace_back(imageName, *images[i]);
        }
    }
    // Defined only when a face used it, so that its usemtl line finds a material.
    if (noTextureUsed) mtl += "\nnewmtl " + std::string(kNoTexture) + "\nKa 0 0 0\nKd 0.5 0.5 0.5\nillum 1\n";
    return out;
}

}  // namespace qvxtools
