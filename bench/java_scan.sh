#!/usr/bin/env bash
# Start-up Java scan with ten installations found: total scan time next to the
# sum of the probes' own run times (the same ten `java -cp <dir> JavaCheck`
# commands run directly). Real JVM launchers when a JDK is installed, shell
# scripts otherwise. Target: the scan adds at most 5 ms per probe. Then exec to
# READY of the service with the search path's JDK as the only Java, first and
# later starts, next to the same starts with no Java (bench/startup_probe.py
# java; targets: first <= 1.2 x (empty start + the probe alone), later <= 1.3 x
# the empty later start). Builds an optimised, unsanitised copy. Not run by CI.
#
# usage: bench/java_scan.sh [rounds]   (the fake-script run follows the real one)
# env:   BUILD_DIR (build/bench)  SKIP_BUILD=1  JOBS (3)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
source "$ROOT/bench/common.sh"
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=OFF \
    -DTARNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" --target tarnel_java_scan_bench tarnel_app -- -j"${JOBS:-3}"
fi
DRIVER="$BUILD_DIR/bench/tarnel_java_scan_bench"
real="$("$DRIVER" "${1:-7}")"
echo "$real"
fake="$("$DRIVER" "${1:-7}" fake)"
echo "$fake"
# The median line: "median <probes alone> <checker only> <scan> <scan adds> ..." -> "<scan> <probes alone>"
scan_and_probes() { awk '$1 == "median" { print $4, $2 }' <<<"$1"; }
echo
read -r scan probes <<<"$(scan_and_probes "$real")"
result java_scan "$scan" "$probes" ms "<=ref+50"
read -r scan probes <<<"$(scan_and_probes "$fake")"
result java_scan_fake "$scan" "$probes" ms "<=ref+50"
python3 "$ROOT/bench/startup_probe.py" java "$BUILD_DIR/tarnel_app/tarnel_app" "${1:-7}"
