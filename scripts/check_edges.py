#!/usr/bin/env python3
"""Checks the edges between the libraries against the CMake targets.

Reads every CMakeLists.txt of the tree (the targets, their sources and their
links), gives every file of the tree to the target that owns it, and fails
when a source includes a file whose owner is not in the includer's link
closure, or when an include or a link runs against the layering:
- a project header is included with quotes, never with angle brackets (every
  library exports the project root, so both compile, but only a quoted one is
  an edge this check sees);
- the links form no cycle;
- every library sits in one of the LAYERS below and links only libraries of
  its own layer or of those below it (a generic library links nothing of the
  service, a manager never the procedure layer, nothing but tests links a
  test library);
- every manager library stands on one of the MANAGER_FLOORS below and links
  only managers of the floors below its own (two managers of one floor link
  neither way, though such a link would make no cycle);
- only the procedure layer (tarnel_app/api/) and the start-up that mounts it
  (tarnel_app/startup/, main) include tarnel_app/api/;
- tarnel_app/domain/ neither links nor includes a database or network library.
- the records header of the database (tarnel_repos/db/Records.hpp) reaches,
  through any chain of includes, none of the query engine (LIGHT_HEADERS);
- a library's internal headers (the files under a folder named `internal`,
  which hold its guarded state) are included only by that library: by the
  files below the folder holding `internal` that the same library owns, and
  by the tests below that folder. Other libraries reach the state through the
  library's public headers; their tests through a fixture header of the
  library's tests.
Tests (files in a tests/ folder) and benchmarks may include the procedure
layer and share the header-only fixtures of other test executables.
It also runs check_awaits.py on the same tree: a lambda or a manager
reference built inside an awaited expression fails the check.

Ownership: a source belongs to the targets that compile it; a header to the
target compiling the source of the same name beside it or in a per-system
folder beside it (linux/, macos/), otherwise to the target with the most
sources in the nearest folder above it that has any.

Usage: check_edges.py [ROOT]   (ROOT defaults to the checkout holding this script)
"""

from __future__ import annotations

import fnmatch
import os
import re
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_awaits  # noqa: E402

SOURCE_EXT = (".cpp", ".cc", ".c")
HEADER_EXT = (".hpp", ".h", ".hh", ".inl", ".ipp")
SKIP_DIRS = {"build", ".git", "node_modules"}
# Folders beside a header that hold its implementation for one system.
SYSTEM_DIRS = ("linux", "macos")

# Who may include the procedure layer: the layer itself and what mounts it.
API_PREFIX = "tarnel_app/api/"
API_MOUNTERS = ("tarnel_app/api/", "tarnel_app/startup/", "tarnel_app/main.cpp", "tarnel_app/main_body.")

DOMAIN_PREFIX = "tarnel_app/domain/"
DOMAIN_TARGET = "tarnel_app_domain"
# Libraries the domain must not reach: the database and the network. libcurl
# reaches every library through tarnel_core (the crash reporter's upload), so
# for it only a link of the domain's own and an include count.
DOMAIN_FORBIDDEN_LIBS = {"tarnel_repos", "tarnel_net", "SQLite::SQLite3"}
DOMAIN_FORBIDDEN_DIRECT_LIBS = DOMAIN_FORBIDDEN_LIBS | {"CURL::libcurl"}
DOMAIN_FORBIDDEN_SYSTEM_INCLUDES = re.compile(r"^(sqlite3\.h|curl/)")

# The layers of the tree, lowest first: a target links targets of its own layer
# and of those below it. A target's layer is the one naming it, else the highest
# with a pattern matching it; one in none fails the check. Targets built only
# from files in tests/ folders, bench/ or testkit/ (test executables, their
# support libraries, benchmarks) form a last layer above all of these.
LAYERS = (
    ("generic", ("tarnel_*", "pelmora")),
    ("service base", ("tarnel_app_domain", "tarnel_app_http", "tarnel_app_error")),
    ("shared state", ("tarnel_app_core",)),
    ("managers", ("tarnel_app_*",)),
    ("procedures", ("tarnel_app_api",)),
    ("start-up", ("tarnel_app_lib", "tarnel_app")),
)
TEST_LAYER = "tests"
# The floors of the managers layer, lowest first: a manager library links managers
# of the floors below its own only. Written once here, so that the order the links
# draw is the one meant, and a new manager library is given its floor.
MANAGER_LAYER = "managers"
MANAGER_FLOORS = (
    ("tarnel_app_vtask", "tarnel_app_system_info"),
    ("tarnel_app_settings", "tarnel_app_metrics"),
    ("tarnel_app_account",),
    ("tarnel_app_minecraft",),
    ("tarnel_app_java", "tarnel_app_modplatforms"),
    ("tarnel_app_metadata",),
    ("tarnel_app_instance", "tarnel_app_server"),
    ("tarnel_app_modpack", "tarnel_app_metadata_loops"),
    ("tarnel_app_launch", "tarnel_app_installer", "tarnel_app_exports"),
    ("tarnel_app_importer",),
)
TEST_ONLY_PREFIXES = ("bench/", "testkit/")
# The folder name that makes a library's headers internal to it.
INTERNAL_DIR = "internal"
# Headers kept free of a heavy part, so that a file that only needs what they
# define compiles without it: header -> (the files and folders it must not reach
# through any chain of includes, the files of those that it may reach).
LIGHT_HEADERS = {
    "tarnel_repos/db/Records.hpp": (("tarnel_repos/engine/", "tarnel_repos/db/", "tarnel_repos/DbClient.hpp"),
                                    ("tarnel_repos/engine/Box.hpp", "tarnel_repos/db/Forward.hpp")),
}

COMMAND_RE = re.compile(r"\b(tarnel_add_library|tarnel_add_test|add_library|add_executable|target_sources|"
                        r"target_link_libraries)\s*\(", re.IGNORECASE)
INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.MULTILINE)
# Keywords of the commands read here; everything else in their argument lists is a name.
KEYWORDS = {"SOURCES", "DEPS", "PCH", "NO_UNITY", "NO_UNITY_SOURCES", "UNITY_BATCH", "TIMEOUT", "PUBLIC",
            "PRIVATE", "INTERFACE", "STATIC", "SHARED", "OBJECT", "EXCLUDE_FROM_ALL", "LINK_PUBLIC",
            "LINK_PRIVATE"}


class Target:
    def __init__(self, name: str, is_test: bool):
        self.name = name
        self.is_test = is_test
        self.sources: list[str] = []   # paths relative to the root
        self.links: list[str] = []


def strip_comments(text: str) -> str:
    return re.sub(r"#[^\n]*", "", text)


def command_args(text: str, start: int) -> tuple[list[str], int]:
    """The words of the argument list opening at text[start] ('('), and the end."""
    depth, i = 0, start
    while i < len(text):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                break
        i += 1
    return text[start + 1:i].split(), i


def read_targets(root: str) -> dict[str, Target]:
    targets: dict[str, Target] = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        if "CMakeLists.txt" not in files:
            continue
        rel_folder = os.path.relpath(folder, root)
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = strip_comments(f.read())
        for m in COMMAND_RE.finditer(text):
            command = m.group(1).lower()
            words, _ = command_args(text, m.end() - 1)
            if not words:
                continue
            name, rest = words[0], words[1:]
            if command in ("tarnel_add_library", "tarnel_add_test", "add_library", "add_executable"):
                target = targets.setdefault(name, Target(name, command == "tarnel_add_test"))
            elif name in targets:
                target = targets[name]
            else:
                continue
            section = "SOURCES" if command in ("add_library", "add_executable", "target_sources") else None
            if command == "target_link_libraries":
                section = "DEPS"
            for word in rest:
                if word in KEYWORDS:
                    if word in ("SOURCES", "DEPS"):
                        section = word
                    elif word in ("PCH", "NO_UNITY_SOURCES", "UNITY_BATCH", "TIMEOUT"):
                        section = None
                    continue
                if "${" in word or "$<" in word or word.startswith('"'):
                    continue
                if section == "SOURCES" and word.endswith(SOURCE_EXT):
                    target.sources.append(os.path.normpath(os.path.join(rel_folder, word)))
                elif section == "DEPS":
                    target.links.append(word)
    return targets


def link_closure(targets: dict[str, Target], name: str) -> set[str]:
    seen: set[str] = set()
    stack = [name]
    while stack:
        current = stack.pop()
        if current in seen:
            continue
        seen.add(current)
        if current in targets:
            stack.extend(targets[current].links)
    return seen


class Owners:
    def __init__(self, targets: dict[str, Target]):
        self.by_source: dict[str, list[str]] = defaultdict(list)
        self.by_folder: dict[str, dict[str, int]] = defaultdict(lambda: defaultdict(int))
        for t in targets.values():
            for s in t.sources:
                self.by_source[s].append(t.name)
        self.targets = targets
        for s, names in self.by_source.items():
            for n in names:
                self.by_folder[os.path.dirname(s)][n] += 1

    def owner(self, path: str) -> str | None:
        """The one target that owns `path` (relative to the root)."""
        if path in self.by_source:
            return self._pick(self.by_source[path])
        stem = os.path.splitext(path)[0]
        folder, name = os.path.split(stem)
        for candidate in [stem] + [os.path.join(folder, d, name) for d in SYSTEM_DIRS]:
            for ext in SOURCE_EXT:
                if candidate + ext in self.by_source:
                    return self._pick(self.by_source[candidate + ext])
        folder = os.path.dirname(path)
        while True:
            counts = self.by_folder.get(folder)
            if counts:
                best = max(counts.values())
                return self._pick([n for n, c in counts.items() if c == best])
            if not folder:
                return None
            folder = os.path.dirname(folder)

    def _pick(self, names: list[str]) -> str:
        # A library before an executable, then by name, so the answer is stable.
        return sorted(names, key=lambda n: (self.targets[n].is_test, n))[0]


def project_files(root: str) -> list[str]:
    out = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("."))
        for f in sorted(files):
            if f.endswith(SOURCE_EXT + HEADER_EXT):
                out.append(os.path.relpath(os.path.join(folder, f), root))
    return out


def resolve(root: str, includer: str, spelled: str) -> str | None:
    for base in (os.path.dirname(includer), ""):
        candidate = os.path.normpath(os.path.join(base, spelled))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check_light_headers(root: str) -> list[str]:
    problems = []
    for header, (forbidden, allowed) in LIGHT_HEADERS.items():
        if not os.path.isfile(os.path.join(root, header)):
            continue
        came_from = {header: None}
        queue = [header]
        while queue:
            path = queue.pop(0)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in INCLUDE_RE.finditer(text):
                included = resolve(root, path, m.group(2)) if m.group(1) == '"' else None
                if included is None or included in came_from:
                    continue
                came_from[included] = path
                if included.startswith(forbidden) and included not in allowed:
                    chain = [included]
                    while came_from[chain[-1]] is not None:
                        chain.append(came_from[chain[-1]])
                    problems.append(f"{header} reaches {included} ({' > '.join(reversed(chain))}): "
                                    "it must stay without it")
                    continue
                queue.append(included)
    return problems


def internal_home(path: str) -> str | None:
    """The folder whose library a header under an `internal` folder belongs to (the folder
    holding `internal`, with a trailing slash), None for any other file."""
    parts = path.split("/")
    if INTERNAL_DIR not in parts[:-1]:
        return None
    return "/".join(parts[:parts.index(INTERNAL_DIR)]) + "/"


def is_test_file(path: str) -> bool:
    """Tests and benchmarks: they exercise the layers from outside."""
    return "/tests/" in "/" + path or path.startswith("bench/")


def layer_of(target: Target) -> int | None:
    """The index of the target's layer (len(LAYERS) for tests), None when no layer names it."""
    if target.is_test or (target.sources and all(is_test_file(s) or s.startswith(TEST_ONLY_PREFIXES)
                                                 for s in target.sources)):
        return len(LAYERS)
    for index, (_, patterns) in enumerate(LAYERS):
        if target.name in patterns:
            return index
    for index in reversed(range(len(LAYERS))):
        if any(fnmatch.fnmatchcase(target.name, p) for p in LAYERS[index][1] if "*" in p):
            return index
    return None


def layer_name(index: int) -> str:
    return LAYERS[index][0] if index < len(LAYERS) else TEST_LAYER


MANAGER_LAYER_INDEX = next(i for i, (name, _) in enumerate(LAYERS) if name == MANAGER_LAYER)


def manager_floor(name: str) -> int | None:
    """The floor (1 for the lowest) of a manager library, None when no floor names it."""
    for index, floor in enumerate(MANAGER_FLOORS):
        if name in floor:
            return index + 1
    return None


def link_cycles(targets: dict[str, Target]) -> list[list[str]]:
    """One cycle through each group of targets that link each other, as the
    path from its first target (by name) back to it."""
    graph = {n: sorted({d for d in t.links if d in targets}) for n, t in targets.items()}
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    groups: list[set[str]] = []

    def visit(node: str) -> None:  # Tarjan's strongly connected components
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for dep in graph[node]:
            if dep not in index:
                visit(dep)
                low[node] = min(low[node], low[dep])
            elif dep in on_stack:
                low[node] = min(low[node], index[dep])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1 or node in graph[node]:
                groups.append(group)

    for name in sorted(graph):
        if name not in index:
            visit(name)

    cycles = []
    for group in groups:
        start = min(group)
        # The shortest way back to the start inside the group.
        paths = {start: [start]}
        frontier = [start]
        cycle = None
        while frontier and cycle is None:
            following = []
            for node in frontier:
                for dep in graph[node]:
                    if dep == start:
                        cycle = paths[node] + [start]
                        break
                    if dep in group and dep not in paths:
                        paths[dep] = paths[node] + [dep]
                        following.append(dep)
                if cycle:
                    break
            frontier = following
        cycles.append(cycle)
    return sorted(cycles)


def check_links(targets: dict[str, Target]) -> list[str]:
    problems = []
    for cycle in link_cycles(targets):
        problems.append(f"{' -> '.join(cycle)}: the links form a cycle")
    for name in sorted(targets):
        target = targets[name]
        own = layer_of(target)
        if own is None:
            problems.append(f"{name}: a target of no layer (give it one in LAYERS of check_edges.py)")
            continue
        floor = manager_floor(name) if own == MANAGER_LAYER_INDEX else None
        if own == MANAGER_LAYER_INDEX and floor is None:
            problems.append(f"{name}: a manager library on no floor (give it one in MANAGER_FLOORS of check_edges.py)")
        for dep in target.links:
            if dep not in targets:
                continue  # a library from outside the tree
            theirs = layer_of(targets[dep])
            if theirs is not None and theirs > own:
                problems.append(f"{name} links {dep}: layer '{layer_name(theirs)}' is above its own layer "
                                f"'{layer_name(own)}'")
            elif floor is not None and theirs == own:
                their_floor = manager_floor(dep)
                if their_floor is not None and their_floor >= floor:
                    problems.append(f"{name} links {dep}: manager floor {their_floor} is not below its own "
                                    f"manager floor {floor}")
    return problems


def check(root: str) -> list[str]:
    targets = read_targets(root)
    owners = Owners(targets)
    closures = {name: link_closure(targets, name) for name in targets}
    problems = check_links(targets)
    problems += check_light_headers(root)

    domain_links = closures.get(DOMAIN_TARGET, set()) & DOMAIN_FORBIDDEN_LIBS
    if DOMAIN_TARGET in targets:
        domain_links |= set(targets[DOMAIN_TARGET].links) & DOMAIN_FORBIDDEN_DIRECT_LIBS
    for lib in sorted(domain_links):
        problems.append(f"{DOMAIN_TARGET} links {lib}: the domain depends on no database or network library")

    for path in project_files(root):
        users = owners.by_source.get(path) or ([owners.owner(path)] if owners.owner(path) else [])
        if not users:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE_RE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            where = f"{path}:{line}: #include {m.group(1)}{m.group(2)}{'>' if m.group(1) == '<' else chr(34)}"
            if m.group(1) == "<":
                if path.startswith(DOMAIN_PREFIX) and DOMAIN_FORBIDDEN_SYSTEM_INCLUDES.match(m.group(2)):
                    problems.append(f"{where}: the domain includes a database or network library")
                elif os.path.isfile(os.path.join(root, os.path.normpath(m.group(2)))):
                    problems.append(f"{where}: a project header included with angle brackets (spell it with quotes)")
                continue
            included = resolve(root, path, m.group(2))
            if included is None:
                continue
            if included.startswith(API_PREFIX) and not path.startswith(API_MOUNTERS) and not is_test_file(path):
                problems.append(f"{where}: only the procedure layer and the start-up include {API_PREFIX}")
                continue
            target = owners.owner(included)
            if target is None:
                continue
            home = internal_home(included)
            if home is not None and not (path.startswith(home) and (is_test_file(path) or target in users)):
                problems.append(f"{where}: {included} is internal to {target}: only its own files below {home} "
                                "and their tests include it")
                continue
            if path.startswith(DOMAIN_PREFIX) and target in DOMAIN_FORBIDDEN_DIRECT_LIBS:
                problems.append(f"{where}: the domain includes {target}, a database or network library")
                continue
            if targets[target].is_test and is_test_file(path):
                continue  # a fixture header shared by test executables: nothing to link
            for user in users:
                if target not in closures[user]:
                    problems.append(f"{where}: {user} includes a file of {target} without linking it")
    return problems


def main(argv: list[str]) -> int:
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    awaits = check_awaits.check(root)
    for p in problems + awaits:
        print(p)
    if problems:
        print(f"check_edges: {len(problems)} include(s) or link(s) against the module edges", file=sys.stderr)
    if awaits:
        print(f"check_awaits: {len(awaits)} temporary(ies) built inside awaited expressions", file=sys.stderr)
    return 1 if problems or awaits else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
