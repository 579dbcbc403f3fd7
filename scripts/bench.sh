#!/usr/bin/env bash
# Times whole qvxc runs (release build) on the big maps of the shared corpus
# and prints the figures. A benchmark, not a test: nothing is asserted.
#
#   scripts/bench.sh [RUNS [CORPUS]]
#
# RUNS: runs per map (default 5); the fastest and the median are printed.
# CORPUS: the corpus folder (default ../shared/corpus beside the project).
# Each map is set up the way the corpus test sets it up: the corpus archives
# beside it, an empty archive for each listed archive the corpus lacks, and
# placeholder.wad (64 x 64) for the textures no corpus archive holds.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
runs="${1:-5}"
corpus="$(realpath "${2:-../shared/corpus}")"
[[ -d "$corpus" ]] || { echo "no corpus at $corpus" >&2; exit 1; }

maps=(
  maps/msrevive-map-sources/skycastle.map
  maps/msrevive-map-sources/MSC_Tutorial.map
  maps/msrevive-map-sources/heras2.map
  maps-modern/msrevive-map-sources/islesofdread1.map
  maps/msrevive-map-sources/insane.map
  maps/msrevive-map-sources/insomnia.map
)

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qvxc qvxwad qvxprep -j "$(nproc)" >/dev/null
bin="$PWD/build/release/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvxc-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The usable archives and every texture name they hold (upper case).
mkdir "$work/archives"
: >"$work/held.txt"
for archive in "$corpus"/wads/*/*.wad; do
  if listing="$("$bin/qvxwad" --list "$archive" 2>/dev/null)"; then
    cp "$archive" "$work/archives/"
    printf '%s\n' "$listing" | cut -f1 | tr '[:lower:]' '[:upper:]' >>"$work/held.txt"
  fi
done
: >"$work/empty.txt"

upper() { tr '[:lower:]' '[:upper:]' <<<"$1"; }

prepare() {  # map path under the corpus, folder -> prints the map's file name
  local source="$corpus/$1" dir="$2" name value piece base listed extra
  name="$(basename "$1")"
  cp "$work"/archives/*.wad "$dir/"
  if [[ "$1" == maps-modern/* ]]; then
    "$bin/qvxprep" --wad-basenames "$source" "$dir/source.map"
  else
    cp "$source" "$dir/source.map"
  fi
  # Placeholders for the texture names no archive holds, once each.
  awk '/^\( / { print $16 }' "$dir/source.map" | awk '!seen[toupper($0)]++' |
    while IFS= read -r texture; do
      grep -qxF -- "$(upper "$texture")" "$work/held.txt" ||
        printf 'texture %s 64 64 checker #c000c0 #202020 16\n' "$texture"
    done >"$dir/placeholder.txt"
  "$bin/qvxwad" "$dir/placeholder.txt" "$dir/placeholder.wad"
  # Empty stand-ins for listed archives the corpus lacks; the corpus
  # archives not listed yet and the placeholders join the list.
  value="$(grep -m1 '^"wad" "' "$dir/source.map" | sed 's/^"wad" "//; s/"$//')"
  listed=""
  IFS=';' read -ra pieces <<<"$value"
  for piece in "${pieces[@]}"; do
    base="${piece##*[/\\]}"
    listed+="|$(upper "$base")|"
    [[ -z "$base" ]] && continue
    ls "$work/archives" | tr '[:lower:]' '[:upper:]' | grep -qxF -- "$(upper "$base")" ||
      "$bin/qvxwad" "$work/empty.txt" "$dir/$base"
  done
  extra=""
  for archive in "$work"/archives/*.wad; do
    base="$(basename "$archive")"
    [[ "$listed" == *"|$(upper "$base")|"* ]] || extra+=";$base"
  done
  extra+=";placeholder.wad"
  [[ -z "$value" ]] && extra="${extra#;}"
  NEW_VALUE="$value$extra" awk '
    !done && index($0, "\"wad\" \"") == 1 { print "\"wad\" \"" ENVIRON["NEW_VALUE"] "\""; done = 1; next }
    { print }' "$dir/source.map" >"$dir/$name"
  echo "$name"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

printf '%-20s %9s %6s %9s %9s %9s %10s %10s\n' map bytes exit entities polygons textures fastest_s median_s
for map in "${maps[@]}"; do
  [[ -f "$corpus/$map" ]] || continue
  dir="$work/$(basename "$map" .map)"
  mkdir "$dir"
  name="$(prepare "$map" "$dir")"
  times=()
  status=0
  for ((i = 0; i < runs; i++)); do
    start="$(now_ms)"
    status=0
    (cd "$dir" && "$bin/qvxc" "$name" out.qvx none.bmp >run.log) || status=$?
    times+=($(($(now_ms) - start)))
  done
  count() { sed -n "s/^$1:\t//p" "$dir/run.log"; }
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  printf '%-20s %9s %6s %9s %9s %9s %10.3f %10.3f\n' "$name" "$(stat -c %s "$corpus/$map")" "$status" \
    "$(count Entities)" "$(count Polygons)" "$(count Textures)" \
    "$(awk "BEGIN { print ${sorted[0]} / 1000 }")" "$(awk "BEGIN { print ${sorted[$((runs / 2))]} / 1000 }")"
  [[ $status -eq 0 ]] || echo "  ($name: $(tail -n 1 "$dir/run.log"))"
done
