#!/usr/bin/env python3
"""Runs qvxc and the reference compiler on the bundled example and on every
corpus map (set up as the corpus test sets them up) and prints one line per
map: identical, or where the two first differ.

    compare.py BIN_DIR SOURCE_DIR [SHARED_DIR] [--keep=DIR] [--example-only | --corpus-only]

BIN_DIR holds qvxc, qvxprep and qvxwad. Exit status 0 when every map agrees,
1 when one differs, 77 when --corpus-only finds no corpus (nothing compared).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "qvx_reference.py")

CORPUS_MAPS = [
    ("maps/msrevive-map-sources/MSC_Tutorial.map", False),
    ("maps/msrevive-map-sources/heras2.map", False),
    ("maps/msrevive-map-sources/insane.map", False),
    ("maps/msrevive-map-sources/insomnia.map", False),
    ("maps/msrevive-map-sources/skycastle.map", False),
    ("maps-modern/ericw-tools/hl_currents.map", True),
    ("maps-modern/goldutil/test.map", True),
    ("maps-modern/halflife-unified-sdk-assets/test_fog.map", True),
    ("maps-modern/msrevive-map-sources/islesofdread1.map", True),
    ("maps-modern/trenchbroom/hl.map", True),
]

# ------------------------------------------------------------ archives


def same_name(a, b):
    return a.lower() == b.lower()  # ASCII letters only, on bytes


def contains_name(names, name):
    return any(same_name(n, name) for n in names)


def wad_directory(data):
    """Texture lump names of a readable archive, or None for a broken one."""
    if len(data) < 12 or data[:4] != b"WAD3":
        return None
    count, offset = struct.unpack_from("<II", data, 4)
    if offset + 32 * count > len(data):
        return None
    names = []
    for k in range(count):
        at = offset + 32 * k
        raw = data[at + 16 : at + 32]
        if data[at + 12] == 0x43:
            names.append(raw.split(b"\0", 1)[0])
    return names


def build_wad(textures):
    """An archive of 64 x 64 textures (flat pixels, grey palette)."""
    body = b""
    entries = []
    for name in textures:
        if len(name) > 16:
            raise ValueError("texture name too long for a lump: %r" % name)
        header_size = 40
        offsets = []
        at = header_size
        for level in range(4):
            offsets.append(at)
            at += (64 >> level) * (64 >> level)
        lump = name.ljust(16, b"\0") + struct.pack("<II4I", 64, 64, *offsets)
        lump += bytes(at - header_size)
        lump += struct.pack("<H", 256) + bytes(i // 3 for i in range(768))
        lump += bytes((-len(lump)) % 4)
        entries.append((12 + len(body), len(lump), name))
        body += lump
    directory = b"".join(
        struct.pack("<IIIBBH", pos, size, size, 0x43, 0, 0) + name.ljust(16, b"\0")
        for pos, size, name in entries
    )
    return b"WAD3" + struct.pack("<II", len(entries), 12 + len(body)) + body + directory


def corpus_archives(corpus):
    found = []
    for root, _, files in os.walk(os.path.join(corpus, "wads")):
        for f in files:
            if f.endswith(".wad"):
                found.append(os.path.join(root, f))
    # Element-wise path order, as the corpus test sorts them.
    return sorted(found, key=lambda p: os.path.relpath(p, corpus).split(os.sep))


def face_texture_names(text):
    names = []
    for line in text.split(b"\n"):
        if not line.startswith(b"( "):
            continue
        tokens = line.split(b" ")
        if len(tokens) > 15 and not contains_name(names, tokens[15]):
            names.append(tokens[15])
    return names


def base_name(piece):
    cut = max(piece.rfind(b"/"), piece.rfind(b"\\"))
    return piece[cut + 1 :]


def prepare_corpus_map(text, folder, map_name, corpus):
    """The map beside every readable corpus archive, an empty stand-in for each
    listed archive the corpus lacks, and placeholder.wad for the textures no
    archive holds; the missing archives are appended to the first "wad" value."""
    textures = face_texture_names(text)
    archive_names = []
    held = []
    for path in corpus_archives(corpus):
        with open(path, "rb") as f:
            data = f.read()
        names = wad_directory(data)
        if names is None:
            continue
        with open(os.path.join(folder, os.path.basename(path)), "wb") as f:
            f.write(data)
        archive_names.append(os.path.basename(path).encode())
        held.extend(names)

    key = b'\n"wad" "'
    begin = text.find(key)
    if begin < 0:
        first_end = text.find(b"\n")
        text = text[:first_end] + b'\n"wad" ""' + text[first_end:]
        begin = text.find(key)
    begin += len(key)
    end = text.find(b'"', begin)
    value = text[begin:end]
    pieces = value.split(b";") if value else []
    listed = []
    stand_ins = []
    for piece in pieces:
        name = base_name(piece)
        listed.append(name)
        if not name or contains_name(archive_names, name) or contains_name(stand_ins, name):
            continue
        with open(os.path.join(folder, os.fsdecode(name)), "wb") as f:
            f.write(build_wad([]))
        stand_ins.append(name)
    pieces += [n for n in archive_names if not contains_name(listed, n)]
    pieces.append(b"placeholder.wad")
    placeholders = [t for t in textures if not contains_name(held, t)]
    with open(os.path.join(folder, "placeholder.wad"), "wb") as f:
        f.write(build_wad(placeholders))
    text = text[:begin] + b";".join(pieces) + text[end:]
    with open(os.path.join(folder, map_name), "wb") as f:
        f.write(text)


# ------------------------------------------------------------ cases


def set_up_example(source_dir, folder, bin_dir):
    """The bundled example map and its archive, drawn by this build's qvxwad;
    returns the map's file name."""
    examples = os.path.join(os.path.abspath(source_dir), "examples")
    subprocess.run(
        [os.path.join(bin_dir, "qvxwad"), os.path.join(examples, "room.wadsrc"), "room.wad"],
        cwd=folder,
        check=True,
        stdout=subprocess.DEVNULL,
    )
    shutil.copy(os.path.join(examples, "room.map"), folder)
    return "room.map"


def set_up_corpus_map(corpus, rel, modern, folder, bin_dir):
    """One corpus map set up as the corpus test sets it up, modern maps made
    strict by this build's qvxprep first; returns the map's file name."""
    source = os.path.join(os.path.abspath(corpus), rel)
    if modern:
        subprocess.run(
            [os.path.join(bin_dir, "qvxprep"), "--wad-basenames", source, "strict.map"],
            cwd=folder,
            check=True,
        )
        source = os.path.join(folder, "strict.map")
    with open(source, "rb") as f:
        text = f.read()
    name = os.path.basename(rel)
    prepare_corpus_map(text, folder, name, corpus)
    return name


# ------------------------------------------------------------ decoding


class Cursor:
    def __init__(self, data, at):
        self.data, self.at = data, at

    def i32(self):
        (v,) = struct.unpack_from("<i", self.data, self.at)
        self.at += 4
        return v

    def f64(self):
        (v,) = struct.unpack_from("<d", self.data, self.at)
        raw = self.data[self.at : self.at + 8]
        self.at += 8
        return v, raw

    def string(self):
        end = self.data.index(b"\0", self.at)
        s = self.data[self.at : end]
        self.at = end + 1
        return s


def decode(data):
    """A flat list of (place, value) items in file order."""
    items = [("header", data[:12]), ("preview", data[12:65548])]
    if len(data) <= 65548:
        return items
    c = Cursor(data, 65548)
    wads, entities, textures = c.i32(), c.i32(), c.i32()
    items.append(("counts (wads, entities, textures)", (wads, entities, textures)))
    for k in range(wads):
        items.append(("wad %d" % k, c.string()))
    for k in range(textures):
        items.append(("texture %d" % k, c.string()))
    for e in range(entities):
        items.append(("entity %d first value" % e, c.string()))
        more = c.i32()
        items.append(("entity %d property count - 1" % e, more))
        for k in range(more):
            items.append(("entity %d property %d" % (e, k + 1), (c.string(), c.string())))
        polys = c.i32()
        items.append(("entity %d polygon count" % e, polys))
        for p in range(polys):
            where = "entity %d polygon %d" % (e, p)
            items.append((where + " textureIndex", c.i32()))
            for field in ("normal.x", "normal.y", "normal.z", "d"):
                items.append((where + " plane " + field, c.f64()))
            n = c.i32()
            items.append((where + " vertexCount", n))
            for v in range(n):
                for field in "xyzuv":
                    items.append((where + " vertex %d %s" % (v, field), c.f64()))
    if c.at != len(data):
        items.append(("trailing bytes", data[c.at :]))
    return items


def show(value):
    if isinstance(value, tuple) and len(value) == 2 and isinstance(value[1], bytes) and len(value[1]) == 8:
        return "%r (bits %s)" % (value[0], value[1][::-1].hex())
    return repr(value)


def first_difference(cxx, ref):
    try:
        a, b = decode(cxx), decode(ref)
    except (ValueError, struct.error) as e:
        return "undecodable file (%s)" % e
    for (pa, va), (pb, vb) in zip(a, b):
        if pa != pb:
            return "layout differs at %s / %s" % (pa, pb)
        if va != vb:
            return "%s: qvxc %s, reference %s" % (pa, show(va), show(vb))
    return "files differ in length (%d items vs %d)" % (len(a), len(b))


# ------------------------------------------------------------ running


def run(cmd, cwd):
    start = time.monotonic()
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout, time.monotonic() - start


def compare_in(folder, map_name, bin_dir):
    status_c, out_c, time_c = run([os.path.join(bin_dir, "qvxc"), map_name, "cxx.qvx", "none.bmp"], folder)
    status_r, out_r, time_r = run([sys.executable, REFERENCE, map_name, "ref.qvx"], folder)
    figures = "qvxc %.2f s, reference %.2f s" % (time_c, time_r)
    if status_c != status_r:
        return False, "exit status qvxc %d, reference %d (%s)" % (status_c, status_r, figures)
    lines_c, lines_r = out_c.split(b"\n"), out_r.split(b"\n")
    if lines_c != lines_r:
        for k, (lc, lr) in enumerate(zip(lines_c, lines_r)):
            if lc != lr:
                break
        else:
            k = min(len(lines_c), len(lines_r))
        pick = lambda lines: lines[k] if k < len(lines) else b"<end>"
        shown = (k + 1, pick(lines_c), pick(lines_r), figures)
        return False, "console line %d: qvxc %r, reference %r (%s)" % shown
    paths = [os.path.join(folder, n) for n in ("cxx.qvx", "ref.qvx")]
    exists = [os.path.exists(p) for p in paths]
    if exists != [True, True]:
        if exists == [False, False]:
            return True, "identical: exit %d, no file, %s" % (status_c, figures)
        return False, "output file present: qvxc %s, reference %s" % tuple(exists)
    with open(paths[0], "rb") as f:
        cxx = f.read()
    with open(paths[1], "rb") as f:
        ref = f.read()
    if cxx == ref:
        counts = [l.decode(errors="replace").replace("\t", " ") for l in lines_c if b":\t" in l]
        return True, "identical: %d bytes, %s, %s" % (len(cxx), ", ".join(counts), figures)
    return False, "first difference: %s (%s)" % (first_difference(cxx, ref), figures)


def compare_example(work, source_dir, bin_dir):
    folder = os.path.join(work, "example")
    os.makedirs(folder, exist_ok=True)
    same, note = compare_in(folder, set_up_example(source_dir, folder, bin_dir), bin_dir)
    print("examples/room.map: " + note, flush=True)
    return same


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    keep = next((a.split("=", 1)[1] for a in argv[1:] if a.startswith("--keep=")), None)
    example = "--corpus-only" not in argv
    corpus_too = "--example-only" not in argv
    if len(args) < 2:
        sys.stderr.write(__doc__)
        return 2
    # The programs run in their own work folders: relative names would miss.
    bin_dir, source_dir = os.path.abspath(args[0]), os.path.abspath(args[1])
    shared_dir = os.path.abspath(args[2] if len(args) > 2 else os.path.join(source_dir, "..", "shared"))
    all_same = True
    work = keep or tempfile.mkdtemp(prefix="qvx-compare-")
    try:
        if example:
            all_same &= compare_example(work, source_dir, bin_dir)
        if not corpus_too:
            return 0 if all_same else 1

        corpus = os.path.join(shared_dir, "corpus")
        if not os.path.isdir(corpus):
            print("corpus: skipped, no folder at " + corpus)
            return 77 if not example else (0 if all_same else 1)
        for rel, modern in CORPUS_MAPS:
            source = os.path.join(corpus, rel)
            if not os.path.exists(source):
                print(rel + ": skipped, not in the corpus")
                continue
            folder = os.path.join(work, os.path.splitext(rel.replace("/", "_"))[0])
            os.makedirs(folder, exist_ok=True)
            name = set_up_corpus_map(corpus, rel, modern, folder, bin_dir)
            same, note = compare_in(folder, name, bin_dir)
            all_same &= same
            print(rel + ": " + note, flush=True)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if all_same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
