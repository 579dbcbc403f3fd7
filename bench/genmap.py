#!/usr/bin/env python3
"""Large benchmark maps of realistic shape, the same bytes for the same arguments.

    genmap.py KIND BRUSHES SEED OUT_DIR

writes OUT_DIR/KIND-BRUSHES.map and its archive OUT_DIR/bench.wad. The world
entity holds exactly BRUSHES brushes; a few hundred small entities follow
(lights, and doors and walls of one to four boxes). Kinds:

  city        box rooms on an integer grid: floors, walls overlapping at the
              corners, pillars set into the walls, stairs, roofs
  terrain     a height field: every grid cell two triangular prisms with
              slanted tops, each touching its neighbours
  cluster     a dense heap of overlapping boxes and wedges
  primitives  scattered cylinders (8 to 64 sides), cones (8 to 64, many sides
              rare) and spheres (8 to 32), some overlapping

The map uses the strict classic layout: every line in column one, single
spaces, a space at the end of every face line, LF line ends. Every brush is a
closed convex solid whose three face points wind so that the plane faces out
of the brush, and no plane is redundant, so every face gives a polygon.

Everything random comes from one random.Random seeded with the arguments, and
from integer arithmetic; the curved primitives round their points to
hundredths, so the bytes do not hang on the last bits of the platform's sine.
"""
import math
import os
import random
import struct
import sys

KINDS = ('city', 'terrain', 'cluster', 'primitives')
ARCHIVE = 'bench.wad'

# name, width, height, palette tint, checker cell
TEXTURES = [
    ('floor_tiles', 64, 64, (140, 122, 98), 16),
    ('concrete', 128, 128, (150, 150, 146), 32),
    ('bricks_red', 256, 64, (170, 80, 60), 32),
    ('plaster', 128, 64, (200, 190, 170), 16),
    ('metal_plate', 64, 128, (110, 125, 135), 16),
    ('wood_planks', 64, 256, (140, 100, 60), 16),
    ('grass_rough', 256, 256, (80, 130, 60), 64),
    ('rock_face', 128, 256, (120, 115, 105), 32),
    ('trim_dark', 32, 32, (60, 60, 64), 8),
]

# Texture axes chosen by the face normal's largest component, as editors
# align them to the world.
AXES = {
    'x': '[ 0 1 0 0 ] [ 0 0 -1 0 ]',
    'y': '[ 1 0 0 0 ] [ 0 0 -1 0 ]',
    'z': '[ 1 0 0 0 ] [ 0 -1 0 0 ]',
}
SCALES = ('1', '1', '1', '0.5', '2')

_tails = {}


def tail(texture, axis, scale='1'):
    """The end of a face line after its points; ends in the layout's space."""
    key = (texture, axis, scale)
    text = _tails.get(key)
    if text is None:
        text = _tails[key] = '%s %s 0 %s %s ' % (texture, AXES[axis], scale, scale)
    return text


def box_tails(top, side, scale='1'):
    """Top, bottom, x sides, y sides of an upright box."""
    return (tail(top, 'z', scale), tail(side, 'z', scale), tail(side, 'x', scale), tail(side, 'y', scale))


# An upright box: top, bottom, -x, +x, +y, -y. For each face the points
# A B C give the outward normal (A - B) x (C - B), the way qvxc reads it.
_FACE = '( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s\n'
_BOX = '{\n' + _FACE * 6 + '}\n'


def box(x0, y0, z0, x1, y1, z1, tails):
    top, bottom, side_x, side_y = tails
    return _BOX % (x0, y1, z1, x1, y1, z1, x1, y0, z1, top,
                   x0, y0, z0, x1, y0, z0, x1, y1, z0, bottom,
                   x0, y1, z1, x0, y0, z1, x0, y0, z0, side_x,
                   x1, y1, z0, x1, y0, z0, x1, y0, z1, side_x,
                   x1, y1, z1, x0, y1, z1, x0, y1, z0, side_y,
                   x1, y0, z0, x0, y0, z0, x0, y0, z1, side_y)


def r2(v):
    """Rounded to hundredths, and never -0."""
    return round(v, 2) + 0.0


_POINTS = '( %.12g %.12g %.12g ) ( %.12g %.12g %.12g ) ( %.12g %.12g %.12g ) %s\n'


def oriented(faces, inside):
    """The faces of a convex brush, each three points (A, B, C) of its plane,
    wound so that the normal points away from the interior point, with the
    axis their texture is aligned to."""
    shape = []
    ix, iy, iz = inside
    for a, b, c in faces:
        ux, uy, uz = a[0] - b[0], a[1] - b[1], a[2] - b[2]
        vx, vy, vz = c[0] - b[0], c[1] - b[1], c[2] - b[2]
        nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
        if nx * (a[0] - ix) + ny * (a[1] - iy) + nz * (a[2] - iz) < 0:
            a, c = c, a
        ax, ay, az = abs(nx), abs(ny), abs(nz)
        axis = 'z' if az >= ax and az >= ay else ('x' if ax >= ay else 'y')
        shape.append((a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], axis))
    return shape


def place(shape, dx, dy, dz, texture, scale):
    """The brush text of an oriented shape moved by whole units. Points are
    whole or in hundredths, which %.12g prints exactly."""
    lines = ['{\n']
    for ax, ay, az, bx, by, bz, cx, cy, cz, axis in shape:
        lines.append(_POINTS % (ax + dx, ay + dy, az + dz, bx + dx, by + dy, bz + dz,
                                cx + dx, cy + dy, cz + dz, tail(texture, axis, scale)))
    lines.append('}\n')
    return ''.join(lines)


def icbrt(n):
    k = 1
    while (k + 1) ** 3 <= n:
        k += 1
    return k


# ---------------------------------------------------------------- city

def city_lot(rng, x0, y0, lot, out):
    """One lot: a pavement slab and a building of one to five storeys."""
    out.append(box(x0, y0, -32, x0 + lot, y0 + lot, 0,
                   box_tails(rng.choice(('grass_rough', 'concrete')), 'concrete')))
    w = rng.randrange(320, 641, 32)
    d = rng.randrange(320, 641, 32)
    bx0 = x0 + rng.randrange(32, lot - w - 31, 16)
    by0 = y0 + rng.randrange(32, lot - d - 31, 16)
    bx1, by1 = bx0 + w, by0 + d
    storeys = rng.choice((1, 1, 2, 2, 2, 3, 3, 4, 5))
    h = rng.choice((128, 144, 160, 192))
    t = 16
    scale = rng.choice(SCALES)
    wall = box_tails('concrete', rng.choice(('bricks_red', 'plaster', 'concrete')), scale)
    floor = box_tails(rng.choice(('floor_tiles', 'wood_planks', 'concrete')), 'concrete', scale)
    pillar = box_tails('trim_dark', rng.choice(('rock_face', 'concrete', 'trim_dark')), scale)
    step = box_tails(rng.choice(('wood_planks', 'metal_plate')), 'trim_dark', scale)
    spacing = rng.choice((128, 160, 192))
    corners = rng.random() < 0.5
    door = bx0 + t + rng.randrange(16, w - 2 * t - 64 - 15, 16)
    # The stairs run along the west wall; the floor above leaves a well.
    steps = h // 16
    run = 24 if steps * 24 + 32 <= d - 2 * t else 16
    sx0, sx1 = bx0 + t, bx0 + t + 64
    sy0 = by0 + t + 16
    sy1 = sy0 + steps * run
    well = False
    for s in range(storeys):
        z = s * h
        zf, zc = z + 16, z + h
        if well:
            out.append(box(bx0, by0, z, bx1, sy0, zf, floor))
            out.append(box(bx0, sy1, z, bx1, by1, zf, floor))
            out.append(box(bx0, sy0, z, sx0, sy1, zf, floor))
            out.append(box(sx1, sy0, z, bx1, sy1, zf, floor))
        else:
            out.append(box(bx0, by0, z, bx1, by1, zf, floor))
        # Walls run the full length, so that they overlap at the corners.
        out.append(box(bx0, by0, zf, bx0 + t, by1, zc, wall))
        out.append(box(bx1 - t, by0, zf, bx1, by1, zc, wall))
        out.append(box(bx0, by1 - t, zf, bx1, by1, zc, wall))
        out.append(box(bx0, by0, zf, door, by0 + t, zc, wall))
        out.append(box(door + 64, by0, zf, bx1, by0 + t, zc, wall))
        out.append(box(door, by0, zf + 96, door + 64, by0 + t, zc, wall))
        # Pillars sit in the walls and stand out a little on both sides.
        for px in range(bx0 + spacing, bx1 - 32, spacing):
            out.append(box(px - 12, by1 - t - 4, zf, px + 12, by1 + 4, zc, pillar))
            if px + 12 < door or px - 12 > door + 64:
                out.append(box(px - 12, by0 - 4, zf, px + 12, by0 + t + 4, zc, pillar))
        if corners:
            for cx, cy in ((bx0, by0), (bx1, by0), (bx0, by1), (bx1, by1)):
                out.append(box(cx - 12, cy - 12, zf, cx + 12, cy + 12, zc, pillar))
        well = s + 1 < storeys
        if well:
            for i in range(steps):
                out.append(box(sx0, sy0 + i * run, zf, sx1, sy0 + (i + 1) * run, zf + (i + 1) * 16, step))
    zr = storeys * h
    out.append(box(bx0 - 16, by0 - 16, zr, bx1 + 16, by1 + 16, zr + 16,
                   box_tails(rng.choice(('concrete', 'metal_plate')), 'trim_dark', scale)))


def gen_city(rng, n):
    lot = 768
    side = max(2, math.isqrt(max(1, n // 45)) + 1)
    start = -(side * lot // 2)
    out = []
    i = 0
    while len(out) < n:
        city_lot(rng, start + (i % side) * lot, start + (i // side) * lot, lot, out)
        i += 1
    rows = (i + side - 1) // side
    return out[:n], (start, start, start + side * lot, start + rows * lot, 600)


# ---------------------------------------------------------------- terrain

def lattice(rng, cols, rows, step, low, high, grain):
    """Integer heights on a coarse lattice, bilinearly spread to every corner."""
    nx, ny = cols // step + 2, rows // step + 2
    coarse = [[rng.randrange(low, high + 1, grain) for _ in range(nx)] for _ in range(ny)]
    area = step * step
    grid = []
    for j in range(rows + 1):
        gj, fj = divmod(j, step)
        r0, r1 = coarse[gj], coarse[gj + 1]
        row = []
        for i in range(cols + 1):
            gi, fi = divmod(i, step)
            row.append((r0[gi] * (step - fi) * (step - fj) + r0[gi + 1] * fi * (step - fj) +
                        r1[gi] * (step - fi) * fj + r1[gi + 1] * fi * fj) // area)
        grid.append(row)
    return grid


_PRISM = '{\n' + _FACE * 5 + '}\n'


def prism(p, q, r, base, grass, rock):
    """A triangular prism from a counter-clockwise ground triangle of corners
    (x, y, top height) down to the base; the top is the slanted plane of the
    three tops."""
    (px, py, pz), (qx, qy, qz), (rx, ry, rz) = p, q, r
    top = grass if max(pz, qz, rz) - min(pz, qz, rz) < 96 else rock[0]
    return _PRISM % (rx, ry, rz, qx, qy, qz, px, py, pz, top,
                     px, py, base, qx, qy, base, rx, ry, base, rock[1],
                     qx, qy, base, px, py, base, px, py, pz, rock[2 if abs(qx - px) < abs(qy - py) else 3],
                     rx, ry, base, qx, qy, base, qx, qy, qz, rock[2 if abs(rx - qx) < abs(ry - qy) else 3],
                     px, py, base, rx, ry, base, rx, ry, rz, rock[2 if abs(px - rx) < abs(py - ry) else 3])


def gen_terrain(rng, n):
    cell = 64
    cells = (n + 1) // 2
    cols = max(1, math.isqrt(cells))
    rows = (cells + cols - 1) // cols
    hills = lattice(rng, cols, rows, 8, 0, 1024, 16)
    bumps = lattice(rng, cols, rows, 2, 0, 48, 8)
    heights = [[hills[j][i] + bumps[j][i] + rng.randrange(0, 9) for i in range(cols + 1)]
               for j in range(rows + 1)]
    base = -64
    grass = tail('grass_rough', 'z')
    rock = (tail('rock_face', 'z'), tail('rock_face', 'z'), tail('rock_face', 'x'), tail('rock_face', 'y'))
    x00 = -(cols * cell // 2)
    y00 = -(rows * cell // 2)
    out = []
    for j in range(rows):
        y0, y1 = y00 + j * cell, y00 + (j + 1) * cell
        for i in range(cols):
            x0, x1 = x00 + i * cell, x00 + (i + 1) * cell
            a = (x0, y0, heights[j][i])
            b = (x1, y0, heights[j][i + 1])
            c = (x1, y1, heights[j + 1][i + 1])
            d = (x0, y1, heights[j + 1][i])
            # The diagonal alternates, as editors' terrain tools lay it.
            if (i + j) % 2 == 0:
                out.append(prism(a, b, c, base, grass, rock))
                out.append(prism(a, c, d, base, grass, rock))
            else:
                out.append(prism(a, b, d, base, grass, rock))
                out.append(prism(b, c, d, base, grass, rock))
            if len(out) >= n:
                return out[:n], (x00, y00, x00 + cols * cell, y00 + rows * cell, 1200)
    return out[:n], (x00, y00, x00 + cols * cell, y00 + rows * cell, 1200)


# ---------------------------------------------------------------- cluster

def turn(point, quarter, flip):
    """Quarter turns about z, then maybe half a turn about x: every way up
    and round stays on the grid."""
    x, y, z = point
    for _ in range(quarter):
        x, y = -y, x
    if flip:
        y, z = -y, -z
    return x, y, z


def wedge_faces(rng, w, d, h):
    """Faces (three points each) and corners of a box cut by one slanted
    plane, centred on the origin; half sizes w, d, h."""
    shape = rng.randrange(3)
    if shape == 0:  # a ramp: the top slopes down to height m at +x
        m = rng.randrange(-h + 8, h - 7, 8)
        planes = [((-w, -d, -h), (w, -d, -h), (w, d, -h)),
                  ((-w, -d, -h), (-w, d, -h), (-w, d, h)),
                  ((w, -d, -h), (w, d, -h), (w, d, m)),
                  ((-w, -d, -h), (w, -d, -h), (w, -d, m)),
                  ((-w, d, -h), (w, d, -h), (w, d, m)),
                  ((-w, -d, h), (-w, d, h), (w, d, m))]
        corners = [(-w, -d, -h), (w, -d, -h), (w, d, -h), (-w, d, -h),
                   (-w, -d, h), (-w, d, h), (w, -d, m), (w, d, m)]
    elif shape == 1:  # a full wedge: a triangular prism
        planes = [((-w, -d, -h), (w, -d, -h), (w, d, -h)),
                  ((-w, -d, -h), (-w, d, -h), (-w, d, h)),
                  ((-w, -d, -h), (w, -d, -h), (-w, -d, h)),
                  ((-w, d, -h), (w, d, -h), (-w, d, h)),
                  ((-w, -d, h), (-w, d, h), (w, d, -h))]
        corners = [(-w, -d, -h), (w, -d, -h), (w, d, -h), (-w, d, -h), (-w, -d, h), (-w, d, h)]
    else:  # a box with one corner cut off
        a, b, c = (rng.randrange(half // 2, half + 1, 8) for half in (w, d, h))
        planes = [((-w, -d, -h), (w, -d, -h), (w, d, -h)),
                  ((-w, -d, h), (w, -d, h), (w, d, h)),
                  ((-w, -d, -h), (-w, d, -h), (-w, d, h)),
                  ((w, -d, -h), (w, d, -h), (w, d, h)),
                  ((-w, -d, -h), (w, -d, -h), (w, -d, h)),
                  ((-w, d, -h), (w, d, -h), (w, d, h)),
                  ((w - a, d, h), (w, d - b, h), (w, d, h - c))]
        corners = [(-w, -d, -h), (w, -d, -h), (w, d, -h), (-w, d, -h), (-w, -d, h), (w, -d, h), (-w, d, h)]
    return planes, corners


def gen_cluster(rng, n):
    # Half sizes 16..96: two brushes meet when their centres are closer than
    # the sum of their half sizes on every axis; the side is chosen so that
    # each brush overlaps about four others.
    side = 224 * icbrt(max(1, n // 4) * 8) // 2 // 16 * 16
    half = side // 2
    textures = [name for name, *_ in TEXTURES]
    out = []
    for _ in range(n):
        cx = rng.randrange(-half, half + 1, 16)
        cy = rng.randrange(-half, half + 1, 16)
        cz = rng.randrange(-half, half + 1, 16)
        w, d, h = (rng.randrange(16, 97, 8) for _ in range(3))
        texture = rng.choice(textures)
        scale = rng.choice(SCALES)
        if rng.random() < 0.55:
            out.append(box(cx - w, cy - d, cz - h, cx + w, cy + d, cz + h,
                           box_tails(texture, texture, scale)))
            continue
        planes, corners = wedge_faces(rng, w, d, h)
        quarter, flip = rng.randrange(4), rng.random() < 0.3
        faces = [tuple(turn(p, quarter, flip) for p in plane) for plane in planes]
        k = len(corners)
        inside = [sum(turn(p, quarter, flip)[axis] for p in corners) / k for axis in range(3)]
        out.append(place(oriented(faces, inside), cx, cy, cz, texture, scale))
    return out, (-half, -half, half, half, half)


# ---------------------------------------------------------------- primitives

# Sides of the primitives. Every side plane of a cone meets the others at
# the apex, which costs qvxc dearly today (one cone of 48 sides takes about a
# quarter of a second, of 64 sides three quarters), and a sphere of n sides
# has about n * n / 4 planes (32 sides: a fifth of a second, 64 sides: over
# twenty): so cones of many sides are rare and spheres stop at 32.
CYLINDER_SIDES = (8, 8, 12, 12, 16, 16, 24, 32, 48, 64)
CONE_SIDES = (8,) * 8 + (12,) * 6 + (16,) * 5 + (24,) * 2 + (32,)
SPHERE_SIDES = (8,) * 4 + (12,) * 3 + (16,) * 3 + (24,)


def sides_of(rng, common, rare, one_in):
    """Usually one of the common counts; one time in one_in, one of the rare."""
    if rng.randrange(one_in) == 0:
        return rng.choice(rare)
    return rng.choice(common)


def rim(radius, sides):
    """Rim corners about the origin, counter-clockwise, in hundredths."""
    points = []
    for j in range(sides):
        angle = 2.0 * math.pi * j / sides
        points.append((r2(radius * math.cos(angle)), r2(radius * math.sin(angle))))
    return points


def column(radius, sides, height, apex):
    """A cylinder standing on the origin, or with apex a cone whose sides
    meet above it."""
    corners = rim(radius, sides)
    faces = [((-1, -1, 0), (1, -1, 0), (1, 1, 0))]
    if not apex:
        faces.append(((-1, 1, height), (1, 1, height), (1, -1, height)))
    for j in range(sides):
        (ax, ay), (bx, by) = corners[(j + 1) % sides], corners[j]
        faces.append(((ax, ay, 0), (bx, by, 0), (0, 0, height) if apex else (bx, by, height)))
    return oriented(faces, (0, 0, height / 4))


def sphere(radius, sides):
    """Planes tangent to a sphere about the origin: a cap at each pole and
    bands of `sides` faces, every other band turned by half a face so that
    three planes meet at each corner."""
    bands = max(2, sides // 4)
    normals = [(0.0, 0.0, 1.0), (0.0, 0.0, -1.0)]
    for k in range(bands):
        lat = -math.pi / 2 + math.pi * (k + 1) / (bands + 1)
        for j in range(sides):
            lon = 2.0 * math.pi * (j + 0.5 * (k % 2)) / sides
            normals.append((math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)))
    reach = radius / 2
    faces = []
    for nx, ny, nz in normals:
        if abs(nz) > 0.99:
            t1 = (1.0, 0.0, 0.0)
        else:
            length = math.hypot(nx, ny)
            t1 = (-ny / length, nx / length, 0.0)
        t2 = (ny * t1[2] - nz * t1[1], nz * t1[0] - nx * t1[2], nx * t1[1] - ny * t1[0])
        b = (radius * nx, radius * ny, radius * nz)
        faces.append((tuple(r2(b[i] + reach * t1[i]) for i in range(3)), tuple(r2(v) for v in b),
                      tuple(r2(b[i] + reach * t2[i]) for i in range(3))))
    return oriented(faces, (0, 0, 0))


def gen_primitives(rng, n):
    # Footprints about 200 units across, spread so that about a third touch
    # or overlap another.
    side = 200 * math.isqrt(n * 10) // 16 * 16
    half = side // 2
    textures = ('concrete', 'rock_face', 'metal_plate', 'plaster', 'bricks_red', 'wood_planks')
    shapes = {}  # the same primitive at another place is the same shape moved
    out = []
    for _ in range(n):
        cx = rng.randrange(-half, half + 1, 8)
        cy = rng.randrange(-half, half + 1, 8)
        z0 = rng.choice((0, 0, 0, 64, 128))
        texture = rng.choice(textures)
        scale = rng.choice(SCALES)
        pick = rng.random()
        if pick < 0.4:
            sides = rng.choice(CYLINDER_SIDES)
            key = (max(sides, rng.randrange(32, 161, 16)), sides, rng.randrange(32, 257, 16), False)
        elif pick < 0.7:
            sides = sides_of(rng, CONE_SIDES, (48, 64), 150)
            key = (max(sides, rng.randrange(32, 161, 16)), sides, rng.randrange(64, 321, 16), True)
        else:
            sides = sides_of(rng, SPHERE_SIDES, (32,), 150)
            key = (rng.randrange(32, 129, 16), sides)
        shape = shapes.get(key)
        if shape is None:
            shape = shapes[key] = column(*key) if len(key) == 4 else sphere(*key)
        # A sphere rests on its lowest point.
        out.append(place(shape, cx, cy, z0 + key[0] if len(key) == 2 else z0, texture, scale))
    return out, (-half, -half, half, half, 300)


# ---------------------------------------------------------------- shapes

# Single brushes that cost the most per brush: a cone whose 100 sides all meet
# at the apex (the corner is found once per triple of planes, so each side
# holds almost 5,000 copies of it), and a sphere of 1,026 faces.
SHAPES = {
    'cone-100': lambda: column(160, 100, 320, True),
    'sphere-1026': lambda: sphere(128, 64),
}


def write_shape(name, out_dir):
    """Writes the map of one shape, a world of that one brush, and the archive;
    returns the map's path."""
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, '%s.map' % name)
    with open(path, 'w', encoding='ascii', newline='\n') as f:
        f.write('{\n"classname" "worldspawn"\n"mapversion" "220"\n"wad" "%s"\n' % ARCHIVE)
        f.write(place(SHAPES[name](), 0, 0, 0, 'concrete', '1'))
        f.write('}\n')
    with open(os.path.join(out_dir, ARCHIVE), 'wb') as f:
        f.write(build_wad())
    return path


# ---------------------------------------------------------------- entities

def entities(rng, n, extent):
    """Lights and small brush entities scattered over the map."""
    x0, y0, x1, y1, top = extent
    count = min(400, 100 + n // 250)
    scale = '1'
    door = box_tails('metal_plate', 'metal_plate', scale)
    crate = box_tails('wood_planks', 'wood_planks', scale)
    out = ['{\n"classname" "info_player_start"\n"origin" "%d %d %d"\n"angle" "90"\n}\n' % (
        (x0 + x1) // 2 // 8 * 8, (y0 + y1) // 2 // 8 * 8, top + 64)]
    for e in range(count - 1):
        x = rng.randrange(x0, x1 + 1, 8)
        y = rng.randrange(y0, y1 + 1, 8)
        z = rng.randrange(32, top + 1, 8)
        if rng.random() < 0.6:
            out.append('{\n"classname" "light"\n"origin" "%d %d %d"\n"_light" "%d %d %d %d"\n'
                       '"style" "0"\n}\n' % (
                x, y, z, rng.randrange(180, 256), rng.randrange(180, 256), rng.randrange(150, 256),
                rng.randrange(100, 401, 50)))
            continue
        if rng.random() < 0.5:
            out.append('{\n"classname" "func_door"\n"angle" "%d"\n"speed" "100"\n"wait" "4"\n'
                       '"targetname" "door%d"\n' % (rng.choice((0, 90, 180, 270, -1)), e))
            tails = door
        else:
            out.append('{\n"classname" "func_wall"\n"rendermode" "0"\n')
            tails = crate
        for _ in range(rng.randint(1, 4)):
            w, d, h = rng.randrange(8, 65, 8), rng.randrange(8, 65, 8), rng.randrange(16, 129, 16)
            out.append(box(x - w, y - d, z, x + w, y + d, z + h, tails))
            x += rng.randrange(-32, 33, 16)
            z += rng.randrange(0, 33, 16)
        out.append('}\n')
    return out


# ---------------------------------------------------------------- archive

def build_wad():
    """A WAD3 archive of every texture, four mip levels, a tinted palette."""
    body = bytearray()
    entries = []
    for name, width, height, tint, cell in TEXTURES:
        offsets = []
        pixels = bytearray()
        at = 40
        for level in range(4):
            w, h, c = width >> level, height >> level, max(1, cell >> level)
            offsets.append(at)
            even = bytes(64 if (x // c) % 2 == 0 else 192 for x in range(w))
            odd = bytes(192 if (x // c) % 2 == 0 else 64 for x in range(w))
            for y in range(h):
                pixels += even if (y // c) % 2 == 0 else odd
            at += w * h
        palette = bytes(min(255, tint[k % 3] * (k // 3) // 128) for k in range(768))
        lump = (name.encode().ljust(16, b'\0') + struct.pack('<II4I', width, height, *offsets) + pixels +
                struct.pack('<H', 256) + palette)
        lump += bytes((-len(lump)) % 4)
        entries.append((12 + len(body), len(lump), name.encode()))
        body += lump
    directory = b''.join(struct.pack('<IIIBBH', pos, size, size, 0x43, 0, 0) + name.ljust(16, b'\0')
                         for pos, size, name in entries)
    return b'WAD3' + struct.pack('<II', len(entries), 12 + len(body)) + bytes(body) + directory


GENERATORS = {'city': gen_city, 'terrain': gen_terrain, 'cluster': gen_cluster, 'primitives': gen_primitives}


def generate(kind, brushes, seed):
    """The map's text in pieces, in file order."""
    rng = random.Random('%s/%d/%d' % (kind, brushes, seed))
    world, extent = GENERATORS[kind](rng, brushes)
    head = ('{\n"classname" "worldspawn"\n"mapversion" "220"\n"wad" "%s"\n'
            '"message" "bench %s %d seed %d"\n' % (ARCHIVE, kind, brushes, seed))
    return [head] + world + ['}\n'] + entities(rng, brushes, extent)


def main(argv):
    if len(argv) != 5 or argv[1] not in KINDS:
        sys.stderr.write('genmap.py: usage: genmap.py {%s} BRUSHES SEED OUT_DIR\n' % ','.join(KINDS))
        return 2
    kind, out_dir = argv[1], argv[4]
    try:
        brushes, seed = int(argv[2]), int(argv[3])
    except ValueError:
        sys.stderr.write('genmap.py: BRUSHES and SEED must be whole numbers\n')
        return 2
    if brushes < 1:
        sys.stderr.write('genmap.py: BRUSHES must be at least 1\n')
        return 2
    os.makedirs(out_dir, exist_ok=True)
    pieces = generate(kind, brushes, seed)
    with open(os.path.join(out_dir, '%s-%d.map' % (kind, brushes)), 'w', encoding='ascii', newline='\n') as f:
        f.writelines(pieces)
    with open(os.path.join(out_dir, ARCHIVE), 'wb') as f:
        f.write(build_wad())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
