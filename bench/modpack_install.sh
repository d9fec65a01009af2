#!/usr/bin/env bash
# Modrinth pack install benchmark of the Release build, in one run: a pack of
# 200 generated mod jars (sizes from a few KiB up to 40 MiB, like real packs)
# served by a private nginx on loopback is installed into a new instance by
# the launch's modpack steps; next to it, curl --parallel --parallel-max 6
# fetches the same files, and a `sync -f` after it gives the figure of a
# durable fetch (the installer syncs what it lands). Medians of RUNS runs.
# Targets: install <= 1.5 x curl and <= 1.0 x curl + sync; peak memory
# growth <= 32 MiB + 1 MiB per transfer in flight (the concurrentDownloads
# setting), independent of the largest jar.
#
# usage: bench/modpack_install.sh
# env:   BUILD_DIR (build/rel)  RUNS (3)  SKIP_BUILD=1  JOBS (3)  MODS (200)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/rel}"
JOBS="${JOBS:-3}"
RUNS="${RUNS:-3}"
MODS="${MODS:-200}"

source "$ROOT/bench/common.sh"
bench_workspace tarnel-modpack-bench

install_missing nginx:nginx-light curl:curl python3:python3
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  log "building the Release driver in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON \
    -DTARNEL_BENCH=ON >/dev/null
  ninja -C "$BUILD_DIR" -j"$JOBS" tarnel_modpack_install_bench >/dev/null
fi
DRIVER="$BUILD_DIR/bench/tarnel_modpack_install_bench"
[ -x "$DRIVER" ] || { log "missing $DRIVER"; exit 1; }

PORT="$(free_port)"
BASE="http://127.0.0.1:$PORT"
log "generating $MODS jars and the pack"
python3 - "$WORK" "$BASE" "$MODS" <<'PY'
import hashlib, json, os, random, sys, zipfile
work, base, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(24)
files = os.path.join(work, "files")
os.makedirs(files, exist_ok=True)
index = {"formatVersion": 1, "game": "minecraft", "versionId": "1", "name": "Bench",
         "files": [], "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.11"}}
urls = []
for i in range(count):
    # Most mods are small; a few libraries and content mods are large.
    r = rng.random()
    size = int(rng.uniform(8, 300) * 1024) if r < 0.7 else int(rng.uniform(0.3, 4) * 2**20) if r < 0.97 \
        else int(rng.uniform(10, 40) * 2**20)
    if i == 0:
        size = 40 * 2**20
    data = os.urandom(size)
    name = f"mod-{i:03d}.jar"
    with open(os.path.join(files, name), "wb") as f:
        f.write(data)
    url = f"{base}/files/{name}"
    urls.append(url)
    index["files"].append({"path": f"mods/{name}", "hashes": {"sha1": hashlib.sha1(data).hexdigest(),
                           "sha512": hashlib.sha512(data).hexdigest()}, "downloads": [url], "fileSize": size})
with zipfile.ZipFile(os.path.join(work, "pack.mrpack"), "w") as z:
    z.writestr("modrinth.index.json", json.dumps(index))
    for i in range(20):
        z.writestr(f"overrides/config/mod-{i}.toml", "enabled = true\n" * 50)
with open(os.path.join(work, "urls.txt"), "w") as f:
    for u in urls:
        f.write(f"url = \"{u}\"\noutput = \"{work}/curl/{u.rsplit('/', 1)[1]}\"\n")
PY
# The generated data is put on disk before anything is timed: a tool that
# syncs the file system it writes to must not be timed writing the harness's
# own pending data.
settle_disk "$WORK"
du -sh "$WORK/files" >&2
# nginx started as root serves as an unprivileged worker: the files must be readable to it.
chmod a+rx "$WORK" "$WORK/files"

start_nginx "$WORK/nginx" "$BASE/files/mod-000.jar" <<NGINX
    server {
        listen 127.0.0.1:$PORT;
        access_log off;
        location /files/ { alias $WORK/files/; }
    }
NGINX

install=() curl_s=() curl_sync_s=() growth=()
for run in $(seq "$RUNS"); do
  rm -rf "$WORK/root" "$WORK/curl"
  mkdir -p "$WORK/curl"
  # Untimed: the installer syncs its file system, so the previous run's
  # removal goes to disk here rather than inside the timed install.
  settle_disk "$WORK"
  out="$("$DRIVER" "$WORK/root" "$WORK/pack.mrpack")"
  log "run $run: $out"
  install+=("$(sed -n 's/.*install_s=\([0-9.]*\).*/\1/p' <<<"$out")")
  growth+=("$(sed -n 's/.*rss_growth_kb=\([0-9-]*\).*/\1/p' <<<"$out")")
  settle_disk "$WORK"
  t0=$(date +%s.%N)
  curl -sf --parallel --parallel-max 6 --config "$WORK/urls.txt"
  t1=$(date +%s.%N)
  sync -f "$WORK/curl"
  t2=$(date +%s.%N)
  curl_s+=("$(python3 -c "print($t1 - $t0)")")
  curl_sync_s+=("$(python3 -c "print($t2 - $t0)")")
  log "run $run: curl_s=${curl_s[-1]} curl_sync_s=${curl_sync_s[-1]}"
done

PYTHONPATH="$ROOT/bench" python3 - "${install[*]}" "${curl_s[*]}" "${growth[*]}" "${curl_sync_s[*]}" <<'PY'
import statistics, sys
from results import result
inst = [float(x) for x in sys.argv[1].split()]
curl = [float(x) for x in sys.argv[2].split()]
grow = [int(x) for x in sys.argv[3].split()]
curl_sync = [float(x) for x in sys.argv[4].split()]
mi, mc, ms = statistics.median(inst), statistics.median(curl), statistics.median(curl_sync)
print(f"install median {mi:.2f} s, curl --parallel-max 6 median {mc:.2f} s, ratio {mi / mc:.2f} (target <= 1.5)")
print(f"curl then sync median {ms:.2f} s, ratio {mi / ms:.2f} (target <= 1.0)")
print(f"peak RSS growth max {max(grow) / 1024:.1f} MiB (target <= 32 MiB + 1 MiB per transfer)")
print(result("modpack_install", mi * 1000, mc * 1000, "ms", "<=1.5x"))
print(result("modpack_install_durable", mi * 1000, ms * 1000, "ms", "<=1.0x"))
print(result("modpack_install_rss_growth", max(grow) / 1024, None, "MiB", "<=40"))  # 32 MiB + 8 transfers
PY
