#!/usr/bin/env python3
"""The release package must hold the five programs, the README and the
documents beside it with what their links name, the manual pages, the licence
and the example, and its qvxc must compile the example as it unpacks.

    check_package.py CPACK BUILD_DIR SOURCE_DIR MAN_PAGES [EMULATOR...]

Makes the build's package (CPACK --config BUILD_DIR/CPackConfig.cmake) in a
temporary folder, checks its file list (a .tar.gz: bin/, share/doc/qvxc/ and,
with MAN_PAGES 1, share/man/man1/; a Windows .zip: one folder, the pages as
HTML in man/) against SOURCE_DIR's README.md, docs/*.md and the files their
relative links name, and checks that every such link of the unpacked
documents leads to a file in the package. In the zip every text file (.md,
.txt, .html) must have CR LF line ends, for Notepad. It unpacks the package
and runs its qvxc in the example's folder, through EMULATOR when given:
`qvxc room.map room.qvx` must take the bundled preview and print the usual
lines, and with a missing preview its output and its lines must be the Python
reference compiler's, byte for byte. A Windows build's console lines must end
in CR LF. Exit status 0 when all holds, 1 otherwise.
"""

import glob
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import doc_links  # noqa: E402

REFERENCE = os.path.join(HERE, "..", "reference", "qvx_reference.py")
PROGRAMS = ("qvxc", "qvxcheck", "qvxinfo", "qvxprep", "qvxwad")
EXAMPLE = ("room.map", "room.wad", "room.bmp")
PREVIEW = slice(12, 12 + 128 * 128 * 4)


def expected_files(windows, source, man_pages):
    documents = sorted(set(doc_links.documents(source)) | doc_links.linked_files(source))
    if windows:
        names = [p + ".exe" for p in PROGRAMS] + ["LICENSE.txt"] + documents
        names += ["man/%s.1.html" % p for p in PROGRAMS] if man_pages else []
        return sorted(names + ["example/" + e for e in EXAMPLE])
    doc = "share/doc/qvxc/"
    names = ["bin/" + p for p in PROGRAMS] + [doc + "LICENSE"] + [doc + d for d in documents]
    names += ["share/man/man1/%s.1" % p for p in PROGRAMS] if man_pages else []
    return sorted(names + [doc + "example/" + e for e in EXAMPLE])


def lf_lines(path):
    """True when some line of the file ends in a bare LF."""
    with open(path, "rb") as f:
        data = f.read()
    return data.count(b"\n") != data.count(b"\r\n")


def run(command, cwd):
    proc = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)
    return proc.returncode, proc.stdout


def main(argv):
    if len(argv) < 5:
        print(__doc__.strip().splitlines()[4].strip(), file=sys.stderr)
        return 2
    cpack, build, source = argv[1], os.path.abspath(argv[2]), os.path.abspath(argv[3])
    man_pages, emulator = argv[4] == "1", argv[5:]
    failures = []
    with tempfile.TemporaryDirectory(prefix="qvxc-package-") as work:
        made = subprocess.run(
            [cpack, "--config", os.path.join(build, "CPackConfig.cmake"), "-B", os.path.join(work, "made")],
            capture_output=True,
            text=True,
        )
        archives = [a for a in glob.glob(os.path.join(work, "made", "*")) if a.endswith((".zip", ".tar.gz"))]
        if made.returncode != 0 or len(archives) != 1:
            print("FAIL cpack: exit %d, archives %r" % (made.returncode, archives))
            print(made.stdout + made.stderr)
            return 1
        archive = archives[0]
        windows = archive.endswith(".zip")
        top = os.path.basename(archive)[: -len(".zip" if windows else ".tar.gz")]
        unpacked = os.path.join(work, "unpacked")
        if windows:
            with zipfile.ZipFile(archive) as z:
                names = [n for n in z.namelist() if not n.endswith("/")]
                z.extractall(unpacked)
        else:
            with tarfile.open(archive) as t:
                names = [m.name for m in t.getmembers() if m.isfile()]
                t.extractall(unpacked)
        inside = lambda n: n[len(top) + 1 :] if n.startswith(top + "/") else "(outside %s/) %s" % (top, n)
        listed = sorted(inside(n) for n in names)
        expected = expected_files(windows, source, man_pages)
        if listed != expected:
            extra, lacking = sorted(set(listed) - set(expected)), sorted(set(expected) - set(listed))
            failures.append("%s holds also %r, lacks %r" % (top, extra, lacking))
        root = os.path.join(unpacked, top)
        doc_root = root if windows else os.path.join(root, "share/doc/qvxc")
        failures += ["a link leads to nothing in the package: " + broken for broken in doc_links.broken_links(doc_root)]
        if windows:
            text = [n for n in listed if n.lower().endswith((".md", ".txt", ".html"))]
            failures += ["%s has lines that end in LF alone" % n for n in text if lf_lines(os.path.join(root, n))]
        qvxc = os.path.join(root, "qvxc.exe" if windows else "bin/qvxc")
        example = os.path.join(root, "example" if windows else "share/doc/qvxc/example")
        line_end = b"\r\n" if windows else b"\n"

        def console(out):
            """Standard output in LF lines; None when a line does not end as the system ends it."""
            lines = out.replace(line_end, b"\n")
            return lines if lines.count(b"\n") == out.count(line_end) else None

        status, out = run(emulator + [qvxc, "room.map", "room.qvx"], example)
        status_plain, out_plain = run(emulator + [qvxc, "room.map", "plain.qvx", "none.bmp"], example)
        status_ref, out_ref = run([sys.executable, REFERENCE, "room.map", "ref.qvx"], example)
        if (status, status_plain, status_ref) != (0, 0, 0):
            statuses = (status, status_plain, status_ref)
            failures.append("exit status %d, %d with none.bmp, reference %d" % statuses)
        # The reference always draws the preview itself, as qvxc does for none.bmp.
        assuming = b"Assuming room.bmp for preview bitmap (use commandline to specify).\n"
        if console(out) != assuming + out_ref[out_ref.find(b"\n") + 1 :]:
            failures.append("qvxc room.map room.qvx printed %r, the reference %r" % (out, out_ref))
        if console(out_plain) != out_ref:
            failures.append("qvxc room.map plain.qvx none.bmp printed %r, reference %r" % (out_plain, out_ref))
        outputs = []
        for name in ("room.qvx", "plain.qvx", "ref.qvx"):
            path = os.path.join(example, name)
            with open(path, "rb") if os.path.isfile(path) else open(os.devnull, "rb") as f:
                outputs.append(f.read())
        with_preview, plain, reference = outputs
        if plain != reference or not plain:
            sizes = (len(plain), len(reference))
            failures.append("plain.qvx (%d bytes) is not the reference's output (%d bytes)" % sizes)
        outside_preview = lambda data: data[: PREVIEW.start] + data[PREVIEW.stop :]
        if outside_preview(with_preview) != outside_preview(plain):
            failures.append("room.qvx differs from plain.qvx outside the preview")
        if with_preview[PREVIEW] == plain[PREVIEW]:
            failures.append("room.qvx holds the generated preview, not room.bmp")
    for failure in failures:
        print("FAIL " + failure)
    print("package %s: %s" % (os.path.basename(archive), "%d failures" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
