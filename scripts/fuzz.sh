#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each one for a
# bounded time, starting from its seeds (fuzz/corpus/TARGET) and the inputs of
# earlier findings (fuzz/regressions/TARGET). Inputs that reach new code
# collect in build/fuzz/grown/TARGET for the next run.
#
#   scripts/fuzz.sh [--seconds N] [TARGET...]
#
# TARGET: map_reader, wad_lookup, bmp_reader, map_grammar, split_read (default: all five).
# --seconds N: how long each target runs (default 60).
#
# Any finding fails the run: a crash, a sanitizer report, a leak, one input
# running longer than 30 seconds or the process using more than 2 GiB. Its
# input is kept in build/fuzz/findings/TARGET/; once the fault is fixed, add
# it to fuzz/regressions/TARGET/ so that the test suite replays it.
#
# Prints one line per target: executions, time, peak memory, corpus size.
# Exit status: 0 nothing found, 1 some target found something, 2 setup failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while (($#)); do
  case "$1" in
    --seconds) (($# >= 2)) || { sed -n '8p' "$0" | sed 's/^# *//' >&2; exit 2; }; seconds="$2"; shift 2 ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    map_reader | wad_lookup | bmp_reader | map_grammar | split_read) targets+=("$1"); shift ;;
    *) echo "fuzz: unknown argument: $1" >&2; exit 2 ;;
  esac
done
((${#targets[@]})) || targets=(map_reader wad_lookup bmp_reader map_grammar split_read)
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz: --seconds takes a whole number" >&2; exit 2; }

bash scripts/setup.sh
mkdir -p build
log="build/fuzz-build.log"
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j2 --target "${targets[@]/#/fuzz_}"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "fuzz: the fuzz targets do not build (log: $log)" >&2
  exit 2
fi

# The largest input each target is given: enough for a few dozen brushes, a
# small archive or bitmap, while every input stays fast to run.
declare -A max_len=([map_reader]=4096 [wad_lookup]=4096 [bmp_reader]=4096 [map_grammar]=2048 [split_read]=4096)
found=0
for target in "${targets[@]}"; do
  work="build/fuzz/grown/$target"
  findings="build/fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  corpora=("$work" "fuzz/corpus/$target")
  [[ -d "fuzz/regressions/$target" ]] && corpora+=("fuzz/regressions/$target")
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=2048
    -max_len="${max_len[$target]}" -print_final_stats=1 -artifact_prefix="$findings/")
  [[ -f "fuzz/$target.dict" ]] && options+=(-dict="fuzz/$target.dict")
  run_log="build/fuzz/$target.log"
  status=0
  "build/fuzz/bin/fuzz_$target" "${options[@]}" "${corpora[@]}" >"$run_log" 2>&1 || status=$?
  figure() { sed -n "s/^stat::$1: *//p" "$run_log" | tail -n 1; }
  if ((status != 0)); then
    found=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz:|.*runtime error)' "$run_log" | head -n 5 >&2 || true
    echo "fuzz: $target FOUND A FAULT (exit status $status); input in $findings, log $run_log"
  else
    echo "fuzz: $target: $(figure number_of_executed_units) executions in ${seconds} s," \
      "peak $(figure peak_rss_mb) MB, corpus $(find "$work" -type f | wc -l) inputs"
  fi
done
exit "$found"
