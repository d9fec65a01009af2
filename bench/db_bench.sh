#!/usr/bin/env bash
# Database benchmark: the query engine against the sqlite3 tool on the same file.
# Builds an optimised, unsanitised copy in build/bench and runs it. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v sqlite3 >/dev/null || { echo "the sqlite3 command-line tool is needed (apt-get install sqlite3)"; exit 1; }
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=OFF >/dev/null
cmake --build build/bench --target tarnel_repos_bench
./build/bench/tarnel_repos/tarnel_repos_bench "$(command -v sqlite3)"
