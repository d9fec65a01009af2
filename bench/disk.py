#!/usr/bin/env python3
"""Puts the harness's own writes on disk before a timed step.

  disk.py settle DIR

`sync` alone is not enough on a virtual disk: it can return while the host
still writes back what it was handed, and the next cache flush (the first
fsync of the timed tool) then waits for all of it: 100-200 ms after a large
copy, seen in the kernel's blkdev_issue_flush. So after `sync` this flushes
with an fsync of a small file in DIR (on the file system the step writes to)
until one takes under 20 ms, for at most 10 s.
"""
import os
import sys
import time

QUICK_S = 0.020
BOUND_S = 10.0


def settle(folder):
    os.sync()
    probe = os.path.join(folder, f".settle-{os.getpid()}")
    deadline = time.monotonic() + BOUND_S
    try:
        while True:
            fd = os.open(probe, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            try:
                os.write(fd, b"settle\n")
                start = time.monotonic()
                os.fsync(fd)
                took = time.monotonic() - start
            finally:
                os.close(fd)
            if took < QUICK_S or time.monotonic() > deadline:
                return
    finally:
        try:
            os.unlink(probe)
        except FileNotFoundError:
            pass


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "settle":
        sys.exit("usage: disk.py settle DIR")
    settle(sys.argv[2])
