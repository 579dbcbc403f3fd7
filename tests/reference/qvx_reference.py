#!/usr/bin/env python3
"""Reference compiler for strict-layout .MAP files.

A second, deliberately plain implementation of the compile in Python (floats
are IEEE doubles; every sum and product in the same order as the compiler's),
kept to check qvxc's output bit for bit. It covers the successful compile and the
degenerate-polygon stop; other failures end with a short note and status 1.

    qvx_reference.py IN.map OUT.qvx

behaves like `qvxc IN.map OUT.qvx <missing bitmap>`: it prints the console
lines qvxc prints, writes the .qvx bytes, and exits 0, 1 or 3.
"""

import bisect
import math
import os
import re
import struct
import sys

EPS = 0.00001  # plane tolerance of classification and intersections
CLASSIFY_EPS = 0.001  # polygon-against-plane tolerance of the union
FRONT, BACK, ON = 0, 1, 2
P_FRONT, P_SPANNING, P_BACK, P_COPLANAR = 0, 1, 2, 3

# x86 produces this "default" NaN (sign bit set) for 0/0.
DEFAULT_NAN = struct.unpack("<d", bytes.fromhex("000000000000f8ff"))[0]
INF = float("inf")


class Failure(Exception):
    """A compile that ends in an error message (not checked in detail)."""


class DegenerateStop(Exception):
    pass


def out(line):
    if isinstance(line, bytes):
        sys.stdout.buffer.write(line + b"\n")
    else:
        sys.stdout.buffer.write(os.fsencode(line) + b"\n")
    sys.stdout.flush()


# ---------------------------------------------------------------- doubles


def div(a, b):
    try:
        return a / b
    except ZeroDivisionError:
        if a != a:
            return a
        if a == 0.0:
            return DEFAULT_NAN
        neg = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        return -INF if neg else INF


def ffloor(x):
    if math.isfinite(x):
        return float(math.floor(x))
    return x


def fceil(x):
    if math.isfinite(x):
        r = float(math.ceil(x))
        # C's ceil keeps the sign of a negative argument that rounds to zero.
        return -0.0 if r == 0.0 and math.copysign(1.0, x) < 0 else r
    return x


def dot(a, b):
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def scale(a, s):
    return (s * a[0], s * a[1], s * a[2])


def divide(a, s):
    return (div(a[0], s), div(a[1], s), div(a[2], s))


def length(a):
    return math.sqrt((a[0] * a[0] + a[1] * a[1]) + a[2] * a[2])


def normalize(a):
    return divide(a, length(a))


def plane_from_points(a, b, c):
    n = normalize(cross(sub(c, b), sub(a, b)))
    return (n, -dot(n, a))


def distance(plane, p):
    return dot(plane[0], p) + plane[1]


def classify(plane, p):
    d = distance(plane, p)
    if d > EPS:
        return FRONT
    if d < -EPS:
        return BACK
    return ON


def intersect_planes(p1, p2, p3):
    n1, d1 = p1
    n2, d2 = p2
    n3, d3 = p3
    c23 = cross(n2, n3)
    det = dot(n1, c23)
    if abs(det) < EPS:
        return None
    t1 = scale(c23, -d1)
    t2 = scale(cross(n3, n1), d2)
    t3 = scale(cross(n1, n2), d3)
    return divide(sub(sub(t1, t2), t3), det)


def intersect_segment(plane, a, b):
    u = normalize(sub(b, a))
    den = dot(plane[0], u)
    if abs(den) < EPS:
        return None
    s = div(-distance(plane, a), den)
    point = add(a, scale(u, s))
    t = div(s, length(sub(b, a)))
    return point, t


# ---------------------------------------------------------------- polygons


class Polygon:
    __slots__ = ("verts", "plane", "tex")

    def __init__(self, verts=None, plane=((0.0, 0.0, 0.0), 0.0), tex=0):
        self.verts = verts if verts is not None else []  # [x, y, z, u, v] lists
        self.plane = plane
        self.tex = tex

    def copy(self):
        return Polygon([list(v) for v in self.verts], self.plane, self.tex)


def compute_plane(poly):
    """Newell's method; the plane is left untouched when it cannot be made."""
    vs = poly.verts
    n = len(vs)
    if n < 3:
        out("Polygon has less than 3 vertices!")
        return False
    nx = ny = nz = 0.0
    sx = sy = sz = 0.0
    for i in range(n):
        a = vs[i]
        b = vs[i + 1] if i + 1 < n else vs[0]
        nx += (a[1] - b[1]) * (a[2] + b[2])
        ny += (a[2] - b[2]) * (a[0] + b[0])
        nz += (a[0] - b[0]) * (a[1] + b[1])
        sx += a[0]
        sy += a[1]
        sz += a[2]
    if abs(nx) < EPS and abs(ny) < EPS and abs(nz) < EPS:
        return False
    normal = (nx, ny, nz)
    ln = length(normal)
    if ln < EPS:
        return False
    normal = divide(normal, ln)
    c = divide((sx, sy, sz), float(n))
    poly.plane = (normal, -dot(c, normal))
    return True


def order_vertices(poly):
    vs = poly.verts
    n = len(vs)
    face_plane = poly.plane
    if n > 0:
        sx = sy = sz = 0.0
        for v in vs:
            sx += v[0]
            sy += v[1]
            sz += v[2]
        c = divide((sx, sy, sz), float(n))
        cn = add(c, face_plane[0])
        for i in range(n - 2):
            vi = (vs[i][0], vs[i][1], vs[i][2])
            a = normalize(sub(vi, c))
            divider = plane_from_points(vi, c, cn)
            best = -1.0
            chosen = -1
            for j in range(i + 1, n):
                vj = (vs[j][0], vs[j][1], vs[j][2])
                if classify(divider, vj) == BACK:
                    continue
                cosine = dot(a, normalize(sub(vj, c)))
                if cosine > best:
                    best = cosine
                    chosen = j
            if chosen < 0:
                out("Error: Degenerate polygon!")
                raise DegenerateStop()
            vs[chosen], vs[i + 1] = vs[i + 1], vs[chosen]
    compute_plane(poly)
    if dot(poly.plane[0], face_plane[0]) < 0:
        vs.reverse()
        compute_plane(poly)


def compute_tex_coords(poly, w, h, u_axis, v_axis, u_scale, v_scale):
    vs = poly.verts
    if not vs:
        return
    wd = float(w)
    hd = float(h)
    (udir, uoff), (vdir, voff) = u_axis, v_axis
    for p in vs:
        pos = (p[0], p[1], p[2])
        a = dot(udir, pos)
        p[3] = div(div(a, wd), u_scale) + div(uoff, wd)
        b = dot(vdir, pos)
        p[4] = div(div(b, hd), v_scale) + div(voff, hd)
    shift_u = not any(-1.0 < p[3] < 1.0 for p in vs)
    shift_v = not any(-1.0 < p[4] < 1.0 for p in vs)
    if not shift_u and not shift_v:
        return

    def whole(x):
        return ffloor(x) if x > 1.0 else fceil(x)

    su = sv = 0.0
    if shift_u:
        su = whole(vs[0][3])
    if shift_v:
        sv = whole(vs[0][4])
    for p in vs:
        if shift_u and abs(su) > abs(p[3]):
            su = whole(p[3])
        if shift_v and abs(sv) > abs(p[4]):
            sv = whole(p[4])
    for p in vs:
        p[3] -= su
        p[4] -= sv


class Brush:
    __slots__ = ("polys", "bmin", "bmax")


def build_brush(faces):
    """faces: list of (plane, texture entry, u_axis, v_axis, u_scale, v_scale)."""
    n = len(faces)
    polys = [Polygon() for _ in range(n)]
    planes = [f[0] for f in faces]
    for i in range(n - 2):
        for j in range(i + 1, n - 1):
            for k in range(j + 1, n):
                p = intersect_planes(planes[i], planes[j], planes[k])
                if p is None:
                    continue
                if any(classify(pl, p) == FRONT for pl in planes):
                    continue
                polys[i].verts.append([p[0], p[1], p[2], 0.0, 0.0])
                polys[j].verts.append([p[0], p[1], p[2], 0.0, 0.0])
                polys[k].verts.append([p[0], p[1], p[2], 0.0, 0.0])
    for face, poly in zip(faces, polys):
        plane, tex, u_axis, v_axis, u_scale, v_scale = face
        poly.plane = plane
        poly.tex = tex.index
        order_vertices(poly)
        compute_tex_coords(poly, tex.width, tex.height, u_axis, v_axis, u_scale, v_scale)
    brush = Brush()
    brush.polys = polys
    first = next((p.verts[0] for p in polys if p.verts), None)
    if first is None:
        brush.bmin = (INF, INF, INF)
        brush.bmax = (-INF, -INF, -INF)
    else:
        mn = [first[0], first[1], first[2]]
        mx = list(mn)
        for p in polys:
            for v in p.verts:
                for a in range(3):
                    if v[a] < mn[a]:
                        mn[a] = v[a]
                    if v[a] > mx[a]:
                        mx[a] = v[a]
        brush.bmin = tuple(mn)
        brush.bmax = tuple(mx)
    return brush


# ---------------------------------------------------------------- union


def bounds_overlap(a, b):
    return all(a.bmin[i] <= b.bmax[i] and b.bmin[i] <= a.bmax[i] for i in range(3))


def classify_polygon(plane, poly):
    (nx, ny, nz), d = plane
    front = back = False
    for v in poly.verts:
        dist = ((nx * v[0] + ny * v[1]) + nz * v[2]) + d
        if dist > CLASSIFY_EPS:
            if back:
                return P_SPANNING
            front = True
        elif dist < -CLASSIFY_EPS:
            if front:
                return P_SPANNING
            back = True
    if front:
        return P_FRONT
    if back:
        return P_BACK
    return P_COPLANAR


def split_polygon(plane, poly):
    vs = poly.verts
    n = len(vs)
    sides = [classify(plane, (v[0], v[1], v[2])) for v in vs]
    front = Polygon([], poly.plane, poly.tex)
    back = Polygon([], poly.plane, poly.tex)
    for k in range(n):
        j = k + 1 if k + 1 < n else 0
        vk = vs[k]
        sk, sj = sides[k], sides[j]
        if sk == FRONT:
            front.verts.append(list(vk))
        elif sk == BACK:
            back.verts.append(list(vk))
        else:
            front.verts.append(list(vk))
            back.verts.append(list(vk))
        if sk == sj or sk == ON or sj == ON:
            continue
        vj = vs[j]
        a = (vk[0], vk[1], vk[2])
        b = (vj[0], vj[1], vj[2])
        hit = intersect_segment(plane, a, b)
        if hit is None:
            # Nearly parallel edge: fall back on the ratio of the distances.
            dk = distance(plane, a)
            dj = distance(plane, b)
            t = div(dk, dk - dj)
            point = (a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]))
        else:
            point, t = hit
        nv = [point[0], point[1], point[2], vk[3] + t * (vj[3] - vk[3]), vk[4] + t * (vj[4] - vk[4])]
        front.verts.append(list(nv))
        back.verts.append(list(nv))
    compute_plane(front)
    compute_plane(back)
    return front, back


def vec_equal(a, b):
    return a[0] == b[0] and a[1] == b[1] and a[2] == b[2]


def polygon_equal(a, b):
    if len(a.verts) != len(b.verts):
        return False
    if not (a.plane[1] == b.plane[1] and vec_equal(a.plane[0], b.plane[0])):
        return False
    for va, vb in zip(a.verts, b.verts):
        if not (va[0] == vb[0] and va[1] == vb[1] and va[2] == vb[2] and va[3] == vb[3] and va[4] == vb[4]):
            return False
    return a.tex == b.tex


def clip_polygon(clipper, ci, p, later):
    """clipper: the clipping brush's polygons, ci: the one whose plane is tested.
    Returns a list of surviving polygons (empty for none)."""
    c = clipper[ci]
    last = ci + 1 == len(clipper)
    side = classify_polygon(c.plane, p)
    if side == P_FRONT:
        return [p.copy()]
    if side == P_COPLANAR:
        f = dot(c.plane[0], p.plane[0]) - 1
        if -EPS < f < EPS and not later:
            return [p.copy()]
        side = P_BACK
    if side == P_BACK:
        if last:
            return []
        return clip_polygon(clipper, ci + 1, p, later)
    front, back = split_polygon(c.plane, p)
    if last:
        return [front]
    r = clip_polygon(clipper, ci + 1, back, later)
    if not r:
        return [front]
    if polygon_equal(r[0], back):
        return [p.copy()]
    return [front] + r


def union_brushes(brushes):
    n = len(brushes)
    result = []
    # Brushes whose boxes cannot meet are skipped quickly; the exact test and
    # the clipping order are those of the plain double loop.
    order = sorted(
        (i for i in range(n) if brushes[i].bmin[0] == brushes[i].bmin[0]), key=lambda i: brushes[i].bmin[0]
    )
    keys = [brushes[i].bmin[0] for i in order]
    for i in range(n):
        bi = brushes[i]
        polys = [p.copy() for p in bi.polys]
        hi = bisect.bisect_right(keys, bi.bmax[0])
        cands = sorted(j for j in order[:hi] if j != i and bounds_overlap(bi, brushes[j]))
        for j in cands:
            later = j > i
            clipper = brushes[j].polys
            clipped = []
            for p in polys:
                if clipper:
                    clipped.extend(clip_polygon(clipper, 0, p, later))
                else:
                    clipped.append(p)
            polys = clipped
        result.extend(polys)
    return result


# ---------------------------------------------------------------- numbers

_HEX = re.compile(rb"[+-]?0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?")
_DEC = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_INF = re.compile(rb"[+-]?(?:infinity|inf)", re.IGNORECASE)
_NAN = re.compile(rb"[+-]?nan(?:\([0-9A-Za-z_]*\))?", re.IGNORECASE)


def atof(text):
    i = 0
    while i < len(text) and text[i] in b" \t\n\v\f\r":
        i += 1
    s = text[i:]
    m = _HEX.match(s)
    if m:
        return float.fromhex(m.group(0).decode())
    m = _DEC.match(s)
    if m:
        return float(m.group(0))
    m = _INF.match(s)
    if m:
        return -INF if s[:1] == b"-" else INF
    m = _NAN.match(s)
    if m:
        nan = struct.unpack("<d", bytes.fromhex("000000000000f87f"))[0]
        return -nan if s[:1] == b"-" else nan
    return 0.0


# ---------------------------------------------------------------- archives


def lower_ascii(b):
    return b.lower()  # bytes.lower touches ASCII letters only


class TextureEntry:
    __slots__ = ("name", "width", "height", "index")


def archive_lookup(data, name):
    """Returns (width, height) of the first texture lump named `name`, or None."""
    size = len(data)
    if size < 12:
        raise Failure("WAD3 file is malformed.")
    if data[:4] != b"WAD3":
        raise Failure("Invalid WAD3 header id.")
    count, offset = struct.unpack_from("<II", data, 4)
    if offset + 32 * count > size:
        raise Failure("WAD3 file is malformed.")
    want = lower_ascii(name)
    for k in range(count):
        at = offset + 32 * k
        if data[at + 12] != 0x43:
            continue
        raw = data[at + 16 : at + 32]
        nul = raw.find(b"\0")
        lump = raw if nul < 0 else raw[:nul]
        if lower_ascii(lump) != want:
            continue
        (filepos,) = struct.unpack_from("<I", data, at)
        if filepos >= size or filepos + 24 > size:
            raise Failure("Invalid lump entry; filepos is malformed.")
        return struct.unpack_from("<ii", data, filepos + 16)
    return None


def open_archive(piece, map_dir):
    def load(path):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return None
        return data if data else None  # an empty file cannot be mapped

    data = load(piece)
    if data is not None:
        return data
    cut = max(piece.rfind(b"/"), piece.rfind(b"\\"))
    base = piece[cut + 1 :]
    if base:
        data = load(os.path.join(map_dir, base))
        if data is not None:
            return data
        try:
            names = sorted(os.listdir(map_dir))
        except OSError:
            names = []
        for entry in names:
            if lower_ascii(entry) == lower_ascii(base):
                data = load(os.path.join(map_dir, entry))
                if data is not None:
                    return data
    raise Failure("Error loading WAD file " + piece.decode("latin-1"))


# ---------------------------------------------------------------- reader


class Reader:
    def __init__(self, data, map_dir):
        self.data = data
        self.pos = 0
        self.map_dir = map_dir
        self.archives = []
        self.textures = []
        self.polygon_count = 0

    def token(self):
        """Returns the token text, or None when the file ends first."""
        data = self.data
        start = self.pos
        end_text = None
        for _ in range(512):
            if self.pos >= len(data):
                return None
            b = data[self.pos]
            self.pos += 1
            if b == 0x20 or b == 0x0A:
                stop = self.pos - 1
                return data[start : stop if end_text is None else end_text]
            if (b == 0x0D or b == 0) and end_text is None:
                end_text = self.pos - 1
        return data[start : self.pos if end_text is None else end_text]

    def quoted(self):
        data = self.data
        if self.pos >= len(data):
            raise Failure("end of file in string")
        self.pos += 1
        close = data.find(b'"', self.pos)
        if close < 0:
            raise Failure("end of file in string")
        text = data[self.pos : close]
        self.pos = close + 1
        while True:
            if self.pos >= len(data):
                raise Failure("end of file after string")
            b = data[self.pos]
            self.pos += 1
            if b == 0x20 or b == 0x0A:
                break
        nul = text.find(b"\0")
        return text if nul < 0 else text[:nul]

    def peek(self):
        return self.data[self.pos] if self.pos < len(self.data) else 0

    def read_map(self):
        entities = []
        while True:
            tok = self.token()
            if tok is None:
                break
            if tok != b"{":
                raise Failure("Expected {")
            entities.append(self.read_entity())
        return entities

    def read_entity(self):
        props = []
        brushes = []
        while True:
            c = self.peek()
            if c == 0x22:
                prop = self.read_property()
                if prop is not None:
                    props.append(prop)
            elif c == 0x7B:
                brushes.append(self.read_brush())
            elif c == 0x7D:
                polys = union_brushes(brushes) if brushes else []
                self.polygon_count += len(polys)
                if self.token() is None:
                    raise Failure("Error reading entity!")
                return props, polys
            else:
                raise Failure("Expected \", {, or }")

    def read_property(self):
        key = self.quoted()
        value = self.quoted()
        if key == b"mapversion":
            if value != b"220":
                raise Failure("Wrong map version!")
            return None
        if key == b"wad":
            for piece in value.split(b";"):
                self.archives.append(open_archive(piece, self.map_dir))
        return key, value

    def read_brush(self):
        if self.token() != b"{":
            raise Failure("Expected {")
        faces = []
        while True:
            c = self.peek()
            if c == 0x28:
                faces.append(self.read_face())
            elif c == 0x7D:
                break
            else:
                raise Failure("Expected ( or }")
        if self.token() is None:
            raise Failure("Error reading brush!")
        return build_brush(faces)

    def need(self):
        tok = self.token()
        if tok is None:
            raise Failure("end of file in a face")
        return tok

    def bracketed(self, opening, closing, count):
        if self.token() != opening:
            raise Failure("bad bracket")
        nums = [atof(self.need()) for _ in range(count)]
        if self.token() != closing:
            raise Failure("bad bracket")
        return nums

    def point(self):
        x, z, y = self.bracketed(b"(", b")", 3)
        return (x, y, z)

    def axis(self):
        x, z, y, offset = self.bracketed(b"[", b"]", 4)
        return ((x, y, z), offset)

    def read_face(self):
        a, b, c = self.point(), self.point(), self.point()
        plane = plane_from_points(a, b, c)
        name = self.need()
        tex = self.lookup(name)
        u_axis = self.axis()
        v_axis = self.axis()
        self.need()  # rotation is not kept
        u_scale = atof(self.need())
        v_scale = atof(self.need())
        self.need()
        return (plane, tex, u_axis, v_axis, u_scale, v_scale)

    def lookup(self, name):
        want = lower_ascii(name)
        for archive in self.archives:
            if not self.textures:
                if name == b"":
                    continue  # the empty list's temporary head answers for it
            else:
                for entry in self.textures:
                    if lower_ascii(entry.name) == want:
                        return entry
            size = archive_lookup(archive, name)
            if size is None:
                continue
            entry = TextureEntry()
            entry.name = name
            entry.width, entry.height = size
            entry.index = len(self.textures)
            self.textures.append(entry)
            return entry
        raise Failure("Unable to find texture " + name.decode("latin-1") + "!")


# ---------------------------------------------------------------- writer


def generated_preview():
    state = 1
    pixels = []
    for _ in range(128 * 128):
        rgb = []
        for _ in range(3):
            state = (state * 214013 + 2531011) & 0xFFFFFFFF
            rgb.append(((state >> 16) & 0x7FFF) % 256)
        pixels.append(0xFF000000 | rgb[0] << 16 | rgb[1] << 8 | rgb[2])
    return struct.pack("<16384I", *pixels)


def cstring(b):
    return b + b"\0"


def write_qvx(entities, textures, preview):
    parts = [b"QVX\x03", struct.pack("<ii", 128, 128), preview]
    wad = None
    if entities:
        wad = next((v for k, v in entities[0][0] if k == b"wad"), None)
    if wad is None:
        out("Unable to find WAD files used in map!")
        return b"".join(parts), False
    pieces = wad.split(b";")
    parts.append(struct.pack("<iii", len(pieces), len(entities), len(textures)))
    parts.extend(cstring(p) for p in pieces)
    parts.extend(cstring(t.name) for t in textures)
    for props, polys in entities:
        if props:
            parts.append(cstring(props[0][1]))
            parts.append(struct.pack("<i", len(props) - 1))
            for k, v in props[1:]:
                parts.append(cstring(k))
                parts.append(cstring(v))
        else:
            parts.append(b"\0" + struct.pack("<i", 0))
        parts.append(struct.pack("<i", len(polys)))
        for p in polys:
            (nx, ny, nz), d = p.plane
            parts.append(struct.pack("<i4di", p.tex, nx, ny, nz, d, len(p.verts)))
            for v in p.verts:
                parts.append(struct.pack("<5d", *v))
    return b"".join(parts), True


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: qvx_reference.py IN.map OUT.qvx\n")
        return 2
    map_path, out_path = argv[1], argv[2]
    sys.setrecursionlimit(100000)
    out("Invalid preview bitmap... auto generating preview!")
    preview = generated_preview()
    out("Parsing " + map_path + "...")
    try:
        with open(map_path, "rb") as f:
            data = f.read()
        reader = Reader(data, os.fsencode(os.path.dirname(map_path) or "."))
        entities = reader.read_map()
    except DegenerateStop:
        return 3
    except (Failure, OSError) as e:
        out("Error parsing " + map_path + "! (reference: " + str(e) + ")")
        return 1
    out("Entities:\t%d" % len(entities))
    out("Polygons:\t%d" % reader.polygon_count)
    out("Textures:\t%d" % len(reader.textures))
    blob, ok = write_qvx(entities, reader.textures, preview)
    with open(out_path, "wb") as f:
        f.write(blob)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
