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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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

// Whether each texture's polygons are drawn: all but those of tool textures
// (IsToolTexture).
std::vector<bool> DrawnTextures(std::span<const std::string> names);

// What the drawing needs of the compiled polygons, in the order they were
// added: of the faces that can be seen from above or from below, the
// texture, plane and corners; of every polygon, its texture's bounds.
class TopDownPlan {
   public:
    // A polygon of fewer than 3 corners, or with a value that is not finite,
    // is left out.
    void Add(const QvxPolygon& polygon);
    size_t PolygonCount() const { return added_; }

    // A texture is drawn unless `drawn` says otherwise (an index past its end
    // is drawn). `colourOf` is asked once for each texture that the picture
    // shows, 0xFF000000 | R << 16 | G << 8 | B, or nothing for the plain
    // colour: the colours of textures that only upright faces use (most of
    // a map's walls) are never needed.
    PreviewImage Draw(const std::vector<bool>& drawn,
                      const std::function<std::optional<uint32_t>(int32_t texture)>& colourOf) const;

   private:
    struct Corner {
        double x = 0.0;
        double north = 0.0;  // the stored z
    };
    struct Face {
        int32_t texture = 0;
        QvxPlane plane;
        double low = 0.0;  // its corners' lowest and highest heights (the stored y)
        double high = 0.0;
        size_t first = 0;  // its corners in corners_
        size_t count = 0;
    };
    struct Bounds {
        double minX = INFINITY, maxX = -INFINITY;
        double minNorth = INFINITY, maxNorth = -INFINITY;
        double low = INFINITY, high = -INFINITY;
        void Take(double x, double north, double height)
        {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minNorth = std::min(minNorth, north);
            maxNorth = std::max(maxNorth, north);
            low = std::min(low, height);
            high = std::max(high, height);
        }
        // Field by field, so that an empty `other` changes nothing.
        void Take(const Bounds& other)
        {
            minX = std::min(minX, other.minX);
            maxX = std::max(maxX, other.maxX);
            minNorth = std::min(minNorth, other.minNorth);
            maxNorth = std::max(maxNorth, other.maxNorth);
            low = std::min(low, other.low);
            high = std::max(high, other.high);
        }
    };
    std::vector<Face> faces_;
    std::vector<Corner> corners_;
    std::map<int32_t, Bounds> bounds_;  // by texture
    size_t added_ = 0;
};

}  // namespace qvx
