#!/usr/bin/env python3
"""Random maps compiled by qvxc and by the reference compiler must agree.

Seeded, so every run builds the same maps: overlapping boxes, extra slanted
faces (some cutting nothing, some making slivers), grid and off-grid
coordinates, textures of odd sizes and names in mixed letter case.

    random_maps.py BIN_DIR FIRST_SEED END_SEED

Prints one line per differing map (the map is kept for a look) and a summary;
exits 1 when any map differs.
"""
import math
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402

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

def brush(rng, mode):
    g = rng.choice([8, 16, 32])
    c = [rng.randrange(-2, 2) * g + rng.choice([0, 0, 0.5, 3.25]) for _ in range(3)]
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
    kept = os.path.join(tempfile.gettempdir(), 'qvxc-random-maps')
    with tempfile.TemporaryDirectory(prefix='qvxc-random-') as folder:
        write_archive(folder)
        bad = 0
        outcomes = {}
        for seed in range(first, end):
            with open(os.path.join(folder, 'fz.map'), 'wb') as f:
                f.write(make_map(seed))
            for name in ('cxx.qvx', 'ref.qvx'):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))
            same, note = compare.compare_in(folder, 'fz.map', bin_dir)
            key = 'degenerate stop' if 'exit 3' in note else note.split(':')[0]
            outcomes[key] = outcomes.get(key, 0) + 1
            if not same:
                bad += 1
                os.makedirs(kept, exist_ok=True)
                keep = os.path.join(kept, 'seed_%d.map' % seed)
                os.replace(os.path.join(folder, 'fz.map'), keep)
                print('seed %d: %s (map kept as %s)' % (seed, note, keep), flush=True)
    print('%d maps: %s; %d differ' % (end - first, outcomes, bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
