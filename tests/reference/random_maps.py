#!/usr/bin/env python3
"""Random maps compiled by qvxc and by the reference compiler must agree.

Seeded, so every run builds the same maps: overlapping boxes, extra slanted
faces (some cutting nothing, some making slivers), grid and off-grid
coordinates, textures of odd sizes and names in mixed letter case.

    random_maps.py BIN_DIR FIRST_SEED END_SEED [--grid]

--grid makes the grid maps instead (see make_grid_map): entities large enough
for the union's grid, with brushes on both sides of its edges.

Prints one line per differing map (the map is kept for a look) and a summary;
exits 1 when any map differs.
"""
import itertools
import math
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
import qvx_reference as reference  # noqa: E402

TEX = [(b'tex_a', 64, 64), (b'TEX_B', 128, 32), (b'tex_c', 16, 256), (b'tex_d', 100, 50)]
def fmt(x, mode):
    if mode == 0: return str(int(round(x)))
    if mode == 1: return '%.3f' % x
    return repr(x)

def face_line(rng, n, p0, mode):
    # tangent basis with t1 x t2 = -n so that the read plane faces along n
    a = (1.0, 0.0, 0.0) if abs(n[0]) < 0.9 else (0.0, 1.0, 0.0)
    def cr(a, b): return (a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0])
    def nz(v):
        l = math.sqrt(sum(c*c for c in v)); return tuple(c/l for c in v)
    t1 = nz(cr(n, a)); t2 = nz(cr(n, t1))  # n x t1 = t2 -> t1 x t2 = n ; we need -n
    t2 = tuple(-c for c in t2)
    s = rng.choice([32.0, 64.0, 128.0])
    B = p0; A = tuple(p0[i] + s*t1[i] for i in range(3)); C = tuple(p0[i] + s*t2[i] for i in range(3))
    def pt(P):  # stored (x, y, z) -> file (x, z, y)
        return '( %s %s %s )' % (fmt(P[0], mode), fmt(P[2], mode), fmt(P[1], mode))
    name = rng.choice(TEX)[0]
    if rng.random() < 0.3: name = name.swapcase()
    def axis():
        d = rng.choice([(1, 0, 0), (0, 1, 0), (0, 0, 1), (0, -1, 0), (0.7071, 0.7071, 0), (0.6, 0, -0.8)])
        return '[ %s %s %s %s ]' % (d[0], d[1], d[2], rng.choice(['0', '16', '-7.5', '33.3', '128']))
    sc = lambda: rng.choice(['1', '0.5', '0.25', '0.37', '1.3', '-1', '2.5', '3'])
    return '%s %s %s %s %s %s %s %s %s ' % (pt(A), pt(B), pt(C), name.decode(), axis(), axis(), rng.choice(['0', '90', '15.5']), sc(), sc())

def brush(rng, mode, offset=(0, 0, 0)):
    g = rng.choice([8, 16, 32])
    c = [rng.randrange(-2, 2) * g + rng.choice([0, 0, 0.5, 3.25]) + offset[i] for i in range(3)]
    h = [rng.randrange(1, 6) * g for _ in range(3)]
    faces = []
    for ax in range(3):
        for sgn in (1, -1):
            n = [0.0, 0.0, 0.0]; n[ax] = float(sgn)
            p0 = list(map(float, c)); p0[ax] += sgn * h[ax]
            faces.append((tuple(n), tuple(p0)))
    for _ in range(rng.choice([0, 1, 2, 3, 5])):
        v = [rng.uniform(-1, 1) for _ in range(3)]
        l = math.sqrt(sum(x*x for x in v)); n = tuple(x/l for x in v)
        dist = rng.uniform(0.3, 0.95) * min(h) * 1.5
        p0 = tuple(c[i] + n[i]*dist for i in range(3))
        faces.insert(rng.randrange(len(faces)+1), (n, p0))
    rng.shuffle(faces)
    lines = ['{'] + [face_line(rng, n, p0, mode) for n, p0 in faces] + ['}']
    return lines

def make_map(seed):
    rng = random.Random(seed)
    mode = rng.choice([0, 0, 1, 2])
    out = ['{', '"classname" "worldspawn"', '"wad" "fz.wad"']
    for _ in range(rng.randrange(10, 30)): out += brush(rng, mode)
    out.append('}')
    for e in range(rng.randrange(0, 3)):
        out += ['{', '"classname" "func_wall"']
        for _ in range(rng.randrange(1, 5)): out += brush(rng, mode)
        out.append('}')
    return ('\n'.join(out) + '\n').encode()


# ---------------------------------------------------------------- grid maps
# From GRID_THRESHOLD brushes on, the union finds the brushes whose boxes meet
# through a grid over the boxes: its cell is the mean largest extent of the
# boxes, its origin the first box's lower corner. A box that covers more than
# GRID_MAX_CELLS cells, or reaches GRID_MAX_CELL cells from the origin along
# an axis, is proposed to every brush instead. Grid maps put brushes on both
# sides of those edges, worked out with the reference's own arithmetic: a sky
# box whose walls cover too many cells around clusters of small brushes (some
# resting on its floor, some poking through its walls), a brush just inside
# the last cell beside one reaching past it, and a cluster far beyond.
GRID_THRESHOLD = 32
GRID_MAX_CELLS = 64
GRID_MAX_CELL = 1 << 19
SKY = 4096  # half the sky box's inner size


def box_brush(rng, lo, hi, mode):
    faces = []
    for ax in range(3):
        for sgn, corner in ((1, hi), (-1, lo)):
            n = [0.0, 0.0, 0.0]
            n[ax] = float(sgn)
            p0 = list(map(float, lo))
            p0[ax] = float(corner[ax])
            faces.append((tuple(n), tuple(p0)))
    rng.shuffle(faces)
    return ['{'] + [face_line(rng, n, p0, mode) for n, p0 in faces] + ['}']


def brush_box(lines):
    """The box around a brush's corners, found as the compilers find them."""
    planes = []
    for line in lines[1:-1]:
        t = line.encode().split(b' ')
        # file (x, z, y) -> (x, y, z)
        points = [(reference.atof(t[k]), reference.atof(t[k + 2]), reference.atof(t[k + 1])) for k in (1, 6, 11)]
        planes.append(reference.plane_from_points(*points))
    corners = []
    for i, j, k in itertools.combinations(range(len(planes)), 3):
        p = reference.intersect_planes(planes[i], planes[j], planes[k])
        if p is not None and all(reference.classify(q, p) != reference.FRONT for q in planes):
            corners.append(p)
    if not corners:
        return None
    return tuple(min(c[a] for c in corners) for a in range(3)), tuple(max(c[a] for c in corners) for a in range(3))


def grid_cell(boxes):
    total, count = 0.0, 0
    for box in boxes:
        if box is not None:
            total += max(box[1][a] - box[0][a] for a in range(3))
            count += 1
    return max(total / count, 1e-6)


def grid_place(box, origin, cell):
    """'grid', 'oversize' or 'far', as the union's grid files the box."""
    cells = 1
    for a in range(3):
        lo = math.floor((box[0][a] - origin[a]) / cell)
        hi = math.floor((box[1][a] - origin[a]) / cell)
        if not (abs(lo) < GRID_MAX_CELL and abs(hi) < GRID_MAX_CELL):
            return 'far'
        cells *= hi - lo + 1
        if cells > GRID_MAX_CELLS:
            return 'oversize'
    return 'grid'


def make_grid_map(seed):
    rng = random.Random('grid %d' % seed)
    mode = rng.choice([0, 0, 1, 2])
    t = rng.choice([16, 32, 64])
    outer = SKY + t
    # The sky box: floor first (its lower corner is the grid's origin), then
    # the ceiling and four walls overlapping them at the edges.
    slabs = [((-outer, -outer, -outer), (outer, -SKY, outer)), ((-outer, SKY, -outer), (outer, outer, outer)),
             ((-outer, -outer, -outer), (-SKY, outer, outer)), ((SKY, -outer, -outer), (outer, outer, outer)),
             ((-outer, -outer, -outer), (outer, outer, -SKY)), ((-outer, -outer, SKY), (outer, outer, outer))]
    brushes = [(box_brush(rng, lo, hi, mode), 'oversize') for lo, hi in slabs]
    # Clusters of small overlapping brushes spread over many cells.
    while len(brushes) < 70:
        centre = [rng.randrange(-SKY + 512, SKY - 512) for _ in range(3)]
        for _ in range(rng.randrange(3, 9)):
            brushes.append((brush(rng, mode, centre), None))
    # Brushes resting on the floor, poking into a wall and crossing the ceiling.
    for _ in range(rng.randrange(2, 5)):
        x, z = rng.randrange(-SKY + 64, SKY - 256), rng.randrange(-SKY + 64, SKY - 256)
        size = rng.choice([32, 64, 128])
        brushes.append((box_brush(rng, (x, -SKY, z), (x + size, -SKY + size, z + size), mode), None))
        y = rng.randrange(-SKY + 64, SKY - 256)
        brushes.append((box_brush(rng, (SKY - size, y, z), (SKY + rng.choice([t // 2, t, 2 * t]), y + size, z + size),
                                  mode), None))
        brushes.append((brush(rng, mode, (x, SKY, z)), None))
    # Two overlapping boxes at the grid's far edge along one axis, the first
    # inside its last cell, the second reaching past it; and a cluster far out.
    axis, sign = rng.randrange(3), rng.choice([1, -1])
    inner_size, outer_size, overlap = rng.choice([24, 48]), rng.choice([64, 96]), rng.randrange(8, 24)
    cross = [rng.randrange(-512, 512) for _ in range(3)]
    far_brushes = []
    far_centre = [0, 0, 0]
    far_centre[rng.randrange(3)] = rng.choice([1, -1]) * 2 ** rng.randrange(32, 44)
    for _ in range(rng.randrange(2, 5)):
        lo = [far_centre[a] + rng.randrange(-48, 16) for a in range(3)]
        far_brushes.append((box_brush(rng, lo, [lo[a] + rng.choice([32, 64]) for a in range(3)], mode), 'far'))
    # The edge boxes are placed once the cell size is known (it depends on
    # their extents only).
    rest = brushes[1:] + far_brushes + [(None, 'edge-in'), (None, 'edge-out')]
    rng.shuffle(rest)
    world = [brushes[0]] + rest

    def edge_box(inside, at):
        lo, hi = list(cross), [c + 32 for c in cross]
        size = inner_size if inside else outer_size
        if sign > 0:
            hi[axis] = at - 1 if inside else at - 1 - overlap + size
            lo[axis] = hi[axis] - size if inside else at - 1 - overlap
        else:
            lo[axis] = at + 1 if inside else at + 1 + overlap - size
            hi[axis] = lo[axis] + size if inside else at + 1 + overlap
        return tuple(lo), tuple(hi)

    boxes = [brush_box(lines) if lines else edge_box(kind == 'edge-in', 0) for lines, kind in world]
    origin = boxes[0][0]
    cell = grid_cell(boxes)
    # The first coordinate beyond the last cell on the chosen side.
    far = lambda x: abs(math.floor((x - origin[axis]) / cell)) >= GRID_MAX_CELL
    at = math.floor(origin[axis] + sign * GRID_MAX_CELL * cell)
    while far(at):
        at -= sign
    while not far(at):
        at += sign
    for k, (lines, kind) in enumerate(world):
        if kind in ('edge-in', 'edge-out'):
            lo, hi = edge_box(kind == 'edge-in', at)
            boxes[k] = lo, hi
            world[k] = (box_brush(rng, lo, hi, mode), 'grid' if kind == 'edge-in' else 'far')
    if len(world) < GRID_THRESHOLD or grid_cell(boxes) != cell:
        raise AssertionError('grid map %d: cell size moved' % seed)
    for (lines, kind), box in zip(world, boxes):
        if kind is not None and grid_place(box, origin, cell) != kind:
            raise AssertionError('grid map %d: a %s brush is filed as %s' % (seed, kind, grid_place(box, origin, cell)))

    out = ['{', '"classname" "worldspawn"', '"wad" "fz.wad"']
    for lines, _ in world:
        out += lines
    out.append('}')
    for e in range(rng.randrange(0, 2)):
        out += ['{', '"classname" "func_wall"']
        for _ in range(rng.randrange(1, 5)):
            out += brush(rng, mode)
        out.append('}')
    return ('\n'.join(out) + '\n').encode()


def write_archive(folder):
    """fz.wad, the archive every random map names: each texture its own size."""
    data = bytearray(compare.build_wad([t[0] for t in TEX]))
    count, off = struct.unpack_from('<II', data, 4)
    for k in range(count):
        pos = struct.unpack_from('<I', data, off + 32 * k)[0]
        struct.pack_into('<ii', data, pos + 16, TEX[k][1], TEX[k][2])
    with open(os.path.join(folder, 'fz.wad'), 'wb') as f:
        f.write(bytes(data))


def main():
    bin_dir, first, end = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    grid = '--grid' in sys.argv[4:]
    make = make_grid_map if grid else make_map
    kept = os.path.join(tempfile.gettempdir(), 'qvxc-random-maps')
    with tempfile.TemporaryDirectory(prefix='qvxc-random-') as folder:
        write_archive(folder)
        bad = 0
        outcomes = {}
        for seed in range(first, end):
            with open(os.path.join(folder, 'fz.map'), 'wb') as f:
                f.write(make(seed))
            for name in ('cxx.qvx', 'ref.qvx'):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))
            same, note = compare.compare_in(folder, 'fz.map', bin_dir)
            key = 'degenerate stop' if 'exit 3' in note else note.split(':')[0]
            outcomes[key] = outcomes.get(key, 0) + 1
            if not same:
                bad += 1
                os.makedirs(kept, exist_ok=True)
                keep = os.path.join(kept, '%sseed_%d.map' % ('grid_' if grid else '', seed))
                os.replace(os.path.join(folder, 'fz.map'), keep)
                print('seed %d: %s (map kept as %s)' % (seed, note, keep), flush=True)
    print('%d maps: %s; %d differ' % (end - first, outcomes, bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
