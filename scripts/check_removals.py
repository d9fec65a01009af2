#!/usr/bin/env python3
"""Finds removals and moves of files that go around the one primitive.

The service removes, empties and moves what it holds through
tarnel_rt_path/RootDir.hpp only: from the runtime folder's descriptor, with no
link followed at any component, a link removed as a link. This check fails,
listing file:line, on a call in the sources (tests, benchmarks and the test kit
aside) that removes or moves by path on its own: std::filesystem's `remove`,
`remove_all` and `rename`, and the system's `unlink`, `rmdir`, `rename` and
`remove`. The descriptor calls (`unlinkat`, `renameat`, `renameat2`) are the
primitive's own, and are refused elsewhere unless the file is listed in
ALLOWED with the reason it holds a descriptor the primitive gave. It also
fails on an entry of ALLOWED that names no such call any more, so the list
stays what it says.

Comments and string literals are skipped.

Usage: check_removals.py [ROOT]   (ROOT defaults to the checkout holding this script)
"""

from __future__ import annotations

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_awaits import SOURCE_EXT, SKIP_DIRS, blank_comments_and_literals  # noqa: E402

# The primitive itself.
PRIMITIVE = {
    "tarnel_rt_path/RootDir.cpp",
    "platform/linux/Beneath.cpp",
}

# file -> why its descriptor calls act beneath a folder the primitive opened.
ALLOWED = {
    "tarnel_compression/Extractor.cpp":
        "extraction undoes its own entries from the descriptors RootDir::open_dir gave it",
    "tarnel_core/log/LogCleanup.cpp":
        "below the runtime folder's paths: old logs removed by name from the log folder opened with O_NOFOLLOW",
}

# Folders whose sources are not the service's: tests, benchmarks, the test kit.
NOT_SERVICE = {"tests", "bench", "testkit"}

BY_PATH_RE = re.compile(
    r"(?<![\w.>])(?:(?:::)?std::)?(?:filesystem|fs)::(remove_all|remove|rename)\s*\("
    r"|(?<![\w.>:])::(unlink|rmdir|rename|remove)\s*\("
    r"|(?<![\w.>:])std::(rename)\s*\(")
BY_DESCRIPTOR_RE = re.compile(r"(?<![\w.>])(?:::)?(unlinkat|renameat2|renameat|renameatx_np)\s*\(")


def service_sources(root: str) -> list[str]:
    out = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and d not in NOT_SERVICE and not d.startswith("."))
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                out.append(os.path.relpath(os.path.join(folder, f), root).replace(os.sep, "/"))
    return out


def line_of(code: str, at: int) -> int:
    return code.count("\n", 0, at) + 1


def check(root: str) -> list[str]:
    problems = []
    used = set()
    for path in service_sources(root):
        if path in PRIMITIVE:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            code = blank_comments_and_literals(f.read())
        for m in BY_PATH_RE.finditer(code):
            call = next(g for g in m.groups() if g)
            problems.append(f"{path}:{line_of(code, m.start())}: `{m.group(0).rstrip('( ')}` removes or moves by path: "
                            "use rt_path::remove_tree, remove_entry, empty_folder or move_entry (tarnel_rt_path/RootDir.hpp), "
                            f"which never follow a link ({call})")
        for m in BY_DESCRIPTOR_RE.finditer(code):
            if path in ALLOWED:
                used.add(path)
                continue
            problems.append(f"{path}:{line_of(code, m.start())}: `{m.group(1)}` outside the removal primitive: use "
                            "tarnel_rt_path/RootDir.hpp, or list the file in ALLOWED of check_removals.py with its reason")
    for path in sorted(set(ALLOWED) - used):
        problems.append(f"{path}: ALLOWED names a file that no longer calls unlinkat or renameat")
    return problems


def main(argv: list[str]) -> int:
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_removals: {len(problems)} removal(s) or move(s) outside the primitive", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
