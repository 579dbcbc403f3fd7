// qvxinfo --svg on handmade compiled maps: what the plan leaves out, where
// its frame falls, the scale bar, and the point entities' circles and labels,
// read back from the SVG text.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "support/qvx_bytes.h"
#include "support/temp_dir.h"
#include "support/tools_run.h"

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

// A floor from (x0, y0) to (x1, y1) in the map's axes, at height 0: the
// compiled file holds the map's y as its third coordinate.
Polygon Floor(double x0, double y0, double x1, double y1, int32_t texture = 0)
{
    Polygon polygon;
    polygon.plane = {{0, 1, 0}, 0};
    polygon.textureIndex = texture;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}})
        polygon.vertices.push_back({x, 0, y, 0, 0});
    return polygon;
}

// Polygons cannot be copied, so an initializer list cannot hold them (nor
// entities, which hold polygons).
template <typename T, typename... More>
std::vector<T> ListOf(T first, More... more)
{
    std::vector<T> list;
    list.push_back(std::move(first));
    (list.push_back(std::move(more)), ...);
    return list;
}

HandmadeEntity PointEntity(const std::string& className, const std::string& origin)
{
    return {{{"classname", className}, {"origin", origin}}, {}};
}

// The map's first entity is the world, holding `world`.
HandmadeMap MapOf(std::vector<Polygon> world, std::vector<HandmadeEntity> more = {})
{
    HandmadeMap map;
    map.textures = {"stone", "SKY", "clip", "AAATRIGGER"};
    map.entities.push_back({{{"classname", "worldspawn"}, {"wad", "a.wad"}}, std::move(world)});
    for (HandmadeEntity& entity : more) map.entities.push_back(std::move(entity));
    return map;
}

class SvgPlan : public testing::Test {
   protected:
    // The SVG of the map, drawn from the top unless told otherwise.
    std::string Draw(const HandmadeMap& map, const std::vector<std::string>& options = {})
    {
        dir_.Write("m.qvx", QvxBytes(map));
        std::vector<std::string> args{"--svg", "m.svg"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.qvx");
        const RunResult run = RunTool("qvxinfo", args, dir_.Path());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out + run.err, "");
        return ReadFileBytes(dir_ / "m.svg");
    }

    TempDir dir_;
};

size_t Count(const std::string& text, const std::string& pattern)
{
    const std::regex re(pattern);
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), {}));
}

std::string Size(const std::string& svg)
{
    std::smatch match;
    EXPECT_TRUE(std::regex_search(svg, match, std::regex(R"re(width="([^"]*)" height="([^"]*)")re")));
    return match[1].str() + " x " + match[2].str();
}

// The world's floor in stone, a sky ceiling far to the east, a clip wall far
// to the south; a door whose floor is stone; a trigger all in its tool
// texture; and a point entity in the middle of the floor.
HandmadeMap ToolTextureMap()
{
    HandmadeEntity door{{{"classname", "func_door"}, {"origin", "0 0 0"}}, ListOf(Floor(0, 0, 32, 32))};
    HandmadeEntity trigger{{{"classname", "trigger_once"}}, ListOf(Floor(100, 100, 132, 132, 3))};
    return MapOf(ListOf(Floor(0, 0, 640, 320), Floor(2000, 0, 2064, 64, 1), Floor(0, -1000, 64, -936, 2)),
                 ListOf(std::move(door), std::move(trigger), PointEntity("mon<ster>&co", "320 160 0")));
}

TEST_F(SvgPlan, ToolTexturesAreLeftOutAndTheFrameFollowsWhatIsDrawn)
{
    const std::string plain = Draw(ToolTextureMap());
    // 640 x 320 units fitted into 980 pixels, a margin of 10 around, and the
    // band of 40 for the legend below.
    EXPECT_EQ(Size(plain), "1000.00 x 550.00");
    EXPECT_EQ(Count(plain, "<polygon points="), 2u) << "the world's floor and the door's";
    EXPECT_EQ(Count(plain, "<title>entity 2: trigger_once"), 0u) << "nothing of it is drawn";
    EXPECT_EQ(Count(plain, "<title>entity 1: func_door"), 1u) << "a brush entity is no point entity";
    EXPECT_NE(plain.find("<polygon points=\"10.00,500.00 10.00,10.00 990.00,10.00 990.00,500.00\"/>"),
              std::string::npos);
    EXPECT_EQ(Count(plain, "<circle "), 1u);
    EXPECT_NE(plain.find("<circle cx=\"500.00\" cy=\"255.00\" r=\"3.00\"><title>entity 3: "
                         "mon&lt;ster&gt;&amp;co</title></circle>"),
              std::string::npos);
    EXPECT_NE(plain.find("<text x=\"505.00\" y=\"258.50\">mon&lt;ster&gt;&amp;co</text>"), std::string::npos);

    // Asked for, the tool textures are drawn in their own paler group and
    // the frame takes them in: 2064 x 1320 units.
    const std::string all = Draw(ToolTextureMap(), {"--tool-textures"});
    EXPECT_EQ(Size(all), "1000.00 x 687.00");
    EXPECT_EQ(Count(all, "<polygon points="), 5u);
    // The world's sky and clip, the trigger's floor.
    EXPECT_EQ(
        Count(
            all,
            R"re(<g stroke="#7f9fc8" stroke-dasharray="3 2">\n(<polygon points="[^"]*"/>\n){2}</g>\n</g>)re"),
        1u);
    EXPECT_EQ(
        Count(
            all,
            R"re(<g stroke="#7f9fc8" stroke-dasharray="3 2">\n(<polygon points="[^"]*"/>\n){1}</g>\n</g>)re"),
        1u);
    EXPECT_EQ(Count(all, "<title>entity 2: trigger_once"), 1u);
    // The sky's corner at x 2064 is the frame's right edge.
    EXPECT_NE(all.find(" 990.00,"), std::string::npos);
}

// A power of two map units within a factor of 1.4 of a fifth of the drawn
// width, drawn as four quarters and labelled.
TEST_F(SvgPlan, ScaleBarIsARoundLengthNearAFifthOfTheDrawing)
{
    struct Case {
        double width;  // of a floor half as deep, in map units
        std::string label;
        double units;
    };
    const Case cases[] = {
        {640, "128 units", 128}, {905, "128 units", 128}, {906, "256 units", 256},
        {5, "1 unit", 1},        {1, "0.25 units", 0.25}, {327680, "65536 units", 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + " for " + std::to_string(c.width));
        const std::string svg = Draw(MapOf(ListOf(Floor(0, 0, c.width, c.width / 2))));
        const double quarter = c.units * 980 / c.width / 4;
        std::smatch match;
        const std::regex bar(R"re(<rect fill="black" x="10.00" y="[^"]*" width="([^"]*)" height="6.00"/>)re");
        ASSERT_TRUE(std::regex_search(svg, match, bar));
        EXPECT_NEAR(std::stod(match[1]), quarter, 0.005);
        EXPECT_EQ(
            Count(svg, R"re(<rect fill="(black|white)" x="[^"]*" y="[^"]*" width=")re" + match[1].str()), 4u);
        ASSERT_TRUE(std::regex_search(
            svg, match,
            std::regex(R"re(<text stroke="none" x="([^"]*)" y="[^"]*">)re" + c.label + "</text>")));
        EXPECT_NEAR(std::stod(match[1]), 10 + 4 * quarter + 8, 0.01) << "the label follows the bar";
    }
    // With nothing to draw, the picture is at its narrowest, one pixel a unit.
    const std::string empty = Draw(MapOf({}));
    EXPECT_EQ(Size(empty), "320.00 x 60.00");
    EXPECT_NE(empty.find(">64 units</text>"), std::string::npos);
}

// Only an "origin" of three finite numbers places a point entity; one far out
// of the map widens the frame, and one beyond what a double can span leaves
// the drawing without its legend rather than fail.
TEST_F(SvgPlan, OriginsThatPlaceAPointEntity)
{
    struct Case {
        std::string origin;
        size_t circles;
    };
    const Case cases[] = {
        {"1 2 3", 1},  {"  1\t2  3 ", 1}, {"1 2", 0},       {"1 2 3 4", 0}, {"1 2 x", 0},
        {"1 2 3x", 0}, {"nan 0 0", 0},    {"1e400 0 0", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("origin \"" + c.origin + "\"");
        const std::string svg =
            Draw(MapOf(ListOf(Floor(0, 0, 64, 64)), ListOf(PointEntity("light", c.origin))));
        EXPECT_EQ(Count(svg, "<circle "), c.circles);
        EXPECT_EQ(Size(svg), "1000.00 x 1040.00");
    }
    const std::string far =
        Draw(MapOf(ListOf(Floor(0, 0, 64, 64)), ListOf(PointEntity("info_null", "6400 0 0"))));
    EXPECT_EQ(Size(far), "1000.00 x 70.00");
    EXPECT_NE(far.find("<circle cx=\"990.00\" cy=\"19.80\""), std::string::npos);
    const std::string beyond = Draw(MapOf(
        ListOf(Floor(0, 0, 64, 64)), ListOf(PointEntity("a", "-1e308 0 0"), PointEntity("b", "1e308 0 0"))));
    EXPECT_EQ(Count(beyond, "<circle "), 1u) << "the one whose place is a number";
    EXPECT_EQ(Count(beyond, "<text"), 0u);
    EXPECT_TRUE(beyond.ends_with("</g>\n</svg>\n"));
}

// Hundreds of point entities: every one a circle; a crowd of one class named
// once; the rare class named first where two want the one place, though it
// comes last; no two labels on one another; and a long name cut (the hover
// title keeps it whole).
TEST_F(SvgPlan, CrowdedPointEntitiesKeepTheirLabelsApart)
{
    // At the right edge, where a label has room only on the left.
    std::vector<HandmadeEntity> points = ListOf(PointEntity("env_sprite", "1000 500 0"));
    for (int i = 0; i < 60; ++i) {
        points.push_back(PointEntity(
            "env_sprite", std::to_string(600 + i % 8 * 4) + " " + std::to_string(600 + i / 8 * 4) + " 0"));
    }
    for (int i = 0; i < 300; ++i) {
        points.push_back(PointEntity("monster_grunt", std::to_string(16 + i % 20 * 50) + " " +
                                                          std::to_string(16 + i / 20 * 24) + " 0"));
    }
    const std::string longName(40, 'n');
    points.push_back(PointEntity(longName, "900 900 0"));
    points.push_back(PointEntity("info_teleport_destination", "1000 500 0"));
    const std::string svg = Draw(MapOf(ListOf(Floor(0, 0, 1000, 1000)), std::move(points)));

    EXPECT_EQ(Count(svg, "<circle "), 363u);
    EXPECT_NE(svg.find("<title>entity 362: " + longName + "</title>"), std::string::npos);
    struct Label {
        double left, baseline, width;
    };
    std::vector<Label> labels;
    Lines names;
    const std::regex text(
        R"re(<text x="([^"]*)" y="([^"]*)"( text-anchor="(end|middle)")?>([^<]*)</text>)re");
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) {
        const std::string name = (*it)[5];
        const double width = 6.0 * static_cast<double>(name.size());
        const double x = std::stod((*it)[1]);
        const double left = (*it)[4] == "end" ? x - width : (*it)[4] == "middle" ? x - width / 2 : x;
        labels.push_back({left, std::stod((*it)[2]), width});
        names.push_back(name);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "info_teleport_destination"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "env_sprite"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(32, 'n') + "..."), 1);
    const auto grunts = std::count(names.begin(), names.end(), "monster_grunt");
    EXPECT_GT(grunts, 10);
    EXPECT_LT(grunts, 100);
    for (size_t a = 0; a < labels.size(); ++a) {
        for (size_t b = a + 1; b < labels.size(); ++b) {
            const bool apart = labels[a].left + labels[a].width <= labels[b].left ||
                               labels[b].left + labels[b].width <= labels[a].left ||
                               std::abs(labels[a].baseline - labels[b].baseline) >= 10.5;
            EXPECT_TRUE(apart) << names[a] << " and " << names[b];
        }
    }
}

TEST(SvgPlanOptions, ToolTexturesGoWithSvg)
{
    TempDir dir;
    const RunResult run = RunTool("qvxinfo", {"--gltf", "m.glb", "--tool-textures", "m.qvx"}, dir.Path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.err.starts_with("qvxinfo: --tool-textures goes with --svg\n")) << run.err;
    const RunResult help = RunTool("qvxinfo", {"--help"}, dir.Path());
    EXPECT_NE(help.out.find("\n    --tool-textures  draw the polygons in tool textures too"),
              std::string::npos);
}

}  // namespace
}  // namespace qvx::test
