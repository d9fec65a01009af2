#!/usr/bin/env bash
# Installs what is missing, checks the module edges (scripts/check_edges.py),
# that each procedure is one manager call (scripts/check_procedures.py) and
# that the managers start no task outside the jobs (scripts/check_jobs.py),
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
source scripts/ccache_env.sh
jobs="$(nproc)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Twice as many tests at once as there are cores: most of them spend their
# time waiting on the service, its children, sockets and timers.
ctest --test-dir build/test --output-on-failure -j "$((jobs * 2))" "$@"
