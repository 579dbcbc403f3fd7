#!/usr/bin/env python3
"""Large inputs through the built qvxc: memory must grow linearly with the
input and the output, every run must end with its usual lines.

    large_inputs.py BIN_DIR [--pieces N] [--entities N] [--brushes N] [--sky N] [--pile N] [--value-mb N]
                    [--keep DIR]

Each case is generated into a temporary folder (standard library only) and
compiled once; its exact console lines, exit status and output size are
checked, and its peak resident memory must stay below a bound linear in the
sizes of its input and output. One line per case gives the figures.
Exit status: 0 all cases pass, 1 some case failed.

Cases: a "wad" value of N pieces naming one archive (100,000), N entities
(100,000), N tiny brushes in one entity (100,000), N tiny brushes inside a sky
box whose walls are far larger than they are (8,000), a pile of N brushes in
one place (3,000: every pair overlaps, so time grows with the square of N but
memory must not), a quoted value of N MB (50).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

# A fixed floor (the program, its libraries, the preview) plus a few bytes
# per byte read and written: generous, but far below anything quadratic.
FLOOR_BYTES = 32 << 20
PER_BYTE = 4

# One texture "t", 16 x 16: header, texture header, directory.
ARCHIVE = (b"WAD3" + (1).to_bytes(4, "little") + (52).to_bytes(4, "little") +
           b"t".ljust(16, b"\0") + (16).to_bytes(4, "little") * 2 + bytes(16) +
           (12).to_bytes(4, "little") + (40).to_bytes(4, "little") * 2 + b"\x43\0\0\0" + b"t".ljust(16, b"\0"))
HEADER = 65548  # signature, size, preview
# The run's one finding on standard error: the preview it has no bitmap for.
NO_PREVIEW_LINE = ("qvxc: none.bmp: preview bitmap not used: No such file or directory; "
                   "a generated picture takes its place\n")
POLYGON = 4 + 32 + 4 + 4 * 40  # a quad


def cube(x, y, z):
    return box(x, y, z, x + 1, y + 1, z + 1)


def box(x, y, z, X, Y, Z):
    rest = " t [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n"
    return (f"{{\n( {x} {Y} {Z} ) ( {X} {Y} {Z} ) ( {X} {y} {Z} ){rest}( {x} {y} {z} ) ( {X} {y} {z} ) ( {X} {Y} {z} ){rest}"
            f"( {x} {Y} {Z} ) ( {x} {y} {Z} ) ( {x} {y} {z} ){rest}( {X} {Y} {z} ) ( {X} {y} {z} ) ( {X} {y} {Z} ){rest}"
            f"( {X} {Y} {Z} ) ( {x} {Y} {Z} ) ( {x} {Y} {z} ){rest}( {X} {y} {z} ) ( {x} {y} {z} ) ( {x} {y} {Z} ){rest}}}\n")


def tables(wad_value, entities, textures):
    """Size of the counts, archive names and texture names."""
    return 12 + len(wad_value) + 1 + sum(len(t) + 1 for t in textures)


def world_entity(wad_value, extra=(), polygons=0):
    """Size of an entity whose first property is classname worldspawn."""
    props = [("wad", wad_value)] + list(extra)
    return len("worldspawn") + 1 + 4 + sum(len(k) + len(v) + 2 for k, v in props) + 4 + polygons * POLYGON


def case_pieces(folder, count):
    value = ";".join(["t.wad"] * count)
    with open(os.path.join(folder, "in.map"), "w") as out:
        out.write('{\n"classname" "worldspawn"\n"wad" "%s"\n%s}\n' % (value, cube(0, 0, 0)))
    return 6, 1, tables(value, 1, ["t"]) + world_entity(value, polygons=6)


def case_entities(folder, count):
    size = tables("t.wad", count + 1, []) + world_entity("t.wad")
    with open(os.path.join(folder, "in.map"), "w") as out:
        out.write('{\n"classname" "worldspawn"\n"wad" "t.wad"\n}\n')
        for i in range(count):
            origin = "%d 0 0" % i
            out.write('{\n"classname" "info_null"\n"origin" "%s"\n}\n' % origin)
            size += len("info_null") + 1 + 4 + len("origin") + len(origin) + 2 + 4
    return 0, count + 1, size


def case_brushes(folder, count):
    side = 1
    while side ** 3 < count:
        side += 1
    with open(os.path.join(folder, "in.map"), "w") as out:
        out.write('{\n"classname" "worldspawn"\n"wad" "t.wad"\n')
        for i in range(count):
            out.write(cube(i % side * 2, i // side % side * 2, i // side // side * 2))
        out.write("}\n")
    return 6 * count, 1, tables("t.wad", 1, ["t"]) + world_entity("t.wad", polygons=6 * count)


def case_sky(folder, count):
    # A lattice of tiny cubes inside the six walls of a sky box, far larger
    # than the cubes: too large for the union's grid, which proposes them to
    # every brush instead of listing them in every cell they cover. The walls
    # stop short of each other and of the cubes, so nothing is cut.
    side = 1
    while side ** 3 < count:
        side += 1
    low, high = -480, 2 * side + 480
    walls = []
    for axis in range(3):
        for at in (low - 1, high):
            lo, hi = [low + 2] * 3, [high - 2] * 3
            lo[axis], hi[axis] = at, at + 1
            walls.append(box(*lo, *hi))
    with open(os.path.join(folder, "in.map"), "w") as out:
        out.write('{\n"classname" "worldspawn"\n"wad" "t.wad"\n')
        out.write("".join(walls))
        for i in range(count):
            out.write(cube(i % side * 2, i // side % side * 2, i // side // side * 2))
        out.write("}\n")
    brushes = count + len(walls)
    return 6 * brushes, 1, tables("t.wad", 1, ["t"]) + world_entity("t.wad", polygons=6 * brushes)


def case_pile(folder, count):
    with open(os.path.join(folder, "in.map"), "w") as out:
        out.write('{\n"classname" "worldspawn"\n"wad" "t.wad"\n')
        for i in range(count):
            out.write(cube(0, 0, 0))
        out.write("}\n")
    # Every face lies in the faces of the other copies: the first copy's
    # faces are kept, as the faces of the earlier of two brushes are.
    return 6, 1, tables("t.wad", 1, ["t"]) + world_entity("t.wad", polygons=6)


def case_value(folder, megabytes):
    value = "v" * (megabytes << 20)
    with open(os.path.join(folder, "in.map"), "w") as out:
        out.write('{\n"classname" "worldspawn"\n"wad" "t.wad"\n"message" "%s"\n}\n' % value)
    return 0, 1, tables("t.wad", 1, []) + world_entity("t.wad", [("message", value)])


def run(qvxc, folder):
    """Exit status, standard output, standard error and peak memory in bytes."""
    with open(os.path.join(folder, "stdout"), "wb") as out, open(os.path.join(folder, "stderr"), "wb") as err:
        child = subprocess.Popen([qvxc, "in.map", "out.qvx", "none.bmp"], cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    with open(os.path.join(folder, "stdout"), "rb") as out, open(os.path.join(folder, "stderr"), "rb") as err:
        return child.returncode, out.read().decode("latin-1"), err.read().decode("latin-1"), usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bin_dir")
    parser.add_argument("--pieces", type=int, default=100000)
    parser.add_argument("--entities", type=int, default=100000)
    parser.add_argument("--brushes", type=int, default=100000)
    parser.add_argument("--sky", type=int, default=8000)
    parser.add_argument("--pile", type=int, default=3000)
    parser.add_argument("--value-mb", type=int, default=50)
    parser.add_argument("--keep", help="generate and keep the cases in this folder")
    args = parser.parse_args()
    qvxc = os.path.join(os.path.abspath(args.bin_dir), "qvxc")
    cases = [("wad pieces", case_pieces, args.pieces), ("entities", case_entities, args.entities),
             ("brushes in one entity", case_brushes, args.brushes), ("brushes in a sky box", case_sky, args.sky),
             ("brushes in one place", case_pile, args.pile),
             ("quoted value MB", case_value, args.value_mb)]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="qvxc-large-") as scratch:
        for label, make, size in cases:
            folder = os.path.join(args.keep or scratch, label.replace(" ", "_"))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "t.wad"), "wb") as archive:
                archive.write(ARCHIVE)
            polygons, entities, body = make(folder, size)
            expected_out = HEADER + body
            lines = ("Invalid preview bitmap... auto generating preview!\nParsing in.map...\n"
                     f"Entities:\t{entities}\nPolygons:\t{polygons}\nTextures:\t{1 if polygons else 0}\n")
            input_bytes = os.path.getsize(os.path.join(folder, "in.map"))
            start = time.perf_counter()
            status, out, err, peak = run(qvxc, folder)
            seconds = time.perf_counter() - start
            out_path = os.path.join(folder, "out.qvx")
            written = os.path.getsize(out_path) if os.path.exists(out_path) else 0
            bound = FLOOR_BYTES + PER_BYTE * (input_bytes + written)
            problems = []
            if status != 0:
                problems.append(f"exit status {status}")
            if out != lines:
                problems.append(f"standard output {out[-300:]!r}")
            if err != NO_PREVIEW_LINE:
                problems.append(f"standard error {err[-300:]!r}")
            if written != expected_out:
                problems.append(f"output of {written} bytes, {expected_out} expected")
            if peak > bound:
                problems.append(f"peak memory {peak >> 20} MiB over the bound of {bound >> 20} MiB")
            print(f"{label} {size}: input {input_bytes / 1e6:.1f} MB, output {written / 1e6:.1f} MB, "
                  f"peak {peak / 2**20:.0f} MiB, {seconds:.1f} s" + ("" if not problems else ": " + "; ".join(problems)),
                  flush=True)
            failed |= bool(problems)
            if not args.keep:
                for name in ("in.map", "out.qvx"):
                    if os.path.exists(os.path.join(folder, name)):
                        os.remove(os.path.join(folder, name))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
