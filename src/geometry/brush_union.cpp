// Union of an entity's brushes: the schedule around the rule (ClipBrush).
//
// Brushes are clipped a window at a time, the brushes of a window on several
// threads; once a window is done its brushes' results are handed on in brush
// order. A brush's polygons go once they are handed on, its planes once the
// last later brush that overlaps it has been clipped.
#include "geometry/brush_union.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "geometry/bounds_grid.h"
#include "geometry/brush_clip.h"
#include "geometry/texcoords.h"
#include "parallel/parallel.h"

namespace qvx {
namespace {

// Entities of fewer brushes test every pair: the grid would cost more than it saves.
constexpr size_t kGridThreshold = 32;
// Brushes handed to a thread at a time: few, so that the threads finish a
// window together.
constexpr size_t kBrushesPerBlock = 4;
// Brushes per thread at the least: a thread started for fewer costs more than
// it saves (an entity of a few rooms is merged in a tenth of a millisecond).
constexpr size_t kLeastBrushesPerThread = 32;
// Brushes clipped between two hand-overs. On one thread, few: the remains
// handed over are still in the cache. On several, enough per thread that
// waiting for the last brush of a window costs little; at most kMaxWindow.
constexpr size_t kWindowAlone = 128;
constexpr size_t kWindowPerThread = 512;
constexpr size_t kMaxWindow = 8192;

// The brushes whose bounds meet a brush's own.
class Neighbours {
   public:
    explicit Neighbours(const std::vector<Brush>& brushes) : brushes_(brushes)
    {
        if (brushes.size() >= kGridThreshold) grid_.emplace(brushes);
    }

    // The brushes `own` is clipped against, in brush order (a brush without
    // planes encloses nothing and is left out). Returns the last brush that
    // overlaps `own`, which is the last that needs its planes (overlapping
    // is mutual), or `own` itself.
    uint32_t Clippers(uint32_t own, std::vector<Clipper>& clippers) const
    {
        // Kept by each thread, so that an entity whose brushes all overlap
        // holds one list of candidates per thread, not per brush.
        thread_local std::vector<uint32_t> candidates;
        thread_local std::vector<uint32_t> overlapping;
        candidates.clear();
        if (grid_) {
            grid_->Candidates(own, candidates);
        } else {
            for (uint32_t c = 0; c < brushes_.size(); ++c)
                if (c != own) candidates.push_back(c);
        }
        overlapping.clear();
        for (const uint32_t c : candidates)
            if (BoundsOverlap(brushes_[own], brushes_[c])) overlapping.push_back(c);
        // The grid proposes the brushes in any order.
        if (grid_) std::sort(overlapping.begin(), overlapping.end());
        clippers.clear();
        uint32_t lastUser = own;
        for (const uint32_t c : overlapping) {
            lastUser = std::max(lastUser, c);
            const Clipper clipper = ClipperOf(brushes_[c], c > own);
            if (clipper.PlaneCount() > 0) clippers.push_back(clipper);
        }
        return lastUser;
    }

   private:
    const std::vector<Brush>& brushes_;
    std::optional<BoundsGrid> grid_;
};

// One brush's result, from the thread that clipped it to the hand-over.
struct Slot {
    std::vector<uint8_t> encoded;
    size_t polygons = 0;
    uint32_t lastUser = 0;
    BufferedConsole lines;
};

// The brush's polygons as built: packed ones unpacked into `unpacked`, their
// texture coordinates made again.
Brush& Unpacked(Brush& brush, const PolygonSource* source, Brush& unpacked)
{
    if (brush.packed.Empty()) return brush;
    std::vector<int32_t> placements;
    unpacked.place = brush.place;
    brush.packed.Unpack(unpacked.polygons, placements);
    for (size_t i = 0; i < unpacked.polygons.size(); ++i) {
        Polygon& polygon = unpacked.polygons[i];
        ComputeTexCoords(polygon, source->textures[polygon.textureIndex], source->placements[placements[i]]);
    }
    return unpacked;
}

// Clips the brush and encodes what survives into its slot: the polygons left
// whole, or the pieces left of them, in order.
void MergeOne(std::vector<Brush>& brushes, const Neighbours& neighbours, uint32_t own,
              const MergeOutput* output, const PolygonSource* source, Slot& slot)
{
    thread_local std::vector<Clipper> clippers;
    Brush unpacked;
    Brush& brush = Unpacked(brushes[own], source, unpacked);
    slot.lastUser = neighbours.Clippers(own, clippers);
    // A brush without planes is nobody's clipper.
    if (brush.polygons.empty()) slot.lastUser = own;
    std::vector<Remains> remains = ClipBrush(brush, clippers, slot.lines);
    const auto survivors = [&](auto&& visit) {
        for (size_t k = 0; k < remains.size(); ++k) {
            if (remains[k].whole) {
                visit(brush.polygons[k]);
            } else {
                for (const Polygon& piece : remains[k].pieces) visit(piece);
            }
        }
    };
    survivors([&](const Polygon&) { ++slot.polygons; });
    if (output == nullptr) return;
    size_t size = 0;
    survivors([&](const Polygon& polygon) { size += output->EncodedSize(polygon); });
    slot.encoded.reserve(slot.encoded.size() + size);
    // Each polygon's vertices go once it is encoded, so that a brush of
    // millions of them is not held whole beside its encoding. Meanwhile the
    // other threads read only the polygons' planes.
    for (size_t k = 0; k < remains.size(); ++k) {
        if (remains[k].whole) {
            output->Encode(brush.polygons[k], slot.encoded);
            std::vector<PolyVertex>().swap(brush.polygons[k].vertices);
        } else {
            for (const Polygon& piece : remains[k].pieces) output->Encode(piece, slot.encoded);
            std::vector<Polygon>().swap(remains[k].pieces);
        }
    }
}

}  // namespace

size_t MergeBrushes(std::vector<Brush>& brushes, Console& console, unsigned threads, MergeOutput* output,
                    const PolygonSource* source)
{
    const size_t n = brushes.size();
    threads = static_cast<unsigned>(
        std::clamp<size_t>((n + kLeastBrushesPerThread - 1) / kLeastBrushesPerThread, 1, threads));
    const Neighbours neighbours(brushes);
    const size_t window = threads <= 1 ? kWindowAlone : std::min(kMaxWindow, kWindowPerThread * threads);
    // The brushes whose planes may go once a window is done.
    std::vector<std::vector<uint32_t>> releaseAfter((n + window - 1) / window);
    // Kept from window to window with their room, so that encoding a brush
    // seldom has to make more. On several threads, a window's polygons are
    // handed on while the next window is clipped, each into slots of its
    // own: the threads do not wait while the body takes them.
    const bool overlap = threads > 1;
    std::vector<Slot> slots[2];
    slots[0].resize(std::min(n, window));
    if (overlap && n > window) slots[1].resize(window);
    size_t merged = 0;
    // The polygons and lines of the window clipped into `done`, handed on in
    // brush order.
    const auto handOn = [&](std::vector<Slot>& done, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            Slot& slot = done[i];
            slot.lines.MoveTo(console);
            if (output != nullptr) output->Take(slot.encoded, slot.polygons);
            merged += slot.polygons;
            slot.encoded.clear();
            slot.polygons = 0;
        }
    };
    std::vector<Slot>* waiting = nullptr;  // clipped, not yet handed on
    size_t waitingCount = 0;
    for (size_t start = 0, turn = 0; start < n; start += window, turn ^= overlap ? 1 : 0) {
        const size_t end = std::min(n, start + window);
        std::vector<Slot>& clipped = slots[turn];
        ParallelFor(
            end - start, threads, kBrushesPerBlock,
            [&](size_t i) {
                MergeOne(brushes, neighbours, static_cast<uint32_t>(start + i), output, source, clipped[i]);
            },
            [&] {
                if (waiting != nullptr) handOn(*waiting, waitingCount);
            });
        if (overlap) {
            waiting = &clipped;
            waitingCount = end - start;
        } else {
            handOn(clipped, end - start);
        }
        for (size_t i = 0; i < end - start; ++i) {
            // Clipped: of its polygons, only the planes are still needed,
            // and only by later brushes (a packed brush keeps its planes
            // where they are).
            Brush& brush = brushes[start + i];
            const uint32_t lastUser = clipped[i].lastUser;
            if (lastUser >= end) {
                if (brush.packed.Empty()) {
                    brush.planes.reserve(brush.polygons.size());
                    for (const Polygon& polygon : brush.polygons) brush.planes.push_back(polygon.plane);
                }
                releaseAfter[lastUser / window].push_back(static_cast<uint32_t>(start + i));
            } else {
                brush.packed = {};
            }
            std::vector<Polygon>().swap(brush.polygons);
        }
        for (const uint32_t done : releaseAfter[start / window]) {
            std::vector<Plane>().swap(brushes[done].planes);
            brushes[done].packed = {};
        }
        std::vector<uint32_t>().swap(releaseAfter[start / window]);
    }
    if (waiting != nullptr) handOn(*waiting, waitingCount);
    return merged;
}

}  // namespace qvx
