#!/usr/bin/env bash
# Benchmark of the service foundation, in one run:
#   1. exec -> READY line on a fresh runtime directory, product service refusing / silent
#   2. HTTP RPC (GET /rspc/echo, keep-alive) with wrk on 1 and 64 connections,
#      against an nginx on loopback serving a fixed 47-byte JSON file as reference
#   3. sequential echo calls over one WebSocket
#   4. idle resident memory ~2 s after READY
# Installs what it needs with apt when missing (what scripts/setup.sh lists; 2.
# is skipped without wrk), builds the Release binary and the WebSocket client,
# and prints a table. Traffic goes to 127.0.0.1 only. Targets: READY median and
# max <= 300 ms with the product service refusing, median <= 1.5 s when it is
# silent (start-up bounds its wait for the consent checksum); 1 connection p50
# <= 3 x nginx's, p99 <= 1 ms (<= 5 ms when the machine is busy); 64
# connections >= 20% of nginx's requests per second.
#
# usage: bench/foundation.sh
# env:   BUILD_DIR (build/release)  RUNS (20)  DURATION (10, seconds per wrk run)
#        WS_CALLS (20000)  SKIP_BUILD=1 (use the binaries already in BUILD_DIR)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/release}"
RUNS="${RUNS:-20}"
DURATION="${DURATION:-10}"
WS_CALLS="${WS_CALLS:-20000}"

source "$ROOT/bench/common.sh"
bench_workspace tarnel-bench

# ---------------------------------------------------------------- setup
build() {
  bash "$ROOT/scripts/setup.sh"
  export CCACHE_DIR="${CCACHE_DIR:-$ROOT/.ccache}"
  log "building Release binaries in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=OFF -DTARNEL_BENCH=ON >/dev/null
  ninja -C "$BUILD_DIR" tarnel_app tarnel_ws_bench >/dev/null
}

install_missing wrk:wrk nginx:nginx-light curl:curl python3:python3
[ "${SKIP_BUILD:-0}" = 1 ] || build
APP="$BUILD_DIR/tarnel_app/tarnel_app"
WS_BENCH="$BUILD_DIR/bench/tarnel_ws_bench"
PROBE="$ROOT/bench/startup_probe.py"
for f in "$APP" "$WS_BENCH"; do [ -x "$f" ] || { log "missing $f"; exit 1; }; done

# "ms=a,b,c" -> "median max"
median_max() {
  echo "${1#ms=}" | tr ',' '\n' | sort -g | awk '{v[NR]=$1} END {
    m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.1f %.1f\n", m, v[NR] }'
}

# wrk output -> "rps p50_us p99_us errors"
parse_wrk() {
  awk '
    function us(x) {
      if (x ~ /us$/) return x + 0
      if (x ~ /ms$/) return (x + 0) * 1000
      if (x ~ /s$/)  return (x + 0) * 1000000
      return x + 0
    }
    /Requests\/sec:/ { rps = $2 }
    $1 == "50%" { p50 = us($2) }
    $1 == "99%" { p99 = us($2) }
    /Socket errors|Non-2xx/ { err = err ";" $0 }
    END { printf "%.0f %.1f %.1f %s\n", rps, p50, p99, (err == "" ? "-" : "yes") }'
}

# run_wrk THREADS CONNS SECONDS URL [header]
run_wrk() {
  local t="$1" c="$2" d="$3" url="$4" hdr="${5:-}"
  local args=(--latency -t "$t" -c "$c" -d "${d}s" --timeout 2s)
  [ -n "$hdr" ] && args+=(-H "$hdr")
  timeout $((d + 30)) wrk "${args[@]}" "$url" > "$WORK/wrk.out" 2>&1 || true
  cat "$WORK/wrk.out" >> "$WORK/wrk.log"
  parse_wrk < "$WORK/wrk.out"
}

# ---------------------------------------------------------------- 1. start to READY
log "start to READY, product service refusing ($RUNS runs)"
READY_A="$(python3 "$PROBE" ready "$APP" refused "$RUNS")"
log "start to READY, product service silent ($RUNS runs)"
READY_B="$(python3 "$PROBE" ready "$APP" silent "$RUNS")"
for r in "$READY_A" "$READY_B"; do
  case "$r" in ms=*) ;; *) log "start-up probe failed: $r"; exit 1 ;; esac
done
read -r A_MED A_MAX <<<"$(median_max "$READY_A")"
read -r B_MED B_MAX <<<"$(median_max "$READY_B")"

# ---------------------------------------------------------------- 4. idle memory
log "idle memory"
RSS_LINE="$(python3 "$PROBE" rss "$APP" 2)"
RSS_KB="$(echo "$RSS_LINE" | sed -n 's/.*rss_kb=\([0-9]*\).*/\1/p')"
THREADS="$(echo "$RSS_LINE" | sed -n 's/.*threads=\([0-9]*\).*/\1/p')"

# ---------------------------------------------------------------- service for 2. and 3.
mkdir -p "$WORK/runtime"
CLOSED_PORT="$(free_port)"
"$APP" --runtime_path "$WORK/runtime" --base_api "http://127.0.0.1:$CLOSED_PORT" \
  > "$WORK/service.out" 2> "$WORK/service.err" &
SERVICE_PID=$!
READY_LINE=""
for _ in $(seq 300); do
  READY_LINE="$(grep -m1 '^_STATUS_:READY|' "$WORK/service.out" || true)"
  [ -n "$READY_LINE" ] && break
  kill -0 "$SERVICE_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$READY_LINE" ] || { log "service did not print READY"; cat "$WORK/service.err" >&2; exit 1; }
PORT="$(echo "$READY_LINE" | cut -d'|' -f2)"
TOKEN="$(echo "$READY_LINE" | cut -d'|' -f3 | tr -d '\r')"
SVC_URL="http://127.0.0.1:$PORT/rspc/echo?input=%22x%22"
SVC_BODY="$(python3 - "$SVC_URL" "$TOKEN" <<'EOF'
import sys, urllib.request
req = urllib.request.Request(sys.argv[1], headers={"x-api-token": sys.argv[2]})
print(urllib.request.urlopen(req, timeout=5).read().decode())
EOF
)"
log "service on port $PORT answers: $SVC_BODY"

HAVE_WRK=0
has_tool wrk && HAVE_WRK=1
if [ "$HAVE_WRK" = 1 ]; then
# ---------------------------------------------------------------- nginx reference
NGX="$WORK/nginx"
mkdir -p "$NGX/www"
printf '%s' '{"jsonrpc":"2.0","id":null,"result":"x-47byte"}' > "$NGX/www/echo.json"
[ "$(wc -c < "$NGX/www/echo.json")" = 47 ] || { log "reference file is not 47 bytes"; exit 1; }
chmod 755 "$WORK" "$NGX" "$NGX/www"
chmod 644 "$NGX/www/echo.json"
NGINX_PORT="$(free_port)"
NGX_URL="http://127.0.0.1:$NGINX_PORT/echo.json"
start_nginx "$NGX" "$NGX_URL" auto <<EOF
    access_log off;
    default_type application/json;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $NGX/www;
        location = /echo.json { }
    }
EOF

# ---------------------------------------------------------------- 2. HTTP RPC
HDR="x-api-token: $TOKEN"
log "wrk warm-up"
run_wrk 4 64 2 "$SVC_URL" "$HDR" >/dev/null
run_wrk 4 64 2 "$NGX_URL" "$HDR" >/dev/null
log "wrk 1 connection, ${DURATION}s each"
read -r S1_RPS S1_P50 S1_P99 S1_ERR <<<"$(run_wrk 1 1 "$DURATION" "$SVC_URL" "$HDR")"
read -r N1_RPS N1_P50 N1_P99 N1_ERR <<<"$(run_wrk 1 1 "$DURATION" "$NGX_URL" "$HDR")"
log "wrk 64 connections, ${DURATION}s each"
read -r S64_RPS S64_P50 S64_P99 S64_ERR <<<"$(run_wrk 4 64 "$DURATION" "$SVC_URL" "$HDR")"
read -r N64_RPS N64_P50 N64_P99 N64_ERR <<<"$(run_wrk 4 64 "$DURATION" "$NGX_URL" "$HDR")"
fi
LOAD_BUSY=0
awk -v l="$(cut -d' ' -f1 /proc/loadavg)" -v n="$(nproc)" 'BEGIN { exit !(l > n / 2) }' && LOAD_BUSY=1

# ---------------------------------------------------------------- 3. WebSocket
log "WebSocket: $WS_CALLS sequential calls"
WS_LINE="$(timeout 120 "$WS_BENCH" "$PORT" "$TOKEN" "$WS_CALLS" 60)" || { log "ws bench failed"; exit 1; }
kv() { echo "$WS_LINE" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
WS_N="$(kv calls)"; WS_RATE="$(kv calls_per_s)"; WS_P50="$(kv p50_us)"; WS_P99="$(kv p99_us)"; WS_MAX="$(kv max_us)"

# ---------------------------------------------------------------- report
verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "MET" : "MISSED") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
ms() { awk -v u="$1" 'BEGIN { printf "%.3f", u / 1000 }'; }

if [ "$HAVE_WRK" = 1 ]; then
R1_P50="$(ratio "$S1_P50" "$N1_P50")"
R1_P99="$(ratio "$S1_P99" "$N1_P99")"
R1_RPS="$(ratio "$S1_RPS" "$N1_RPS")"
R64_RPS="$(ratio "$S64_RPS" "$N64_RPS")"
R64_P50="$(ratio "$S64_P50" "$N64_P50")"
R64_P99="$(ratio "$S64_P99" "$N64_P99")"
fi

echo
echo "Tarnel service foundation benchmark — $(date -u +%Y-%m-%dT%H:%M:%SZ)"
echo "host: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
if [ "$LOAD_BUSY" = 1 ]; then
  echo "warning: the machine was busy during the run; latency tails and start-up times are inflated"
fi
echo
echo "1. Start to READY (exec -> READY line, fresh runtime dir, $RUNS runs)"
printf "   %-44s %10s %10s   %s\n" "case" "median ms" "max ms" "target"
printf "   %-44s %10s %10s   %s\n" "(a) product service refusing" "$A_MED" "$A_MAX" \
  "median <= 300 ms: $(verdict "$(awk -v v="$A_MED" 'BEGIN{print (v<=300)}')"), max <= 300 ms: $(verdict "$(awk -v v="$A_MAX" 'BEGIN{print (v<=300)}')")"
printf "   %-44s %10s %10s   %s\n" "(b) product service accepts, never answers" "$B_MED" "$B_MAX" \
  "median <= 1500 ms: $(verdict "$(awk -v v="$B_MED" 'BEGIN{print (v<=1500)}')"), (b)/(a) median: $(ratio "$B_MED" "$A_MED")x"
echo
if [ "$HAVE_WRK" = 1 ]; then
echo "2. HTTP RPC, GET /rspc/echo?input=%22x%22, keep-alive, wrk ${DURATION}s"
echo "   service answer: $SVC_BODY ($(printf '%s' "$SVC_BODY" | wc -c) bytes); nginx: 47-byte file"
printf "   %-22s %12s %12s %12s %7s\n" "" "rps" "p50 ms" "p99 ms" "errors"
printf "   %-22s %12s %12s %12s %7s\n" "1 conn  tarnel_app" "$S1_RPS" "$(ms "$S1_P50")" "$(ms "$S1_P99")" "$S1_ERR"
printf "   %-22s %12s %12s %12s %7s\n" "1 conn  nginx" "$N1_RPS" "$(ms "$N1_P50")" "$(ms "$N1_P99")" "$N1_ERR"
printf "   %-22s %12s %12s %12s\n" "1 conn  tarnel/nginx" "${R1_RPS}x" "${R1_P50}x" "${R1_P99}x"
printf "   %-22s %12s %12s %12s %7s\n" "64 conn tarnel_app" "$S64_RPS" "$(ms "$S64_P50")" "$(ms "$S64_P99")" "$S64_ERR"
printf "   %-22s %12s %12s %12s %7s\n" "64 conn nginx" "$N64_RPS" "$(ms "$N64_P50")" "$(ms "$N64_P99")" "$N64_ERR"
printf "   %-22s %12s %12s %12s\n" "64 conn tarnel/nginx" "${R64_RPS}x" "${R64_P50}x" "${R64_P99}x"
echo "   targets:"
echo "     1 conn p50 <= 3x nginx's     : ${R1_P50}x   $(verdict "$(awk -v r="$R1_P50" 'BEGIN{print (r<=3)}')")"
echo "     1 conn p99 < 1 ms            : $(ms "$S1_P99") ms   $(verdict "$(awk -v v="$S1_P99" 'BEGIN{print (v<1000)}')")"
echo "     64 conn rps >= 20% of nginx's: $(awk -v r="$R64_RPS" 'BEGIN{printf "%.0f%%", r*100}')   $(verdict "$(awk -v r="$R64_RPS" 'BEGIN{print (r>=0.2)}')")"
else
echo "2. HTTP RPC: skipped, wrk is not installed"
fi
echo
echo "3. WebSocket, sequential echo calls over one connection"
printf "   %-22s %12s %12s %12s %12s\n" "calls" "calls/s" "p50 ms" "p99 ms" "max ms"
printf "   %-22s %12s %12s %12s %12s\n" "$WS_N" "$WS_RATE" "$(ms "$WS_P50")" "$(ms "$WS_P99")" "$(ms "$WS_MAX")"
[ "$HAVE_WRK" = 1 ] && printf "   vs HTTP 1 conn: calls/s %sx, p50 %sx\n" "$(ratio "$WS_RATE" "$S1_RPS")" "$(ratio "$WS_P50" "$S1_P50")"
echo
echo "4. Idle memory ~2 s after READY: VmRSS $(awk -v k="$RSS_KB" 'BEGIN{printf "%.1f MiB (%d kB)", k/1024, k}'), $THREADS threads"

echo
result ready_refused "$A_MED" - ms "<=300"
result ready_refused_max "$A_MAX" - ms "<=300"
result ready_silent "$B_MED" "$A_MED" ms "<=1500"
if [ "$HAVE_WRK" = 1 ]; then
  result http_1conn_p50 "$(ms "$S1_P50")" "$(ms "$N1_P50")" ms "<=3x"
  result http_1conn_p99 "$(ms "$S1_P99")" "$(ms "$N1_P99")" ms "$([ "$LOAD_BUSY" = 1 ] && echo "<=5" || echo "<=1")"
  result http_64conn_rps "$S64_RPS" "$N64_RPS" req/s ">=20%"
else
  for name in http_1conn_p50 http_1conn_p99 http_64conn_rps; do result_failed "$name" "wrk is not installed"; done
fi
result ws_echo_p99 "$(ms "$WS_P99")" - ms -
result idle_rss "$(awk -v k="$RSS_KB" 'BEGIN { printf "%.1f", k / 1024 }')" - MiB -
