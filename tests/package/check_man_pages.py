#!/usr/bin/env python3
"""Each built manual page must render without a warning and hold the parts a
reader looks for.

    check_man_pages.py GROFF PAGE_DIR NAME...

Renders PAGE_DIR/NAME.1 with GROFF -man -ww -z, for the default device and
for a terminal (-Tutf8, as man shows it), and requires exit status 0 and
nothing on standard error; the page must open with NAME's title line, its
NAME section must read "NAME - what it does" (what whatis and apropos list),
and it must have the sections SYNOPSIS, DESCRIPTION, OPTIONS, EXIT STATUS
and SEE ALSO. Exit status 0 when all holds, 1 otherwise, 77 (skipped) when
there is no groff or no page was built (no pandoc when the build was
configured).
"""

import os
import re
import subprocess
import sys

SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO")


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    groff, page_dir, names = argv[1], argv[2], argv[3:]
    if not groff or not os.path.isfile(groff):
        print("skipped: no groff (Debian package groff-base)")
        return 77
    if not page_dir:
        print("skipped: the manual pages were not built (no pandoc when the build was configured)")
        return 77
    failures = []
    for name in names:
        page = os.path.join(page_dir, name + ".1")
        if not os.path.isfile(page):
            failures.append("%s.1 was not built" % name)
            continue
        for device in ([], ["-Tutf8"]):
            shown = subprocess.run([groff, "-man", "-ww", "-z"] + device + [page], capture_output=True, text=True)
            if shown.returncode != 0 or shown.stderr:
                failures.append("groff %s %s.1: exit %d, %s" % (" ".join(device), name, shown.returncode, shown.stderr))
        with open(page, encoding="utf-8") as f:
            text = f.read()
        if not re.search(r'^\.TH "%s" "1" ' % re.escape(name.upper()), text, re.M):
            failures.append("%s.1 has no title line for %s(1)" % (name, name.upper()))
        sections = re.findall(r"^\.SH (.*)$", text, re.M)
        missing = [s for s in SECTIONS if s not in sections]
        if missing:
            failures.append("%s.1 lacks the sections %s" % (name, ", ".join(missing)))
        named = re.search(r"^\.SH NAME\n\.PP\n(.*)$", text, re.M)
        if not named or not re.match(r"%s \\?- \S" % re.escape(name), named.group(1)):
            failures.append("%s.1's NAME section does not read \"%s - ...\"" % (name, name))
    for failure in failures:
        print("FAIL " + failure)
    print("manual pages %s: %s" % (" ".join(names), "%d failures" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
