#!/usr/bin/env bash
# Benchmark of the downloader, in one run:
#   1. verified download_multiple (default concurrency 4) against a private nginx
#      on loopback (keep-alive), over three generated data sets (fixed seed):
#      asset-like (4,000 objects, ~280 MiB), tiny (4,000 x 4 KiB), large
#      (20 x 5-40 MiB); references in the same run: curl --parallel
#      --parallel-max 6 (no verification: the floor), the same curl followed by
#      `sync -f` of the folder it wrote (the floor of a durable download: one
#      syncfs, as the downloader does) and aria2c with SHA-1 checks
#   2. peak resident memory of the driver on the large set
#   3. 1,000 files from a fake server that delays every answer by 10 ms, at
#      concurrency 1 and 4, against ceil(1000/N) x 10 ms, with the connections used
#   4. 1,000 files with injected faults (5% 503, 1% resets mid-body, one wrong
#      body, one 429 with Retry-After: 2) against a clean run: the faulty run
#      may take the clean run + the 2 s the server asked for + the first two
#      back-off steps of a retried file (the driver prints that allowance)
# Medians of RUNS rounds, each running every tool in turn; every output lands
# in /tmp and is removed at the end.
# Targets: each set <= 1.3 x curl and <= 1.15 x curl + sync; peak RSS <= 32 MiB
# + 1 MiB x 4 transfers; faulty <= clean + allowance. aria2c is left out when it is not installed.
#
# usage: bench/download.sh
# env:   BUILD_DIR (build/rel)  RUNS (5)  SKIP_BUILD=1  JOBS (3)  SETS ("assets tiny large")
#        SCALE (1; e.g. 0.25 for sets a quarter of the size)  FILES (1000, for 3. and 4.)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
JOBS="${JOBS:-3}"
RUNS="${RUNS:-5}"
SCALE="${SCALE:-1}"
FILES="${FILES:-1000}"
read -ra SETS <<<"${SETS:-assets tiny large}"

source "$ROOT/bench/common.sh"
bench_workspace tarnel-dl-bench

build() {
  log "building the Release driver in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=ON -DTARNEL_BENCH=ON >/dev/null
  ninja -C "$BUILD_DIR" -j"$JOBS" tarnel_download_bench >/dev/null
}

install_missing nginx:nginx-light curl:curl aria2c:aria2 python3:python3
[ "${SKIP_BUILD:-0}" = 1 ] || build
DRIVER="$BUILD_DIR/bench/tarnel_download_bench"
[ -x "$DRIVER" ] || { log "missing $DRIVER"; exit 1; }

# Values on stdin, one per line -> median.
median() {
  sort -g | awk '{v[NR]=$1} END { m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.1f\n", m }'
}

# key=value line, key -> value
field() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }

# ---------------------------------------------------------------- nginx and data
NGX="$WORK/nginx"
WWW="$WORK/www"
LISTS="$WORK/lists"
mkdir -p "$WWW"
PORT="$(free_port)"
log "generating the data sets (fixed seed)"
python3 "$ROOT/bench/download_sets.py" "$WWW" "$LISTS" "http://127.0.0.1:$PORT" "$SCALE"
# The generated data is put on disk before anything is timed: a tool that
# syncs the file system it writes to must not be timed writing the harness's
# own pending data.
settle_disk "$WORK"
chmod -R a+rX "$WORK"
start_nginx "$NGX" "$(head -1 "$LISTS/tiny.tsv" | cut -f1)" <<NGINXCONF
    access_log off;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$PORT;
        root $WWW;
    }
NGINXCONF

# ---------------------------------------------------------------- 1. throughput
# Wall time in ms of one command, from its start to its end.
timed() {
  local start end
  start=$EPOCHREALTIME
  "$@" >"$WORK/last.out" 2>"$WORK/last.err" || { log "failed: $*"; cat "$WORK/last.err" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

run_tool() {  # tool set out-dir
  local tool="$1" set="$2" out="$3"
  mkdir -p "$out"
  case "$tool" in
    tarnel) timed "$DRIVER" run "$LISTS/$set.tsv" "$out" 4 ;;
    curl) (cd "$out" && timed curl --silent --fail --parallel --parallel-max 6 --create-dirs -K "$LISTS/$set.curl") ;;
    curl_sync) (cd "$out" && timed bash -c 'curl --silent --fail --parallel --parallel-max 6 --create-dirs -K "$1" && sync -f .' \
                  curl_sync "$LISTS/$set.curl") ;;
    aria2c) timed aria2c -i "$LISTS/$set.aria2" -d "$out" -j 6 -x 1 --check-integrity=true --allow-overwrite=true \
              --auto-file-renaming=false --console-log-level=warn --summary-interval=0 --download-result=hide \
              --file-allocation=none ;;
  esac
}

TOOLS=(tarnel curl curl_sync)
has_tool aria2c && TOOLS+=(aria2c)
declare -A MED
RSS_LARGE=""
for set in "${SETS[@]}"; do
  for tool in "${TOOLS[@]}"; do : > "$WORK/times.$tool"; done
  # The tools take turns within each round, so that a machine whose speed
  # drifts over minutes weighs on every side of a ratio alike.
  for run in $(seq "$RUNS"); do
    for tool in "${TOOLS[@]}"; do
      out="$WORK/out-$tool-$run"
      run_tool "$tool" "$set" "$out" >>"$WORK/times.$tool"
      if [ "$tool" = tarnel ] && [ "$set" = large ]; then
        rss="$(field "$(cat "$WORK/last.out")" peak_rss_kib)"
        [ -z "$RSS_LARGE" ] || [ "$rss" -gt "$RSS_LARGE" ] && RSS_LARGE="$rss"
      fi
      rm -rf "$out"
      # Untimed: the next run must not be the one that puts this run's files,
      # or their removal, on disk (the downloader syncs its file system).
      settle_disk "$WORK"
    done
  done
  for tool in "${TOOLS[@]}"; do
    MED[$set.$tool]="$(median <"$WORK/times.$tool")"
    log "$set $tool: runs $(paste -sd, "$WORK/times.$tool") ms, median ${MED[$set.$tool]} ms"
  done
done

# ---------------------------------------------------------------- 3. delayed answers
declare -A DELAY
for n in 1 4; do
  : > "$WORK/times"
  for run in $(seq "$RUNS"); do
    line="$("$DRIVER" delayed "$FILES" 10 "$n" "$WORK/out-delayed")"
    rm -rf "$WORK/out-delayed"
    field "$line" wall_ms >>"$WORK/times"
    DELAY[$n.conn]="$(field "$line" connections)"
    DELAY[$n.floor]="$(field "$line" floor_ms)"
  done
  DELAY[$n.med]="$(median <"$WORK/times")"
  log "delayed N=$n: runs $(paste -sd, "$WORK/times") ms, connections ${DELAY[$n.conn]}"
done

# ---------------------------------------------------------------- 4. faults
: > "$WORK/clean"; : > "$WORK/faulty"
FAULT_LINE=""
for run in $(seq "$RUNS"); do
  FAULT_LINE="$("$DRIVER" faults "$FILES" 4 "$WORK/out-faults")"
  rm -rf "$WORK/out-faults"
  field "$FAULT_LINE" clean_ms >>"$WORK/clean"
  field "$FAULT_LINE" faulty_ms >>"$WORK/faulty"
  ALLOWANCE="$(field "$FAULT_LINE" allowance_ms)"
  log "faults run $run: $FAULT_LINE"
done
CLEAN_MED="$(median <"$WORK/clean")"
FAULTY_MED="$(median <"$WORK/faulty")"

# ---------------------------------------------------------------- report
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "Downloads, median of $RUNS runs (ms), nginx on 127.0.0.1"
printf "%-8s %10s %10s %10s %10s %12s %12s %12s\n" set tarnel curl curl+sync aria2c tarnel/curl /curl+sync \
  aria2c/curl
for set in "${SETS[@]}"; do
  aria="${MED[$set.aria2c]:-}"
  printf "%-8s %10s %10s %10s %10s %12s %12s %12s\n" "$set" "${MED[$set.tarnel]}" "${MED[$set.curl]}" \
    "${MED[$set.curl_sync]}" "${aria:--}" "$(ratio "${MED[$set.tarnel]}" "${MED[$set.curl]}")" \
    "$(ratio "${MED[$set.tarnel]}" "${MED[$set.curl_sync]}")" \
    "$([ -n "$aria" ] && ratio "$aria" "${MED[$set.curl]}" || echo -)"
done
echo
[ -n "$RSS_LARGE" ] && echo "Peak RSS of the driver on the large set: $((RSS_LARGE / 1024)) MiB (bound: 32 MiB + 1 MiB x 4 transfers)"
echo
echo "Delayed answers (10 ms each), $FILES files, median (ms)"
for n in 1 4; do
  echo "  N=$n: ${DELAY[$n.med]} vs floor ${DELAY[$n.floor]} -> $(ratio "${DELAY[$n.med]}" "${DELAY[$n.floor]}")x; connections used: ${DELAY[$n.conn]}"
done
echo
echo "Faults, $FILES files at concurrency 4, median (ms)"
FAULT_BOUND="$(awk -v c="$CLEAN_MED" -v a="$ALLOWANCE" 'BEGIN { printf "%.1f", c + a }')"
echo "  clean ${CLEAN_MED}, faulty ${FAULTY_MED}, bound clean + Retry-After + two back-off steps = $FAULT_BOUND"
echo "  last run: $FAULT_LINE"
echo
for set in "${SETS[@]}"; do
  result "download_$set" "${MED[$set.tarnel]}" "${MED[$set.curl]}" ms "<=1.3x"
  result "download_${set}_durable" "${MED[$set.tarnel]}" "${MED[$set.curl_sync]}" ms "<=1.15x"
done
[ -z "$RSS_LARGE" ] || result download_peak_rss "$(awk -v k="$RSS_LARGE" 'BEGIN { printf "%.1f", k / 1024 }')" - MiB "<=36"
for n in 1 4; do
  result "download_delayed_n$n" "${DELAY[$n.med]}" "${DELAY[$n.floor]}" ms -
done
result download_faults "$FAULTY_MED" "$CLEAN_MED" ms "<=ref+$ALLOWANCE"
