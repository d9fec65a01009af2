#!/usr/bin/env bash
# Cost of a build, read from its ninja log: the summed CPU-seconds of the
# compile and link jobs (an edge with several outputs, such as a precompiled
# header, counted once), the wall time from the first job's start to the last
# job's end, and the slowest jobs. Optionally does a cold build first (fresh
# build folder, ccache off) and compares with a saved log, component by
# component (compile jobs of libraries, of tests, and links).
#
# usage: bench/build_cost.sh [--build DIR] [options] [LOG]
#   --build DIR     cold build into DIR (removed first), then read DIR/.ninja_log
#   --src DIR       source tree of the cold build (the checkout of this script)
#   -j N            jobs of the cold build (4)
#   --release       build type Release, no sanitizers, no tests; the default is
#                   the sanitized test build (Debug, TARNEL_SANITIZE=ON, TARNEL_TESTS=ON)
#   --cmake ARG     one more cmake argument (repeatable, e.g. --cmake -DTARNEL_UNITY=OFF)
#   --compare LOG   a saved ninja log to compare with (e.g. /tmp/base_ninja_log)
#   --top N         how many of the slowest jobs to list (20)
# LOG is a ninja log to read instead of building (default DIR/.ninja_log).
# Logs that hold several builds: each output counts with its last entry.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SRC="$ROOT"
BUILD=""
JOBS=4
TOP=20
COMPARE=""
LOG=""
CONFIG=(-DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_TESTS=ON)
EXTRA=()
log() { echo "[bench] $*" >&2; }

while [ "$#" -gt 0 ]; do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --src) SRC="$(cd "$2" && pwd)"; shift 2 ;;
    -j) JOBS="$2"; shift 2 ;;
    -j*) JOBS="${1#-j}"; shift ;;
    --release) CONFIG=(-DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=OFF); shift ;;
    --cmake) EXTRA+=("$2"); shift 2 ;;
    --compare) COMPARE="$2"; shift 2 ;;
    --top) TOP="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) log "unknown option $1"; exit 2 ;;
    *) LOG="$1"; shift ;;
  esac
done

if [ -n "$BUILD" ]; then
  case "$(realpath -m "$BUILD")" in
    /|"$SRC"|"$HOME") log "refusing to remove $BUILD"; exit 2 ;;
  esac
  rm -rf "$BUILD"
  mkdir -p "$(dirname "$BUILD")"
  log "configuring $SRC into $BUILD (${CONFIG[*]} ${EXTRA[*]})"
  CCACHE_DISABLE=1 cmake -S "$SRC" -B "$BUILD" -G Ninja "${CONFIG[@]}" "${EXTRA[@]}" >"$BUILD.configure.log" 2>&1 ||
    { cat "$BUILD.configure.log" >&2; exit 1; }
  log "cold build at -j$JOBS (ccache off)"
  start=$(date +%s.%N)
  CCACHE_DISABLE=1 cmake --build "$BUILD" -j "$JOBS" >"$BUILD.build.log" 2>&1 ||
    { tail -n 60 "$BUILD.build.log" >&2; log "build failed (full output: $BUILD.build.log)"; exit 1; }
  end=$(date +%s.%N)
  log "build step: $(python3 -c "print(f'{$end-$start:.1f}')") s of wall time"
  LOG="${LOG:-$BUILD/.ninja_log}"
fi
[ -n "$LOG" ] || { log "no ninja log given (a LOG argument or --build DIR)"; exit 2; }

python3 - "$LOG" "$TOP" "$COMPARE" <<'EOF'
import collections, sys

def read(path):
    last = {}
    for line in open(path):
        if line.startswith('#'):
            continue
        parts = line.rstrip('\n').split('\t')
        if len(parts) < 5:
            continue
        start, end, _, out, digest = parts[:5]
        last[out] = (int(start), int(end), digest)
    edges = collections.defaultdict(list)
    for out, (start, end, digest) in last.items():
        edges[(start, end, digest)].append(out)
    return [((end - start) / 1000.0, start, end, sorted(outs, key=lambda o: (o.startswith('/'), o))) for (start, end, _), outs in edges.items()]

def group(out):
    top = out.split('/')[0] if '/' in out and not out.startswith('/') else '(other)'
    if top == '(other)' or top.endswith('.ninja'):
        kind = 'steps'
    elif not out.endswith('.o') and not out.endswith('.gch'):
        kind = 'link'
    elif '/tests/' in out or '_tests.dir' in out or '_test.dir' in out:
        kind = 'test'
    else:
        kind = 'lib'
    return top, kind

def summary(jobs):
    groups = collections.defaultdict(lambda: [0.0, 0])
    for secs, _, _, outs in jobs:
        g = groups[group(outs[0])]
        g[0] += secs
        g[1] += 1
    return groups

path, top, compare = sys.argv[1], int(sys.argv[2]), sys.argv[3]
jobs = read(path)
if not jobs:
    sys.exit(f'{path}: no jobs')
cpu = sum(j[0] for j in jobs)
wall = (max(j[2] for j in jobs) - min(j[1] for j in jobs)) / 1000.0
print(f'{path}: {len(jobs)} jobs, {cpu:,.0f} CPU-s of jobs, {wall:,.0f} s wall '
      f'({wall / 60:.0f}:{wall % 60:02.0f}), {cpu / wall if wall else 0:.1f} jobs running on average')
print(f'\n{top} slowest jobs:')
for secs, _, _, outs in sorted(jobs, reverse=True)[:top]:
    extra = f' (+{len(outs) - 1} outputs)' if len(outs) > 1 else ''
    print(f'  {secs:7.1f}  {outs[0]}{extra}')

mine = summary(jobs)
if not compare:
    print('\nby component (compile jobs of libraries and tests, links):')
    for key, (secs, n) in sorted(mine.items(), key=lambda kv: -kv[1][0]):
        print(f'  {key[0] + " " + key[1]:32} {secs:8.0f} s  {n:4} jobs')
    sys.exit(0)

base_jobs = read(compare)
base = summary(base_jobs)
base_cpu = sum(j[0] for j in base_jobs)
base_wall = (max(j[2] for j in base_jobs) - min(j[1] for j in base_jobs)) / 1000.0
print(f'\ncompared with {compare}: {base_cpu:,.0f} CPU-s, {base_wall:,.0f} s wall')
print(f'  CPU-s {cpu / base_cpu:.2f}x, wall {wall / base_wall:.2f}x')
print(f'\n  {"component":32} {"base s":>8} {"now s":>8} {"ratio":>6}   jobs base/now')
for key in sorted(set(base) | set(mine), key=lambda k: -max(base.get(k, [0])[0], mine.get(k, [0])[0])):
    b, n = base.get(key, [0.0, 0]), mine.get(key, [0.0, 0])
    ratio = f'{n[0] / b[0]:.2f}' if b[0] else '-'
    print(f'  {key[0] + " " + key[1]:32} {b[0]:8.0f} {n[0]:8.0f} {ratio:>6}   {b[1]}/{n[1]}')
EOF
