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
# removed at the end. Targets: first <= 1.5 x curl, second <= 2 x stat,
# echo p99 < 10 ms and none over 50 ms.
#
# usage: bench/launch_install.sh
# env:   BUILD_DIR (build/rel)  RUNS (5)  SKIP_BUILD=1  JOBS (3)
#        PERF_DIR=dir: perf record of the service during each launch;
#        KEEP_RUNTIME=1: copies of the runtime folders (logs) are kept in /tmp
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
JOBS="${JOBS:-3}"
RUNS="${RUNS:-5}"

WORK="$(mktemp -d /tmp/tarnel-launch-bench.XXXXXX)"
NGINX_PID=""

cleanup() {
  if [ -n "$NGINX_PID" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$NGINX_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { echo "[bench] $*" >&2; }

install_missing() {
  local missing=()
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
  command -v curl >/dev/null || missing+=(curl)
  command -v python3 >/dev/null || missing+=(python3)
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

build() {
  log "building the Release service in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON >/dev/null
  ninja -C "$BUILD_DIR" -j"$JOBS" tarnel_app >/dev/null
}

install_missing
[ "${SKIP_BUILD:-0}" = 1 ] || build
SERVICE="$BUILD_DIR/tarnel_app/tarnel_app"
[ -x "$SERVICE" ] || { log "missing $SERVICE"; exit 1; }
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# ---------------------------------------------------------------- nginx and data
NGX="$WORK/nginx"
WWW="$WORK/www"
LISTS="$WORK/lists"
mkdir -p "$NGX/tmp" "$NGX/logs" "$WWW"
PORT="$(free_port)"
BASE="http://127.0.0.1:$PORT"
log "generating the version and its files (fixed seed)"
python3 "$ROOT/bench/launch_install.py" gen "$WWW" "$LISTS" "$BASE"
chmod -R a+rX "$WORK"
cat > "$NGX/nginx.conf" <<NGINXCONF
daemon off;
worker_processes 2;
pid $NGX/nginx.pid;
error_log $NGX/logs/error.log warn;
events { worker_connections 1024; }
http {
    log_format bench '\$uri \$status \$request_method \$body_bytes_sent \$msec';
    access_log $NGX/logs/access.log bench;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 60;
    keepalive_requests 100000000;
    default_type application/octet-stream;
    client_body_temp_path $NGX/tmp/body;
    proxy_temp_path $NGX/tmp/proxy;
    fastcgi_temp_path $NGX/tmp/fastcgi;
    server {
        listen 127.0.0.1:$PORT;
        root $WWW;
    }
}
NGINXCONF
"$NGINX" -p "$NGX" -c "$NGX/nginx.conf" -e "$NGX/logs/error.log" 2> "$NGX/logs/stderr" &
NGINX_PID=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "$BASE/files/client-1.12.xml" && break
  kill -0 "$NGINX_PID" 2>/dev/null || { log "nginx failed:"; cat "$NGX/logs/stderr" "$NGX/logs/error.log" >&2; exit 1; }
  sleep 0.1
done

# ---------------------------------------------------------------- runs
log "load before the runs: $(uptime)"
python3 "$ROOT/bench/launch_install.py" run "$SERVICE" "$WWW" "$LISTS" "$BASE" "$NGX/logs/access.log" "$RUNS"
echo "machine load at the end: $(uptime)"
