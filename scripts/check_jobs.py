#!/usr/bin/env python3
"""Finds tasks the managers start without a job ticket.

The service's stop cancels and waits for the jobs it knows of: those holding a
ticket of `rt::RunningJobs` (tarnel_scheduler/RunningJobs.hpp). A manager
starts a job with `app->jobs().spawn(what, task)`, which takes the ticket and
spawns the task in one call. This check fails, listing file:line, on a bare
`rt::spawn` (or a detached `co_spawn`) in a file of `tarnel_app/managers/`
(tests aside) unless the file and the spawn's name are listed in ALLOWED with
the reason it needs no ticket of its own: the service's own loops and
watchers, which the stop ends otherwise, and the few jobs whose ticket was
taken before the spawn and travels in what the task gets. It also fails on an
entry of ALLOWED that names no spawn any more, so the list stays what it says.

The name of a spawn is its last argument when that is a string literal, and
empty otherwise (a `co_spawn`). Comments and string literals are otherwise
skipped.

Usage: check_jobs.py [ROOT]   (ROOT defaults to the checkout holding this script)
"""

from __future__ import annotations

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_awaits import SOURCE_EXT, blank_comments_and_literals, closing  # noqa: E402

MANAGERS = "tarnel_app/managers"
M = MANAGERS + "/"

# (file, spawn name) -> why the task takes no ticket at its spawn.
ALLOWED = {
    # Jobs whose ticket is taken before the spawn and held by what the task gets.
    (M + "server/ModpackInstall.cpp", "server modpack install"):
        "a creation from a pack: the install's ticket is in its InstallRun, taken before the pack's icon is fetched",
    (M + "importer/ShareCodeImport.cpp", "share code import"):
        "the end of an import whose ticket the import took at its start and hands to this task",
    # A running server's own tasks: the stop ends the server by its stop sequence.
    (M + "server/ServerProcess.cpp", "server stdin writer"): "a running server's console input",
    (M + "server/ServerProcess.cpp", "server stdout reader"): "a running server's output",
    (M + "server/ServerProcess.cpp", "server stderr reader"): "a running server's output",
    (M + "server/ServerProcess.cpp", "server exit waiter"): "waits for a running server's process",
    (M + "server/ServerProcess.cpp", "adopted server waiter"):
        "waits for a server process found running at the start",
    (M + "server/ServerStart.cpp", "server console"): "a running server's console buffer",
    # A game found running at the start: the stop leaves games running.
    (M + "launch/EarlierGames.cpp", "earlier game watch"):
        "follows a game an earlier run started to its end; the stop leaves it running and its record in place",
    (M + "server/ServerExitWatch.cpp", "server exit watch"):
        "follows a running server to its exit; a restart wait in it takes a ticket of its own",
    (M + "server/ServerRuntime.cpp", "server stop sequence"): "the stop of a server, whose exit its caller awaits",
    # The service's own loops and watchers, for its whole life.
    (M + "metadata_loops/BackgroundTasks.cpp", "mod cache pause"): "a loop of the metadata cache",
    (M + "metadata_loops/BackgroundTasks.cpp", "mod cache refresh"): "a loop of the metadata cache",
    (M + "metadata_loops/BackgroundTasks.cpp", "local mod caching"): "a loop of the metadata cache",
    (M + "metadata_loops/BackgroundTasks.cpp", "curseforge mod caching"): "a loop of the metadata cache",
    (M + "metadata_loops/BackgroundTasks.cpp", "modrinth mod caching"): "a loop of the metadata cache",
    (M + "metadata/MetaCacheManager.cpp", "cache priority cascade"): "hands a priority to the metadata cache's loops",
    (M + "metadata/MetaCacheManager.cpp", "cache override cascade"): "hands an override to the metadata cache's loops",
    (M + "metadata/ModpackMetadata.cpp", "modpack-metadata"): "a fetch its caller awaits",
    (M + "account/AccountRefreshService.cpp", "account_status_loop"): "a loop of the account service",
    (M + "account/AccountRefreshService.cpp", "account_refresh_loop"): "a loop of the account service",
    (M + "account/enroll/EnrollmentTask.cpp", "enrollment"): "a sign-in its request awaits and aborts",
    (M + "account/enroll/EnrollmentTask.cpp", "vxl_token_exchange"): "a step of a sign-in, awaited by it",
    (M + "account/enroll/OAuthServer.cpp", "oauth_callback_server"): "the sign-in's callback server, stopped by it",
    (M + "instance/Scan.cpp", "instance-update-checks"): "the loop of the instances' update checks",
    (M + "instance/ModpackUpdates.cpp", "modpack update check"): "one bounded platform request whose answer the instance keeps",
    (M + "importer/InstanceImportManager.cpp", "import scanning"): "the import manager's scan loop",
    (M + "vtask/VisualTaskManager.cpp", "vtask watcher"): "the visual tasks' watcher",
    (M + "metrics/UiEvent.cpp", "metrics event"): "a metric sent in the background, lost at the stop",
    (M + "java/BoundedChild.cpp", ""): "runs on a context of its own that the caller runs to its end",
}

# `rt::spawn(`, an unqualified `spawn(` (after `using rt::spawn`) and any `co_spawn(`;
# a member's `.spawn(` (a task group's, the jobs') and `ChildProcess::spawn(` are not.
SPAWN_RE = re.compile(r"(?<![\w.:>])((?:\w+::)*)(co_spawn|spawn)\s*\(")
RT_QUALIFIERS = ("", "rt::", "tarnel::rt::", "::tarnel::rt::")


def spawn_name(text: str, code: str, open_at: int) -> tuple[str, int]:
    """The name of the spawn whose argument list opens at code[open_at], and where the list closes."""
    close = closing(code, open_at)
    if close < 0:
        return "", len(code)
    depth, last = 0, open_at + 1
    for i in range(open_at + 1, close):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            last = i + 1
    argument = text[last:close].strip()
    literal = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', argument)
    return (literal.group(1) if literal else ""), close


def spawns(path: str, text: str) -> list[tuple[int, str]]:
    """(line, name) of each spawn in `text`."""
    code = blank_comments_and_literals(text)
    found = []
    for m in SPAWN_RE.finditer(code):
        if m.group(2) == "spawn" and m.group(1) not in RT_QUALIFIERS:
            continue
        if m.group(2) == "spawn" and re.search(r"\b(?:void|auto|Task<[^>]*>)\s*$", code[:m.start()]):
            continue  # a declaration of a function named spawn
        name, _ = spawn_name(text, code, m.end() - 1)
        found.append((code.count("\n", 0, m.start()) + 1, name))
    return found


def manager_sources(root: str) -> list[str]:
    out = []
    base = os.path.join(root, MANAGERS)
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d != "tests" and not d.startswith("."))
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                out.append(os.path.relpath(os.path.join(folder, f), root).replace(os.sep, "/"))
    return out


def check(root: str) -> list[str]:
    problems = []
    used = set()
    for path in manager_sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "spawn" not in text:
            continue
        for line, name in spawns(path, text):
            if (path, name) in ALLOWED:
                used.add((path, name))
                continue
            shown = f'"{name}"' if name else "without a name"
            problems.append(f"{path}:{line}: a task spawned {shown} without a job ticket: start it with "
                            "app->jobs().spawn(what, task), or list it in ALLOWED of check_jobs.py with its reason")
    for path, name in sorted(set(ALLOWED) - used):
        problems.append(f'{path}: ALLOWED names a spawn "{name}" that the file no longer has')
    return problems


def main(argv: list[str]) -> int:
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_jobs: {len(problems)} spawn(s) of the managers outside the jobs", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
