#include "geometry/bounds_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "geometry/brush_clip.h"

namespace qvx {
namespace {

Brush BoxBrush(const Vec3& min, const Vec3& max)
{
    Brush brush;
    brush.boundsMin = min;
    brush.boundsMax = max;
    return brush;
}

// The grid proposes every brush whose box meets a brush's box, each once, against
// testing every pair: thousands of small boxes in clusters (the cell table
// grows many times), boxes sharing a corner or a face, a sky box too large
// for the grid, one far beyond the grid's reach, an empty box and one of NaN.
TEST(BoundsGridTest, ProposesEveryBrushWhoseBoxMeets)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(-2000, 2000);
    std::uniform_int_distribution<int> size(1, 64);
    std::vector<Brush> brushes;
    for (int i = 0; i < 3000; ++i) {
        const Vec3 min{std::floor(place(random) / 8) * 8, std::floor(place(random) / 64) * 8,
                       std::floor(place(random) / 256) * 8};
        brushes.push_back(BoxBrush(min, {min.x + size(random), min.y + size(random), min.z + size(random)}));
    }
    brushes.push_back(BoxBrush({0, 0, 0}, {16, 16, 16}));
    brushes.push_back(BoxBrush({16, 16, 16}, {32, 32, 32}));  // shares a corner
    brushes.push_back(BoxBrush({16, 0, 0}, {32, 16, 16}));    // shares a face
    brushes.push_back(BoxBrush({-4096, -4096, -4096}, {4096, 4096, 4096}));
    brushes.push_back(BoxBrush({1e15, 1e15, 1e15}, {1e15 + 16, 1e15 + 16, 1e15 + 16}));
    constexpr double kInf = std::numeric_limits<double>::infinity();
    brushes.push_back(BoxBrush({kInf, kInf, kInf}, {-kInf, -kInf, -kInf}));
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    brushes.push_back(BoxBrush({kNaN, 0, 0}, {1, 1, 1}));

    const BoundsGrid grid(brushes);
    std::vector<uint32_t> candidates;
    size_t met = 0;
    for (size_t i = 0; i < brushes.size(); ++i) {
        grid.Candidates(i, candidates);
        const std::set<uint32_t> proposed(candidates.begin(), candidates.end());
        EXPECT_EQ(proposed.size(), candidates.size()) << i << " has a brush proposed twice";
        EXPECT_EQ(proposed.count(static_cast<uint32_t>(i)), 0u) << i;
        for (uint32_t j = 0; j < brushes.size(); ++j) {
            if (j == i || !BoundsOverlap(brushes[i], brushes[j])) continue;
            ++met;
            EXPECT_EQ(proposed.count(j), 1u) << i << " meets " << j;
        }
    }
    EXPECT_GT(met, brushes.size());  // the boxes do meet, often
}

}  // namespace
}  // namespace qvx
