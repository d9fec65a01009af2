#!/usr/bin/env python3
"""Finds temporaries that g++ 12 destroys twice in awaited calls.

g++ 12 runs the destructor of a temporary built by aggregate or braced
initialisation, or of a lambda's closure, twice when it is made inside the
expression a co_await awaits. With a manager reference, which owns its handle
of the shared state, that is a double release; with a closure capturing by
value, a double destruction of each copy. This check fails, listing file:line,
on a lambda or on a manager reference (a type named `...Ref`, `ManagerRef<...>`
included) built inside an awaited expression; name it as a local first and
pass the local.

Comments and string literals are skipped. The awaited expression runs from
the co_await to the first `;` or `,` outside brackets, or the bracket that
closes around it.

Usage: check_awaits.py [ROOT]   (ROOT defaults to the checkout holding this script)
"""

from __future__ import annotations

import os
import re
import sys

SOURCE_EXT = (".cpp", ".cc", ".c", ".hpp", ".h", ".hh", ".inl", ".ipp")
SKIP_DIRS = {"build", ".git", "node_modules"}

CO_AWAIT_RE = re.compile(r"\bco_await\b")
# A manager reference made in place: `ServerManagerRef{...}`, `ManagerRef<M>(...)`.
REF_TEMPORARY_RE = re.compile(r"\b(?:\w+::)*([A-Z]\w*Ref)\b\s*(?:<[^;{}()]*>)?\s*[({]")
# What may stand before a lambda's `[`; before a subscript stands a name or a closing bracket.
LAMBDA_LEAD = set("(,{=?:!&|+-*/%<>^~")
OPEN = {"(": ")", "[": "]", "{": "}"}
CLOSE = set(OPEN.values())


def blank_comments_and_literals(text: str) -> str:
    """The text with comments, string and character literals replaced by spaces, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_end = text.find("(", i + 2)
            delimiter = text[i + 2:open_end]
            j = text.find(")" + delimiter + '"', open_end)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + '"')
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def awaited_end(code: str, start: int) -> int:
    """Where the expression awaited from `start` (just past co_await) ends."""
    depth, i = 0, start
    while i < len(code):
        c = code[i]
        if c in OPEN:
            depth += 1
        elif c in CLOSE:
            if depth == 0:
                return i
            depth -= 1
        elif c in ";," and depth == 0:
            return i
        i += 1
    return i


def closing(code: str, i: int) -> int:
    """The index of the bracket closing the one at code[i], or -1."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] in OPEN:
            depth += 1
        elif code[j] in CLOSE:
            depth -= 1
            if depth == 0:
                return j
    return -1


def lambdas(code: str, begin: int, end: int) -> list[int]:
    found = []
    for i in range(begin, end):
        if code[i] != "[" or code.startswith("[[", i) or (i > 0 and code[i - 1] == "["):
            continue
        before = code[begin:i].rstrip()
        if before and before[-1] not in LAMBDA_LEAD and not before.endswith("return"):
            continue
        if before.endswith("::"):
            continue
        close = closing(code, i)
        if close < 0 or close >= end:
            continue
        after = code[close + 1:end].lstrip()
        if after[:1] in ("(", "{", "<") or after.startswith(("mutable", "->", "constexpr", "noexcept")):
            found.append(i)
    return found


def check_file(path: str, text: str) -> list[str]:
    code = blank_comments_and_literals(text)
    problems = []
    for m in CO_AWAIT_RE.finditer(code):
        end = awaited_end(code, m.end())
        hits = [(i, "a lambda") for i in lambdas(code, m.end(), end)]
        hits += [(r.start(1), f"a {r.group(1)}") for r in REF_TEMPORARY_RE.finditer(code, m.end(), end)]
        for at, what in sorted(hits):
            line = code.count("\n", 0, at) + 1
            problems.append(f"{path}:{line}: {what} built inside an awaited expression (g++ 12 destroys it twice): "
                            "name it as a local first")
    return problems


def project_files(root: str) -> list[str]:
    out = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("."))
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                out.append(os.path.relpath(os.path.join(folder, f), root))
    return out


def check(root: str) -> list[str]:
    problems = []
    for path in project_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "co_await" in text:
            problems += check_file(path, text)
    return problems


def main(argv: list[str]) -> int:
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_awaits: {len(problems)} temporary(ies) built inside awaited expressions", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
