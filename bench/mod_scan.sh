#!/usr/bin/env bash
# Metadata cache benchmark: a cold scan of 300 generated mod jars (about
# 150 MiB, each with fabric.mod.json and an icon) next to a parallel
# `sha512sum` over the same jars, then a rescan with nothing changed next to a
# `stat` pass. Targets: cold scan within 1.5x of sha512sum, rescan within 2x of
# the stat pass. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_SANITIZE=OFF -DTARNEL_TESTS=ON -DTARNEL_BENCH=ON >/dev/null
cmake --build build/release --target tarnel_mod_scan_bench -- -j2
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
sync
t0=$(date +%s.%N)
ls "$mods"/*.jar | xargs -P "$(nproc)" -n 8 sha512sum >/dev/null
t1=$(date +%s.%N)
echo "sha512sum -P $(nproc): $(echo "$t1 - $t0" | bc) s"
t0=$(date +%s.%N)
ls "$mods"/*.jar | xargs stat >/dev/null
t1=$(date +%s.%N)
echo "stat pass: $(echo "$t1 - $t0" | bc) s"
./build/release/bench/tarnel_mod_scan_bench "$scratch/root"
