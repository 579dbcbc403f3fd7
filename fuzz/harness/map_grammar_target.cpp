// Maps built from the fuzzer's bytes: every choice (how many entities and
// brushes, which shape, where, which numbers, axes and scales) takes a byte,
// so that small changes to the bytes make small changes to the map. Brushes
// are sets of planes, each written as three integer points on it in the
// winding the editors use; a few numbers are swapped for tokens that read
// oddly (1e400, nan, 0x10, an empty token).
#include <array>
#include <cstdio>
#include <string>

#include "compile_text.h"
#include "fuzz_targets.h"

namespace qvx::fuzz {
namespace {

class Choices {
   public:
    explicit Choices(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // 0 once the bytes are used up, so every map ends.
    uint32_t Below(uint32_t count)
    {
        if (next_ == bytes_.size() || count <= 1) return 0;
        return bytes_[next_++] % count;
    }
    int32_t Between(int32_t low, int32_t high)
    {
        return low + static_cast<int32_t>(Below(static_cast<uint32_t>(high - low + 1)));
    }
    bool OneIn(uint32_t n) { return Below(n) == 0 && next_ != bytes_.size(); }
    bool Done() const { return next_ == bytes_.size(); }

   private:
    std::span<const uint8_t> bytes_;
    size_t next_ = 0;
};

struct IntVec {
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
};

IntVec Plus(IntVec a, IntVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
IntVec Cross(IntVec a, IntVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// An outward normal and a point of the plane, in the file's frame (z up).
struct FacePlane {
    IntVec normal;
    IntVec point;
};

constexpr const char* kOddNumbers[] = {"1e400",
                                       "-1e400",
                                       "nan",
                                       "inf",
                                       "-inf",
                                       "0x10",
                                       "",
                                       "1e-320",
                                       "-0",
                                       "0.5",
                                       "1e9",
                                       "3.0000001",
                                       "123456789012345678901234567890"};
constexpr const char* kScales[] = {"1", "1", "1",   "0.5",   "2",    "-1",
                                   "0", "",  "nan", "1e400", "0x10", "1e-300"};
constexpr std::array<IntVec, 6> kAxes = {
    {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};

class MapWriter {
   public:
    explicit MapWriter(Choices& choices) : choices_(choices) {}

    std::string Build()
    {
        const int32_t entities = choices_.Between(1, 4);
        for (int32_t e = 0; e < entities; ++e) Entity(e);
        return text_;
    }

   private:
    void Number(int64_t value)
    {
        if (choices_.OneIn(64)) {
            text_ += kOddNumbers[choices_.Below(std::size(kOddNumbers))];
        } else {
            text_ += std::to_string(value);
        }
        text_ += ' ';
    }

    void Point(IntVec p)
    {
        text_ += "( ";
        Number(p.x);
        Number(p.y);
        Number(p.z);
        text_ += ") ";
    }

    void Entity(int32_t index)
    {
        text_ += "{\n";
        if (index == 0) {
            text_ += "\"classname\" \"worldspawn\"\n";
            if (choices_.OneIn(4)) text_ += "\"mapversion\" \"220\"\n";
            static constexpr const char* kWads[] = {
                "fuzz.wad",           "fuzz.wad",          "fuzz.wad", "fuzz.wad;fuzz.wad",
                "short.wad;fuzz.wad", "fuzz.wad;wad2.wad", ""};
            const uint32_t wad = choices_.Below(std::size(kWads) + 1);
            if (wad < std::size(kWads)) text_ += std::string("\"wad\" \"") + kWads[wad] + "\"\n";
        } else {
            text_ += "\"classname\" \"func_wall\"\n";
            if (choices_.OneIn(3)) text_ += "\"origin\" \"0 0 0\"\n";
        }
        const int32_t brushes = choices_.Between(0, 48);
        for (int32_t b = 0; b < brushes && !choices_.Done(); ++b) Brush();
        text_ += "}\n";
    }

    void Brush()
    {
        planes_.clear();
        const IntVec center{choices_.Between(-32, 32), choices_.Between(-32, 32), choices_.Between(-32, 32)};
        const int32_t size = choices_.Between(0, 48);
        switch (choices_.Below(5)) {
            case 0:  // a box
                for (const IntVec& axis : kAxes) Add(axis, center, size);
                break;
            case 1: {  // a prism of 3 to 12 sides, its top maybe slanted
                const int32_t sides = choices_.Between(3, 12);
                for (int32_t s = 0; s < sides; ++s) Add(Around(s, sides, 0), center, size);
                Add({0, 0, -1}, center, size);
                Add({choices_.Between(-2, 2), choices_.Between(-2, 2), 4}, center, size);
                break;
            }
            case 2: {  // a pyramid: every side through one apex
                const int32_t sides = choices_.Between(3, 12);
                const IntVec apex = Plus(center, {0, 0, size});
                for (int32_t s = 0; s < sides; ++s) planes_.push_back({Around(s, sides, 16), apex});
                Add({0, 0, -1}, center, 0);
                break;
            }
            case 3: {  // planes of small integer normals
                const int32_t count = choices_.Between(4, 12);
                for (int32_t p = 0; p < count; ++p) {
                    const IntVec normal{choices_.Between(-2, 2), choices_.Between(-2, 2),
                                        choices_.Between(-2, 2)};
                    Add(normal, center, choices_.Between(0, 48));
                }
                break;
            }
            default: {  // a box with a face repeated, flipped or moved
                for (const IntVec& axis : kAxes) Add(axis, center, size);
                const FacePlane face = planes_[choices_.Below(6)];
                switch (choices_.Below(3)) {
                    case 0:
                        planes_.push_back(face);
                        break;
                    case 1:  // a plane facing the other way beyond the box: no point is inside
                        planes_.push_back({{-face.normal.x, -face.normal.y, -face.normal.z},
                                           Plus(face.point, face.normal)});
                        break;
                    default:
                        planes_.push_back({face.normal, Plus(face.point, {1, 1, 1})});
                        break;
                }
                break;
            }
        }
        text_ += "{\n";
        for (const FacePlane& plane : planes_) Face(plane);
        text_ += "}\n";
    }

    // Side s of n around the z axis, normals as integers, tilted up by `rise`.
    static IntVec Around(int32_t s, int32_t n, int64_t rise)
    {
        static constexpr std::array<IntVec, 12> kRing = {{{16, 0, 0},
                                                          {14, 8, 0},
                                                          {8, 14, 0},
                                                          {0, 16, 0},
                                                          {-8, 14, 0},
                                                          {-14, 8, 0},
                                                          {-16, 0, 0},
                                                          {-14, -8, 0},
                                                          {-8, -14, 0},
                                                          {0, -16, 0},
                                                          {8, -14, 0},
                                                          {14, -8, 0}}};
        const IntVec r = kRing[static_cast<size_t>(s * 12 / n)];
        return {r.x, r.y, rise};
    }

    // The plane of that normal `distance` along its largest axis from the center.
    void Add(IntVec normal, IntVec center, int64_t distance)
    {
        if (normal.x == 0 && normal.y == 0 && normal.z == 0) normal = {0, 0, 1};
        const int64_t ax = normal.x < 0 ? -normal.x : normal.x;
        const int64_t ay = normal.y < 0 ? -normal.y : normal.y;
        const int64_t az = normal.z < 0 ? -normal.z : normal.z;
        IntVec step{0, 0, 0};
        if (ax >= ay && ax >= az) {
            step.x = normal.x > 0 ? distance : -distance;
        } else if (ay >= az) {
            step.y = normal.y > 0 ? distance : -distance;
        } else {
            step.z = normal.z > 0 ? distance : -distance;
        }
        planes_.push_back({normal, Plus(center, step)});
    }

    // Three points a, b, c with (a - b) x (c - b) along the outward normal.
    void Face(const FacePlane& plane)
    {
        const IntVec n = plane.normal;
        const int64_t ax = n.x < 0 ? -n.x : n.x;
        const int64_t ay = n.y < 0 ? -n.y : n.y;
        const int64_t az = n.z < 0 ? -n.z : n.z;
        const IntVec least = ax <= ay && ax <= az ? IntVec{1, 0, 0}
                             : ay <= az           ? IntVec{0, 1, 0}
                                                  : IntVec{0, 0, 1};
        const IntVec u = Cross(n, least);
        const IntVec v = Cross(n, u);
        Point(Plus(plane.point, u));
        Point(plane.point);
        Point(Plus(plane.point, v));
        text_ += choices_.OneIn(16)
                     ? "missing "
                     : std::string(kFuzzTextures[choices_.Below(std::size(kFuzzTextures))].name) + " ";
        TexAxis();
        TexAxis();
        text_ += "0 ";
        text_ += kScales[choices_.Below(std::size(kScales))];
        text_ += ' ';
        text_ += kScales[choices_.Below(std::size(kScales))];
        text_ += " \n";
    }

    void TexAxis()
    {
        text_ += "[ ";
        const IntVec axis = choices_.OneIn(4) ? IntVec{choices_.Between(-2, 2), choices_.Between(-2, 2),
                                                       choices_.Between(-2, 2)}
                                              : kAxes[choices_.Below(kAxes.size())];
        Number(axis.x);
        Number(axis.y);
        Number(axis.z);
        Number(choices_.Between(-64, 64));
        text_ += "] ";
    }

    Choices& choices_;
    std::string text_;
    std::vector<FacePlane> planes_;
};

}  // namespace

void FuzzMapGrammar(std::span<const uint8_t> input)
{
    Choices choices(input);
    const std::string text = MapWriter(choices).Build();
    const CompiledText one = CompileText(text, ArchiveFolder(), 1);
    CheckWrittenFile(one);
    // The output may not depend on the number of threads.
    const CompiledText several = CompileText(text, ArchiveFolder(), 3);
    if (several.outcome != one.outcome || several.lines != one.lines || several.bytes != one.bytes)
        Broken("three threads wrote something else than one");
}

}  // namespace qvx::fuzz
