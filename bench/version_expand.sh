#!/usr/bin/env bash
# Benchmark of the version-metadata models: a generated game version of 100
# libraries with its LWJGL group and an asset index of 4,000 objects (fixed
# seed) is parsed into the models and expanded into its download list, next to
# reading the same JSON texts with nlohmann::json::parse alone, in one run.
# Prints the median time of each and the ratio (target: under 2x).
#
# usage: bench/version_expand.sh [runs]
# env:   BUILD_DIR (build/rel)  SKIP_BUILD=1
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
source "$ROOT/bench/common.sh"

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  echo "[bench] building (Release) in $BUILD_DIR" >&2
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=ON -DTARNEL_BENCH=ON >/dev/null
  ninja -C "$BUILD_DIR" -j3 tarnel_version_expand_bench >/dev/null
fi

out="$("$BUILD_DIR/bench/tarnel_version_expand_bench" "${1:-200}")"
echo "$out"
# "<label>: <ms> ms per run" -> <ms>
ms_of() { awk -v key="$1" 'index($0, key) == 1 { for (i = 1; i < NF; ++i) if ($(i + 1) == "ms") { print $i; exit } }' <<<"$out"; }
echo
result version_expand "$(ms_of "ours")" "$(ms_of "nlohmann::json::parse alone")" ms "<2x"
