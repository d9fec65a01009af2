#!/usr/bin/env python3
"""Generates the data sets of bench/download.sh with a fixed seed.

usage: download_sets.py <www-dir> <lists-dir> <base-url> [scale]

Sets (files under <www-dir>/<set>/, lists under <lists-dir>/<set>.*):
  assets  4,000 objects, sizes drawn like a game's asset index, ~280 MiB
  tiny    4,000 x 4 KiB
  large   20 files of 5 to 40 MiB
A scale below 1 (e.g. 0.25) makes every set that much smaller, in count and total.
For each set: <set>.tsv (url, sha1, size, relative path) for the driver,
<set>.curl (a curl config) and <set>.aria2 (an aria2c input file with SHA-1s).
"""
import hashlib
import os
import random
import sys

SEED = 20240607
MIB = 1 << 20


def asset_sizes(rng, count, total):
    raw = [rng.lognormvariate(9.6, 1.6) for _ in range(count)]
    scale = total / sum(raw)
    return [max(100, min(16 * MIB, int(s * scale))) for s in raw]


def main():
    www, lists, base = sys.argv[1], sys.argv[2], sys.argv[3].rstrip("/")
    scale = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    rng = random.Random(SEED)
    sets = {
        "assets": asset_sizes(rng, max(1, round(4000 * scale)), 280 * MIB * scale),
        "tiny": [4096] * max(1, round(4000 * scale)),
        "large": [rng.randint(5 * MIB, 40 * MIB) for _ in range(max(1, round(20 * scale)))],
    }
    os.makedirs(lists, exist_ok=True)
    for name, sizes in sets.items():
        rows = []
        for i, size in enumerate(sizes):
            data = rng.randbytes(size)
            digest = hashlib.sha1(data).hexdigest()
            rel = f"{digest[:2]}/{digest}" if name == "assets" else f"{i:05d}.bin"
            path = os.path.join(www, name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            rows.append((f"{base}/{name}/{rel}", digest, size, rel))
        with open(os.path.join(lists, f"{name}.tsv"), "w") as f:
            for row in rows:
                f.write("\t".join(str(v) for v in row) + "\n")
        with open(os.path.join(lists, f"{name}.curl"), "w") as f:
            for url, _, _, rel in rows:
                f.write(f'url = "{url}"\noutput = "{rel}"\n')
        with open(os.path.join(lists, f"{name}.aria2"), "w") as f:
            for url, digest, _, rel in rows:
                f.write(f"{url}\n  out={rel}\n  checksum=sha-1={digest}\n")
        print(f"{name}: {len(rows)} files, {sum(sizes) / MIB:.1f} MiB", file=sys.stderr)


if __name__ == "__main__":
    main()
