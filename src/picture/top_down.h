// The compiled map drawn from straight above, as its preview when no bitmap
// can be used: the map's +x to the right and north (the map's +y, the
// stored z) up, fitted with its aspect kept to the x and y bounds of the
// polygons drawn and centred, each pixel showing one polygon in its
// texture's colour, shaded by height and slope, on a plain background.
//
// qvxc draws it as it compiles and qvxinfo from the file; both hand the
// polygons over in file order and get the same pixels on every system: the
// arithmetic is IEEE double operations in a fixed order (no library
// functions but square roots, rounding and comparisons), then integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/qvx_reader.h"
#include "model/preview_image.h"

namespace qvx {

// Where no polygon is drawn.
inline constexpr uint32_t kTopDownBackground = 0xFF18181Cu;
// A texture without a picture (its archive lacks it, or its lump is damaged).
inline constexpr uint32_t kPlainTextureColour = 0xFF808080u;

// How the polygons of a texture are drawn.
struct TextureLook {
    uint32_t colour = kPlainTextureColour;  // 0xFF000000 | R << 16 | G << 8 | B
    bool drawn = true;                      // false for tool textures (IsToolTexture)
};

// One look per texture name: its average colour where it has one, else the
// plain colour; tool textures are not drawn.
std::vector<TextureLook> TextureLooks(std::span<const std::string> names,
                                      std::span<const std::optional<uint32_t>> colours);

// What the drawing needs of the compiled polygons: each one's texture,
// plane and corners, in the order they were added.
class TopDownPlan {
   public:
    // A polygon of fewer than 3 corners, or with a value that is not finite,
    // is left out.
    void Add(const QvxPolygon& polygon);
    size_t PolygonCount() const { return faces_.size(); }

    // Drawn with the looks of the polygons' textures; a texture index
    // without a look has the default one.
    PreviewImage Draw(std::span<const TextureLook> looks) const;

   private:
    struct Corner {
        double x = 0.0;
        double height = 0.0;  // the stored y
        double north = 0.0;   // the stored z
    };
    struct Face {
        int32_t texture = 0;
        QvxPlane plane;
        double low = 0.0;  // its corners' lowest and highest heights
        double high = 0.0;
        size_t first = 0;  // its corners in corners_
        size_t count = 0;
    };
    std::vector<Face> faces_;
    std::vector<Corner> corners_;
};

}  // namespace qvx
