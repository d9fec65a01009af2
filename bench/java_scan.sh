#!/usr/bin/env bash
# Start-up Java scan with ten installations found: total scan time next to the
# sum of the probes' own run times (the same ten `java -cp <dir> JavaCheck`
# commands run directly). Real JVM launchers when a JDK is installed, shell
# scripts otherwise. Builds an optimised, unsanitised copy in build/bench.
# Not run by CI.
#
# usage: bench/java_scan.sh [rounds]   (the fake-script run follows the real one)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=OFF \
  -DTARNEL_BENCH=ON >/dev/null
cmake --build build/bench --target tarnel_java_scan_bench -- -j"${JOBS:-3}"
./build/bench/bench/tarnel_java_scan_bench "${1:-7}"
./build/bench/bench/tarnel_java_scan_bench "${1:-7}" fake
