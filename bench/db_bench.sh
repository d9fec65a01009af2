#!/usr/bin/env bash
# Database benchmark: the query engine against the sqlite3 tool on the same file
# (library listing, single-row reads by key). Targets: the listing <= 1.5 x
# sqlite3, the reads <= 2 x.
# Both sides run in turn RUNS times; each figure is the median of its runs.
# Builds an optimised, unsanitised copy and runs it. Not run by CI.
#
# usage: bench/db_bench.sh
# env:   BUILD_DIR (build/bench)  SKIP_BUILD=1  JOBS (3)  RUNS (7)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
source "$ROOT/bench/common.sh"
command -v sqlite3 >/dev/null || { echo "the sqlite3 command-line tool is needed (apt-get install sqlite3)"; exit 1; }
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target tarnel_repos_bench -- -j"${JOBS:-3}"
fi
out="$("$BUILD_DIR/tarnel_repos/tarnel_repos_bench" --runs "${RUNS:-7}" "$(command -v sqlite3)")"
echo "$out"
# "(a) ... engine E us/query   sqlite3 S us/query   ratio R" -> "E S"
figures() {
  awk -v key="$1" 'index($0, key) == 1 {
    for (i = 1; i < NF; ++i) { if ($i == "engine") e = $(i + 1); if ($i == "sqlite3") s = $(i + 1) }
    print e, s }' <<<"$out"
}
echo
read -r engine cli <<<"$(figures "(a)")"
result db_listing "$engine" "$cli" us/query "<=1.5x"
read -r engine cli <<<"$(figures "(b)")"
result db_reads "$engine" "$cli" us/query "<=2x"
