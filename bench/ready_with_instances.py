#!/usr/bin/env python3
"""Exec-to-READY time of the service with a full instance library next to an
empty runtime directory, in the same run.

  ready_with_instances.py BINARY RUNS [SAVES]  -> "empty_ms=... content_ms=... ratio=..."

The full library: 50 instances of 300 mod files each and a saves folder of
SAVES (10,000) small files each. Every wait is bounded; every process started here is ended.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from disk import settle
from loopback import closed_port

READY_PREFIX = b"_STATUS_:READY|"


def make_library(root, saves_count):
    for i in range(50):
        inst = os.path.join(root, "instances", f"pack-{i}")
        mods = os.path.join(inst, "instance", "mods")
        saves = os.path.join(inst, "instance", "saves", "world")
        os.makedirs(mods)
        os.makedirs(saves)
        with open(os.path.join(inst, "instance.json"), "w") as f:
            json.dump({"_version": "1", "name": f"Pack {i}", "game_configuration": {
                "version": {"release": "1.20.1", "modloaders": [{"type": "Fabric", "version": "0.15.11"}]}}}, f)
        for m in range(300):
            with open(os.path.join(mods, f"mod-{m}.jar"), "wb") as f:
                f.write(os.urandom(2048))
        for s in range(saves_count):
            with open(os.path.join(saves, f"r.{s}.mca"), "wb") as f:
                f.write(b"x" * 64)


def copy_or_link(src, dst):
    """Each start gets its own copy of the library, whose saves' files are
    hard links to the template's: their folders are new, and a start that
    looks at them sees what a copy would show, but copying half a million small
    files took up to 15 minutes a run on a slow disk."""
    if f"{os.sep}saves{os.sep}" in src:
        os.link(src, dst)
    else:
        shutil.copy2(src, dst)


def ready_ms(binary, runtime):
    env = dict(os.environ, TARNEL_VXL_PRODUCTION_API=f"http://127.0.0.1:{closed_port()}/",
               TARNEL_VXL_TEST_API=f"http://127.0.0.1:{closed_port()}/")
    start = time.monotonic()
    proc = subprocess.Popen([binary, "--runtime_path", runtime, "--base_api", f"http://127.0.0.1:{closed_port()}/"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        deadline = start + 30
        while time.monotonic() < deadline:
            line = proc.stdout.readline()
            if not line:
                break
            if line.startswith(READY_PREFIX):
                return (time.monotonic() - start) * 1000
        raise RuntimeError("no READY line")
    finally:
        proc.kill()
        proc.wait(timeout=10)


def main():
    binary, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5
    saves_count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    base = tempfile.mkdtemp(prefix="tarnel-ready-")
    try:
        full = os.path.join(base, "full-template")
        make_library(full, saves_count)
        empty_times, full_times = [], []
        for r in range(runs):
            # Each start begins with the harness's own writes on disk: the
            # service syncs files as it starts (its database, its settings),
            # and must not be timed writing back the copy made just before it.
            e = os.path.join(base, f"empty-{r}")
            os.makedirs(e)
            settle(base)
            empty_times.append(ready_ms(binary, e))
            f = os.path.join(base, f"full-{r}")
            shutil.copytree(full, f, symlinks=True, copy_function=copy_or_link)
            settle(base)
            full_times.append(ready_ms(binary, f))
        em, fm = statistics.median(empty_times), statistics.median(full_times)
        print(f"empty_ms={em:.1f} content_ms={fm:.1f} ratio={fm / em:.2f}")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
