#!/usr/bin/env bash
# Installs what is missing, checks the module edges (scripts/check_edges.py),
# that each procedure is one manager call (scripts/check_procedures.py),
# that the managers start no task outside the jobs (scripts/check_jobs.py) and
# that nothing removes or moves files around the one primitive that follows no
# link (scripts/check_removals.py),
# builds the sanitized test build and runs every test through CTest: every test
# executable whole (the longest in shards) with its cases shuffled (see
# tarnel_add_test in cmake/TarnelTargets.cmake). Arguments go to CTest
# (`-R server`, `-L whole`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/check_edges.py
python3 scripts/check_procedures.py
python3 scripts/check_jobs.py
python3 scripts/check_removals.py
source scripts/ccache_env.sh
jobs="$(nproc)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Three times as many tests at once as there are cores, as memory allows (a
# test and the services it starts take up to about 1 GiB), at least twice as
# many: most of them spend their time waiting on the service, its children,
# sockets and timers.
mem_gib="$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)"
tests_at_once=$((jobs * 3 < mem_gib ? jobs * 3 : mem_gib))
tests_at_once=$((tests_at_once > jobs * 2 ? tests_at_once : jobs * 2))
ctest --test-dir build/test --output-on-failure -j "$tests_at_once" "$@"
