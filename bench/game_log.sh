#!/usr/bin/env bash
# The game log parser over a log4j event stream and a plain log of SIZE_MIB
# each (about a million lines per 100 MiB), next to `LC_ALL=C grep -cE` on
# the level field over the same files, in one run. Prints each time, the
# ratio, and the parser's largest pending buffer (memory does not grow with
# the file). Each measurement is the best of RUNS, from the page cache.
#
# usage: bench/game_log.sh
# env:   BUILD_DIR (build/rel)  SIZE_MIB (100)  RUNS (3)  JOBS (3)
#        SKIP_BUILD=1 (use the driver already in BUILD_DIR)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
SIZE_MIB="${SIZE_MIB:-100}"
RUNS="${RUNS:-3}"
JOBS="${JOBS:-3}"

WORK="$(mktemp -d /tmp/tarnel-gamelog.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
log() { echo "[bench] $*" >&2; }

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  log "building the Release driver in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=OFF -DTARNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS" --target tarnel_game_log_bench >/dev/null
fi
DRIVER="$BUILD_DIR/bench/tarnel_game_log_bench"

BYTES=$((SIZE_MIB * 1024 * 1024))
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

now_ns() { date +%s%N; }
best() {  # best wall time in ns of RUNS runs of "$@"; the last output in $OUT
  local b="" t0 t1
  for _ in $(seq "$RUNS"); do
    t0=$(now_ns); OUT="$("$@")"; t1=$(now_ns)
    if [ -z "$b" ] || [ $((t1 - t0)) -lt "$b" ]; then b=$((t1 - t0)); fi
  done
  echo "$b"
}

for kind in events.xml plain.log; do
  f="$WORK/$kind"
  if [ "$kind" = events.xml ]; then pattern='level="(ERROR|WARN)"'; else pattern='/(ERROR|WARN)\]:'; fi
  g=$(best env LC_ALL=C grep -cE "$pattern" "$f"); gout="$OUT"
  p=$(best "$DRIVER" "$f"); pout="$OUT"
  lines=$(wc -l < "$f")
  printf '%s: %s lines  parser %d ms (%s)  grep -cE %d ms (%s matches)  ratio %.2f\n' \
    "$kind" "$lines" $((p / 1000000)) "$pout" $((g / 1000000)) "$gout" "$(echo "$p / $g" | bc -l)"
done
