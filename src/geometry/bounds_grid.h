// Finds the brushes whose bounds meet a brush's bounds without testing every
// pair: a uniform grid over the entity, each brush listed in every cell its
// box covers. It only proposes candidates; the union still tests each pair
// exactly and visits the brushes that meet in brush order.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace qvx {

class BoundsGrid {
   public:
    explicit BoundsGrid(const std::vector<Brush>& brushes);

    // Every brush other than `index` whose box might meet its box, each once,
    // in no particular order (sorting them all would cost more than the
    // exact test the caller makes anyway). Brushes whose boxes meet are
    // always among them.
    void Candidates(size_t index, std::vector<uint32_t>& out) const;

   private:
    struct CellRange {
        int64_t lo[3];
        int64_t hi[3];
    };
    bool RangeOf(const Brush& brush, CellRange& range) const;
    static uint64_t Key(int64_t x, int64_t y, int64_t z);
    // The slot of the table where the cell of this key is, or would go.
    size_t SlotOf(uint64_t key) const;
    // visit(x, y, z) for every cell of the range.
    template <class Visit>
    void ForEachCell(const CellRange& range, Visit&& visit) const;

    const std::vector<Brush>& brushes_;
    double cellSize_ = 1.0;
    Vec3 origin_;
    // The cells that hold a brush, in one table of open addressing (each slot
    // a cell's number + 1, or 0), their keys, and where each cell's brushes
    // begin in members_ (cell c holds members_[starts_[c]] up to
    // members_[starts_[c + 1]], in brush order): a few words a brush, where
    // a map of lists would take a node and an allocation per cell.
    std::vector<uint32_t> slots_;
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> members_;
    // The lowest cell of each brush in the grid: two brushes that share
    // cells are proposed to each other only from the lowest cell they share.
    struct Cell {
        int32_t x = 0;
        int32_t y = 0;
        int32_t z = 0;
    };
    std::vector<Cell> lowest_;
    // Boxes too large (or too far out) for the grid: proposed to everyone.
    std::vector<uint32_t> everywhere_;
    // Boxes that overlap nothing (empty, or NaN): never proposed.
    std::vector<char> inGrid_;
};

}  // namespace qvx
