#!/usr/bin/env bash
# Install-and-launch benchmark of the Release service binary, in one run:
#   1. first launch of a fresh instance (a generated vanilla version of ~100
#      library jars, a 20 MiB client jar, an LWJGL group and 4,000 asset
#      objects from a private nginx on loopback): time from the launch request
#      to the game process start, next to curl --parallel --parallel-max 6
#      fetching the same URLs; `echo` called every 10 ms meanwhile over one
#      keep-alive connection (p50 / p99 / max, count over 50 ms)
#   2. second launch (everything present): time to game start next to a stat
#      pass over the installed files, and the requests it made (expected none)
#   3. peak RSS of the service
# The game is a fake `java` script that answers the Java probe and otherwise
# notes its start time. Medians of RUNS runs; everything lands in /tmp and is
# removed at the end. Targets: first <= 1.0 x curl (verifying and landing
# durably, curl neither), second <= 1.2 x stat, echo p99 < 1 ms and none over
# 50 ms, peak RSS <= 64 MiB.
#
# usage: bench/launch_install.sh
# env:   BUILD_DIR (build/rel)  RUNS (5)  SKIP_BUILD=1  JOBS (3)
#        PERF_DIR=dir: perf record of the service during each launch;
#        ECHO_TRACE=dir: the scheduler's events during each first launch, for
#          bench/echo_trace.py (where the slow echoes waited);
#        KEEP_RUNTIME=1: copies of the runtime folders (logs) are kept in /tmp
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
JOBS="${JOBS:-3}"
RUNS="${RUNS:-5}"

source "$ROOT/bench/common.sh"
bench_workspace tarnel-launch-bench

build() {
  log "building the Release service in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON >/dev/null
  ninja -C "$BUILD_DIR" -j"$JOBS" tarnel_app >/dev/null
}

install_missing nginx:nginx-light curl:curl python3:python3
[ "${SKIP_BUILD:-0}" = 1 ] || build
SERVICE="$BUILD_DIR/tarnel_app/tarnel_app"
[ -x "$SERVICE" ] || { log "missing $SERVICE"; exit 1; }

# ---------------------------------------------------------------- nginx and data
NGX="$WORK/nginx"
WWW="$WORK/www"
LISTS="$WORK/lists"
mkdir -p "$WWW"
PORT="$(free_port)"
BASE="http://127.0.0.1:$PORT"
log "generating the version and its files (fixed seed)"
python3 "$ROOT/bench/launch_install.py" gen "$WWW" "$LISTS" "$BASE"
# The generated data is put on disk before anything is timed: a tool that
# syncs the file system it writes to must not be timed writing the harness's
# own pending data.
settle_disk "$WORK"
chmod -R a+rX "$WORK"
start_nginx "$NGX" "$BASE/files/client-1.12.xml" <<NGINXCONF
    log_format bench '\$uri \$status \$request_method \$body_bytes_sent \$msec';
    access_log $NGX/logs/access.log bench;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$PORT;
        root $WWW;
    }
NGINXCONF

# ---------------------------------------------------------------- runs
log "load before the runs: $(uptime)"
python3 "$ROOT/bench/launch_install.py" run "$SERVICE" "$WWW" "$LISTS" "$BASE" "$NGX/logs/access.log" "$RUNS"
echo "machine load at the end: $(uptime)"
