#!/usr/bin/env python3
"""Times whole qvxc compiles (release build) and prints the figures.

A benchmark, not a test: nothing is asserted. The sets of maps:

  corpus      the maps of the shared corpus (../shared/corpus beside the
              project, skipped when absent), set up as the corpus test does:
              four big ones and the two small ones, insane and insomnia
  small       the two small corpus maps alone
  city, terrain, cluster, primitives
              maps written by genmap.py (see there), one per size
  shapes      single brushes that cost the most per brush
  huge        a city of 1,000,000 brushes in one entity; only when named

Each map is compiled RUNS times (5; 50 for a map whose first compile takes
under 50 ms of wall or CPU time, where the machine's noise is as large as the
time; 1 for huge). The table gives the wall time (median and fastest), the
CPU time (user + system, median), the peak resident memory of the compiler
(largest of the runs), its page faults and context switches (medians), the sizes in and out, the exit status, the number of
runs and the polygon count. qvxc runs with QVXC_STAGE_TIMES=1; when it
answers with a `qvxc: stage times:` line on standard error, the median of
each stage is shown too, else `-`.

--threads 1,0 runs every map once per value of QVXC_THREADS, rows side by
side, each map followed by every variant's CPU time against that of its own
program at one thread (when 1 is among the values). 0 is qvxc's default,
which counts threads by the map's size; "all" is every hardware thread. A
thread table: --threads 1,2,4,8,all,0. A map's variants take turns, one compile of each and again, so that
the machine's changing load falls on all of them alike. --compare-bin DIR
runs DIR/qvxc as well, on the same maps, and checks that every variant
writes the same output file and standard output as the first ("identical"
or "DIFFER"). --older COMMAND (or QVXC_BENCH_OLDER) runs
another compiler on the small corpus maps beside qvxc, for comparison.
"""
import argparse
import filecmp
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True  # no cache files beside the sources
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, 'tests', 'reference'))
import compare  # noqa: E402  (sets corpus maps up as the corpus test does)
import genmap  # noqa: E402

SMALL_CORPUS_MAPS = [
    'maps/msrevive-map-sources/insane.map',
    'maps/msrevive-map-sources/insomnia.map',
]
CORPUS_MAPS = [
    'maps/msrevive-map-sources/skycastle.map',
    'maps/msrevive-map-sources/MSC_Tutorial.map',
    'maps/msrevive-map-sources/heras2.map',
    'maps-modern/msrevive-map-sources/islesofdread1.map',
] + SMALL_CORPUS_MAPS

# Brush counts per kind. Today the time grows with the square of the brush
# count (a city of 100,000 brushes takes minutes), and the other kinds cost
# more per brush: a cluster overlaps far more, and primitives have many planes
# per brush and cones whose sides all meet at the apex (6,250 of them take
# about twenty seconds and write over 200 MB), so their sets stop earlier.
DEFAULT_SIZES = {
    'city': [1000, 6250, 25000, 100000],
    'terrain': [1000, 6250, 25000],
    'cluster': [1000, 6250],
    'primitives': [1000],
}
QUICK_SIZES = {'city': [1000, 6250], 'terrain': [1000], 'cluster': [1000], 'primitives': [1000]}
# One entity of a million small brushes: the city generator at that size (a
# map of about 630 MB, written in about half a minute). Compiling it takes
# about ten seconds and most of a gigabyte, and writes 1.4 GB, so it runs
# only when named, once unless --runs says.
HUGE_KIND, HUGE_SIZE = 'city', 1000000
ALL_KINDS = ['corpus', 'small'] + list(genmap.KINDS) + ['shapes', 'huge']
DEFAULT_KINDS = [kind for kind in ALL_KINDS if kind not in ('small', 'huge')]
# Runs per map unless --runs says: a compile of a few milliseconds varies
# with the machine's load by as much as it takes, and only many runs give a
# median worth comparing.
DEFAULT_RUNS = 5
SHORT_RUN_S = 0.05
SHORT_RUNS = 50
# The other compiler's command: its program and arguments, with {map},
# {out} and {bmp} standing for the names (appended in that order when none
# of them appears), run in the map's folder.
OLDER_ENV = 'QVXC_BENCH_OLDER'
STAGES = ['read', 'polygons', 'union', 'write']
STAGE_LINE = re.compile(rb'^qvxc: stage times:((?: \S+ [0-9.eE+-]+)+)\s*$', re.M)
# The maps are compiled without a preview bitmap, which qvxc notes on standard error.
NO_PREVIEW_LINE = re.compile(rb'^qvxc: none\.bmp: preview bitmap not used: ')


def say(text=''):
    print(text, flush=True)


def fail(text):
    sys.stderr.write('run.py: %s\n' % text)
    sys.exit(1)


def build_release():
    """Configures and builds the release preset; returns its program folder."""
    for command in (['cmake', '--preset', 'release'],
                    ['cmake', '--build', '--preset', 'release', '--target', 'qvxc', 'qvxwad', 'qvxprep',
                     '-j2']):
        done = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.stderr.write(done.stdout.decode(errors='replace'))
            fail('build failed: %s' % ' '.join(command))
    return os.path.join(ROOT, 'build', 'release', 'bin')


# ---------------------------------------------------------------- timing

def count_brushes(path):
    """Brushes are the blocks inside an entity block."""
    depth = brushes = 0
    with open(path, 'rb') as f:
        for line in f:
            if line.startswith(b'{'):
                depth += 1
                brushes += depth == 2
            elif line.startswith(b'}'):
                depth -= 1
    return brushes


# The compiler is started by a small fresh Python that spawns it and reports
# its resource use. Started straight from this process, the child's peak
# memory would start from this process's own (exec keeps the larger peak),
# which grows with the generated maps. It is spawned, not forked: a fork
# copies the Python's page tables, which on a virtual machine took over ten
# milliseconds, as long as a small map's whole compile.
SPAWN = """
import os, sys, time
folder, out, err, *argv = sys.argv[1:]
os.chdir(folder)
streams = [os.open(os.devnull, os.O_RDONLY)]
streams += [os.open(p, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644) for p in (out, err)]
actions = [(os.POSIX_SPAWN_DUP2, fd, target) for target, fd in enumerate(streams)]
start = time.perf_counter()
try:
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
except OSError:
    print(0, 0, 0, 127, 0, 0)
    sys.exit(0)
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
print(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status),
      usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw + usage.ru_nivcsw)
"""

def compile_command(program, map_path, out_name):
    """The command line of one compile: qvxc's own (a path), or the older
    compiler's (a list of words with the placeholders)."""
    names = {'map': os.path.basename(map_path), 'out': out_name, 'bmp': 'none.bmp'}
    if isinstance(program, str):
        return [program, names['map'], names['out'], names['bmp']]
    marks = ['{%s}' % key for key in names]
    if not any(mark in word for word in program for mark in marks):
        return program + [names['map'], names['out'], names['bmp']]
    command = []
    for word in program:
        for key, value in names.items():
            word = word.replace('{%s}' % key, value)
        command.append(word)
    return command


def run_once(program, map_path, out_name, env):
    """One compile in the map's folder: wall and CPU seconds, peak MiB, exit
    status, standard output and error."""
    folder = os.path.dirname(map_path)
    log = os.path.join(folder, out_name + '.out')
    err = os.path.join(folder, out_name + '.err')
    command = compile_command(program, map_path, out_name)
    report = subprocess.run([sys.executable, '-S', '-c', SPAWN, folder, log, err] + command, env=env,
                            stdout=subprocess.PIPE, check=True).stdout.split()
    with open(log, 'rb') as f:
        stdout = f.read()
    with open(err, 'rb') as f:
        stderr = f.read()
    return {
        'wall': float(report[0]),
        'cpu': float(report[1]),
        'peak': int(report[2]) / 1024.0,  # KiB on Linux
        'exit': int(report[3]),
        'faults': int(report[4]),
        'switches': int(report[5]),
        'stdout': stdout,
        'stderr': stderr,
    }


def stage_times(stderr):
    match = STAGE_LINE.search(stderr)
    if not match:
        return None
    words = match.group(1).split()
    return {words[i].decode(): float(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def measure(runners, map_path, runs):
    """`runs` compiles of the map by each of `runners` (program, output name,
    environment), taken in turn, one of each and again, so that the machine's
    load falls on every variant alike; a callable decides the number from
    the first compile's time: the smaller of wall and CPU time, as a loaded
    machine stretches the wall time of a short run several times over.
    Returns a row for each runner."""
    results = [[run_once(program, map_path, out_name, env)] for program, out_name, env in runners]
    if callable(runs):
        runs = runs(min(results[0][0]['wall'], results[0][0]['cpu']))
    for _ in range(runs - 1):
        for index, (program, out_name, env) in enumerate(runners):
            results[index].append(run_once(program, map_path, out_name, env))
    return [summarize(r, map_path, out_name) for r, (_, out_name, _) in zip(results, runners)]


def summarize(results, map_path, out_name):
    """One variant's row from its compiles."""
    walls = [r['wall'] for r in results]
    row = {
        'runs': len(results),
        'median': statistics.median(walls),
        'fastest': min(walls),
        'cpu': statistics.median(r['cpu'] for r in results),
        'peak': max(r['peak'] for r in results),
        'faults': statistics.median(r['faults'] for r in results),
        'switches': statistics.median(r['switches'] for r in results),
        'exit': results[-1]['exit'],
        'stdout': results[-1]['stdout'],
        'output': os.path.join(os.path.dirname(map_path), out_name),
        'notes': [],
    }
    counts = dict(re.findall(rb'^(Entities|Polygons|Textures):\t(\d+)$', row['stdout'], re.M))
    row['polygons'] = counts.get(b'Polygons', b'-').decode()
    written = row['exit'] == 0 and os.path.exists(row['output'])
    row['bytes_out'] = os.path.getsize(row['output']) if written else 0
    stages = [stage_times(r['stderr']) for r in results]
    row['stages'] = []
    for stage in STAGES:
        values = [s[stage] for s in stages if s is not None and stage in s]
        row['stages'].append('%.3f' % statistics.median(values) if len(values) == len(results) else '-')
    # Anything else on standard error, or a failing run's last line, is worth a look.
    others = [line for line in results[-1]['stderr'].splitlines()
              if not STAGE_LINE.match(line) and not NO_PREVIEW_LINE.match(line)]
    row['notes'] += [line.decode(errors='replace') for line in others[:3]]
    if row['exit'] != 0 and row['stdout']:
        row['notes'].append(row['stdout'].splitlines()[-1].decode(errors='replace'))
    return row


# ---------------------------------------------------------------- the table

COLUMNS = [('map', '%-22s'), ('variant', '%-10s'), ('brushes', '%8s'), ('bytes_in', '%11s'),
           ('bytes_out', '%11s'), ('exit', '%4s'), ('polygons', '%9s'), ('runs', '%4s'), ('median_s', '%9s'),
           ('fastest_s', '%9s'), ('cpu_s', '%8s'), ('peak_MiB', '%8s'), ('faults', '%8s'), ('ctxsw', '%7s'), ('read_s', '%7s'),
           ('poly_s', '%7s'), ('union_s', '%7s'), ('write_s', '%7s')]


def table_line(values, variants):
    cells = []
    for (name, width), value in zip(COLUMNS, values):
        if name == 'variant' and not variants:
            continue
        cells.append(width % value)
    return ' '.join(cells).rstrip()


def print_row(name, brushes, bytes_in, variant, row, variants, noted):
    say(table_line([name, variant, brushes, bytes_in, row['bytes_out'], row['exit'], row['polygons'], row['runs'],
                    '%.4f' % row['median'], '%.4f' % row['fastest'], '%.4f' % row['cpu'],
                    '%.1f' % row['peak'], '%d' % row['faults'], '%d' % row['switches']] + row['stages'],
                   variants))
    for note in row['notes']:
        if note not in noted:
            noted.add(note)
            say('    (%s: %s)' % (name, note))


def difference(rows):
    """What differs between the first variant's results and any other's
    (exit status, standard output, output file), or None."""
    first = rows[0]
    for row in rows[1:]:
        if row['exit'] != first['exit']:
            return 'exit status'
        if row['stdout'] != first['stdout']:
            return 'standard output'
        written = [os.path.exists(r['output']) for r in (first, row)]
        if written[0] != written[1]:
            return 'output file'
        if written[0] and not filecmp.cmp(first['output'], row['output'], shallow=False):
            return 'output file'
    return None


def parse_list(text, convert, what):
    try:
        values = [convert(piece) for piece in text.split(',') if piece]
    except ValueError:
        fail('%s: expected a comma-separated list, got %r' % (what, text))
    if not values:
        fail('%s: empty list' % what)
    return values


def main():
    parser = argparse.ArgumentParser(
        description='Times whole qvxc compiles of the corpus maps and of generated large maps.',
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog='A million small brushes in one entity: --kinds huge (a city of %d brushes, about\n'
               '630 MB of map; compiling it takes about ten seconds, most of a gigabyte of memory\n'
               'and 1.4 GB of disk; one run '
               'unless --runs says). --kinds city --sizes %d is the same map, run as often as others.\n'
               '\n'
               'Another compiler beside qvxc on the small corpus maps (insane, insomnia; --kinds small\n'
               'runs them alone):\n'
               '  --older "PROGRAM ARGS..."   or   %s="PROGRAM ARGS..."\n'
               'the words of its command line, run in the map\'s folder, with {map}, {out}\n'
               'and {bmp} standing for the map, the output and the (missing) preview bitmap;\n'
               'when none of them appears the three names are appended in that order, e.g.\n'
               '  --older "/opt/old/compile"   or   --older "wine C:/old/compile.exe {map} {out}"\n'
               'Without it only qvxc runs; no other compiler is ever looked for.'
               % (HUGE_SIZE, HUGE_SIZE, OLDER_ENV))
    parser.add_argument('--kinds', default=','.join(DEFAULT_KINDS),
                        help='comma-separated, from %s (default: all but small, which corpus holds, and huge)' %
                        ','.join(ALL_KINDS))
    defaults = '; '.join('%s %s' % (kind, ' '.join(map(str, sizes))) for kind, sizes in DEFAULT_SIZES.items())
    parser.add_argument('--sizes', help='comma-separated brush counts for every generated kind '
                        '(default: %s)' % defaults)
    parser.add_argument('--runs', type=int,
                        help='compiles per map (default %d; %d for a map whose first compile takes under %d ms of wall or CPU time; '
                        '1 for huge)' % (DEFAULT_RUNS, SHORT_RUNS, SHORT_RUN_S * 1000))
    parser.add_argument('--quick', action='store_true',
                        help='one run per map, small sizes only (city 1000 6250, others 1000)')
    parser.add_argument('--threads', help='comma-separated QVXC_THREADS values, each map run under each ("all": '
                        'every hardware thread; 0: qvxc\'s default, by the map\'s size)')
    parser.add_argument('--compare-bin', metavar='DIR',
                        help='a second build\'s program folder: run its qvxc too and compare the results')
    parser.add_argument('--bin', metavar='DIR', help='use this program folder instead of building release')
    parser.add_argument('--older', metavar='COMMAND',
                        help='another compiler\'s command line, run beside qvxc on the small corpus maps '
                        '(default: $%s; see below)' % OLDER_ENV)
    parser.add_argument('--seed', type=int, default=1, help='seed of the generated maps (default 1)')
    parser.add_argument('--corpus', default=os.path.join(ROOT, '..', 'shared', 'corpus'),
                        help='the corpus folder (default ../shared/corpus beside the project)')
    parser.add_argument('--keep', action='store_true', help='keep the work folder and print its name')
    args = parser.parse_args()

    kinds = parse_list(args.kinds, str, '--kinds')
    for kind in kinds:
        if kind not in ALL_KINDS:
            fail('--kinds: unknown kind %r (expected %s)' % (kind, ', '.join(ALL_KINDS)))
    if args.runs is not None and args.runs < 1:
        fail('--runs must be at least 1')
    older_text = args.older if args.older is not None else os.environ.get(OLDER_ENV, '')
    try:
        older = shlex.split(older_text)
    except ValueError as error:
        fail('--older: %s' % error)
    if older:
        # Found now: the compiles run in the maps' folders.
        found = shutil.which(older[0])
        if found is None:
            fail('--older: no program %r' % older[0])
        older[0] = os.path.abspath(found)
    threads = parse_list(args.threads, str, '--threads') if args.threads else [None]
    sizes = parse_list(args.sizes, int, '--sizes') if args.sizes else None
    if sizes and min(sizes) < 1:
        fail('--sizes: brush counts must be at least 1')

    bin_dir = os.path.abspath(args.bin) if args.bin else build_release()
    binaries = [('', os.path.join(bin_dir, 'qvxc'))]
    if args.compare_bin:
        other = os.path.join(os.path.abspath(args.compare_bin), 'qvxc')
        binaries = [('this', binaries[0][1]), ('other', other)]
    for _, qvxc in binaries:
        if not os.access(qvxc, os.X_OK):
            fail('no program at %s' % qvxc)
    if older and not args.compare_bin:
        binaries = [('qvxc', binaries[0][1])]
    variants = [(label, qvxc, t) for label, qvxc in binaries for t in threads]
    several = len(variants) > 1 or bool(older)
    small_corpus = {os.path.basename(relative) for relative in SMALL_CORPUS_MAPS}

    work = tempfile.mkdtemp(prefix='qvxc-bench-')
    try:
        maps = []  # (name, path, bytes in, runs unless --runs says)
        if 'corpus' in kinds or 'small' in kinds:
            corpus = os.path.abspath(args.corpus)
            tools = [os.path.join(bin_dir, t) for t in ('qvxwad', 'qvxprep')]
            if not all(os.access(t, os.X_OK) for t in tools):
                say('no qvxwad and qvxprep in %s: the corpus maps are left out' % bin_dir)
            elif os.path.isdir(corpus):
                for relative in CORPUS_MAPS if 'corpus' in kinds else SMALL_CORPUS_MAPS:
                    source = os.path.join(corpus, relative)
                    if os.path.isfile(source):
                        folder = os.path.join(work, 'corpus', os.path.basename(relative)[:-len('.map')])
                        os.makedirs(folder)
                        name = compare.set_up_corpus_map(corpus, relative, relative.startswith('maps-modern/'),
                                                         folder, bin_dir)
                        maps.append((name, os.path.join(folder, name), os.path.getsize(source), None))
            else:
                say('no corpus at %s: its maps are left out' % corpus)
        generated = [(kind, size, None) for kind in genmap.KINDS if kind in kinds
                     for size in sizes or (QUICK_SIZES if args.quick else DEFAULT_SIZES)[kind]]
        if 'huge' in kinds and (HUGE_KIND, HUGE_SIZE, None) not in generated:
            generated.append((HUGE_KIND, HUGE_SIZE, 1))
        for kind, size, kind_runs in generated:
            folder = os.path.join(work, '%s-%d' % (kind, size))
            start = time.perf_counter()
            genmap.main(['genmap.py', kind, str(size), str(args.seed), folder])
            path = os.path.join(folder, '%s-%d.map' % (kind, size))
            say('generated %s (%.1f MB) in %.2f s' % (os.path.basename(path), os.path.getsize(path) / 1e6,
                                                     time.perf_counter() - start))
            maps.append((os.path.basename(path), path, os.path.getsize(path), kind_runs))
        if 'shapes' in kinds:
            for shape in genmap.SHAPES:
                path = genmap.write_shape(shape, os.path.join(work, 'shapes', shape))
                maps.append((os.path.basename(path), path, os.path.getsize(path), None))

        say()
        if args.quick:
            runs_said = '1 run per map'
        elif args.runs is not None:
            runs_said = '%d run(s) per map' % args.runs
        else:
            runs_said = '%d runs per map, %d when the first takes under %d ms' % (
                DEFAULT_RUNS, SHORT_RUNS, SHORT_RUN_S * 1000)
        say('%s; times in seconds, wall unless cpu; stage times %s' % (
            runs_said, 'are medians, - when qvxc does not report them'))
        if older:
            say('older compiler on %s: %s' % (', '.join(sorted(small_corpus)), shlex.join(older)))
        say(table_line([c[0] for c in COLUMNS], several))
        medians = {}
        for name, path, bytes_in, map_runs in maps:
            brushes = count_brushes(path)
            noted = set()
            # Every variant of a map runs as often as the first one's first
            # compile decided, so that their figures compare.
            decided = []

            def runs_for(first, map_runs=map_runs, decided=decided):
                if not decided:
                    if args.quick:
                        decided.append(1)
                    elif args.runs is not None:
                        decided.append(args.runs)
                    elif map_runs is not None:
                        decided.append(map_runs)
                    else:
                        decided.append(SHORT_RUNS if first < SHORT_RUN_S else DEFAULT_RUNS)
                return decided[0]
            map_variants = [(label, qvxc, t) for label, qvxc, t in variants]
            if older and name in small_corpus:
                map_variants.append(('older', older, None))
            runners = []
            for index, (label, program, t) in enumerate(map_variants):
                env = dict(os.environ, QVXC_STAGE_TIMES='1')
                if t is not None:
                    env['QVXC_THREADS'] = str(os.cpu_count() or 1) if t == 'all' else t
                runners.append((program, 'out%d.qvx' % index, env))
            rows = measure(runners, path, runs_for)
            for (label, _, t), row in zip(map_variants, rows):
                variant = '/'.join(p for p in (label, 't=%s' % t if t is not None else '') if p)
                medians[(name, variant)] = (row['median'], row['cpu'])
                print_row(name, brushes, bytes_in, variant, row, several, noted)
            # What more threads cost in processor time, against one thread's
            # of the same program.
            one = {label: row['cpu'] for (label, _, t), row in zip(map_variants, rows) if t == '1'}
            ratios = ['%s %.2f' % ('/'.join(p for p in (label, 't=%s' % t) if p), row['cpu'] / one[label])
                      for (label, _, t), row in zip(map_variants, rows)
                      if t not in (None, '1') and one.get(label, 0) > 0]
            if ratios:
                say('    %s: cpu against t=1: %s' % (name, ', '.join(ratios)))
            if len(rows) > 1:
                differs = difference(rows)
                say('    %s: %s' % (name, 'DIFFER (%s)' % differs if differs else 'identical'))
            for index in range(len(map_variants)):
                for suffix in ('', '.out', '.err'):
                    target = os.path.join(os.path.dirname(path), 'out%d.qvx%s' % (index, suffix))
                    if os.path.exists(target):
                        os.remove(target)

        # How the time grows: quadratic growth gives 16 for four times the brushes.
        city = sorted({int(n[len('city-'):-len('.map')]) for n, _, _, _ in maps if n.startswith('city-')})
        for size in city:
            if size % 4 == 0 and size // 4 in city:
                for label, _, t in variants:
                    variant = '/'.join(p for p in (label, 't=%s' % t if t is not None else '') if p)
                    small = medians[('city-%d.map' % (size // 4), variant)]
                    large = medians[('city-%d.map' % size, variant)]
                    ratios = ['%.1f' % (b / a) if a > 0 else '-' for a, b in zip(small, large)]
                    say('city time ratio %d/%d%s: wall %s, cpu %s (x4 brushes; 4 = linear, 16 = quadratic)' %
                        (size, size // 4, ' ' + variant if variant else '', *ratios))
    finally:
        if args.keep:
            say('work folder kept: %s' % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
