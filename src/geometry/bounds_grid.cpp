#include "geometry/bounds_grid.h"

#include <algorithm>
#include <cmath>

namespace qvx {
namespace {

// A box covering more cells than this is proposed to every brush instead:
// a handful of huge brushes (a sky box) must not fill the grid.
constexpr int64_t kMaxCellsPerBrush = 64;
// Cell coordinates stay well inside the 21 bits per axis of a cell key.
constexpr double kMaxCellCoordinate = 1 << 19;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A box that BoundsOverlap can never match: empty or holding NaN.
bool OverlapsNothing(const Brush& b)
{
    return !(b.boundsMin.x <= b.boundsMax.x && b.boundsMin.y <= b.boundsMax.y &&
             b.boundsMin.z <= b.boundsMax.z);
}

}  // namespace

uint64_t BoundsGrid::Key(int64_t x, int64_t y, int64_t z)
{
    constexpr int64_t kBias = int64_t{1} << 20;
    return static_cast<uint64_t>(x + kBias) << 42 | static_cast<uint64_t>(y + kBias) << 21 |
           static_cast<uint64_t>(z + kBias);
}

bool BoundsGrid::RangeOf(const Brush& brush, CellRange& range) const
{
    if (!Finite(brush.boundsMin) || !Finite(brush.boundsMax)) return false;
    const double lo[3] = {brush.boundsMin.x - origin_.x, brush.boundsMin.y - origin_.y,
                          brush.boundsMin.z - origin_.z};
    const double hi[3] = {brush.boundsMax.x - origin_.x, brush.boundsMax.y - origin_.y,
                          brush.boundsMax.z - origin_.z};
    int64_t cells = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const double a = std::floor(lo[axis] / cellSize_);
        const double b = std::floor(hi[axis] / cellSize_);
        if (!(std::fabs(a) < kMaxCellCoordinate && std::fabs(b) < kMaxCellCoordinate)) return false;
        range.lo[axis] = static_cast<int64_t>(a);
        range.hi[axis] = static_cast<int64_t>(b);
        cells *= range.hi[axis] - range.lo[axis] + 1;
        if (cells > kMaxCellsPerBrush) return false;
    }
    return true;
}

BoundsGrid::BoundsGrid(const std::vector<Brush>& brushes) : brushes_(brushes), inGrid_(brushes.size(), 0)
{
    // The cell is the mean extent of the brushes along their largest axis, so a
    // typical brush covers a few cells.
    double extentSum = 0.0;
    size_t measured = 0;
    bool haveOrigin = false;
    for (const Brush& brush : brushes) {
        if (OverlapsNothing(brush) || !Finite(brush.boundsMin) || !Finite(brush.boundsMax)) continue;
        const Vec3 size = Subtract(brush.boundsMax, brush.boundsMin);
        const double extent = std::max({size.x, size.y, size.z});
        if (std::isfinite(extent)) {
            extentSum += extent;
            ++measured;
        }
        if (!haveOrigin) {
            origin_ = brush.boundsMin;
            haveOrigin = true;
        }
    }
    if (measured > 0 && extentSum > 0.0)
        cellSize_ = std::max(extentSum / static_cast<double>(measured), 1e-6);

    for (uint32_t i = 0; i < brushes.size(); ++i) {
        const Brush& brush = brushes[i];
        if (OverlapsNothing(brush)) continue;
        inGrid_[i] = 1;
        CellRange range{};
        if (!RangeOf(brush, range)) {
            everywhere_.push_back(i);
            continue;
        }
        for (int64_t x = range.lo[0]; x <= range.hi[0]; ++x)
            for (int64_t y = range.lo[1]; y <= range.hi[1]; ++y)
                for (int64_t z = range.lo[2]; z <= range.hi[2]; ++z) cells_[Key(x, y, z)].push_back(i);
    }
}

void BoundsGrid::Candidates(size_t index, std::vector<uint32_t>& out) const
{
    out.clear();
    if (!inGrid_[index]) return;
    CellRange range{};
    if (!RangeOf(brushes_[index], range)) {
        // A box too large for the grid meets whatever it meets: ask everyone.
        for (uint32_t i = 0; i < brushes_.size(); ++i)
            if (i != index && inGrid_[i]) out.push_back(i);
        return;
    }
    out = everywhere_;
    for (int64_t x = range.lo[0]; x <= range.hi[0]; ++x)
        for (int64_t y = range.lo[1]; y <= range.hi[1]; ++y)
            for (int64_t z = range.lo[2]; z <= range.hi[2]; ++z) {
                const auto cell = cells_.find(Key(x, y, z));
                if (cell == cells_.end()) continue;
                for (const uint32_t brush : cell->second)
                    if (brush != index) out.push_back(brush);
            }
}

}  // namespace qvx
