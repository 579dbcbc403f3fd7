// Union of an entity's brushes.
//
// Each brush's polygons are clipped against every other brush whose bounds
// meet its own: a part in front of any plane of the other brush is outside
// it and survives; a part behind all of its planes is hidden and dropped.
// Coplanar faces facing the same way keep the later brush's face; faces
// touching back to back both vanish. Copies are clipped, the untouched
// originals clip, so the result does not depend on what was already cut.
#include "geometry/brush_union.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "geometry/bounds_grid.h"
#include "geometry/brush_polygons.h"
#include "geometry/parallel.h"

namespace qvx {
namespace {

// The crossing of edge a-b with the plane, with u and v interpolated. An edge
// too close to parallel for IntersectSegment is cut where the plane distances
// of its ends say.
PolyVertex Crossing(const Plane& plane, const PolyVertex& a, const PolyVertex& b)
{
    Vec3 point;
    double t = 0.0;
    if (const std::optional<SegmentCrossing> crossing = IntersectSegment(plane, a.Position(), b.Position())) {
        point = crossing->point;
        t = crossing->t;
    } else {
        const double da = Distance(plane, a.Position());
        const double db = Distance(plane, b.Position());
        t = da / (da - db);
        point = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    }
    return {point.x, point.y, point.z, a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)};
}

// What one polygon leaves after clipping against a brush: either itself,
// whole and unsplit, or a list of pieces (possibly none). Keeping "whole"
// apart lets the caller keep the original instead of copying it.
struct ClipOutcome {
    bool whole = false;
    std::vector<Polygon> pieces;
};

// Walks the clipper's planes in order. A spanning polygon is split: its front
// part survives, its back part goes on through the remaining planes. Once
// the walk ends, the splits are settled from the last one back: a back part
// that came through unchanged lies wholly outside, so that split cut nothing
// away and is undone.
ClipOutcome Clip(const std::vector<Polygon>& planes, const Polygon& p, bool laterBrush, Console& console)
{
    std::vector<SplitParts> splits;
    const Polygon* current = &p;  // always the last back part: set again after every push_back
    ClipOutcome outcome;
    for (size_t c = 0;; ++c) {
        const Plane& plane = planes[c].plane;
        const bool last = c + 1 == planes.size();
        PolygonSide side = ClassifyPolygon(plane, *current);
        if (side == PolygonSide::Coplanar) {
            const double f = Dot(plane.normal, current->plane.normal) - 1;
            // Same-facing coplanar faces: the later brush's face wins the shared region.
            if (-kPlaneEpsilon < f && f < kPlaneEpsilon && !laterBrush) {
                outcome.whole = true;
                break;
            }
            side = PolygonSide::Back;
        }
        if (side == PolygonSide::Front) {
            outcome.whole = true;
            break;
        }
        if (side == PolygonSide::Back) {
            if (last) break;  // hidden: no pieces
            continue;
        }
        SplitParts parts = SplitPolygon(plane, *current, console);
        if (last) {
            outcome.pieces.push_back(std::move(parts.front));
            break;
        }
        splits.push_back(std::move(parts));
        current = &splits.back().back;
    }

    // Pieces are kept in reverse while settling, so that adding the front part
    // of an outer split is an append; reversed once at the end.
    std::reverse(outcome.pieces.begin(), outcome.pieces.end());
    while (!splits.empty()) {
        SplitParts& parts = splits.back();
        if (outcome.whole) {
            // A back part holding NaN equals nothing, not even itself: it is
            // kept as a piece instead of undoing the split.
            if (!HasNaN(parts.back)) {
                splits.pop_back();
                continue;
            }
            outcome.whole = false;
            outcome.pieces.push_back(std::move(parts.back));
        } else if (!outcome.pieces.empty() && SamePolygon(outcome.pieces.back(), parts.back)) {
            outcome.whole = true;
            outcome.pieces.clear();
            splits.pop_back();
            continue;
        }
        outcome.pieces.push_back(std::move(parts.front));
        splits.pop_back();
    }
    std::reverse(outcome.pieces.begin(), outcome.pieces.end());
    return outcome;
}

}  // namespace

namespace {

// Entities of fewer brushes test every pair: the grid would cost more than it saves.
constexpr size_t kGridThreshold = 32;
// Brushes handed to a thread at a time: few, so that the threads finish a
// window together.
constexpr size_t kBrushesPerBlock = 4;
// Brushes clipped between two hand-overs. On one thread, few: the remains
// handed over are still in the cache. On several, enough per thread that
// waiting for the last brush of a window costs little; at most kMaxWindow.
constexpr size_t kWindowAlone = 128;
constexpr size_t kWindowPerThread = 512;
constexpr size_t kMaxWindow = 8192;

// What is left of one polygon of a brush: the polygon itself, whole, or the
// pieces the clippers left of it.
struct Remains {
    bool whole = true;
    std::vector<Polygon> pieces;
};

// One brush's polygons clipped against the brushes whose bounds meet its own,
// in brush order. Each polygon goes through every clipper on its own: a clip
// maps each polygon to its pieces independently of the others, so this gives
// the same list as clipping the whole brush clipper by clipper. Nothing is
// copied here: a polygon that survives whole stays where it is.
// The findings about the pieces one brush cuts off a face: placed at the face,
// and told which brush cut them.
class CutConsole final : public Console {
   public:
    CutConsole(Console& target, const Brush& own, size_t face, const Brush& clipper)
        : target_(target), own_(own), face_(face), clipper_(clipper)
    {
    }

    void Line(std::string_view text) override { target_.Line(text); }
    void Prompt(std::string_view text) override { target_.Prompt(text); }
    void Report(const Finding& finding) override
    {
        Finding placed = finding;
        const int32_t line = own_.polygons[face_].faceLine;
        placed.place = {line, own_.place.entity, own_.place.brush, static_cast<int32_t>(face_)};
        placed.message += ": a piece of the face cut by brush " + std::to_string(clipper_.place.brush);
        target_.Report(placed);
    }

   private:
    Console& target_;
    const Brush& own_;
    size_t face_;
    const Brush& clipper_;
};

std::vector<Remains> ClipBrush(const std::vector<Brush>& brushes, size_t own,
                               std::span<const uint32_t> clippers, Console& lines)
{
    const std::vector<Polygon>& polygons = brushes[own].polygons;
    std::vector<Remains> remains(polygons.size());
    for (size_t k = 0; k < polygons.size(); ++k) {
        Remains& left = remains[k];
        for (const uint32_t clipper : clippers) {
            CutConsole console(lines, brushes[own], k, brushes[clipper]);
            const std::vector<Polygon>& planes = brushes[clipper].polygons;
            const bool laterBrush = clipper > own;
            if (left.whole) {
                ClipOutcome outcome = Clip(planes, polygons[k], laterBrush, console);
                if (outcome.whole) continue;
                left.whole = false;
                left.pieces = std::move(outcome.pieces);
            } else {
                ClipAgainst(left.pieces, brushes[clipper], laterBrush, console);
            }
            if (!left.whole && left.pieces.empty()) break;
        }
    }
    return remains;
}

// The union proper, streamed: brushes are clipped a window at a time (the
// brushes of a window on several threads), and each brush's remains are
// handed on in brush order as soon as its window is done. A brush's own
// polygons are still needed as long as a later brush it overlaps has not been
// clipped; when they may be taken, they are released right after that.
//
// The sink packs a brush's remains on the thread that clipped it (so that the
// pieces are freed where they were made) and takes the packs in brush order:
//   sink.Size(const Polygon&) -> size_t        on any thread, the room Pack
//                                              takes in the pack (a vector)
//   sink.Pack(const Polygon&, Sink::Packed&)   on any thread
//   sink.Take(Sink::Packed&, size_t polygons)  on the calling thread, which
//                                              may leave the pack moved from
template <class Brushes, class Sink>
size_t Merge(Brushes& brushes, Console& console, unsigned threads, Sink& sink)
{
    constexpr bool kTake = !std::is_const_v<Brushes>;
    const size_t n = brushes.size();
    std::optional<BoundsGrid> grid;
    if (n >= kGridThreshold) grid.emplace(brushes);

    struct Slot {
        typename Sink::Packed packed;
        size_t polygons = 0;
        // The last brush that needs this one's polygons.
        uint32_t lastUser = 0;
        BufferedConsole lines;
    };
    const size_t window = threads <= 1 ? kWindowAlone : std::min(kMaxWindow, kWindowPerThread * threads);
    // The brushes whose polygons may go once a window is done.
    std::vector<std::vector<uint32_t>> releaseAfter((n + window - 1) / window);
    // Kept from window to window with their room, so that packing a brush
    // seldom has to make more.
    std::vector<Slot> slots(std::min(n, window));
    size_t emitted = 0;
    for (size_t start = 0; start < n; start += window) {
        const size_t end = std::min(n, start + window);
        ParallelFor(end - start, threads, kBrushesPerBlock, [&](size_t i) {
            const auto own = static_cast<uint32_t>(start + i);
            Slot& slot = slots[i];
            // Lists kept by each thread, so that an entity whose brushes all
            // overlap holds one list of candidates per thread, not per brush.
            thread_local std::vector<uint32_t> candidates;
            thread_local std::vector<uint32_t> clippers;
            if (grid) {
                grid->Candidates(own, candidates);
            } else {
                candidates.clear();
                for (uint32_t c = 0; c < n; ++c)
                    if (c != own) candidates.push_back(c);
            }
            // Overlapping is mutual (and so is being a candidate): the brushes
            // this one overlaps are those it clips, so the last of them is the
            // last that needs its polygons. A brush already released overlaps
            // no brush from here on.
            clippers.clear();
            slot.lastUser = own;
            for (const uint32_t c : candidates) {
                if (!BoundsOverlap(brushes[own], brushes[c])) continue;
                slot.lastUser = std::max(slot.lastUser, c);
                // A brush without planes encloses nothing.
                if (!brushes[c].polygons.empty()) clippers.push_back(c);
            }
            // The grid may propose a brush more than once, and in any order.
            if (grid) {
                std::sort(clippers.begin(), clippers.end());
                clippers.erase(std::unique(clippers.begin(), clippers.end()), clippers.end());
            }
            if (brushes[own].polygons.empty()) slot.lastUser = own;
            const std::vector<Remains> remains = ClipBrush(brushes, own, clippers, slot.lines);
            // The surviving polygons in order: whole ones, or the pieces left.
            const auto survivors = [&](auto&& visit) {
                for (size_t k = 0; k < remains.size(); ++k) {
                    if (remains[k].whole) {
                        visit(brushes[own].polygons[k]);
                    } else {
                        for (const Polygon& piece : remains[k].pieces) visit(piece);
                    }
                }
            };
            size_t size = 0;
            survivors([&](const Polygon& polygon) { size += sink.Size(polygon); });
            slot.packed.reserve(slot.packed.size() + size);
            survivors([&](const Polygon& polygon) {
                sink.Pack(polygon, slot.packed);
                ++slot.polygons;
            });
        });
        for (size_t i = 0; i < end - start; ++i) {
            Slot& slot = slots[i];
            slot.lines.MoveTo(console);
            sink.Take(slot.packed, slot.polygons);
            emitted += slot.polygons;
            slot.packed.clear();
            slot.polygons = 0;
            releaseAfter[slot.lastUser / window].push_back(static_cast<uint32_t>(start + i));
        }
        std::vector<uint32_t>& finished = releaseAfter[start / window];
        if constexpr (kTake) {
            for (const uint32_t brush : finished) std::vector<Polygon>().swap(brushes[brush].polygons);
        }
        std::vector<uint32_t>().swap(finished);
    }
    return emitted;
}

// Copies of the polygons, in order.
struct CopySink {
    using Packed = std::vector<Polygon>;
    std::vector<Polygon>& result;

    static size_t Size(const Polygon&) { return 1; }
    static void Pack(const Polygon& polygon, Packed& packed) { packed.push_back(polygon.Clone()); }
    void Take(Packed& packed, size_t)
    {
        for (Polygon& polygon : packed) result.push_back(std::move(polygon));
    }
};

// Bytes made by the caller's packing.
struct OutputSink {
    using Packed = std::vector<uint8_t>;
    const MergeOutput& output;

    size_t Size(const Polygon& polygon) const { return output.size ? output.size(polygon) : 0; }
    void Pack(const Polygon& polygon, Packed& packed) const
    {
        if (output.pack) output.pack(polygon, packed);
    }
    void Take(Packed& packed, size_t polygons) const
    {
        if (output.take) output.take(packed, polygons);
    }
};

}  // namespace

std::vector<Polygon> UnionBrushes(const std::vector<Brush>& brushes, Console& console, unsigned threads)
{
    std::vector<Polygon> result;
    CopySink sink{result};
    Merge(brushes, console, threads, sink);
    return result;
}

size_t MergeBrushes(std::vector<Brush>& brushes, Console& console, unsigned threads,
                    const MergeOutput& output)
{
    OutputSink sink{output};
    return Merge(brushes, console, threads, sink);
}

bool BoundsOverlap(const Brush& a, const Brush& b)
{
    return a.boundsMin.x <= b.boundsMax.x && b.boundsMin.x <= a.boundsMax.x &&  //
           a.boundsMin.y <= b.boundsMax.y && b.boundsMin.y <= a.boundsMax.y &&  //
           a.boundsMin.z <= b.boundsMax.z && b.boundsMin.z <= a.boundsMax.z;
}

void ClipAgainst(std::vector<Polygon>& polygons, const Brush& clipper, bool laterBrush, Console& console)
{
    // A brush without planes encloses nothing.
    if (clipper.polygons.empty()) return;
    std::vector<Polygon> result;
    result.reserve(polygons.size());
    for (Polygon& p : polygons) {
        ClipOutcome outcome = Clip(clipper.polygons, p, laterBrush, console);
        if (outcome.whole) {
            result.push_back(std::move(p));
        } else {
            for (Polygon& piece : outcome.pieces) result.push_back(std::move(piece));
        }
    }
    polygons = std::move(result);
}

PolygonSide ClassifyPolygon(const Plane& plane, const Polygon& p)
{
    bool front = false;
    bool back = false;
    for (const PolyVertex& vertex : p.vertices) {
        const double dist = Dot(plane.normal, vertex.Position()) + plane.d;
        if (dist > kPolygonOnPlaneEpsilon) {
            if (back) return PolygonSide::Spanning;
            front = true;
        } else if (dist < -kPolygonOnPlaneEpsilon) {
            if (front) return PolygonSide::Spanning;
            back = true;
        }
    }
    if (front) return PolygonSide::Front;
    if (back) return PolygonSide::Back;
    return PolygonSide::Coplanar;
}

SplitParts SplitPolygon(const Plane& plane, const Polygon& p, Console& console)
{
    SplitParts parts;
    Polygon& front = parts.front;
    Polygon& back = parts.back;
    front.textureIndex = back.textureIndex = p.textureIndex;
    front.faceLine = back.faceLine = p.faceLine;
    front.plane = back.plane = p.plane;
    front.vertices.reserve(p.vertices.size() + 2);
    back.vertices.reserve(p.vertices.size() + 2);

    const size_t n = p.vertices.size();
    const PlaneSide firstSide = n > 0 ? Classify(plane, p.vertices[0].Position()) : PlaneSide::On;
    PlaneSide sideK = firstSide;
    for (size_t k = 0; k < n; ++k) {
        const size_t j = k + 1 == n ? 0 : k + 1;
        const PlaneSide sideJ = j == 0 ? firstSide : Classify(plane, p.vertices[j].Position());
        const PolyVertex& vk = p.vertices[k];
        if (sideK != PlaneSide::Back) front.vertices.push_back(vk);
        if (sideK != PlaneSide::Front) back.vertices.push_back(vk);
        if (sideK != sideJ && sideK != PlaneSide::On && sideJ != PlaneSide::On) {
            const PolyVertex crossing = Crossing(plane, vk, p.vertices[j]);
            front.vertices.push_back(crossing);
            back.vertices.push_back(crossing);
        }
        sideK = sideJ;
    }
    ComputePlane(front, console);
    ComputePlane(back, console);
    return parts;
}

}  // namespace qvx
