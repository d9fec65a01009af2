#!/usr/bin/env bash
# Metadata cache benchmark: a cold scan of 300 generated mod jars (about
# 150 MiB, each with fabric.mod.json and an icon) next to a parallel
# `sha512sum` over the same jars, then a rescan with nothing changed next to a
# `stat` pass. Targets: cold scan within 1.5x of sha512sum, rescan within 2x of
# the stat pass; medians of RUNS (5) runs, each cold scan into a new database.
# Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build/release}"
RUNS="${RUNS:-5}"
source bench/common.sh
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON -DTARNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" --target tarnel_mod_scan_bench -- -j2
fi
scratch="$(mktemp -d /tmp/tarnel-mod-scan.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mods="$scratch/root/instances/bench/instance/mods"
mkdir -p "$mods"
python3 - "$mods" <<'PY'
import os, random, sys, zipfile, struct, zlib
out = sys.argv[1]
rng = random.Random(7)
def png(size):
    raw = b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range(size * 4)) for _ in range(size))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
icon = png(64)
for i in range(300):
    size = int(rng.lognormvariate(12.6, 0.9))  # median about 300 KiB, mean about 500 KiB
    with zipfile.ZipFile(os.path.join(out, f"mod-{i:03}.jar"), "w", zipfile.ZIP_STORED) as z:
        z.writestr("fabric.mod.json", '{"id":"mod%d","version":"1.%d","name":"Mod %d","icon":"icon.png"}' % (i, i, i))
        z.writestr("icon.png", icon)
        z.writestr("data.bin", os.urandom(size))
PY
echo "jars:  $(du -sh "$mods" | cut -f1) in $(ls "$mods" | wc -l) files"
# Wall time in seconds of one command.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
median() { sort -g | awk '{v[NR]=$1} END { print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2 }'; }
settle_disk "$scratch"
: >"$scratch/sha"; : >"$scratch/stat"; : >"$scratch/cold"; : >"$scratch/rescan"
for run in $(seq "$RUNS"); do
  # Each cold scan starts from a new database; the jars stay.
  find "$scratch/root" -mindepth 1 -maxdepth 1 ! -name instances -exec rm -rf {} +
  sha_s="$(seconds bash -c 'ls "$1"/*.jar | xargs -P "$(nproc)" -n 8 sha512sum' sha "$mods")"
  stat_s="$(seconds bash -c 'ls "$1"/*.jar | xargs stat' stat "$mods")"
  out="$("$BUILD_DIR/bench/tarnel_mod_scan_bench" "$scratch/root")"
  echo "run $run: sha512sum -P $(nproc) $sha_s s, stat pass $stat_s s, $out"
  echo "$sha_s" >>"$scratch/sha"
  echo "$stat_s" >>"$scratch/stat"
  sed -n 's/.*cold_s=\([0-9.e-]*\).*/\1/p' <<<"$out" >>"$scratch/cold"
  sed -n 's/.*rescan_s=\([0-9.e-]*\).*/\1/p' <<<"$out" >>"$scratch/rescan"
done
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", 1000 * s }'; }
result mod_scan_cold "$(ms "$(median <"$scratch/cold")")" "$(ms "$(median <"$scratch/sha")")" ms "<=1.5x"
result mod_scan_rescan "$(ms "$(median <"$scratch/rescan")")" "$(ms "$(median <"$scratch/stat")")" ms "<=2x"
