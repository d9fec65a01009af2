#!/usr/bin/env bash
# Installs what is missing, checks the module edges (scripts/check_edges.py) and
# that each procedure is one manager call (scripts/check_procedures.py),
# builds the sanitized test build and runs every test:
# each case on its own through CTest, then (without a CTest filter) every test
# executable once as a whole (each stopped after 30 minutes), so that no case
# depends on running alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/check_edges.py
python3 scripts/check_procedures.py
source scripts/ccache_env.sh
jobs="$(nproc)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build/test --output-on-failure -j "$jobs" "$@"
if [ "$#" -eq 0 ]; then
  echo "Running every test executable whole"
  find build/test -name '*_tests' -type f -executable -print0 | sort -z |
    xargs -0 -P "$jobs" -I{} sh -c 'rc=0; timeout -k 30 1800 "$1" > "$1.whole.log" 2>&1 || rc=$?; if [ "$rc" -eq 0 ]; then echo "passed whole: $1"; else echo "FAILED whole: $1 (status $rc, 124 when still running after 30 minutes)"; tail -n 60 "$1.whole.log"; exit 1; fi' _ {}
fi
