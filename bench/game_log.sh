#!/usr/bin/env bash
# The game log parser over a log4j event stream and a plain log of SIZE_MIB
# each (about a million lines per 100 MiB), next to `LC_ALL=C grep -cE` on
# the level field over the same files, in one run. Prints each time, the
# ratio, and the parser's largest pending buffer (memory does not grow with
# the file). Each measurement is the best of RUNS, from the page cache.
# Then the live tail: the Release service launches a fake game (a generated
# vanilla version from a private nginx on loopback) that writes TAIL_RATE
# lines a second for TAIL_SECONDS seconds, each stamped with its write time,
# while a client follows /instance/log; prints the per-line latency from the
# game's write to the client's read (p50 / p99 / max, count over 50 ms).
# Targets: parsing within 2x of grep; pending bytes bounded; tail under 50 ms.
#
# usage: bench/game_log.sh
# env:   BUILD_DIR (build/rel)  SIZE_MIB (100)  RUNS (3)  JOBS (3)
#        SKIP_BUILD=1 (use the driver and service already in BUILD_DIR)
#        TAIL=0 (skip the live tail)  TAIL_RATE (10000)  TAIL_SECONDS (10)
#        PARSE=0 (skip the parsing)  SERVICE (the service binary to tail through)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
SIZE_MIB="${SIZE_MIB:-100}"
RUNS="${RUNS:-3}"
JOBS="${JOBS:-3}"

TAIL="${TAIL:-1}"
TAIL_RATE="${TAIL_RATE:-10000}"
TAIL_SECONDS="${TAIL_SECONDS:-10}"

source "$ROOT/bench/common.sh"
bench_workspace tarnel-gamelog

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  log "building the Release driver in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=OFF -DTARNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS" --target tarnel_game_log_bench >/dev/null
  if [ "$TAIL" = 1 ]; then
    log "building the Release service (with the test procedures) in $BUILD_DIR"
    cmake -S "$ROOT" -B "$BUILD_DIR" -DTARNEL_TESTS=ON >/dev/null
    cmake --build "$BUILD_DIR" -j "$JOBS" --target tarnel_app >/dev/null
  fi
fi
DRIVER="$BUILD_DIR/bench/tarnel_game_log_bench"

PARSE="${PARSE:-1}"
BYTES=$((SIZE_MIB * 1024 * 1024))
[ "$PARSE" = 1 ] || BYTES=0
log "writing ${SIZE_MIB} MiB of log4j events and ${SIZE_MIB} MiB of plain lines"
python3 - "$WORK/events.xml" "$WORK/plain.log" "$BYTES" <<'PY'
import sys
events, plain, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
levels = ["INFO", "INFO", "INFO", "WARN", "DEBUG", "ERROR"]
def fill(path, make):
    with open(path, "w") as f:
        written, i, parts = 0, 0, []
        while written < size:
            s = make(i)
            parts.append(s)
            written += len(s)
            i += 1
            if len(parts) == 10000:
                f.write("".join(parts)); parts = []
        f.write("".join(parts))
fill(events, lambda i: '<log4j:Event logger="net.minecraft.client.Minecraft" timestamp="%d" level="%s" thread="Render thread">\n'
                       '\t<log4j:Message><![CDATA[Loaded chunk %d at x=%d z=%d]]></log4j:Message>\n</log4j:Event>\n'
                       % (1714567890000 + i, levels[i % 6], i, i % 512, i % 777))
fill(plain, lambda i: "[12:%02d:%02d] [Render thread/%s]: Loaded chunk %d at x=%d z=%d\n"
                      % (i // 60 % 60, i % 60, levels[i % 6], i, i % 512, i % 777))
PY
cat "$WORK/events.xml" "$WORK/plain.log" >/dev/null
# Neither side is timed while the disk writes these files back.
settle_disk "$WORK"

now_ns() { date +%s%N; }
timed() {  # the wall time in ns of "$@" in TOOK, its output in OUT
  local t0 t1
  t0=$(now_ns); OUT="$("$@")"; t1=$(now_ns)
  TOOK=$((t1 - t0))
}

# grep and the parser take turns, RUNS rounds, so that a machine whose speed
# drifts over minutes weighs on both alike; each keeps its best run.
[ "$PARSE" = 1 ] && for kind in events.xml plain.log; do
  f="$WORK/$kind"
  if [ "$kind" = events.xml ]; then pattern='level="(ERROR|WARN)"'; else pattern='/(ERROR|WARN)\]:'; fi
  g="" p=""
  for _ in $(seq "$RUNS"); do
    timed env LC_ALL=C grep -cE "$pattern" "$f"; gout="$OUT"
    if [ -z "$g" ] || [ "$TOOK" -lt "$g" ]; then g=$TOOK; fi
    timed "$DRIVER" "$f"; pout="$OUT"
    if [ -z "$p" ] || [ "$TOOK" -lt "$p" ]; then p=$TOOK; fi
  done
  lines=$(wc -l < "$f")
  printf '%s: %s lines  parser %d ms (%s)  grep -cE %d ms (%s matches)  ratio %.2f\n' \
    "$kind" "$lines" $((p / 1000000)) "$pout" $((g / 1000000)) "$gout" "$(echo "$p / $g" | bc -l)"
  result "game_log_parse_${kind%%.*}" $((p / 1000000)) $((g / 1000000)) ms "<=2x"
done

[ "$TAIL" = 1 ] || exit 0
install_missing nginx:nginx-light curl:curl
SERVICE="${SERVICE:-$BUILD_DIR/tarnel_app/tarnel_app}"
[ -x "$SERVICE" ] || { log "missing $SERVICE"; exit 1; }
rm -f "$WORK/events.xml" "$WORK/plain.log"
WWW="$WORK/www"
mkdir -p "$WWW"
PORT="$(free_port)"
BASE="http://127.0.0.1:$PORT"
log "generating the game version for the live tail"
python3 "$ROOT/bench/launch_install.py" gen "$WWW" "$WORK/lists" "$BASE"
chmod -R a+rX "$WORK"
start_nginx "$WORK/nginx" "$BASE/files/client-1.12.xml" <<NGINXCONF
    access_log off;
    sendfile on;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$PORT;
        root $WWW;
    }
NGINXCONF
log "load before the live tail: $(uptime)"
python3 "$ROOT/bench/game_log_tail.py" "$SERVICE" "$BASE" "$TAIL_RATE" "$TAIL_SECONDS"
echo "machine load at the end: $(uptime)"
