#!/usr/bin/env bash
# Proof of sameness: builds the working tree's programs and a baseline, then
# runs both on the bundled example, the corpus and seeded random maps and
# compares standard output, exit status, output files and leftovers byte for
# byte (tests/reference/sameness.py does the comparing).
#
#   scripts/sameness.sh [--base REV | --base-bin DIR | --windows] [--seeds N] [--env VAR=VALUE ...]
#
# --base REV (default HEAD): the baseline is built once from a temporary
#   worktree of REV and kept in build/sameness/<commit>/bin for later runs.
# --base-bin DIR: the baseline is the qvxc, qvxprep and qvxwad already in DIR.
# --seeds N: random maps with seeds 0..N-1 (default 200).
# --env VAR=VALUE: runs the candidate once more with that setting (repeatable).
# --windows: the candidate is the working tree's Windows build (the windows
#   preset, run under Wine), the baseline its Linux release build; standard
#   output must agree apart from the CR before every LF.
#
# Exit status: 0 all identical, 1 some case differs, 2 the comparison could not
# be set up (bad arguments, a failed build, missing programs).
set -euo pipefail
shopt -s inherit_errexit
trap 'echo "sameness: setup failed (line $LINENO)" >&2; exit 2' ERR
cd "$(dirname "$0")/.."

usage() {
  sed -n '7p' "$0" | sed 's/^# *//' >&2
  exit 2
}
fail() {
  echo "sameness: $*" >&2
  exit 2
}

base=""
base_bin=""
sha=""
windows=0
compare_args=()
while (($#)); do
  case "$1" in
    --base) (($# >= 2)) || usage; base="$2"; shift 2 ;;
    --base-bin) (($# >= 2)) || usage; base_bin="$2"; shift 2 ;;
    --windows) windows=1; shift ;;
    --seeds | --env) (($# >= 2)) || usage; compare_args+=("$1" "$2"); shift 2 ;;
    -h | --help) usage ;;
    *) echo "sameness: unknown argument: $1" >&2; usage ;;
  esac
done
[[ -n "$base" && -n "$base_bin" ]] && fail "give --base or --base-bin, not both"
((windows)) && [[ -n "$base$base_bin" ]] && fail "--windows compares with the working tree's own Linux build: no --base or --base-bin"
if ((windows)); then
  base_label="the working tree's Linux build"
elif [[ -n "$base_bin" ]]; then
  [[ -d "$base_bin" ]] || fail "no folder $base_bin"
  base_bin="$(cd "$base_bin" && pwd)"
  base_label="$base_bin"
else
  base="${base:-HEAD}"
  sha="$(git rev-parse --verify --quiet "$base^{commit}")" || fail "no commit $base"
  base_label="$base ($sha)"
fi

bash scripts/setup.sh >&2
mkdir -p build/sameness

# Build logs go to files: standard output carries only the comparison.
build_log="build/sameness/candidate-build.log"
echo "sameness: building the working tree (release)" >&2
if ! { cmake --preset release && cmake --build --preset release --target qvxc qvxprep qvxwad -j2; } \
  >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  fail "the working tree does not build (log: $build_log)"
fi
candidate_bin="$PWD/build/release/bin"

if ((windows)); then
  base_bin="$candidate_bin"
  candidate_bin="$PWD/build/windows/bin"
  build_log="build/sameness/windows-build.log"
  echo "sameness: building the working tree (windows)" >&2
  if ! { cmake --preset windows && cmake --build --preset windows --target qvxc qvxprep qvxwad -j2; } \
    >"$build_log" 2>&1; then
    tail -n 30 "$build_log" >&2
    fail "the working tree does not build for Windows (log: $build_log)"
  fi
  runner="$(printf '%q %q' "$PWD/cmake/wine-run.sh" "$PWD/build/windows/wine")"
  compare_args+=(--candidate-windows --candidate-runner "$runner")
fi

if [[ -n "$sha" ]]; then
  cache="$PWD/build/sameness/$sha"
  base_bin="$cache/bin"
  mkdir -p "$cache"
  # One build per commit even when two comparisons start at once.
  exec 9>"$cache/lock"
  if command -v flock >/dev/null; then flock 9; fi
  if [[ ! -f "$base_bin/built" ]]; then
    echo "sameness: building $base_label in $cache" >&2
    rm -rf "$cache/src" "$cache/build" "$base_bin"
    # --force: an interrupted run may have left the worktree registered.
    git worktree add --force --detach --quiet "$cache/src" "$sha"
    log="$cache/build.log"
    built=0
    # The commit's own release preset, when it has one, gives the same flags
    # as the candidate's build.
    configure=(cmake -S . -B "$cache/build" -DCMAKE_BUILD_TYPE=Release -DQVXC_BUILD_TESTS=OFF)
    [[ -f "$cache/src/CMakePresets.json" ]] &&
      configure=(cmake --preset release -B "$cache/build" -DQVXC_BUILD_TESTS=OFF)
    if (cd "$cache/src" && "${configure[@]}" &&
      cmake --build "$cache/build" --target qvxc qvxprep qvxwad -j2) >"$log" 2>&1; then
      mkdir -p "$base_bin"
      cp "$cache"/build/bin/{qvxc,qvxprep,qvxwad} "$base_bin/" && built=1
    fi
    # The worktree and the object files are only means to the three programs.
    git worktree remove --force "$cache/src"
    rm -rf "$cache/build"
    ((built)) || { tail -n 30 "$log" >&2; fail "$base_label does not build (log: $log)"; }
    touch "$base_bin/built"
  fi
  exec 9>&-
fi

changed="$(git status --porcelain | wc -l)"
candidate_label="the working tree"
((windows)) && candidate_label="the working tree's Windows build under Wine"
echo "sameness: baseline $base_label, candidate $candidate_label ($changed changed or new files against HEAD)"
exec python3 tests/reference/sameness.py --base-bin "$base_bin" --candidate-bin "$candidate_bin" \
  --source "$PWD" --shared "$PWD/../shared" --keep-in "$PWD/build/sameness" "${compare_args[@]}"
