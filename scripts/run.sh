#!/usr/bin/env bash
# Installs what is missing, builds the service and runs it.
# Usage: scripts/run.sh [--runtime_path DIR] [other service arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/ccache_env.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target tarnel_app
if [ "$#" -eq 0 ]; then
  set -- --runtime_path "${HOME}/.local/share/vexlar-runtime"
fi
exec build/release/tarnel_app/tarnel_app "$@"
