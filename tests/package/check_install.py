#!/usr/bin/env python3
"""What `cmake --install` puts in a prefix must work there: every program,
its manual page, and the documents with everything their links name.

    check_install.py CMAKE BUILD_DIR SOURCE_DIR VERSION MAN_PAGES

Installs BUILD_DIR into a temporary prefix (CMAKE --install BUILD_DIR
--prefix TMP), then: each installed program prints "NAME VERSION" for
--version and its usage for --help; in a copy of the installed example,
qvxc compiles room.map with the usual lines into the bytes the build's own
qvxc writes, qvxcheck and qvxinfo --check find nothing wrong, qvxprep leaves
the classic map as it is and qvxwad lists the archive; README.md and every
docs/*.md of SOURCE_DIR are installed as they are, and every relative link
in them names a file that was installed; with MAN_PAGES 1, the five pages
are in share/man/man1. Exit status 0 when all holds, 1 otherwise.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_links  # noqa: E402

PROGRAMS = ("qvxc", "qvxcheck", "qvxinfo", "qvxprep", "qvxwad")
COMPILED = [
    b"Assuming room.bmp for preview bitmap (use commandline to specify).",
    b"Parsing room.map...",
    b"Entities:\t5",
    b"Polygons:\t45",
    b"Textures:\t6",
]


def run(command, cwd=None):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    cmake, version, man_pages = argv[1], argv[4], argv[5]
    build, source = os.path.abspath(argv[2]), os.path.abspath(argv[3])
    failures = []
    with tempfile.TemporaryDirectory(prefix="qvxc-install-") as work:
        prefix = os.path.join(work, "prefix")
        installed = run([cmake, "--install", build, "--prefix", prefix])
        if installed.returncode != 0:
            print("FAIL cmake --install: exit %d" % installed.returncode)
            print((installed.stdout + installed.stderr).decode(errors="replace"))
            return 1
        bin_dir = os.path.join(prefix, "bin")
        doc = os.path.join(prefix, "share", "doc", "qvxc")

        for program in PROGRAMS:
            path = os.path.join(bin_dir, program)
            shown = run([path, "--version"])
            if (shown.returncode, shown.stdout, shown.stderr) != (0, ("%s %s\n" % (program, version)).encode(), b""):
                failures.append("%s --version: exit %d, %r, %r" % (program, shown.returncode, shown.stdout, shown.stderr))
            helped = run([path, "--help"])
            if helped.returncode != 0 or not helped.stdout.startswith(b"Usage: " + program.encode()) or helped.stderr:
                failures.append("%s --help: exit %d, %r" % (program, helped.returncode, helped.stdout[:80]))

        # The installed example, compiled by the installed programs in a copy.
        example = os.path.join(work, "example")
        shutil.copytree(os.path.join(doc, "example"), example)
        tool = lambda name: os.path.join(bin_dir, name)
        compiled = run([tool("qvxc"), "room.map", "room.qvx"], example)
        if (compiled.returncode, compiled.stdout.splitlines(), compiled.stderr) != (0, COMPILED, b""):
            failures.append("qvxc room.map room.qvx: exit %d, %r, %r" % (compiled.returncode, compiled.stdout, compiled.stderr))
        built = run([os.path.join(build, "bin", "qvxc"), "room.map", "built.qvx"], example)
        if built.returncode != 0 or not filecmp.cmp(os.path.join(example, "room.qvx"), os.path.join(example, "built.qvx"), shallow=False):
            failures.append("the installed qvxc's room.qvx is not the build's")
        for command in (["qvxcheck", "room.map"], ["qvxinfo", "--check", "room.qvx"], ["qvxwad", "--list", "room.wad"],
                        ["qvxprep", "room.map", "prepped.map"]):
            ran = run([tool(command[0])] + command[1:], example)
            if ran.returncode != 0 or ran.stderr:
                failures.append("%s: exit %d, %r" % (" ".join(command), ran.returncode, ran.stderr))
        if not filecmp.cmp(os.path.join(example, "room.map"), os.path.join(example, "prepped.map"), shallow=False):
            failures.append("qvxprep changed the classic example map")

        # The documents, as they are in the source, and what they link to.
        for document in doc_links.documents(source):
            copy = os.path.join(doc, document)
            if not os.path.isfile(copy) or not filecmp.cmp(os.path.join(source, document), copy, shallow=False):
                failures.append("%s is not installed as it is in the source" % document)
        failures += ["a link leads to nothing installed: " + broken for broken in doc_links.broken_links(doc)]

        if man_pages == "1":
            man1 = os.path.join(prefix, "share", "man", "man1")
            missing = [p + ".1" for p in PROGRAMS if not os.path.isfile(os.path.join(man1, p + ".1"))]
            if missing:
                failures.append("share/man/man1 lacks %s" % ", ".join(missing))
    for failure in failures:
        print("FAIL " + failure)
    print("install: %s" % ("%d failures" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
