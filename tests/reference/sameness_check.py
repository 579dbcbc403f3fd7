#!/usr/bin/env python3
"""The sameness comparison must find a build identical to itself and catch a
candidate that differs in one output byte, its console lines, its exit status
or a file left behind, while a difference on standard error alone passes. A
Windows candidate (--candidate-windows) must pass with CR LF line ends and
fail with a bare LF.

    sameness_check.py BIN_DIR SOURCE_DIR

The candidate is the real build behind a wrapper that does the damage named by
TAMPER, set by sameness.py's --env, so every plain run must still agree.
The Windows candidate is the real build behind wrappers named like Windows
programs that end every console line in CR LF.
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

WRAPPER = """#!%s
import os, subprocess, sys
status = subprocess.run([%r] + sys.argv[1:]).returncode
tamper = os.environ.get("TAMPER")
if tamper == "byte":
    with open(sys.argv[2], "r+b") as f:
        f.seek(3)
        f.write(b"\\x04")
elif tamper == "stdout":
    print("Textures:\\t7")
elif tamper == "leftover":
    open(sys.argv[2] + ".tmp", "wb").close()
elif tamper == "status":
    status = 4
elif tamper == "stderr":
    print("qvxc: a new diagnostic", file=sys.stderr)
sys.exit(status)
"""

WINDOWS_WRAPPER = """#!%s
import os, subprocess, sys
run = subprocess.run([%r] + sys.argv[1:], stdout=subprocess.PIPE)
end = b"\\n" if os.environ.get("TAMPER") == "lf" else b"\\r\\n"
sys.stdout.buffer.write(run.stdout.replace(b"\\n", end))
sys.exit(run.returncode)
"""

# Each damage and what the report must say of it, for every case that ran
# (OUT: its output file).
EXPECTED = [
    ("byte", "OUT differs at byte 3 "),
    ("stdout", "stdout differs at byte "),
    ("leftover", "folder after the run: candidate also has OUT.tmp"),
    ("status", "exit status baseline 0, candidate 4"),
]
# The cases of a run without the corpus and with one seed, and their outputs.
CASES = [
    ("example room.map", "out.qvx"),
    ("example карты/ß.map", "выход.qvx"),
    ("random seed 0", "out.qvx"),
    ("grid seed 0", "out.qvx"),
]


def main():
    bin_dir, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory(prefix="qvxc-sameness-check-") as work:
        candidate = os.path.join(work, "candidate")
        os.makedirs(candidate)
        for tool in ("qvxprep", "qvxwad"):
            os.symlink(os.path.join(bin_dir, tool), os.path.join(candidate, tool))
        wrapper = os.path.join(candidate, "qvxc")
        with open(wrapper, "w") as f:
            f.write(WRAPPER % (sys.executable, os.path.join(bin_dir, "qvxc")))
        os.chmod(wrapper, 0o755)
        windows = os.path.join(work, "windows")
        os.makedirs(windows)
        for tool in ("qvxc", "qvxprep", "qvxwad"):
            wrapper = os.path.join(windows, tool + ".exe")
            with open(wrapper, "w") as f:
                f.write(WINDOWS_WRAPPER % (sys.executable, os.path.join(bin_dir, tool)))
            os.chmod(wrapper, 0o755)

        def sameness(candidate_bin, *extra):
            cmd = [sys.executable, os.path.join(HERE, "sameness.py"), "--base-bin", bin_dir]
            cmd += ["--candidate-bin", candidate_bin, "--source", source, "--seeds", "1"]
            cmd += ["--shared", os.path.join(work, "no-shared"), "--keep-in", work] + list(extra)
            proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
            return proc.returncode, proc.stdout.splitlines()

        identical = "sameness: 4 cases (example 2, corpus skipped: no folder %s, random 1, grid 1): all identical" % (
            os.path.join(work, "no-shared", "corpus")
        )
        status, lines = sameness(bin_dir)
        if status != 0 or lines != [identical]:
            failures.append("the build against itself: exit %d, %r" % (status, lines))

        status, lines = sameness(windows, "--candidate-windows")
        if status != 0 or lines != [identical]:
            failures.append("the build against its CR LF self: exit %d, %r" % (status, lines))
        status, lines = sameness(windows, "--candidate-windows", "--env=TAMPER=lf")
        bare = "[TAMPER=lf]: candidate's stdout has a line end without CR"
        if status != 1 or sum(1 for line in lines if bare in line) != len(CASES):
            failures.append("a Windows candidate with LF line ends: exit %d, %r" % (status, lines))

        settings = ["--env=TAMPER=" + damage for damage, _ in EXPECTED] + ["--env=TAMPER=stderr"]
        status, lines = sameness(candidate, *settings)
        if status != 1:
            failures.append("tampered candidate: exit %d, expected 1" % status)
        for name, output in CASES:
            report = next((line for line in lines if line.startswith(name + ": ")), "")
            for damage, expected in EXPECTED:
                expected = expected.replace("OUT", output)
                if "[TAMPER=%s]: %s" % (damage, expected) not in report:
                    failures.append("%s: no %r for TAMPER=%s in %r" % (name, expected, damage, report))
            for silent in ("without --env", "TAMPER=stderr"):
                if silent in report:
                    failures.append("%s: %s reported as differing: %r" % (name, silent, report))
        summary = re.fullmatch(
            r"sameness: 4 cases \(.*\); candidate also run with .*: 4 differ \(kept in (.*)\)",
            lines[-1] if lines else "",
        )
        kept = summary.group(1) if summary else ""
        if not summary:
            failures.append("summary: %r" % lines[-1:])
        elif not os.path.isfile(os.path.join(kept, "example_room", "input", "room.map")):
            failures.append("the example's inputs are not kept in %r" % kept)

    for failure in failures:
        print("FAIL " + failure)
    print("sameness check: %s" % ("%d failures" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
