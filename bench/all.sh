#!/usr/bin/env bash
# Every runtime benchmark in one run, and one table of their figures against
# their targets (our figure, the reference measured in the same run, the ratio,
# the target, met or missed), with the machine's load at the start and the end.
#
# usage: bench/all.sh [--small] [--runs N] [--jobs N] [--timeout SECONDS]
#                     [--skip-build] [--only NAME...]
#   --small       smaller sizes for the benchmarks that take them (2 cores, a
#                 few minutes; the ratios are what is compared)
#   --runs N      runs per figure (RUNS of each script); default: each one's own
#   --jobs N      build jobs (default: nproc)
#   --timeout S   a benchmark still running after S seconds fails (default 1800)
#   --only NAME   just these benchmarks, several allowed: cpu_digest launch_install
#                 download db_bench java_scan foundation instance_scan
#                 version_expand unified_search mod_scan modpack_install game_log
#                 game_log_memory stalled_meta
# env:  BUILD_DIR (build/release)
#
# The Release tree is configured and built once (the tests' kit is configured
# too: two drivers link it), then each benchmark runs with SKIP_BUILD=1; its whole
# output goes to a log folder that is kept and named at the end.
#
# How a benchmark joins: beside its own output it prints one line per figure,
#   RESULT <name> ours=<number> ref=<number|-> unit=<unit> target=<text|-> met=<yes|no|->
# or "RESULT <name> failed=<reason>" for a figure it could not measure (`result`
# and `result_failed` in bench/common.sh, bench/results.py for Python), and gets
# an entry in bench_targets and bench_command below. build_cost.sh is not a
# runtime benchmark and stays out. A benchmark that exits non-zero or prints no
# RESULT line shows as failed, with the last line of its output as the reason;
# the others still run.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/release}"
ALL=(cpu_digest launch_install download db_bench java_scan foundation instance_scan version_expand unified_search
     mod_scan modpack_install game_log game_log_memory stalled_meta)

SMALL=0
RUNS_ARG=""
JOBS="$(nproc)"
TIMEOUT=1800
SKIP=0
ONLY=()
while [ $# -gt 0 ]; do
  case "$1" in
    --small) SMALL=1 ;;
    --runs) RUNS_ARG="$2"; shift ;;
    --jobs) JOBS="$2"; shift ;;
    --timeout) TIMEOUT="$2"; shift ;;
    --skip-build) SKIP=1 ;;
    --only)
      while [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; do ONLY+=("$2"); shift; done ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
for n in "${ONLY[@]}"; do
  [[ " ${ALL[*]} " == *" $n "* ]] || { echo "unknown benchmark: $n (known: ${ALL[*]})" >&2; exit 2; }
done
SELECTED=("${ALL[@]}")
[ "${#ONLY[@]}" -eq 0 ] || SELECTED=("${ONLY[@]}")

say() { echo "[all] $*" >&2; }

# The build targets a benchmark needs.
bench_targets() {
  case "$1" in
    cpu_digest) echo tarnel_cpu_digest_bench ;;
    launch_install | unified_search | game_log_memory | stalled_meta) echo tarnel_app ;;
    download) echo tarnel_download_bench ;;
    db_bench) echo tarnel_repos_bench ;;
    java_scan) echo tarnel_java_scan_bench tarnel_app ;;
    foundation) echo tarnel_app tarnel_ws_bench ;;
    instance_scan) echo tarnel_app tarnel_instance_scan_bench ;;
    version_expand) echo tarnel_version_expand_bench ;;
    mod_scan) echo tarnel_mod_scan_bench ;;
    modpack_install) echo tarnel_modpack_install_bench ;;
    game_log) echo tarnel_game_log_bench tarnel_app ;;
  esac
}

# CMD (array): the command line of a benchmark, with its --small sizes.
bench_command() {
  local small="$SMALL"
  case "$1" in
    cpu_digest) CMD=(env SIZE_MIB="$([ "$small" = 1 ] && echo 256 || echo 1024)" bash bench/cpu_digest.sh) ;;
    launch_install) CMD=(bash bench/launch_install.sh) ;;
    download)
      if [ "$small" = 1 ]; then CMD=(env SCALE=0.25 FILES=250 bash bench/download.sh)
      else CMD=(bash bench/download.sh); fi ;;
    db_bench) CMD=(bash bench/db_bench.sh) ;;
    java_scan) CMD=(bash bench/java_scan.sh "${RUNS_ARG:-$([ "$small" = 1 ] && echo 3 || echo 7)}") ;;
    foundation)
      if [ "$small" = 1 ]; then CMD=(env DURATION=3 WS_CALLS=5000 RUNS="${RUNS_ARG:-10}" bash bench/foundation.sh)
      else CMD=(bash bench/foundation.sh); fi ;;
    instance_scan) CMD=(env SAVES="$([ "$small" = 1 ] && echo 300 || echo 10000)" bash bench/instance_scan.sh) ;;
    version_expand) CMD=(bash bench/version_expand.sh "$([ "$small" = 1 ] && echo 50 || echo 200)") ;;
    unified_search)
      CMD=(python3 bench/unified_search.py "$BUILD_DIR/tarnel_app/tarnel_app" "$([ "$small" = 1 ] && echo 1000 || echo 4000)") ;;
    mod_scan) CMD=(env BUILD_DIR="$BUILD_DIR" SKIP_BUILD=1 bash bench/mod_scan.sh) ;;
    modpack_install) CMD=(env BUILD_DIR="$BUILD_DIR" SKIP_BUILD=1 MODS="$([ "$small" = 1 ] && echo 60 || echo 200)" bash bench/modpack_install.sh) ;;
    game_log_memory)
      CMD=(python3 bench/game_log_memory.py "$BUILD_DIR/tarnel_app/tarnel_app" "$([ "$small" = 1 ] && echo 50 || echo 200)") ;;
    stalled_meta)
      CMD=(python3 bench/stalled_meta.py "$BUILD_DIR/tarnel_app/tarnel_app"
           "${RUNS_ARG:-$([ "$small" = 1 ] && echo 2 || echo 3)}") ;;
    game_log)
      CMD=(env BUILD_DIR="$BUILD_DIR" SKIP_BUILD=1 SIZE_MIB="$([ "$small" = 1 ] && echo 25 || echo 100)"
           TAIL_SECONDS="$([ "$small" = 1 ] && echo 5 || echo 10)" bash bench/game_log.sh) ;;
  esac
}

load_now() { cut -d' ' -f1 /proc/loadavg; }

LOAD_START="$(uptime)"
LOGS="$(mktemp -d /tmp/tarnel-bench-all.XXXXXX)"
say "load: $LOAD_START"
say "logs: $LOGS"

# ---------------------------------------------------------------- build
# The build's packages and the reference tools (wrk, aria2c, nginx).
bash "$ROOT/scripts/setup.sh" --bench >"$LOGS/setup.log" 2>&1 || { cat "$LOGS/setup.log" >&2; exit 1; }
if [ "$SKIP" = 0 ]; then
  targets=()
  for n in "${SELECTED[@]}"; do read -ra t <<<"$(bench_targets "$n")"; targets+=("${t[@]}"); done
  read -ra targets <<<"$(printf '%s\n' "${targets[@]}" | sort -u | tr '\n' ' ')"
  say "building ${targets[*]} (Release, $JOBS jobs) in $BUILD_DIR"
  if ! { cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON \
           -DTARNEL_BENCH=ON && cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"; } >"$LOGS/build.log" 2>&1; then
    tail -20 "$LOGS/build.log" >&2
    say "the build failed (log: $LOGS/build.log)"
    exit 1
  fi
fi

# ---------------------------------------------------------------- runs
LOAD_BENCH="$(uptime)"
declare -A STATUS LOADS SECONDS_TAKEN
export BUILD_DIR SKIP_BUILD=1 JOBS
[ -n "$RUNS_ARG" ] && export RUNS="$RUNS_ARG"
for n in "${SELECTED[@]}"; do
  bench_command "$n"
  LOADS[$n]="$(load_now)"
  say "$n: ${CMD[*]} (load ${LOADS[$n]})"
  start=$SECONDS
  rc=0
  (cd "$ROOT" && timeout --kill-after=30 "$TIMEOUT" "${CMD[@]}") >"$LOGS/$n.log" 2>&1 </dev/null || rc=$?
  SECONDS_TAKEN[$n]=$((SECONDS - start))
  STATUS[$n]=$rc
  say "$n: exit $rc after ${SECONDS_TAKEN[$n]} s, $(grep -c '^RESULT ' "$LOGS/$n.log" || true) results"
done
LOAD_END="$(uptime)"

# ---------------------------------------------------------------- table
# A figure for the table: fewer decimals the larger it is.
num() {
  awk -v v="$1" 'BEGIN {
    if (v == "" || v == "-" || v !~ /^[-+]?[0-9.]+([eE][-+]?[0-9]+)?$/) { print (v == "" ? "-" : v); exit }
    a = (v < 0) ? -v : v
    if (a >= 100) printf "%.0f\n", v; else if (a >= 1) printf "%.2f\n", v; else printf "%.3f\n", v }'
}
ratio_of() {
  awk -v o="$1" -v r="$2" 'BEGIN {
    if (o !~ /^[-+]?[0-9.]/ || r !~ /^[-+]?[0-9.]/ || r + 0 == 0) { print "-"; exit }
    printf "%.2fx\n", o / r }'
}
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p" | head -1; }
# The reason a benchmark failed: a timeout, or its last line that is not a result.
reason_of() {
  local n="$1" rc="${STATUS[$1]}"
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then echo "timed out after $TIMEOUT s"; return; fi
  if [ "$rc" -gt 128 ]; then echo "ended by signal $((rc - 128))"; return; fi
  local last
  last="$(grep -v '^RESULT ' "$LOGS/$n.log" | grep -v '^[[:space:]]*$' | tail -1 | cut -c1-110)"
  echo "exit $rc: ${last:-no output}"
}

FMT='%-26s %11s %11s %-8s %9s %-13s %-6s %5s\n'
MET=0 MISSED=0 FAILED=0 OTHER=0
table() {
  echo
  echo "Benchmarks against their targets$([ "$SMALL" = 1 ] && echo ", small sizes")${RUNS_ARG:+, $RUNS_ARG runs} ($(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores)"
  # shellcheck disable=SC2059
  printf "$FMT" benchmark ours reference unit ratio target met load
  local n line name unit reason
  for n in "${SELECTED[@]}"; do
    local rows=0
    while IFS= read -r line; do
      rows=$((rows + 1))
      name="$(cut -d' ' -f2 <<<"$line")"
      if [[ "$line" == *" failed="* ]]; then
        FAILED=$((FAILED + 1))
        printf '%-26s failed: %s\n' "$name" "${line#* failed=}"
        continue
      fi
      local ours ref target met
      ours="$(field "$line" ours)" ref="$(field "$line" ref)" unit="$(field "$line" unit)"
      target="$(field "$line" target)" met="$(field "$line" met)"
      case "$met" in yes) MET=$((MET + 1)); met="met" ;; no) MISSED=$((MISSED + 1)); met="MISSED" ;; *) OTHER=$((OTHER + 1)) ;; esac
      # shellcheck disable=SC2059
      printf "$FMT" "$name" "$(num "$ours")" "$(num "$ref")" "$unit" "$(ratio_of "$ours" "$ref")" "$target" "$met" \
        "${LOADS[$n]}"
    done < <(grep '^RESULT ' "$LOGS/$n.log" || true)
    if [ "${STATUS[$n]}" != 0 ] || [ "$rows" = 0 ]; then
      FAILED=$((FAILED + 1))
      reason="$(reason_of "$n")"
      [ "${STATUS[$n]}" = 0 ] && reason="no RESULT line"
      printf '%-26s failed: %s\n' "$n" "$reason"
    fi
  done
  echo
  echo "$MET met, $MISSED missed, $FAILED failed, $OTHER without a target"
  echo "ratio = ours / reference; load = 1-minute load average when the benchmark started"
  echo "load at the start:           $LOAD_START"
  echo "load before the benchmarks:  $LOAD_BENCH"
  echo "load at the end:             $LOAD_END"
  echo "logs of each benchmark:       $LOGS"
}
table | tee "$LOGS/table.txt"
! grep -q '^[^ ]* *failed: ' "$LOGS/table.txt"
