#!/usr/bin/env python3
"""The sameness comparison must find a build identical to itself and catch a
candidate that differs in one output byte, its console lines, its exit status
or a file left behind, while a difference on standard error alone passes.

    sameness_check.py BIN_DIR SOURCE_DIR

The candidate is the real build behind a wrapper that does the damage named by
TAMPER, set by sameness.py's --env, so every plain run must still agree.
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

# Each damage and what the report must say of it, for both cases that ran.
EXPECTED = [
    ("byte", "out.qvx differs at byte 3 "),
    ("stdout", "stdout differs at byte "),
    ("leftover", "folder after the run: candidate also has out.qvx.tmp"),
    ("status", "exit status baseline 0, candidate 4"),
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

        def sameness(candidate_bin, *extra):
            cmd = [sys.executable, os.path.join(HERE, "sameness.py"), "--base-bin", bin_dir]
            cmd += ["--candidate-bin", candidate_bin, "--source", source, "--seeds", "1"]
            cmd += ["--shared", os.path.join(work, "no-shared"), "--keep-in", work] + list(extra)
            proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
            return proc.returncode, proc.stdout.splitlines()

        status, lines = sameness(bin_dir)
        if status != 0 or lines != [
            "sameness: 2 cases (example 1, corpus skipped: no folder %s, random 1): all identical"
            % os.path.join(work, "no-shared", "corpus")
        ]:
            failures.append("the build against itself: exit %d, %r" % (status, lines))

        settings = ["--env=TAMPER=" + damage for damage, _ in EXPECTED] + ["--env=TAMPER=stderr"]
        status, lines = sameness(candidate, *settings)
        if status != 1:
            failures.append("tampered candidate: exit %d, expected 1" % status)
        for name in ("example room.map", "random seed 0"):
            report = next((line for line in lines if line.startswith(name + ": ")), "")
            for damage, expected in EXPECTED:
                if "[TAMPER=%s]: %s" % (damage, expected) not in report:
                    failures.append("%s: no %r for TAMPER=%s in %r" % (name, expected, damage, report))
            for silent in ("without --env", "TAMPER=stderr"):
                if silent in report:
                    failures.append("%s: %s reported as differing: %r" % (name, silent, report))
        summary = re.fullmatch(
            r"sameness: 2 cases \(.*\); candidate also run with .*: 2 differ \(kept in (.*)\)",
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
