#include "qvxinfo/svg_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

#include "mapreader/number.h"
#include "qvxinfo/gltf_export.h"
#include "qvxinfo/text_format.h"

namespace qvxtools {
namespace {

// The longer side of the drawing, and the blank margin around it, in pixels.
constexpr double kDrawingSize = 1000.0;
constexpr double kMargin = 10.0;
// The band below the drawing that holds the scale bar and the axes.
constexpr double kLegendHeight = 40.0;
// The narrowest picture, so that the legend fits below a drawing that is a
// thin strip.
constexpr double kMinWidth = 320.0;

constexpr double kMarkerRadius = 3.0;
constexpr double kLabelFontSize = 10.0;
// A generous guess at the advance of one character of a sans-serif face at
// that size and its height above and below the baseline, for keeping labels
// apart without measuring text.
constexpr double kLabelCharWidth = 6.0;
constexpr double kLabelAscent = 8.0;
constexpr double kLabelDescent = 2.5;
// Below the circle's centre by this much, a baseline centres a label's
// small letters on the circle.
constexpr double kLabelCentring = 3.5;
// Class names are short; a longer one is cut, so that one label cannot
// cover the plan.
constexpr size_t kLabelBytes = 32;
// A class name is repeated no nearer than this to where it already stands:
// a street of lamps needs it once.
constexpr double kSameClassSpacing = 100.0;
// Labels are placed on a grid of cells this wide, so that each one is
// checked only against its neighbours.
constexpr double kLabelCell = 40.0;

const char* const kToolStroke = "#7f9fc8";
const char* const kMarkerStroke = "#c0392b";
const char* const kLabelFill = "#8b1a10";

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

// The map's axes that run to the right and up the page.
struct ViewAxes {
    const char* right = "";
    const char* up = "";
};

ViewAxes AxesOf(SvgView view)
{
    switch (view) {
        case SvgView::Top:
            return {"+x", "+y"};
        case SvgView::Front:
            return {"+x", "+z"};
        case SvgView::Side:
            return {"+y", "+z"};
    }
    return {};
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

bool InToolTexture(const qvx::QvxFile& file, const qvx::QvxPolygon& polygon)
{
    const bool known =
        polygon.textureIndex >= 0 && static_cast<size_t>(polygon.textureIndex) < file.textures.size();
    return known && IsToolTexture(file.textures[static_cast<size_t>(polygon.textureIndex)]);
}

// Where a point entity stands: its "origin" as three finite numbers in the
// map's axes, as the compiled file's vertices hold them (y and z exchanged).
std::optional<qvx::QvxVertex> OriginOf(const qvx::QvxEntity& entity)
{
    const auto found = std::find_if(entity.properties.begin(), entity.properties.end(),
                                    [](const auto& property) { return property.first == "origin"; });
    if (found == entity.properties.end()) return std::nullopt;
    double numbers[3] = {};
    size_t count = 0;
    std::string_view rest = found->second;
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
        const qvx::MapNumber number = qvx::ReadMapNumber(rest.substr(0, end));
        if (count == 3 || !number.whole || !std::isfinite(number.value)) return std::nullopt;
        numbers[count++] = number.value;
        rest.remove_prefix(end);
    }
    if (count != 3) return std::nullopt;
    return qvx::QvxVertex{numbers[0], numbers[2], numbers[1], 0.0, 0.0};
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

// ` name="value"` with the value in two decimals.
void AppendAttribute(std::string& out, std::string_view name, double value)
{
    out += ' ';
    out += name;
    out += "=\"";
    AppendFixed(out, value);
    out += '"';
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

// Map coordinates to the page: fitted to the bounds of what is drawn, with
// the page's y running down.
struct Frame {
    double minRight = 0.0;
    double maxUp = 0.0;
    double scale = 1.0;

    Point2 ToPage(Point2 p) const
    {
        return {kMargin + (p.right - minRight) * scale, kMargin + (maxUp - p.up) * scale};
    }
};

struct Box {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

    bool Overlaps(const Box& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

// The labels placed so far, filed under every cell of the grid that they
// touch. Labels do not overlap, so a cell holds only the few that fit
// around it.
class TakenBoxes {
   public:
    TakenBoxes(double width, double height)
        : columns_(static_cast<size_t>(std::ceil(width / kLabelCell))),
          rows_(static_cast<size_t>(std::ceil(height / kLabelCell))),
          cells_(columns_ * rows_)
    {
    }

    bool Free(const Box& box) const
    {
        bool free = true;
        ForCells(box, [&](const std::vector<Box>& cell) {
            free =
                free && std::none_of(cell.begin(), cell.end(), [&](const Box& b) { return b.Overlaps(box); });
        });
        return free;
    }

    void Take(const Box& box)
    {
        ForCells(box, [&](std::vector<Box>& cell) { cell.push_back(box); });
    }

   private:
    // Labels lie inside the picture; the clamp only keeps a box on its
    // edge in range.
    template <typename Cells, typename Visit>
    static void ForCellsOf(Cells& cells, size_t columns, size_t rows, const Box& box, Visit visit)
    {
        if (columns == 0 || rows == 0) return;
        auto index = [](double at, size_t count) {
            return static_cast<size_t>(std::clamp(at / kLabelCell, 0.0, static_cast<double>(count - 1)));
        };
        for (size_t row = index(box.top, rows); row <= index(box.bottom, rows); ++row) {
            for (size_t column = index(box.left, columns); column <= index(box.right, columns); ++column)
                visit(cells[row * columns + column]);
        }
    }
    template <typename Visit>
    void ForCells(const Box& box, Visit visit) const
    {
        ForCellsOf(cells_, columns_, rows_, box, visit);
    }
    template <typename Visit>
    void ForCells(const Box& box, Visit visit)
    {
        ForCellsOf(cells_, columns_, rows_, box, visit);
    }

    size_t columns_;
    size_t rows_;
    std::vector<std::vector<Box>> cells_;
};

struct PointEntity {
    size_t entity = 0;
    Point2 page;
};

Box CircleBox(Point2 p)
{
    return Box{p.right - kMarkerRadius - 1, p.up - kMarkerRadius - 1, p.right + kMarkerRadius + 1,
               p.up + kMarkerRadius + 1};
}

// The pixels of the drawing that circles cover, as a table of sums, so that
// whether a label would cover a circle costs the same however many crowd
// under it.
class CircleCover {
   public:
    CircleCover(double width, double height, const std::vector<PointEntity>& points)
        : columns_(static_cast<size_t>(width)),
          rows_(static_cast<size_t>(height)),
          sums_((columns_ + 1) * (rows_ + 1), 0)
    {
        std::vector<uint8_t> covered(columns_ * rows_, 0);
        for (const PointEntity& point : points) {
            const Box box = CircleBox(point.page);
            const Span columns = Pixels(box.left, box.right, columns_),
                       rows = Pixels(box.top, box.bottom, rows_);
            for (size_t row = rows.first; row < rows.end; ++row) {
                for (size_t column = columns.first; column < columns.end; ++column)
                    covered[row * columns_ + column] = 1;
            }
        }
        const size_t stride = columns_ + 1;
        for (size_t row = 0; row < rows_; ++row) {
            uint32_t inRow = 0;
            for (size_t column = 0; column < columns_; ++column) {
                inRow += covered[row * columns_ + column];
                sums_[(row + 1) * stride + column + 1] = sums_[row * stride + column + 1] + inRow;
            }
        }
    }

    bool Covers(const Box& box) const
    {
        const Span columns = Pixels(box.left, box.right, columns_), rows = Pixels(box.top, box.bottom, rows_);
        if (columns.first >= columns.end || rows.first >= rows.end) return false;
        const size_t stride = columns_ + 1;
        // Unsigned arithmetic wraps back to the true count.
        return sums_[rows.end * stride + columns.end] - sums_[rows.first * stride + columns.end] -
                   sums_[rows.end * stride + columns.first] + sums_[rows.first * stride + columns.first] >
               0;
    }

   private:
    struct Span {
        size_t first = 0, end = 0;
    };
    // The pixels a box touches, [floor(from), ceil(to)), within the picture.
    static Span Pixels(double from, double to, size_t count)
    {
        const double limit = static_cast<double>(count);
        return {static_cast<size_t>(std::clamp(std::floor(from), 0.0, limit)),
                static_cast<size_t>(std::clamp(std::ceil(to), 0.0, limit))};
    }

    size_t columns_;
    size_t rows_;
    std::vector<uint32_t> sums_;  // of the covered pixels above and left of each corner
};

// The label of each point entity that has room for one: tried to the right
// of its circle, then left, above and below, in the order of their classes'
// rarity (then file order), so that the one teleporter is named before the
// hundredth sprite.
std::string PlaceLabels(const qvx::QvxFile& file, const std::vector<PointEntity>& points, double width,
                        double height)
{
    const CircleCover circles(width, height, points);
    TakenBoxes taken(width, height);

    // Each class by number, looked up once per entity.
    std::map<std::string_view, size_t> classNumbers;
    std::vector<size_t> classOf(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        classOf[i] = classNumbers.try_emplace(file.entities[points[i].entity].firstValue, classNumbers.size())
                         .first->second;
    std::vector<size_t> classCounts(classNumbers.size());
    for (const size_t c : classOf) ++classCounts[c];
    std::vector<size_t> order(points.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const size_t countA = classCounts[classOf[a]], countB = classCounts[classOf[b]];
        return countA != countB ? countA < countB : a < b;
    });

    // Where each class is labelled; a class has room for only so many
    // labels this far apart, so each list stays short.
    std::vector<std::vector<Point2>> labelled(classNumbers.size());
    std::string out;
    for (const size_t i : order) {
        const std::string_view name = file.entities[points[i].entity].firstValue;
        if (name.empty()) continue;
        const Point2 p = points[i].page;
        std::vector<Point2>& same = labelled[classOf[i]];
        const bool near = std::any_of(same.begin(), same.end(), [&](Point2 q) {
            const double dx = q.right - p.right, dy = q.up - p.up;
            return dx * dx + dy * dy < kSameClassSpacing * kSameClassSpacing;
        });
        if (near) continue;
        std::string text = Printable(name.substr(0, kLabelBytes));
        if (name.size() > kLabelBytes) text += "...";
        const double textWidth = static_cast<double>(text.size()) * kLabelCharWidth;
        const double gap = kMarkerRadius + 2;
        struct Place {
            double x, baseline;
            const char* anchor;  // nothing for the start
            double left;
        };
        const Place places[] = {
            {p.right + gap, p.up + kLabelCentring, nullptr, p.right + gap},
            {p.right - gap, p.up + kLabelCentring, "end", p.right - gap - textWidth},
            {p.right, p.up - gap - kLabelDescent, "middle", p.right - textWidth / 2},
            {p.right, p.up + gap + kLabelAscent, "middle", p.right - textWidth / 2},
        };
        for (const Place& place : places) {
            const Box box{place.left, place.baseline - kLabelAscent, place.left + textWidth,
                          place.baseline + kLabelDescent};
            if (box.left < 0 || box.top < 0 || box.right > width || box.bottom > height ||
                circles.Covers(box) || !taken.Free(box))
                continue;
            taken.Take(box);
            same.push_back(p);
            out += "<text";
            AppendAttribute(out, "x", place.x);
            AppendAttribute(out, "y", place.baseline);
            if (place.anchor) out += std::string(" text-anchor=\"") + place.anchor + '"';
            out += '>' + XmlText(text) + "</text>\n";
            break;
        }
    }
    return out;
}

void AppendArrow(std::string& out, Point2 from, Point2 to)
{
    out += "<line";
    AppendAttribute(out, "x1", from.right);
    AppendAttribute(out, "y1", from.up);
    AppendAttribute(out, "x2", to.right);
    AppendAttribute(out, "y2", to.up);
    // A head 6 pixels long and as wide, along the line's direction (which
    // is one of the page's axes).
    const double dx = to.right > from.right ? 1.0 : to.right < from.right ? -1.0 : 0.0;
    const double dy = to.up > from.up ? 1.0 : to.up < from.up ? -1.0 : 0.0;
    const Point2 corners[] = {{to.right + dx * 2, to.up + dy * 2},
                              {to.right - dx * 4 - dy * 3, to.up - dy * 4 - dx * 3},
                              {to.right - dx * 4 + dy * 3, to.up - dy * 4 + dx * 3}};
    // A path, so that every polygon element of the picture is one of the map.
    out += "/>\n<path d=\"";
    for (size_t c = 0; c < 3; ++c) {
        out += c == 0 ? "M" : " L";
        AppendFixed(out, corners[c].right);
        out += ',';
        AppendFixed(out, corners[c].up);
    }
    out += " Z\"/>\n";
}

// The band below the drawing: the scale bar on the left, the view's axes
// on the right.
std::string Legend(SvgView view, double width, double top, double scale)
{
    std::string out = "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"black\" stroke=\"black\">\n";
    const double drawingWidth = width - 2 * kMargin;
    if (const std::optional<double> length = ScaleBarLength(drawingWidth / 5 / scale)) {
        const double bar = *length * scale;
        const double barTop = top + 16;
        // Four quarters, black and white in turn, so that a half and a
        // quarter can be read off as well.
        out += "<g stroke-width=\"1\">\n";
        for (int quarter = 0; quarter < 4; ++quarter) {
            out += std::string("<rect fill=\"") + (quarter % 2 == 0 ? "black" : "white") + '"';
            AppendAttribute(out, "x", kMargin + bar * quarter / 4);
            AppendAttribute(out, "y", barTop);
            AppendAttribute(out, "width", bar / 4);
            AppendAttribute(out, "height", 6);
            out += "/>\n";
        }
        out += "</g>\n<text stroke=\"none\"";
        AppendAttribute(out, "x", kMargin + bar + 8);
        AppendAttribute(out, "y", barTop + 7);
        out += '>' + Rounded(*length) + (*length == 1 ? " unit" : " units") + "</text>\n";
    }
    const ViewAxes axes = AxesOf(view);
    const Point2 corner{width - kMargin - 54, top + 30};
    out += "<g stroke-width=\"1.5\">\n";
    AppendArrow(out, corner, {corner.right + 26, corner.up});
    AppendArrow(out, corner, {corner.right, corner.up - 24});
    out += "</g>\n<text stroke=\"none\"";
    AppendAttribute(out, "x", corner.right + 32);
    AppendAttribute(out, "y", corner.up + 4);
    out += std::string(">") + axes.right + "</text>\n<text stroke=\"none\" text-anchor=\"end\"";
    AppendAttribute(out, "x", corner.right - 6);
    AppendAttribute(out, "y", corner.up - 16);
    out += std::string(">") + axes.up + "</text>\n</g>\n";
    return out;
}

void AppendPolygon(std::string& out, const qvx::QvxPolygon& polygon, SvgView view, const Frame& frame)
{
    out += polygon.vertices.size() == 2 ? "<polyline points=\"" : "<polygon points=\"";
    bool first = true;
    for (const qvx::QvxVertex& v : polygon.vertices) {
        const Point2 p = frame.ToPage(Project(v, view));
        if (!first) out += ' ';
        first = false;
        AppendFixed(out, p.right);
        out += ',';
        AppendFixed(out, p.up);
    }
    out += "\"/>\n";
}

}  // namespace

std::optional<double> ScaleBarLength(double target)
{
    if (!(target > 0) || !std::isfinite(target)) return std::nullopt;
    constexpr double kSqrt2 = 1.4142135623730951;
    // Powers of two are exact, so the length is the same everywhere; the
    // bounds keep it a normal double.
    double length = 1.0;
    while (length * 2 <= target * kSqrt2 && length < 0x1p1000) length *= 2;
    while (length > target * kSqrt2 && length > 0x1p-1000) length /= 2;
    return length;
}

std::string ExportSvg(const qvx::QvxFile& file, const SvgOptions& options)
{
    const SvgView view = options.view;
    auto drawn = [&](const qvx::QvxPolygon& polygon) {
        return Drawable(polygon) && (options.toolTextures || !InToolTexture(file, polygon));
    };
    std::vector<PointEntity> points;
    for (size_t e = 0; e < file.entities.size(); ++e) {
        if (!file.entities[e].polygons.empty()) continue;
        if (const std::optional<qvx::QvxVertex> origin = OriginOf(file.entities[e]))
            points.push_back({e, Project(*origin, view)});
    }

    // The frame follows what is drawn: the polygons and the point entities
    // (one far out of the map is a fault worth seeing).
    double minRight = INFINITY, maxRight = -INFINITY, minUp = INFINITY, maxUp = -INFINITY;
    auto include = [&](Point2 p) {
        minRight = std::min(minRight, p.right);
        maxRight = std::max(maxRight, p.right);
        minUp = std::min(minUp, p.up);
        maxUp = std::max(maxUp, p.up);
    };
    for (const qvx::QvxEntity& entity : file.entities) {
        for (const qvx::QvxPolygon& polygon : entity.polygons) {
            if (!drawn(polygon)) continue;
            for (const qvx::QvxVertex& v : polygon.vertices) include(Project(v, view));
        }
    }
    for (const PointEntity& point : points) include(point.page);
    const bool empty = minRight > maxRight;
    const double spanRight = empty ? 0.0 : maxRight - minRight;
    const double spanUp = empty ? 0.0 : maxUp - minUp;
    const double longer = std::max(spanRight, spanUp);
    // A map that is one point, or too wide for a double, is drawn at scale 1.
    const double scale = longer > 0 && std::isfinite(longer) ? (kDrawingSize - 2 * kMargin) / longer : 1.0;
    const Frame frame{empty ? 0.0 : minRight, empty ? 0.0 : maxUp, scale};
    // Whole pixels; a span fitted to the drawing can come out a hair above
    // it, which is no reason for a pixel more.
    auto pixels = [](double length) { return std::ceil(length - 1e-6); };
    const double width = std::max(pixels(spanRight * scale + 2 * kMargin), kMinWidth);
    const double drawingHeight = pixels(spanUp * scale + 2 * kMargin);
    const double height = drawingHeight + kLegendHeight;
    // Only a map too wide for a double makes a picture without bounds; it
    // gets its drawing alone.
    const bool bounded = std::isfinite(width) && std::isfinite(height);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    AppendFixed(out, width);
    out += "\" height=\"";
    AppendFixed(out, height);
    out += "\" viewBox=\"0 0 ";
    AppendFixed(out, width);
    out += ' ';
    AppendFixed(out, height);
    out += "\">\n<title>" + XmlText(options.title) + ", " + ViewName(view) + " view</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<g fill=\"none\" stroke=\"black\" stroke-width=\"0.5\" stroke-linejoin=\"round\">\n";
    for (size_t e = 0; e < file.entities.size(); ++e) {
        const qvx::QvxEntity& entity = file.entities[e];
        std::string visible, tools;
        for (const qvx::QvxPolygon& polygon : entity.polygons) {
            if (drawn(polygon))
                AppendPolygon(InToolTexture(file, polygon) ? tools : visible, polygon, view, frame);
        }
        if (visible.empty() && tools.empty()) continue;
        out += "<g><title>entity " + std::to_string(e) + ": " + XmlText(entity.firstValue) + "</title>\n";
        out += visible;
        if (!tools.empty())
            out += std::string("<g stroke=\"") + kToolStroke + "\" stroke-dasharray=\"3 2\">\n" + tools +
                   "</g>\n";
        out += "</g>\n";
    }
    out += "</g>\n";

    if (!points.empty()) {
        for (PointEntity& point : points) point.page = frame.ToPage(point.page);
        // Far out of range, an origin has no place on the page.
        std::erase_if(points, [](const PointEntity& point) {
            return !std::isfinite(point.page.right) || !std::isfinite(point.page.up);
        });
        out += std::string("<g fill=\"white\" stroke=\"") + kMarkerStroke + "\" stroke-width=\"1.5\">\n";
        for (const PointEntity& point : points) {
            out += "<circle";
            AppendAttribute(out, "cx", point.page.right);
            AppendAttribute(out, "cy", point.page.up);
            AppendAttribute(out, "r", kMarkerRadius);
            out += "><title>entity " + std::to_string(point.entity) + ": " +
                   XmlText(file.entities[point.entity].firstValue) + "</title></circle>\n";
        }
        out += "</g>\n";
        if (bounded) {
            out += "<g font-family=\"sans-serif\" font-size=\"";
            AppendFixed(out, kLabelFontSize);
            out +=
                std::string("\" fill=\"") + kLabelFill +
                "\" stroke=\"white\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\">\n";
            out += PlaceLabels(file, points, width, drawingHeight);
            out += "</g>\n";
        }
    }
    if (bounded) out += Legend(view, width, drawingHeight, scale);
    out += "</svg>\n";
    return out;
}

}  // namespace qvxtools
