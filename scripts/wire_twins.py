#!/usr/bin/env python3
"""Holds the wire records of the procedure layer to one declaration per shape.

Reads every described record of the tree (the member lists of its
BOOST_DESCRIBE_STRUCT, TARNEL_DESCRIBE_STRUCT and BOOST_DESCRIBE_CLASS lines;
test folders and build trees left out) and finds each record under
tarnel_app/api/ of three or more members whose ordered member list is that of
a record declared elsewhere (another declaration, in api/ or not). A twin of
identical leaves is one declaration too many: the wire names the other record
(`using` + TARNEL_SERDE_DESCRIBED_AS). A twin that stays has a leaf that really
differs and is named in STAYING below with that leaf.

Fails (exit status 1) when an api/ record restates another and is not named in
STAYING, or when a record named there no longer is a twin.

Usage: wire_twins.py [--min N] [ROOT]
  ROOT     the checkout (defaults to the one holding this script)
  --min    the least number of members counted (3)
"""

from __future__ import annotations

import argparse
import os
import re
import sys
from collections import defaultdict

SKIP_DIRS = {"build", ".git", "node_modules", "tests", "bench"}
EXTENSIONS = (".hpp", ".h", ".cpp")
API_PREFIX = "tarnel_app/api/"
MACRO_RE = re.compile(r"\b(BOOST_DESCRIBE_STRUCT|TARNEL_DESCRIBE_STRUCT|BOOST_DESCRIBE_CLASS)\s*\(")
COMMENT_RE = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)


def balanced(text: str, start: int) -> tuple[str, int]:
    """The text inside the parenthesis opening at `start`, and the index after its close."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return text[start + 1:i], i + 1
    raise ValueError("unbalanced parenthesis")


def split_top(text: str) -> list[str]:
    """`text` split at the commas outside parentheses, each part stripped."""
    parts, depth, current = [], 0, []
    for ch in text:
        if ch == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
            continue
        depth += ch == "("
        depth -= ch == ")"
        current.append(ch)
    parts.append("".join(current).strip())
    return parts


def names(group: str) -> list[str]:
    """The names of a parenthesised list "(a, b, c)"."""
    group = group.strip()
    if group.startswith("(") and group.endswith(")"):
        group = group[1:-1]
    return [n for n in (p.strip() for p in group.split(",")) if n]


def records(root: str) -> list[tuple[str, int, str, list[str], list[str]]]:
    """(path, line, name, bases, members) of every described record under `root`."""
    out = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("."))
        for file in sorted(files):
            if not file.endswith(EXTENSIONS):
                continue
            path = os.path.join(folder, file)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = COMMENT_RE.sub(lambda m: "\n" * m.group(0).count("\n"), f.read())
            for m in MACRO_RE.finditer(text):
                if text.rfind("#define", 0, m.start()) > text.rfind("\n", 0, m.start()):
                    continue  # the macro's own definition
                try:
                    inner, _ = balanced(text, m.end() - 1)
                except ValueError:
                    continue
                args = split_top(inner)
                if len(args) < 3:
                    continue
                line = text.count("\n", 0, m.start()) + 1
                out.append((rel, line, args[0].split("::")[-1], names(args[1]), names(args[2])))
    return out


def member_lists(found):
    """Each record's members, its described bases' members first (by the base's last name)."""
    by_name = defaultdict(list)
    for rec in found:
        by_name[rec[2]].append(rec)
    lists = {}

    def resolve(rec, depth=0):
        members = []
        for base in rec[3]:
            candidates = by_name.get(base.split("::")[-1], [])
            if len(candidates) == 1 and depth < 8:
                members += resolve(candidates[0], depth + 1)
        return members + rec[4]

    for rec in found:
        lists[(rec[0], rec[1])] = tuple(resolve(rec))
    return lists


# The api/ records that restate another's member list and stay, each with the
# leaf that differs ("path:Record": "leaf").
STAYING = {
    # Records of the product's account service, read in its spelling.
    "tarnel_app/api/account/vxl_types.hpp:FEVXLAccount":
        "every key: camelCase with isEmailVerified, where VXLUser reads the service's snake_case",
    "tarnel_app/api/instance/transfer.hpp:FESharedMod":
        "every key: camelCase, null when absent, where SharedMod is the service's snake_case, absent left out",
    "tarnel_app/api/instance/transfer.hpp:FESharePreview":
        "mods: FESharedMod; every key camelCase, where SharePreview is the service's snake_case",
    "tarnel_app/api/instance/transfer.hpp:FEPaginatedShares":
        "items: FEShareInfo without the pack's facts, where PaginatedShares holds the service's ShareInfo",
    # The instance family.
    "tarnel_app/api/instance/instance.hpp:GameLogEntry":
        "timestamp: decimal milliseconds as text, where the listing holds a local time",
    "tarnel_app/api/instance/config_types.hpp:FEUpdateInstance":
        "every member but instance: a patch Set<T> ({\"Set\": v}), where InstanceUpdate holds an optional",
    "tarnel_app/api/instance/config_types.hpp:InstanceDetails":
        "state: the wire's LaunchState ({state, value}, lower-case names, a running game without its process "
        "id), where the domain's is externally tagged; modpack: the wire's Modpack tagged {type, value}",
    "tarnel_app/api/instance/library_types.hpp:ValidListInstance":
        "state and modpack: the wire's LaunchState and Modpack, as in InstanceDetails",
    "tarnel_app/api/instance/content_types.hpp:ModFileMetadata":
        "sha_1, sha_512: hexadecimal text, murmur_2: signed decimal text, where the manager holds bytes and a number",
    "tarnel_app/api/instance/content_types.hpp:Mod":
        "file_size: a JSON double, where the manager counts bytes in int64; metadata: the record above",
    "tarnel_app/api/instance/library_types.hpp:ListGroup":
        "library_position as written, where ListServerGroup writes libraryPosition (and has a server group's id)",
    "tarnel_app/api/instance/transfer.hpp:ImportEntityStatus":
        "entity: ImportEntity in the wire's enumerator order, which differs from the importers' Entity",
    "tarnel_app/api/instance/transfer.hpp:ExportArgs":
        "filter: the selection as optional child levels (null takes a child whole), where ExportEntry holds pointers",
    "tarnel_app/api/java/managed.hpp:FEManagedJavaVersion":
        "java_version: text, where ManagedJavaVersion holds a JavaVersion",
    # Servers.
    "tarnel_app/api/server/server.hpp:ListServerGroup":
        "every key camelCase (libraryPosition), where ListGroup writes library_position",
    "tarnel_app/api/server/server.hpp:FEServerDetails":
        "state: FEServerState tagged by status, a running server as read now, where the manager holds the live state",
    # CurseForge and Modrinth records as the UI reads them.
    "tarnel_app/api/modplatforms/curseforge.hpp:CFFECategory":
        "class_id: the UI's class name, where the platform holds its numeric class id",
    "tarnel_app/api/modplatforms/curseforge.hpp:CFFEFile":
        "file_date: RFC 3339 text (UTC, Z), where the platform holds a time point; the enums by the UI's names",
    "tarnel_app/api/modplatforms/curseforge.hpp:CFFEFileIndex":
        "mod_loader: the UI's lowercase loader names, where the platform holds its number",
    "tarnel_app/api/modplatforms/curseforge.hpp:CFFEMod":
        "class_id: the UI's class name; latest_files: CFFEFile (dates as text)",
    "tarnel_app/api/modplatforms/curseforge.hpp:CFFEModSearchParametersQuery":
        "class_id, mod_loader_types, sort_order, sort_field: the UI's names, where the platform query holds numbers",
    "tarnel_app/api/modplatforms/curseforge.hpp:CFFEModFilesParametersQuery":
        "mod_loader_type: the UI's lowercase loader names, where the platform query holds its number",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEProjectSearchResult":
        "date_created, date_modified: text, where the platform holds time points",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEProjectSearchResponse":
        "hits: MRFEProjectSearchResult (dates as text)",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEGalleryItem":
        "created: text, ordering: text, where the platform holds a time point and an int64",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEProject":
        "published, updated, approved: text, where the platform holds time points",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEVersionFile":
        "file_type: camelCase names, where the platform reads Modrinth's kebab-case",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEDependency":
        "dependency_type: written plainly, where the platform reads it leniently (unknown texts as Unknown)",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEVersion":
        "date_published: text, where the platform holds a time point",
    "tarnel_app/api/modplatforms/modrinth.hpp:MRFEProjectSearchParameters":
        "facets: read from the text the UI sends, where the platform holds the parsed facets",
}


def check(root: str, staying: dict[str, str], min_members: int = 3) -> tuple[list[str], bool]:
    """The report on the tree at `root`, and whether it passes."""
    found = records(root)
    lists = member_lists(found)
    by_list = defaultdict(list)
    for rec in found:
        by_list[lists[(rec[0], rec[1])]].append(rec)

    unnamed, named = [], []
    for rec in found:
        members = lists[(rec[0], rec[1])]
        if not rec[0].startswith(API_PREFIX) or len(members) < min_members:
            continue
        others = [o for o in by_list[members] if (o[0], o[1]) != (rec[0], rec[1])]
        if others:
            key = f"{rec[0]}:{rec[2]}"
            (named if key in staying else unnamed).append((key, rec, others))

    out = []

    def show(key, rec, others, reason=None):
        members = lists[(rec[0], rec[1])]
        out.append(f"{key} ({len(members)}: {', '.join(members)})")
        out.extend(f"    = {o[0]}:{o[1]} {o[2]}" for o in others)
        if reason:
            out.append(f"    stays: {reason}")

    for key, rec, others in unnamed:
        show(key, rec, others)
    if named:
        out.append(f"named as staying ({len(named)}):")
        for key, rec, others in named:
            show(key, rec, others, staying[key])
    stale = sorted(set(staying) - {k for k, _, _ in named})
    out.extend(f"named as staying but no twin: {key}" for key in stale)
    out.append(f"{len(unnamed)} api/ record(s) of {min_members}+ members restate another, "
               f"{len(named)} named as staying")
    return out, not unnamed and not stale


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--min", type=int, default=3)
    args = parser.parse_args()
    lines, passed = check(args.root, STAYING, args.min)
    print("\n".join(lines))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
