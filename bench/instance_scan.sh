#!/usr/bin/env bash
# Instance library benchmark: the start-up scan of 1,000 instance folders
# (first into an empty database, then with every folder registered), and the
# exec-to-READY time with 50 full instances next to an empty runtime.
# Targets: first scan < 2 s, second < 0.5 s, READY ratio <= 1.2. Not run by CI.
#
# usage: bench/instance_scan.sh
# env:   BUILD_DIR (build/rel)  SKIP_BUILD=1  JOBS (3)  RUNS (5, READY runs)
#        SAVES (10000, files in each instance's saves folder)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
source "$ROOT/bench/common.sh"
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON \
    -DTARNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" --target tarnel_instance_scan_bench tarnel_app -- -j"${JOBS:-3}"
fi
scratch="$(mktemp -d /tmp/tarnel-scan-bench.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
"$BUILD_DIR/bench/tarnel_instance_scan_bench" gen "$scratch/root" 1000
# Untimed: the generated folders, and what earlier steps left pending, go to
# disk before the scan, whose database commits would otherwise wait for them.
settle_disk "$scratch"
scan="$("$BUILD_DIR/bench/tarnel_instance_scan_bench" scan "$scratch/root" 1000)"
echo "scan:  $scan"
ready="$(python3 "$ROOT/bench/ready_with_instances.py" "$BUILD_DIR/tarnel_app/tarnel_app" "${RUNS:-5}" "${SAVES:-10000}")"
echo "ready: $ready"
# key=value line, key -> value
field() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }
echo
result instance_scan_first "$(awk -v s="$(field "$scan" first_s)" 'BEGIN { print s * 1000 }')" - ms "<2000"
result instance_scan_second "$(awk -v s="$(field "$scan" second_s)" 'BEGIN { print s * 1000 }')" - ms "<500"
result ready_with_instances "$(field "$ready" content_ms)" "$(field "$ready" empty_ms)" ms "<=1.2x"
