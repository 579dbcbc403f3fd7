#!/usr/bin/env bash
# Times whole qvxc compiles of the corpus maps and of generated large maps: bench/run.py --help.
cd "$(dirname "$0")/.." && bash scripts/setup.sh && exec python3 bench/run.py "$@"
