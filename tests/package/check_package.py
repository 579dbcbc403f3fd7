#!/usr/bin/env python3
"""The release package must hold the five programs, the README, the licence
and the example, and its qvxc must compile the example as it unpacks.

    check_package.py CPACK BUILD_DIR [EMULATOR...]

Makes the build's package (CPACK --config BUILD_DIR/CPackConfig.cmake) in a
temporary folder, checks its file list (a .tar.gz: bin/ and share/doc/qvxc/;
a Windows .zip: one folder), unpacks it and runs its qvxc in the example's
folder, through EMULATOR when given: `qvxc room.map room.qvx` must take the
bundled preview and print the usual lines, and with a missing preview its
output and its lines must be the Python reference compiler's, byte for byte.
A Windows build's console lines must end in CR LF. Exit status 0 when all
holds, 1 otherwise.
"""

import glob
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "reference", "qvx_reference.py")
PROGRAMS = ("qvxc", "qvxcheck", "qvxinfo", "qvxprep", "qvxwad")
EXAMPLE = ("room.map", "room.wad", "room.bmp")
PREVIEW = slice(12, 12 + 128 * 128 * 4)


def expected_files(windows):
    if windows:
        names = [p + ".exe" for p in PROGRAMS] + ["README.md", "LICENSE.txt"]
        return sorted(names + ["example/" + e for e in EXAMPLE])
    doc = "share/doc/qvxc/"
    names = ["bin/" + p for p in PROGRAMS] + [doc + "README.md", doc + "LICENSE"]
    return sorted(names + [doc + "example/" + e for e in EXAMPLE])


def run(command, cwd):
    proc = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)
    return proc.returncode, proc.stdout


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    cpack, build, emulator = argv[1], os.path.abspath(argv[2]), argv[3:]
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
        if listed != expected_files(windows):
            failures.append("%s holds %r, expected %r" % (top, listed, expected_files(windows)))
        root = os.path.join(unpacked, top)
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
