#!/usr/bin/env python3
"""The benchmark's map generator must keep writing maps qvxc compiles cleanly.

    check_maps.py BIN_DIR

For every kind, a small map twice from the same seed (the bytes must agree)
and once from another seed; each must be in the strict layout, hold the asked
number of world brushes, and compile with exit status 0 and nothing but the
usual console lines. A face whose plane misses its brush, or a brush turned
inside out, makes qvxc say so on standard output, so clean lines mean every
face gave a polygon. Each single-brush shape must compile the same way, with
one polygon per face.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genmap  # noqa: E402

BRUSHES = 200
LAYOUT = re.compile(rb'^(\{|\}|"[^"\n]*" "[^"\n]*"|(\( \S+ \S+ \S+ \) ){3}\S+ \[ \S+ \S+ \S+ \S+ \] '
                    rb'\[ \S+ \S+ \S+ \S+ \] \S+ \S+ \S+ )$')


def problems(folder, kind, seed, qvxc):
    name = '%s-%d.map' % (kind, BRUSHES)
    path = os.path.join(folder, name)
    text = open(path, 'rb').read()
    found = []
    lines = text.split(b'\n')
    if lines[-1] != b'' or b'\r' in text:
        found.append('lines must end in LF, the last one too')
    bad = [line for line in lines[:-1] if not LAYOUT.match(line)]
    if bad:
        found.append('%d lines out of the strict layout, first: %r' % (len(bad), bad[0]))
    if lines[:4] != [b'{', b'"classname" "worldspawn"', b'"mapversion" "220"', b'"wad" "bench.wad"']:
        found.append('the world entity does not open with its class, version and archive')
    depth = world = 0
    for line in lines:
        depth += line == b'{'
        world += line == b'{' and depth == 2
        depth -= line == b'}'
        if depth == 0 and line == b'}':
            break
    if world != BRUSHES:
        found.append('the world holds %d brushes, not %d' % (world, BRUSHES))

    run = subprocess.run([qvxc, name, 'out.qvx', 'none.bmp'], cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    expected = [re.compile(p) for p in (rb'Invalid preview bitmap\.\.\. auto generating preview!',
                                        rb'Parsing ' + re.escape(name.encode()) + rb'\.\.\.',
                                        rb'Entities:\t\d+', rb'Polygons:\t\d+', rb'Textures:\t\d+')]
    out = run.stdout.split(b'\n')
    if out[-1] != b'':
        found.append('qvxc: standard output does not end with a line end')
    out = out[:-1]
    unexpected = [line for line, pattern in zip(out, expected) if not pattern.fullmatch(line)]
    unexpected += out[len(expected):]
    # Without a preview bitmap, qvxc says so on standard error; nothing else may appear there.
    no_preview = (b'qvxc: none.bmp: preview bitmap not used: No such file or directory; '
                  b'a generated picture takes its place\n')
    if run.returncode != 0 or len(out) < len(expected) or unexpected or run.stderr != no_preview:
        found.append('qvxc: exit %d, %d lines, first unexpected %r, stderr %r' % (
            run.returncode, len(out), unexpected[0] if unexpected else None, run.stderr[:200]))
    return found


def shape_problems(folder, name, qvxc):
    """A single-brush shape: every face gives a polygon, with the usual lines."""
    path = genmap.write_shape(name, folder)
    faces = open(path, 'rb').read().count(b'\n(')
    run = subprocess.run([qvxc, os.path.basename(path), 'out.qvx', 'none.bmp'], cwd=folder,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    expected = (b'Invalid preview bitmap... auto generating preview!\nParsing %s...\nEntities:\t1\n'
                b'Polygons:\t%d\nTextures:\t1\n' % (os.path.basename(path).encode(), faces))
    no_preview = (b'qvxc: none.bmp: preview bitmap not used: No such file or directory; '
                  b'a generated picture takes its place\n')
    if run.returncode != 0 or run.stdout != expected or run.stderr != no_preview:
        return ['qvxc: exit %d, stdout %r, stderr %r' % (run.returncode, run.stdout[-200:], run.stderr[:200])]
    return []


def main():
    qvxc = os.path.join(os.path.abspath(sys.argv[1]), 'qvxc')
    failures = 0
    with tempfile.TemporaryDirectory(prefix='qvxc-genmap-') as work:
        for kind in genmap.KINDS:
            for seed, folder in ((1, 'a'), (1, 'b'), (2, 'c')):
                genmap.main(['genmap.py', kind, str(BRUSHES), str(seed), os.path.join(work, kind, folder)])
            first, again = (open(os.path.join(work, kind, f, '%s-%d.map' % (kind, BRUSHES)), 'rb').read()
                            for f in ('a', 'b'))
            found = [] if first == again else ['the same seed gave different bytes']
            for seed, folder in ((1, 'a'), (2, 'c')):
                found += ['seed %d: %s' % (seed, p)
                          for p in problems(os.path.join(work, kind, folder), kind, seed, qvxc)]
            for problem in found:
                print('%s: %s' % (kind, problem))
            failures += bool(found)
        for name in genmap.SHAPES:
            found = shape_problems(os.path.join(work, 'shapes', name), name, qvxc)
            for problem in found:
                print('%s: %s' % (name, problem))
            failures += bool(found)
    print('%d kinds and %d shapes: %d with problems' % (len(genmap.KINDS), len(genmap.SHAPES), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
