#!/usr/bin/env bash
# Chunked file digests through buffered_digest (the service's way: a file is
# read and hashed in jobs on the CPU pool) next to `openssl dgst` on the same
# 1 GiB file, in one run. Prints the throughput of each and the ratio. Both
# sides read the file from the page cache (it is read once before timing) and
# run in turn, ours then openssl, RUNS times; each figure is the median of its
# RUNS, timed from outside the process.
#
# usage: bench/cpu_digest.sh
# env:   BUILD_DIR (build/rel)  SIZE_MIB (1024)  RUNS (5)  JOBS (3)
#        SKIP_BUILD=1 (use the driver already in BUILD_DIR)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
SIZE_MIB="${SIZE_MIB:-1024}"
RUNS="${RUNS:-5}"
JOBS="${JOBS:-3}"

source "$ROOT/bench/common.sh"
WORK="$(mktemp -d /tmp/tarnel-digest.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

command -v openssl >/dev/null || { log "openssl is missing (apt-get install openssl)"; exit 1; }

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  log "building the Release driver in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=OFF -DTARNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS" --target tarnel_cpu_digest_bench >/dev/null
fi
DRIVER="$BUILD_DIR/bench/tarnel_cpu_digest_bench"
[ -x "$DRIVER" ] || { log "missing $DRIVER"; exit 1; }

FILE="$WORK/data.bin"
log "writing ${SIZE_MIB} MiB of random bytes"
openssl rand -out "$FILE" $((SIZE_MIB * 1024 * 1024))
cat "$FILE" >/dev/null
BYTES=$(stat -c %s "$FILE")

now_ns() { date +%s%N; }

# One run of "$@" (whose first output word is the digest): "<ns> <digest>".
timed() {
  local t0 t1 out
  t0=$(now_ns)
  out=$("$@")
  t1=$(now_ns)
  echo "$((t1 - t0)) $(echo "$out" | awk '{print $1}')"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

mib_s() { awk -v b="$BYTES" -v ns="$1" 'BEGIN { printf "%.0f", b / 1048576 / (ns / 1e9) }'; }

printf '%-8s %14s %14s %8s\n' "digest" "cpu_block MiB/s" "openssl MiB/s" "ratio"
status=0
results=()
for algo in sha1 sha512; do
  ours_times=() ref_times=()
  for _ in $(seq "$RUNS"); do
    read -r ns ours_digest < <(timed "$DRIVER" "$algo" "$FILE")
    ours_times+=("$ns")
    read -r ns ref_digest < <(timed openssl dgst "-$algo" -r "$FILE")
    ref_times+=("$ns")
  done
  ours_ns=$(median "${ours_times[@]}")
  ref_ns=$(median "${ref_times[@]}")
  if [ "$ours_digest" != "$ref_digest" ]; then
    log "$algo digests differ: $ours_digest vs $ref_digest"
    status=1
    results+=("$(result_failed "digest_$algo" "digests differ from openssl's")")
  else
    results+=("$(result "digest_$algo" "$(mib_s "$ours_ns")" "$(mib_s "$ref_ns")" MiB/s ">=90%")")
  fi
  ratio=$(awk -v o="$ours_ns" -v r="$ref_ns" 'BEGIN { printf "%.1f%%", 100 * r / o }')
  printf '%-8s %14s %14s %8s\n' "$algo" "$(mib_s "$ours_ns")" "$(mib_s "$ref_ns")" "$ratio"
done
log "file: ${SIZE_MIB} MiB, median of $RUNS, load: $(cut -d" " -f1-3 /proc/loadavg), CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf '%s\n' "${results[@]}"
exit $status
