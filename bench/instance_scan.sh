#!/usr/bin/env bash
# Instance library benchmark: the start-up scan of 1,000 instance folders
# (first into an empty database, then with every folder registered), and the
# exec-to-READY time with 50 full instances next to an empty runtime.
# Targets: first scan < 2 s, second < 0.5 s, READY ratio <= 1.2. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON -DTARNEL_BENCH=ON >/dev/null
cmake --build build/rel --target tarnel_instance_scan_bench tarnel_app -- -j3
scratch="$(mktemp -d /tmp/tarnel-scan-bench.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
echo "scan:  $(./build/rel/bench/tarnel_instance_scan_bench "$scratch/root" 1000)"
echo "ready: $(python3 bench/ready_with_instances.py ./build/rel/tarnel_app/tarnel_app 5)"
