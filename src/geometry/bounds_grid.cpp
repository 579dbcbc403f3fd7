#include "geometry/bounds_grid.h"

#include <algorithm>
#include <cmath>

#include "math/bit_hash.h"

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

    // Which brushes go in the grid, and the lowest cell of each; then the
    // cells are numbered and their brushes counted, and the cells filled in
    // brush order.
    std::vector<uint32_t> gridded;
    lowest_.resize(brushes.size());
    for (uint32_t i = 0; i < brushes.size(); ++i) {
        const Brush& brush = brushes[i];
        if (OverlapsNothing(brush)) continue;
        inGrid_[i] = 1;
        CellRange range{};
        if (!RangeOf(brush, range)) {
            everywhere_.push_back(i);
            continue;
        }
        gridded.push_back(i);
        lowest_[i] = {static_cast<int32_t>(range.lo[0]), static_cast<int32_t>(range.lo[1]),
                      static_cast<int32_t>(range.lo[2])};
    }
    slots_.assign(16, 0);
    std::vector<uint32_t> counts;
    for (const uint32_t i : gridded) {
        CellRange range{};
        RangeOf(brushes[i], range);
        ForEachCell(range, [&](int64_t x, int64_t y, int64_t z) {
            const uint64_t key = Key(x, y, z);
            const size_t slot = SlotOf(key);
            uint32_t cell = slots_[slot];
            if (cell == 0) {
                keys_.push_back(key);
                counts.push_back(0);
                cell = static_cast<uint32_t>(keys_.size());
                slots_[slot] = cell;
                // At most half full, so that a search soon meets a free slot.
                if (2 * keys_.size() > slots_.size()) {
                    slots_.assign(2 * slots_.size(), 0);
                    for (size_t c = 0; c < keys_.size(); ++c)
                        slots_[SlotOf(keys_[c])] = static_cast<uint32_t>(c + 1);
                }
            }
            ++counts[cell - 1];
        });
    }
    starts_.assign(keys_.size() + 1, 0);
    for (size_t c = 0; c < counts.size(); ++c) starts_[c + 1] = starts_[c] + counts[c];
    members_.resize(starts_.back());
    std::vector<uint32_t>().swap(counts);
    std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
    for (const uint32_t i : gridded) {
        CellRange range{};
        RangeOf(brushes[i], range);
        ForEachCell(range, [&](int64_t x, int64_t y, int64_t z) {
            members_[filled[slots_[SlotOf(Key(x, y, z))] - 1]++] = i;
        });
    }
}

size_t BoundsGrid::SlotOf(uint64_t key) const
{
    // From the mixed key's slot, the next slot until the key or a free one.
    const size_t mask = slots_.size() - 1;
    for (size_t slot = static_cast<size_t>(MixBits64(key)) & mask;; slot = (slot + 1) & mask) {
        const uint32_t cell = slots_[slot];
        if (cell == 0 || keys_[cell - 1] == key) return slot;
    }
}

template <class Visit>
void BoundsGrid::ForEachCell(const CellRange& range, Visit&& visit) const
{
    for (int64_t x = range.lo[0]; x <= range.hi[0]; ++x)
        for (int64_t y = range.lo[1]; y <= range.hi[1]; ++y)
            for (int64_t z = range.lo[2]; z <= range.hi[2]; ++z) visit(x, y, z);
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
    ForEachCell(range, [&](int64_t x, int64_t y, int64_t z) {
        const uint32_t cell = slots_[SlotOf(Key(x, y, z))];
        if (cell == 0) return;
        for (uint32_t m = starts_[cell - 1]; m < starts_[cell]; ++m) {
            const uint32_t other = members_[m];
            const Cell& low = lowest_[other];
            // Proposed from the lowest cell the two share, the corner of
            // their ranges' overlap, only.
            if (other != index && x == std::max<int64_t>(range.lo[0], low.x) &&
                y == std::max<int64_t>(range.lo[1], low.y) && z == std::max<int64_t>(range.lo[2], low.z))
                out.push_back(other);
        }
    });
}

}  // namespace qvx
