/*
 * Builds the plain-text report on a parsed QVX file as one string: the preview size, WAD list,
 * texture table, entity table and totals. When the file has no body, the report stops after the
 * preview with a line saying why. The body's tables need figures gathered beforehand, so texture
 * uses are counted before the texture rows and the name column is measured before the entity rows.
 * Names taken from the file pass through Printable, so a control byte in them cannot break a row.
 */
#include "qvxinfo/qvx_summary.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "math/vecmath.h"
#include "qvxinfo/text_format.h"

namespace qvxtools {
namespace {

// A first value longer than this is printed whole but does not widen its column.
constexpr size_t kMaxNameColumn = 32;

struct Box {
    qvx::Vec3 min;
    qvx::Vec3 max;
};

// The box around every vertex with a finite position; nothing without one.
void Grow(std::optional<Box>& box, const qvx::QvxPolygon& polygon)
{
    // The first finite vertex sets both corners, so no starting value such as infinity or the
    // origin can leak into the box. A vertex with one non-finite coordinate is dropped whole, not
    // just on that axis.
    for (const qvx::QvxVertex& v : polygon.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
        if (!box) {
            box = Box{{v.x, v.y, v.z}, {v.x, v.y, v.z}};
            continue;
        }
        box->min = {std::min(box->min.x, v.x), std::min(box->min.y, v.y), std::min(box->min.z, v.z)};
        box->max = {std::max(box->max.x, v.x), std::max(box->max.y, v.y), std::max(box->max.z, v.z)};
    }
}

// A stored position in the map's own axes: the file keeps the map's y and z
// exchanged.
std::string Point(const qvx::Vec3& p)
{
    return "(x " + Rounded(p.x) + ", y " + Rounded(p.z) + ", z " + Rounded(p.y) + ")";
}

// Point only exchanges two axes, so the lower corner stays the lower one on each axis. An unset
// box is shown as "-", which differs from a box that is a single point.
std::string Describe(const std::optional<Box>& box)
{
    return box ? Point(box->min) + " .. " + Point(box->max) : "-";
}

std::string PadLeft(const std::string& text, size_t width)
{
    // The widths are compared first because the subtraction is unsigned: a text longer than its
    // column would wrap to a huge count of blanks. Such a text is printed whole instead.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string PadRight(const std::string& text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

std::string SummarizeQvx(const qvx::QvxFile& file, const std::string& name, size_t size)
{
    std::string out = "file: " + Printable(name) + " (" + CountOf(size, "byte", "bytes") + ")\n";
    out += "preview: " + std::to_string(file.width) + " x " + std::to_string(file.height) + "\n";
    if (!file.hasBody) {
        out +=
            "no WAD names, textures or entities: the file ends after the preview (the map had no \"wad\" "
            "property)\n";
        return out;
    }

    out += "\n" + CountOf(file.wads.size(), "WAD", "WADs") + "\n";
    for (size_t i = 0; i < file.wads.size(); ++i)
        out += PadLeft(std::to_string(i), 7) + "  " + Printable(file.wads[i]) + "\n";

    std::vector<size_t> uses(file.textures.size());
    size_t outOfRange = 0;
    for (const qvx::QvxEntity& entity : file.entities) {
        for (const qvx::QvxPolygon& polygon : entity.polygons) {
            // There is one counter per texture. With 3 textures the indices 0 to 2 are counted; 3
            // and -1 both go to outOfRange, which gets its own line under the table.
            if (polygon.textureIndex >= 0 && static_cast<size_t>(polygon.textureIndex) < uses.size()) {
                ++uses[static_cast<size_t>(polygon.textureIndex)];
            } else {
                ++outOfRange;
            }
        }
    }
    out += "\n" + CountOf(file.textures.size(), "texture", "textures") + "\n";
    if (!file.textures.empty()) out += "  index  polygons  name\n";
    for (size_t i = 0; i < file.textures.size(); ++i) {
        // 7 and 10 are the lengths of "  index" and "  polygons" in the heading, so the numbers
        // end under the last letter of their heading.
        out += PadLeft(std::to_string(i), 7) + PadLeft(std::to_string(uses[i]), 10) + "  " +
               Printable(file.textures[i]) + "\n";
    }
    if (outOfRange > 0)
        out += "  " + CountOf(outOfRange, "polygon names", "polygons name") + " no texture of the file\n";

    // The column is at least as wide as its heading, 11 characters. Lengths are taken after
    // Printable because one escaped byte fills four characters. A value of 40 characters pushes
    // the rest of its own row 8 places to the right and leaves the other rows alone.
    size_t nameWidth = std::string("first value").size();
    for (const qvx::QvxEntity& entity : file.entities)
        nameWidth = std::max(nameWidth, std::min(Printable(entity.firstValue).size(), kMaxNameColumn));
    out += "\n" + CountOf(file.entities.size(), "entity", "entities") + "\n";
    if (!file.entities.empty())
        out +=
            "  index  " + PadRight("first value", nameWidth) + "  properties  polygons  vertices  bounds\n";
    size_t polygons = 0;
    size_t vertices = 0;
    std::optional<Box> all;
    for (size_t i = 0; i < file.entities.size(); ++i) {
        const qvx::QvxEntity& entity = file.entities[i];
        size_t entityVertices = 0;
        std::optional<Box> box;
        for (const qvx::QvxPolygon& polygon : entity.polygons) {
            // Counts the non-finite vertices too, although Grow skips them; an entity can
            // therefore show vertices and still have "-" as its bounds.
            entityVertices += polygon.vertices.size();
            Grow(box, polygon);
            Grow(all, polygon);
        }
        polygons += entity.polygons.size();
        vertices += entityVertices;
        // The first value is one property, its key not stored.
        out += PadLeft(std::to_string(i), 7) + "  " + PadRight(Printable(entity.firstValue), nameWidth) +
               PadLeft(std::to_string(entity.properties.size() + 1), 12) +
               PadLeft(std::to_string(entity.polygons.size()), 10) +
               PadLeft(std::to_string(entityVertices), 10) + "  " + Describe(box) + "\n";
    }

    out += "\ntotal: " + CountOf(file.entities.size(), "entity", "entities") + ", " +
           CountOf(polygons, "polygon", "polygons") + ", " + CountOf(vertices, "vertex", "vertices") +
           ", bounds " + Describe(all) + "\n";
    return out;
}

}  // namespace qvxtools
