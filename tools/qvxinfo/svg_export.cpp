/*
 * Draws the polygons of a map as outlines in an SVG page. ExportSvg goes over them twice: first to
 * find the extent of the chosen view, from which scale and page size follow, then to write the
 * points. Both passes use Drawable and Project, and they have to agree, or points would fall
 * outside the measured page. Each entity becomes a group with its own title.
 */
#include "qvxinfo/svg_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "qvxinfo/text_format.h"

namespace qvxtools {
namespace {

// The longer side of the drawing, and the blank margin around it, in pixels.
constexpr double kDrawingSize = 1000.0;
constexpr double kMargin = 10.0;

struct Point2 {
    double right = 0.0;
    double up = 0.0;
};

// Drops the axis one looks along and names the other two by their direction on the page, so the
// rest of the export needs no knowledge of the view.
Point2 Project(const qvx::QvxVertex& v, SvgView view)
{
    switch (view) {
        case SvgView::Top:
            return {v.x, v.z};
        case SvgView::Front:
            return {v.x, v.y};
        case SvgView::Side:
            return {v.z, v.y};
    }
    return {};
}

const char* ViewName(SvgView view)
{
    switch (view) {
        case SvgView::Top:
            return "top";
        case SvgView::Front:
            return "front";
        case SvgView::Side:
            return "side";
    }
    return "";
}

// One bad vertex rules out the whole polygon, since leaving out just that vertex would draw a
// different shape. It also keeps NaN and infinity out of the extent, where they would spoil the
// scale for every polygon.
bool Drawable(const qvx::QvxPolygon& polygon)
{
    if (polygon.vertices.size() < 2) return false;
    return std::all_of(polygon.vertices.begin(), polygon.vertices.end(), [](const qvx::QvxVertex& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    });
}

// Room for the widest double with two decimals, which a map far out of
// range gives.
void AppendFixed(std::string& out, double value)
{
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // that makes 313 characters.
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

// Text for XML character data and attribute values.
std::string XmlText(std::string_view bytes)
{
    // Printable comes first: it turns control bytes, most of which XML 1.0 forbids, into \xNN. Its
    // escapes hold none of the four characters replaced here, so the order cannot damage them.
    std::string text;
    for (const char c : Printable(bytes)) {
        switch (c) {
            case '&':
                text += "&amp;";
                break;
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            case '"':
                text += "&quot;";
                break;
            default:
                text += c;
        }
    }
    return text;
}

}  // namespace

std::string ExportSvg(const qvx::QvxFile& file, const std::string& title, SvgView view)
{
    // The limits start the wrong way round so that the first point replaces all four. If no
    // polygon is drawable they stay that way, which is how `empty` is recognised below.
    double minRight = INFINITY, maxRight = -INFINITY, minUp = INFINITY, maxUp = -INFINITY;
    for (const qvx::QvxEntity& entity : file.entities) {
        for (const qvx::QvxPolygon& polygon : entity.polygons) {
            if (!Drawable(polygon)) continue;
            for (const qvx::QvxVertex& v : polygon.vertices) {
                const Point2 p = Project(v, view);
                minRight = std::min(minRight, p.right);
                maxRight = std::max(maxRight, p.right);
                minUp = std::min(minUp, p.up);
                maxUp = std::max(maxUp, p.up);
            }
        }
    }
    const bool empty = minRight > maxRight;
    const double spanRight = empty ? 0.0 : maxRight - minRight;
    const double spanUp = empty ? 0.0 : maxUp - minUp;
    const double longer = std::max(spanRight, spanUp);
    // A map that is one point, or too wide for a double, is drawn at scale 1.
    const double scale = longer > 0 && std::isfinite(longer) ? (kDrawingSize - 2 * kMargin) / longer : 1.0;
    // A view 1960 wide and 980 high has scale 980 / 1960 = 0.5, so the page is 980 + 20 = 1000 by
    // 490 + 20 = 510. Rounding up keeps the margin whole. With nothing to draw, both spans are 0
    // and the page is 20 x 20.
    const double width = std::ceil(spanRight * scale + 2 * kMargin);
    const double height = std::ceil(spanUp * scale + 2 * kMargin);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    AppendFixed(out, width);
    out += "\" height=\"";
    AppendFixed(out, height);
    out += "\" viewBox=\"0 0 ";
    AppendFixed(out, width);
    out += ' ';
    AppendFixed(out, height);
    out += "\">\n<title>" + XmlText(title) + ", " + ViewName(view) + " view</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<g fill=\"none\" stroke=\"black\" stroke-width=\"0.5\" stroke-linejoin=\"round\">\n";
    // An entity with nothing drawable still gets its group; the number in the title is its index
    // in the file, the same one the summary prints.
    for (size_t e = 0; e < file.entities.size(); ++e) {
        const qvx::QvxEntity& entity = file.entities[e];
        out += "<g><title>entity " + std::to_string(e) + ": " + XmlText(entity.firstValue) + "</title>\n";
        for (const qvx::QvxPolygon& polygon : entity.polygons) {
            if (!Drawable(polygon)) continue;
            // Two points make a single line, which a closed polygon would trace there and back.
            out += polygon.vertices.size() == 2 ? "<polyline points=\"" : "<polygon points=\"";
            bool first = true;
            for (const qvx::QvxVertex& v : polygon.vertices) {
                const Point2 p = Project(v, view);
                if (!first) out += ' ';
                first = false;
                // SVG's y runs down the page.
                AppendFixed(out, kMargin + (p.right - minRight) * scale);
                out += ',';
                // The highest point lands on the top margin. With maxUp 100 and scale 0.5, a point
                // at 60 is written as 10 + 40 * 0.5 = 30.
                AppendFixed(out, kMargin + (maxUp - p.up) * scale);
            }
            out += "\"/>\n";
        }
        out += "</g>\n";
    }
    out += "</g>\n</svg>\n";
    return out;
}

}  // namespace qvxtools
