#include "picture/top_down.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/tool_textures.h"

namespace qvx {
namespace {

// A face seen from above is a ceiling or a roof, and is cut away, when at
// least half of what it shows has this much room beneath its underside: more
// than a table's height, less than any room a player walks in. The picture
// then shows what stands under it, as a plan of the map would.
constexpr double kHeadroom = 48.0;

constexpr double kNone = -std::numeric_limits<double>::infinity();

// A run of pixels of one row that a face covers, columns first to last.
struct Span {
    uint32_t face = 0;
    int32_t row = 0;
    int32_t first = 0;
    int32_t last = 0;
};

// A pixel position as an index into the picture, kept to a little beyond
// it (a face far outside the drawn bounds is cut to it).
int32_t PixelIndex(double value)
{
    if (!(value > -2.0)) return -2;
    return static_cast<int32_t>(std::min(value, double{kPreviewSize} + 2.0));
}

// A corner's column or row, kept finite: a corner that far out lies beyond
// the picture whichever way the value is cut, and differences of such
// values could otherwise be no number.
double Bounded(double value)
{
    constexpr double kFar = 1e9;
    return std::clamp(value, -kFar, kFar);
}

// The brightness, in 256ths, of a face at a pixel: a base, more the higher it
// lies between the lowest and the highest drawn corner, more the more it faces
// up (a floor more than a slope). From 128 (a steep face at the bottom) to 272
// (a floor at the top), so that even the lowest floor stays visible.
uint32_t Brightness(double height, double low, double high, double up)
{
    double ratio = high > low ? (height - low) / (high - low) : 1.0;
    if (!(ratio >= 0.0)) ratio = 0.0;
    if (ratio > 1.0) ratio = 1.0;
    const auto heightPart = static_cast<uint32_t>(ratio * 256.0);
    if (!(up >= 0.0)) up = 0.0;
    if (up > 1.0) up = 1.0;
    const auto upPart = static_cast<uint32_t>(up * 256.0);
    return 128 + heightPart * 96 / 256 + upPart * 48 / 256;
}

uint32_t Shade(uint32_t colour, uint32_t brightness)
{
    uint32_t shaded = 0xFF000000u;
    for (const int shift : {16, 8, 0}) {
        const uint32_t channel = (colour >> shift & 0xFFu) * brightness / 256;
        shaded |= std::min<uint32_t>(channel, 255) << shift;
    }
    return shaded;
}

}  // namespace

std::vector<bool> DrawnTextures(std::span<const std::string> names)
{
    std::vector<bool> drawn;
    for (const std::string& name : names) drawn.push_back(!IsToolTexture(name));
    return drawn;
}

void TopDownPlan::Add(const QvxPolygon& polygon)
{
    if (polygon.vertices.size() < 3) return;
    const QvxPlane& plane = polygon.plane;
    if (!std::isfinite(plane.x) || !std::isfinite(plane.y) || !std::isfinite(plane.z) ||
        !std::isfinite(plane.d))
        return;
    for (const QvxVertex& v : polygon.vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return;
    ++added_;
    Bounds& bounds = bounds_[polygon.textureIndex];
    for (const QvxVertex& v : polygon.vertices) bounds.Take(v.x, v.z, v.y);
    // An upright face covers no pixel's centre: its bounds are all it adds.
    if (plane.y == 0.0) return;
    Face face;
    face.texture = polygon.textureIndex;
    face.plane = plane;
    face.first = corners_.size();
    face.count = polygon.vertices.size();
    face.low = polygon.vertices[0].y;
    face.high = polygon.vertices[0].y;
    for (const QvxVertex& v : polygon.vertices) {
        corners_.push_back({v.x, v.z});
        face.low = std::min(face.low, v.y);
        face.high = std::max(face.high, v.y);
    }
    faces_.push_back(face);
}

PreviewImage TopDownPlan::Draw(const std::vector<bool>& drawn,
                               const std::function<std::optional<uint32_t>(int32_t texture)>& colourOf) const
{
    PreviewImage image;
    image.pixels.fill(kTopDownBackground);
    auto isDrawn = [&](int32_t texture) {
        return texture < 0 || static_cast<size_t>(texture) >= drawn.size() ||
               drawn[static_cast<size_t>(texture)];
    };

    // The bounds of the drawn polygons: the fit, and the range of heights
    // the shading spans.
    Bounds all;
    for (const auto& [texture, bounds] : bounds_) {
        if (isDrawn(texture)) all.Take(bounds);
    }
    const double minX = all.minX, minNorth = all.minNorth, low = all.low, high = all.high;
    const double maxX = all.maxX, maxNorth = all.maxNorth;
    const double spanX = maxX - minX;
    const double spanNorth = maxNorth - minNorth;
    const double longer = std::max(spanX, spanNorth);
    // Nothing drawn, or bounds of no area or too wide for a double.
    if (!(longer > 0.0) || !std::isfinite(longer)) return image;
    const double size = kPreviewSize;
    const double scale = size / longer;  // pixels per unit
    const double offsetX = (size - spanX * scale) / 2.0;
    const double offsetNorth = (size - spanNorth * scale) / 2.0;

    // Every pixel whose centre lies inside a face seen from above, in face
    // order: scan lines through the pixel centres, crossings of the edges
    // half-open at their ends, columns between pairs of crossings. Faces
    // that stand upright cover no centre.
    std::vector<Span> spans;
    std::vector<double> across;  // the corners' columns and rows
    std::vector<double> crossings;
    for (size_t f = 0; f < faces_.size(); ++f) {
        const Face& face = faces_[f];
        if (face.plane.y > 0.0 && !isDrawn(face.texture)) continue;
        across.clear();
        double top = INFINITY, bottom = -INFINITY;
        for (size_t i = face.first; i < face.first + face.count; ++i) {
            const Corner& c = corners_[i];
            const double column = Bounded(offsetX + (c.x - minX) * scale);
            const double row = Bounded(size - (offsetNorth + (c.north - minNorth) * scale));
            across.push_back(column);
            across.push_back(row);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
        const int32_t firstRow = std::max(PixelIndex(top - 1.0), 0);
        const int32_t lastRow = std::min(PixelIndex(bottom + 1.0), kPreviewSize - 1);
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            const double centre = row + 0.5;
            crossings.clear();
            for (size_t i = 0; i < face.count; ++i) {
                const size_t j = (i + 1) % face.count;
                const double x0 = across[2 * i], y0 = across[2 * i + 1];
                const double x1 = across[2 * j], y1 = across[2 * j + 1];
                if ((y0 <= centre) == (y1 <= centre)) continue;
                crossings.push_back(x0 + (centre - y0) * (x1 - x0) / (y1 - y0));
            }
            std::sort(crossings.begin(), crossings.end());
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                // Columns whose centre c + 0.5 lies in [left, right).
                const int32_t first = std::max(PixelIndex(std::ceil(crossings[k] - 0.5)), 0);
                const int32_t last =
                    std::min(PixelIndex(std::ceil(crossings[k + 1] - 0.5)) - 1, kPreviewSize - 1);
                if (first <= last) spans.push_back({static_cast<uint32_t>(f), row, first, last});
            }
        }
    }

    // The face's height at a pixel's centre, from its plane, kept to its
    // corners' range (a face nearly upright would otherwise magnify rounding).
    auto heightAt = [&](const Face& face, int32_t row, int32_t column) {
        const double x = minX + (column + 0.5 - offsetX) / scale;
        const double north = minNorth + (size - (row + 0.5) - offsetNorth) / scale;
        const QvxPlane& p = face.plane;
        const double height = -(p.d + p.x * x + p.z * north) / p.y;
        if (!(height >= face.low)) return face.low;
        return std::min(height, face.high);
    };

    // Per pixel: the highest drawn face that faces up; the highest face that
    // faces down below it, drawn or not (the underside of the solid the top
    // face covers); and the highest drawn face facing up below that
    // underside. At the same height the face that comes first stays.
    struct Pixel {
        double top = kNone;
        double under = kNone;
        double floor = kNone;
        int32_t topFace = -1;
        int32_t floorFace = -1;
    };
    std::vector<Pixel> pixels(kPreviewPixelCount);
    auto forSpans = [&](auto&& visit) {
        for (const Span& span : spans) {
            const Face& face = faces_[span.face];
            for (int32_t column = span.first; column <= span.last; ++column)
                visit(face, span.face, pixels[static_cast<size_t>(span.row * kPreviewSize + column)],
                      heightAt(face, span.row, column));
        }
    };
    forSpans([](const Face& face, uint32_t f, Pixel& pixel, double height) {
        if (face.plane.y > 0.0 && height > pixel.top) {
            pixel.top = height;
            pixel.topFace = static_cast<int32_t>(f);
        }
    });
    forSpans([](const Face& face, uint32_t, Pixel& pixel, double height) {
        if (face.plane.y < 0.0 && pixel.topFace >= 0 && height <= pixel.top && height > pixel.under)
            pixel.under = height;
    });
    forSpans([](const Face& face, uint32_t f, Pixel& pixel, double height) {
        if (face.plane.y > 0.0 && height <= pixel.under && height > pixel.floor) {
            pixel.floor = height;
            pixel.floorFace = static_cast<int32_t>(f);
        }
    });
    // Each top face's pixels, and those of them with headroom.
    std::vector<uint32_t> shows(faces_.size()), roomy(faces_.size());
    for (const Pixel& pixel : pixels) {
        if (pixel.topFace < 0) continue;
        ++shows[static_cast<size_t>(pixel.topFace)];
        if (pixel.floorFace >= 0 && pixel.under - pixel.floor >= kHeadroom)
            ++roomy[static_cast<size_t>(pixel.topFace)];
    }

    // Each texture's colour, asked for the first time a pixel shows it, and
    // kept with each face shown (0, which no colour is, until then).
    std::map<int32_t, uint32_t> colours;
    std::vector<uint32_t> faceColours(faces_.size());
    for (size_t p = 0; p < pixels.size(); ++p) {
        const Pixel& pixel = pixels[p];
        if (pixel.topFace < 0) continue;
        const auto top = static_cast<size_t>(pixel.topFace);
        const bool floorShown = pixel.floorFace >= 0 && 2 * uint64_t{roomy[top]} >= shows[top];
        const auto shown = static_cast<size_t>(floorShown ? pixel.floorFace : pixel.topFace);
        const Face& face = faces_[shown];
        if (faceColours[shown] == 0) {
            auto [known, added] = colours.try_emplace(face.texture, kPlainTextureColour);
            if (added) known->second = colourOf(face.texture).value_or(kPlainTextureColour) | 0xFF000000u;
            faceColours[shown] = known->second;
        }
        const QvxPlane& n = face.plane;
        const double up = n.y / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        image.pixels[p] =
            Shade(faceColours[shown], Brightness(floorShown ? pixel.floor : pixel.top, low, high, up));
    }
    return image;
}

}  // namespace qvx
