#!/usr/bin/env python3
"""Proof of sameness: two builds of qvxc must behave byte for byte alike.

    sameness.py --base-bin DIR --candidate-bin DIR --source DIR [--shared DIR]
                [--seeds N] [--env VAR=VALUE]... [--keep-in DIR] [--jobs N]
                [--timeout SECONDS] [--candidate-windows] [--candidate-runner CMD]

Each DIR holds qvxc, qvxprep and qvxwad. The cases are the bundled example,
every corpus map (set up as compare.py sets them up, by the baseline's tools)
and N seeded random maps with one map of more brushes than the union's grid
threshold for every ten (random_maps.py). In every case each program runs in
its own copy of the same folder with the same arguments and no standard
input; standard output, exit status, the output file and the folder's file
list afterwards must agree. Standard error is not compared: it is free to gain
diagnostics. The example is compiled once more from a folder and under file
names that are not ASCII, its preview bitmap found by the name derived from
the map's. The baseline's qvxwad and qvxprep are compared with the
candidate's too, on the archive and the modern maps they prepare.

Each --env VAR=VALUE runs the candidate once more with that setting, compared
with the same baseline run. Prints one line per differing case and a summary;
the folders of differing cases are kept. Exit status 0 when all are
identical, 1 when any differs, 2 when the comparison could not be set up.

--candidate-windows: the candidate is a Windows build (qvxc.exe ...); its
console lines end in CR LF, so its standard output must be the baseline's
with a CR before every LF. --candidate-runner CMD runs the candidate's
programs through CMD (split at blanks), such as an emulator.
"""

import argparse
import filecmp
import glob
import multiprocessing
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
import random_maps  # noqa: E402

TOOLS = ("qvxc", "qvxprep", "qvxwad")
OUTPUT = "out.qvx"
# Never created, so every run takes the generated preview unless it names a real bitmap.
NO_PREVIEW = "none.bmp"
# The example under names that are not ASCII (Cyrillic lies outside the
# Western Windows code page, so only the UTF-16 file functions reach them).
FOREIGN_FOLDER = "карты"
FOREIGN_MAP = FOREIGN_FOLDER + "/ß.map"
FOREIGN_OUTPUT = "выход.qvx"


class SetupError(Exception):
    pass


# ------------------------------------------------------------ one program run


class Outcome:
    """What one run left behind; standard error is kept only to be looked at."""

    def __init__(self, status, stdout, stderr, output, listing):
        self.status, self.stdout, self.stderr = status, stdout, stderr
        self.output, self.listing = output, listing


def listing(folder):
    names = []
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        for d in dirs:
            names.append(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            names.append(os.path.normpath(os.path.join(rel, f)))
    return sorted(names)


def run_in(folder, command, args, output, env, timeout):
    # A session of its own, so that a hung run is stopped with all it started.
    with subprocess.Popen(
        command + args,
        cwd=folder,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,
    ) as proc:
        try:
            stdout, stderr = proc.communicate(timeout=timeout)
            status = proc.returncode
            if status < 0:
                status = "killed by signal %d" % -status
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            stdout, stderr = proc.communicate()
            status = "timed out after %g s" % timeout
    path = os.path.join(folder, output)
    data = None
    if os.path.isfile(path):
        with open(path, "rb") as f:
            data = f.read()
    return Outcome(status, stdout, stderr, data, listing(folder))


# ------------------------------------------------------------ telling differences


def first_offset(a, b):
    """First byte where a and b differ (the shorter one's length when one is
    a prefix of the other); None when equal."""
    if a == b:
        return None
    lo, hi = 0, min(len(a), len(b))
    # Halving keeps this quick on megabyte files that differ near their end.
    while hi - lo > 64:
        mid = (lo + hi) // 2
        if a[lo:mid] == b[lo:mid]:
            lo = mid
        else:
            hi = mid
    while lo < hi and a[lo] == b[lo]:
        lo += 1
    return lo


def line_at(data, offset):
    if offset >= len(data):
        return "<end>"
    start = data.rfind(b"\n", 0, offset) + 1
    end = data.find(b"\n", offset)
    return repr(data[start : end if end >= 0 else len(data)])


def field_at(base, cand):
    """The first decoded field where two .qvx files differ, for a reader."""
    try:
        a, b = compare.decode(base), compare.decode(cand)
    except Exception:  # a broken file is reported by its byte offset alone
        return None
    for (place_a, value_a), (place_b, value_b) in zip(a, b):
        if place_a != place_b:
            return "layout: baseline %s, candidate %s" % (place_a, place_b)
        if value_a != value_b:
            return "%s: baseline %s, candidate %s" % (place_a, compare.show(value_a), compare.show(value_b))
    return None


def windows_console(data):
    """A Windows console program's standard output with its CR LF line ends
    made LF; None when some LF has no CR before it."""
    lf = data.replace(b"\r\n", b"\n")
    return lf if lf.count(b"\n") == data.count(b"\r\n") else None


def differences(base, cand, output, crlf=False):
    found = []
    if base.status != cand.status:
        found.append("exit status baseline %s, candidate %s" % (base.status, cand.status))
    cand_stdout = cand.stdout
    if crlf:
        cand_stdout = windows_console(cand.stdout)
        if cand_stdout is None:
            found.append("candidate's stdout has a line end without CR")
            cand_stdout = cand.stdout
    at = first_offset(base.stdout, cand_stdout)
    if at is not None:
        found.append(
            "stdout differs at byte %d (baseline %d bytes, line %s; candidate %d bytes, line %s)"
            % (at, len(base.stdout), line_at(base.stdout, at), len(cand_stdout), line_at(cand_stdout, at))
        )
    if (base.output is None) != (cand.output is None):
        shown = lambda data: "none" if data is None else "%d bytes" % len(data)
        found.append("%s: baseline wrote %s, candidate %s" % (output, shown(base.output), shown(cand.output)))
    elif base.output is not None:
        at = first_offset(base.output, cand.output)
        if at is not None:
            note = "%s differs at byte %d (baseline %d bytes, candidate %d)" % (
                output,
                at,
                len(base.output),
                len(cand.output),
            )
            field = field_at(base.output, cand.output) if output.endswith(".qvx") else None
            found.append(note + ("; first field " + field if field else ""))
    extra = [n for n in cand.listing if n not in base.listing]
    lacking = [n for n in base.listing if n not in cand.listing]
    if extra:
        found.append("folder after the run: candidate also has " + ", ".join(extra))
    if lacking:
        found.append("folder after the run: candidate lacks " + ", ".join(lacking))
    return found


# ------------------------------------------------------------ cases


def case_list(corpus, seeds):
    """(kind, name shown, what set_up needs) for every case."""
    cases = [("example", "example room.map", None), ("foreign", "example %s" % FOREIGN_MAP, None)]
    if corpus:
        cases += [("corpus", "corpus " + rel, (rel, modern)) for rel, modern in compare.CORPUS_MAPS]
    cases += [("random", "random seed %d" % seed, seed) for seed in range(seeds)]
    # Entities above the union's grid threshold: one for every ten random maps.
    cases += [("grid", "grid seed %d" % seed, seed) for seed in range((seeds + 9) // 10)]
    return cases


def set_up(kind, extra, inputs, cfg):
    """Writes the case's inputs with the baseline's tools; returns its steps:
    (label, program, arguments, starting folder or None for an empty one, output)."""
    base_bin = cfg["base_bin"]
    if kind == "example":
        map_name = compare.set_up_example(cfg["source"], inputs, base_bin)
        examples = os.path.join(cfg["source"], "examples")
        wadsrc = os.path.join(examples, "room.wadsrc")
        steps = [("qvxwad", "qvxwad", [wadsrc, "room.wad"], None, "room.wad")]
        steps.append(("qvxc", "qvxc", [map_name, OUTPUT, NO_PREVIEW], inputs, OUTPUT))
        for bitmap in sorted(glob.glob(os.path.join(examples, "*.bmp"))):
            shutil.copy(bitmap, inputs)
            label = "qvxc preview %s" % os.path.basename(bitmap)
            steps.append((label, "qvxc", [map_name, OUTPUT, os.path.basename(bitmap)], inputs, OUTPUT))
        return steps
    if kind == "foreign":
        folder = os.path.join(inputs, FOREIGN_FOLDER)
        os.makedirs(folder)
        compare.set_up_example(cfg["source"], folder, base_bin)
        os.rename(os.path.join(folder, "room.map"), os.path.join(inputs, FOREIGN_MAP))
        draw = os.path.join(cfg["source"], "examples", "room_preview.py")
        bitmap = os.path.splitext(FOREIGN_MAP)[0] + ".bmp"
        subprocess.run([sys.executable, draw, bitmap], cwd=inputs, check=True)
        return [("qvxc", "qvxc", [FOREIGN_MAP, FOREIGN_OUTPUT], inputs, FOREIGN_OUTPUT)]
    if kind == "corpus":
        rel, modern = extra
        map_name = compare.set_up_corpus_map(cfg["corpus"], rel, modern, inputs, base_bin)
        steps = []
        if modern:
            source = os.path.join(cfg["corpus"], rel)
            prep = ["--wad-basenames", source, "strict.map"]
            steps.append(("qvxprep", "qvxprep", prep, None, "strict.map"))
        steps.append(("qvxc", "qvxc", [map_name, OUTPUT, NO_PREVIEW], inputs, OUTPUT))
        return steps
    random_maps.write_archive(inputs)
    with open(os.path.join(inputs, "fz.map"), "wb") as f:
        f.write(random_maps.make_map(extra) if kind == "random" else random_maps.make_grid_map(extra))
    return [("qvxc", "qvxc", ["fz.map", OUTPUT, NO_PREVIEW], inputs, OUTPUT)]


def check_case(job):
    """Runs one case in its own folder; returns (what differs or None, setup
    error or None). The folder stays only when the case differs."""
    index, (kind, name, extra) = job
    try:
        return compare_case(os.path.join(CONFIG["work"], "%04d" % index), kind, extra, CONFIG), None
    except Exception as e:  # whatever stops a case from being compared is a setup error
        return None, "%s: could not be compared: %s: %s" % (name, type(e).__name__, e)


def compare_case(folder, kind, extra, cfg):
    inputs = os.path.join(folder, "input")
    empty = os.path.join(folder, "empty")
    os.makedirs(inputs)
    os.makedirs(empty)
    steps = set_up(kind, extra, inputs, cfg)
    base_env = dict(os.environ)
    # (named in reports, named in folders, programs, environment)
    sides = [
        ("baseline", "baseline", cfg["base_bin"], base_env),
        ("without --env", "candidate", cfg["cand_bin"], base_env),
    ]
    for setting in cfg["env"]:
        var, value = setting.split("=", 1)
        slug = "candidate-" + re.sub(r"[^A-Za-z0-9_.-]", "_", setting)
        sides.append((setting, slug, cfg["cand_bin"], dict(base_env, **{var: value})))
    notes = []
    kept_logs = []
    for n, (label, tool, args, start, output) in enumerate(steps):
        outcomes = []
        for side, slug, bin_dir, env in sides:
            run_folder = os.path.join(folder, "%d-%s-%s" % (n, tool, slug))
            shutil.copytree(start or empty, run_folder)
            outcome = run_in(run_folder, program(cfg, bin_dir, tool), args, output, env, cfg["timeout"])
            outcomes.append((side, run_folder, outcome))
        base = outcomes[0][2]
        if isinstance(base.status, str):
            notes.append("%s: baseline %s" % (label, base.status))
        # Candidate runs that differ alike (one per --env setting) share one note.
        alike = {}
        for side, _, outcome in outcomes[1:]:
            found = "; ".join(differences(base, outcome, output, cfg["windows"]))
            if found:
                alike.setdefault(found, []).append(side)
        for found, which in alike.items():
            runs = " [%s]" % ", ".join(which) if cfg["env"] else ""
            notes.append("%s%s: %s" % (label, runs, found))
        kept_logs.extend(outcomes)
    if not notes:
        shutil.rmtree(folder)
        return None
    os.rmdir(empty)
    for side, run_folder, outcome in kept_logs:
        for stream, data in (("stdout", outcome.stdout), ("stderr", outcome.stderr)):
            with open(run_folder + "." + stream, "wb") as f:
                f.write(data)
        drop_unchanged_inputs(run_folder, inputs)
    return " | ".join(notes)


def drop_unchanged_inputs(run_folder, inputs):
    """Kept run folders hold only what the run wrote or changed: the corpus
    archives copied into every one of them would otherwise fill the disk."""
    for root, _, files in os.walk(run_folder):
        for f in files:
            path = os.path.join(root, f)
            original = os.path.join(inputs, os.path.relpath(path, run_folder))
            if os.path.isfile(original) and filecmp.cmp(path, original, shallow=False):
                os.remove(path)


def program(cfg, bin_dir, tool):
    """The command that runs one of the tools of a build."""
    if bin_dir != cfg["cand_bin"]:
        return [os.path.join(bin_dir, tool)]
    return cfg["runner"] + [os.path.join(bin_dir, tool + cfg["suffix"])]


CONFIG = {}


def init_worker(cfg):
    CONFIG.update(cfg)


# ------------------------------------------------------------ the run


def parse(argv):
    p = argparse.ArgumentParser(description="Compares two builds of qvxc byte for byte.")
    p.add_argument("--base-bin", required=True)
    p.add_argument("--candidate-bin", required=True)
    p.add_argument("--source", required=True, help="the source tree (for examples/)")
    p.add_argument("--shared", help="the shared folder holding corpus/ (default: SOURCE/../shared)")
    p.add_argument("--seeds", type=int, default=200, help="random maps, seeds 0..N-1 (default 200)")
    p.add_argument("--env", action="append", default=[], metavar="VAR=VALUE")
    p.add_argument("--keep-in", help="where the folder of differing cases goes (default: the temp folder)")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--timeout", type=float, default=300, help="seconds per program run (default 300)")
    p.add_argument("--candidate-windows", action="store_true", help="a Windows build (.exe, CR LF line ends)")
    p.add_argument("--candidate-runner", default="", help="command that runs the candidate's programs (emulator)")
    args = p.parse_args(argv)  # exits with status 2 on bad arguments
    if args.seeds < 0 or args.jobs < 1 or args.timeout <= 0:
        raise SetupError("--seeds must be >= 0, --jobs >= 1, --timeout > 0")
    for setting in args.env:
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", setting, re.DOTALL):
            raise SetupError("--env takes VAR=VALUE, not %r" % setting)
    suffixes = ((args.base_bin, ""), (args.candidate_bin, ".exe" if args.candidate_windows else ""))
    for bin_dir, suffix in suffixes:
        for tool in TOOLS:
            if not os.access(os.path.join(bin_dir, tool + suffix), os.X_OK):
                raise SetupError("no %s in %s" % (tool + suffix, bin_dir))
    return args


def main(argv):
    try:
        args = parse(argv)
    except SetupError as e:
        print("sameness: " + str(e), file=sys.stderr)
        return 2
    source = os.path.abspath(args.source)
    corpus = os.path.normpath(os.path.join(args.shared or os.path.join(source, "..", "shared"), "corpus"))
    have_corpus = os.path.isdir(corpus)
    cases = case_list(have_corpus, args.seeds)
    missing = [c for c in cases if c[0] == "corpus" and not os.path.isfile(os.path.join(corpus, c[2][0]))]
    cases = [c for c in cases if c not in missing]

    work = tempfile.mkdtemp(prefix="qvxc-sameness-")
    cfg = {
        "base_bin": os.path.abspath(args.base_bin),
        "cand_bin": os.path.abspath(args.candidate_bin),
        "source": source,
        "corpus": os.path.abspath(corpus),
        "work": work,
        "env": args.env,
        "timeout": args.timeout,
        "windows": args.candidate_windows,
        "suffix": ".exe" if args.candidate_windows else "",
        "runner": shlex.split(args.candidate_runner),
    }
    differing = []
    error = None
    try:
        with multiprocessing.Pool(args.jobs, initializer=init_worker, initargs=(cfg,)) as pool:
            for index, (note, problem) in enumerate(pool.imap(check_case, enumerate(cases))):
                if problem:
                    error = problem
                    break
                if note:
                    differing.append(index)
                    print("%s: %s" % (cases[index][1], note), flush=True)
        kept = None
        if differing and not error:
            keep_in = args.keep_in or tempfile.gettempdir()
            os.makedirs(keep_in, exist_ok=True)
            kept = tempfile.mkdtemp(prefix="differ-%s-" % time.strftime("%Y%m%d-%H%M%S"), dir=keep_in)
            for index in differing:
                slug = os.path.splitext(cases[index][1])[0].replace("/", "_").replace(" ", "_")
                shutil.move(os.path.join(work, "%04d" % index), os.path.join(kept, slug))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if error:
        print("sameness: " + error, file=sys.stderr)
        return 2
    kinds = ("example", "foreign", "corpus", "random", "grid")
    counts = {kind: sum(1 for c in cases if c[0] == kind) for kind in kinds}
    counts["example"] += counts["foreign"]
    if not have_corpus:
        corpus_part = "corpus skipped: no folder %s" % corpus
    else:
        corpus_part = "corpus %d" % counts["corpus"]
        if missing:
            corpus_part += " (%d missing: %s)" % (len(missing), ", ".join(m[2][0] for m in missing))
    parts = "example %d, %s, random %d, grid %d" % (counts["example"], corpus_part, counts["random"],
                                                    counts["grid"])
    also = ""
    if args.env:
        also = "; candidate also run with " + ", ".join(args.env)
    verdict = "all identical"
    if differing:
        verb = "differs" if len(differing) == 1 else "differ"
        verdict = "%d %s (kept in %s)" % (len(differing), verb, kept)
    print("sameness: %d cases (%s)%s: %s" % (len(cases), parts, also, verdict))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
