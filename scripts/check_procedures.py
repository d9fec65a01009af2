#!/usr/bin/env python3
"""Holds every procedure registered in a module of the procedure layer to one
call of the layer below, so that the layer stays transport and registration.

A registration is `<router>.query("key", <lambda>)` or `.mutation(...)` in a
file of tarnel_app/api/<module>/. Its lambda captures nothing and its body is
one statement, one of

    return E;    co_return E;    co_return co_await E;    co_await E;

where E is one call, optionally wrapped as `rpc::converted<Wire>(call, leaves...)`
(an operation's task) or `serde::convert<Wire>(call, leaves...)` (its value):
- the callee is a qualified name that is not the procedure layer's own (a
  namespace alias counts as what it names), or a member function called on a
  manager reference;
- a procedure that uses its AppHandle passes it only inside a manager
  reference (`app->X_manager(app)`, or `ns::X_manager(app)`), first; the
  shared state's other members (the database client) are not reached here;
- the call's other arguments are values as they came: names and their
  members (an element of a tuple, `std::get<0>(args)`, counting as one),
  literals, `std::move(...)`, a braced construction of them
  (`InstanceId{args.id.value}`) and `serde::convert<T>(...)` of them;
- the leaves of a conversion are names (function objects declared in the
  module), never lambdas.
A procedure that does not use the shared state (its AppHandle parameter
unnamed) may instead answer a constant: names, literals, braced lists and
calls without arguments.

Registrations not checked: tarnel_app/api/rpc/ (the layer's machinery),
tarnel_app/api/test/ (procedures built only into test builds, which drive the
service's internals for end-to-end tests) and the procedures named in EXEMPT
with their reason.

Every file of tarnel_app/api/ (the test procedures' included) writes in the
layer's own namespace, tarnel::api, and the namespaces nested in it (a
module's own, its `detail`, an anonymous one; the machinery in api/rpc/ also
in tarnel::rpc), so that no logic of the layer hides under a manager's name,
where a procedure could call it as that manager's operation. Outside them, in
any namespace (a manager's, the global one, tarnel::serde) and at any depth, a
file holds only
- forward declarations of classes and functions;
- specializations of class and variable templates (the codec adapters and type
  descriptions of its wire types, which C++ places in their template's
  namespace) and the definitions of their members;
- the description macros (`TARNEL_SERDE_...`, `TARNEL_DESCRIBE_...`,
  `BOOST_DESCRIBE_...`).
Anything else there (a function, class, variable, alias, using-declaration or
a specialization of a function template) fails, named with its namespace.

Usage: check_procedures.py [ROOT]   (ROOT defaults to the checkout holding this script)
"""

from __future__ import annotations

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_awaits import blank_comments_and_literals  # noqa: E402

API_DIR = "tarnel_app/api"
UNCHECKED_MODULES = {"rpc", "test"}
# The namespaces a module of the layer writes in; the machinery also has its own.
OWN_NAMESPACES = (("tarnel", "api"),)
MODULE_NAMESPACES = {"rpc": (("tarnel", "api"), ("tarnel", "rpc"))}
# Macros that describe a wire type, written beside it outside any namespace.
DESCRIPTION_MACRO_RE = re.compile(r"(?:TARNEL_SERDE|TARNEL_DESCRIBE|BOOST_DESCRIBE)_\w+")
CLASS_KEYS = {"struct", "class", "union", "enum"}
# (module, key): why the procedure is not one manager call.
EXEMPT = {
    ("root", "longRunning"): "a ten-second timer answering true; it reaches no manager",
}
SOURCE_EXT = (".cpp", ".cc", ".hpp", ".h", ".inl", ".ipp")

TOKEN_RE = re.compile(r'"[^"\n]*"|\'[^\'\n]*\'|[A-Za-z_]\w*|\d[\w.\']*|::|->|\S')
ALIAS_RE = re.compile(r"\bnamespace\s+(\w+)\s*=\s*((?:::)?\w+(?:\s*::\s*\w+)*)\s*;")
# What a lambda may carry between its parameters and its body.
LAMBDA_SPECIFIERS = {"mutable", "constexpr", "noexcept"}
CLOSING = {"(": ")", "[": "]", "{": "}", "<": ">"}


class Tok:
    def __init__(self, text: str, at: int):
        self.text = text
        self.at = at


class NotOneCall(Exception):
    pass


def tokens(code: str) -> list[Tok]:
    return [Tok(m.group(0), m.start()) for m in TOKEN_RE.finditer(code)]


def is_name(t: str) -> bool:
    return bool(re.fullmatch(r"[A-Za-z_]\w*", t))


def is_literal(t: str) -> bool:
    return t[0] in "\"'" or t[0].isdigit() or t in ("true", "false", "nullptr")


def matching(toks: list[Tok], i: int) -> int:
    """The index of the bracket closing toks[i] ('(', '[' or '{'), or -1."""
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j].text
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
            if depth == 0:
                return j
    return -1


def skip_template(toks: list[Tok], i: int) -> int:
    """Past the template argument list opening at toks[i] ('<')."""
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j].text
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return j + 1
        elif t in (";", "{", "}"):
            break
    raise NotOneCall("a template argument list that does not close")


def split_top(toks: list[Tok], sep: str) -> list[list[Tok]]:
    parts: list[list[Tok]] = [[]]
    depth = 0
    for t in toks:
        if t.text in "([{":
            depth += 1
        elif t.text in ")]}":
            depth -= 1
        if t.text == sep and depth == 0:
            parts.append([])
        else:
            parts[-1].append(t)
    return parts


def spelled(toks: list[Tok]) -> str:
    out = ""
    for t in toks:
        if out and (is_name(t.text) or is_literal(t.text)) and (is_name(out[-1]) or out[-1].isdigit()):
            out += " "
        out += t.text
    return out


class Body:
    """A recursive-descent reader of one statement's tokens."""

    def __init__(self, toks: list[Tok], handle: str, aliases: dict[str, str]):
        self.toks = toks
        self.i = 0
        self.handle = handle
        self.aliases = aliases

    def peek(self, k: int = 0) -> str:
        j = self.i + k
        return self.toks[j].text if j < len(self.toks) else ""

    def take(self, expected: str | None = None) -> str:
        t = self.peek()
        if not t or (expected is not None and t != expected):
            raise NotOneCall(f"expected `{expected}` near `{spelled(self.toks[self.i:self.i + 4])}`"
                             if expected else "the statement ends early")
        self.i += 1
        return t

    def at(self, *texts: str) -> bool:
        return all(self.peek(k) == t for k, t in enumerate(texts))

    def done(self) -> bool:
        return self.i >= len(self.toks)

    # ---- the statement ----

    def expression(self):
        """One call, optionally wrapped in a conversion of its result."""
        for wrapper in (("rpc", "::", "converted"), ("serde", "::", "convert")):
            if self.at(*wrapper):
                self.i += 3
                if self.peek() != "<":
                    raise NotOneCall(f"`{''.join(wrapper)}` without its wire type")
                self.i = skip_template(self.toks, self.i)
                self.take("(")
                self.call()
                self.leaves()
                self.take(")")
                return
        self.call()

    def leaves(self):
        while self.peek() == ",":
            self.take(",")
            start = self.i
            if self.peek() == "[":
                raise NotOneCall("a lambda as a conversion leaf: name it in the module")
            self.qualified_name()
            if self.peek() not in (",", ")"):
                raise NotOneCall(f"a conversion leaf that is not a name (`{spelled(self.toks[start:self.i + 3])}`)")

    def manager_ref(self) -> bool:
        """`app->X_manager(app)` or `ns::X_manager(app)`, consumed when present."""
        h = self.handle
        if not h:
            return False
        if self.at(h, "->") and self.peek(2).endswith("_manager") and self.at(h, "->", self.peek(2), "(", h, ")"):
            self.i += 6
            return True
        j = self.i
        if self.peek() == "::":
            j += 1
        while j + 1 < len(self.toks) and is_name(self.toks[j].text) and self.toks[j + 1].text == "::":
            j += 2
        if (j > self.i and j + 3 < len(self.toks) and self.toks[j].text.endswith("_manager")
                and [t.text for t in self.toks[j + 1:j + 4]] == ["(", h, ")"]):
            self.i = j + 4
            return True
        return False

    def call(self):
        start = self.i
        if self.manager_ref():
            self.take("->")
            if not is_name(self.peek()):
                raise NotOneCall("a manager reference used otherwise than to call it")
            self.take()
            self.take("(")
            self.argument_list(")")
            return
        name = self.qualified_name()
        if "::" not in name and self.peek() not in ("(", "<"):
            raise NotOneCall(f"answers `{spelled(self.toks[start:self.i + 4])} ...`, which is not a call")
        if "::" not in name:
            raise NotOneCall(f"calls `{name}`, which is not a manager's operation")
        head = name.lstrip(":").split("::")[0]
        resolved = self.aliases.get(head, head) + name.lstrip(":")[len(head):]
        parts = resolved.lstrip(":").split("::")
        if "api" in parts or parts[0] == "rpc":
            raise NotOneCall(f"calls `{name}`, a function of the procedure layer")
        if self.peek() == "<":
            self.i = skip_template(self.toks, self.i)
        if self.peek() != "(":
            raise NotOneCall(f"answers `{spelled(self.toks[start:self.i + 1])}`, which is not a call")
        self.take("(")
        if self.handle:
            if not self.manager_ref():
                raise NotOneCall(f"calls `{name}` without a manager reference "
                                 f"(`{self.handle}->..._manager({self.handle})`) first")
            if self.peek() == ",":
                self.take(",")
            elif self.peek() != ")":
                raise NotOneCall("a manager reference used otherwise than to pass it")
        self.argument_list(")")

    def argument_list(self, close: str):
        if self.peek() == close:
            self.take(close)
            return
        while True:
            self.argument()
            if self.peek() == ",":
                self.take(",")
                continue
            self.take(close)
            return

    def qualified_name(self) -> str:
        name = ""
        if self.peek() == "::":
            name = self.take()
        if not is_name(self.peek()):
            raise NotOneCall(f"`{spelled(self.toks[self.i:self.i + 3])}` where a name belongs")
        name += self.take()
        while self.peek() == "::" and is_name(self.peek(1)):
            name += self.take() + self.take()
        return name

    def argument(self):
        """A value passed as it came, moved, braced together or converted."""
        start = self.i
        t = self.peek()
        if self.manager_ref():
            return
        if is_literal(t):
            self.take()
            return
        if t == "{":
            self.take("{")
            self.argument_list("}")
            return
        if t == "[":
            raise NotOneCall("a lambda passed to the manager")
        if not (is_name(t) or t == "::"):
            raise NotOneCall(f"computes `{spelled(self.toks[start:start + 4])}` before the call")
        name = self.qualified_name()
        if name == self.handle:
            raise NotOneCall(f"passes the whole shared state (`{name}`): pass a manager reference")
        if name in ("std::move", "::std::move"):
            self.take("(")
            self.argument()
            self.take(")")
            return
        if name in ("std::get", "::std::get") and self.peek() == "<":  # an element of a tuple argument
            self.i = skip_template(self.toks, self.i)
            self.take("(")
            self.argument()
            self.take(")")
            return
        if name in ("serde::convert", "::tarnel::serde::convert", "tarnel::serde::convert"):
            if self.peek() != "<":
                raise NotOneCall("`serde::convert` without its target type")
            self.i = skip_template(self.toks, self.i)
            self.take("(")
            self.argument()
            self.leaves()
            self.take(")")
            return
        if self.peek() == "<":
            self.i = skip_template(self.toks, self.i)
            if self.peek() != "{":
                raise NotOneCall(f"`{spelled(self.toks[start:self.i + 1])}` passed to the call")
        if self.peek() == "{":
            self.take("{")
            self.argument_list("}")
            return
        if self.peek() == "(":
            raise NotOneCall(f"calls `{name}` before the call")
        while self.peek() == "." and is_name(self.peek(1)):
            self.i += 2
        if self.peek() not in (",", ")", "}"):
            raise NotOneCall(f"computes `{spelled(self.toks[start:self.i + 2])}` before the call")

    def constant(self) -> bool:
        """True when the rest is a constant, consumed."""
        for j in range(self.i, len(self.toks)):
            t = self.toks[j].text
            if t in ("co_await", "[") or (t == "(" and (j + 1 >= len(self.toks) or self.toks[j + 1].text != ")")):
                return False
        self.i = len(self.toks)
        return True


def statement(toks: list[Tok], handle: str | None, aliases: dict[str, str]) -> None:
    """Raises NotOneCall unless `toks` (one statement, without its `;`) is one accepted form."""
    body = Body(toks, handle or "", aliases)
    first = body.take()
    if first == "co_return" and body.peek() == "co_await":
        body.take()
    elif first not in ("return", "co_return", "co_await"):
        raise NotOneCall(f"`{spelled(toks[:3])} ...`: a registration is one manager call")
    if handle is None and first != "co_await" and body.constant():
        return
    body.expression()
    if not body.done():
        raise NotOneCall(f"answers more than one call (`{spelled(toks[body.i:body.i + 4])}`)")


def registration(toks: list[Tok], i: int, aliases: dict[str, str]) -> tuple[int, str | None]:
    """Checks the registration whose `(` is toks[i]; its end and the problem, if any."""
    close = matching(toks, i)
    args = split_top(toks[i + 1:close], ",")
    if len(args) != 2:
        return close, "registers something other than a key and a lambda"
    lam = args[1]
    if not lam or lam[0].text != "[":
        return close, "registers something other than a lambda"
    cap_end = matching(lam, 0)
    if cap_end != 1:
        return close, "a lambda that captures"
    if len(lam) < 3 or lam[2].text != "(":
        return close, "registers something other than a lambda"
    params_end = matching(lam, 2)
    params = split_top(lam[3:params_end], ",")
    first = [t.text for t in params[0] if t.text not in ("const", "&", "&&")]
    handle = first[-1] if len(first) > 1 else None
    j = params_end + 1
    while j < len(lam) and lam[j].text in LAMBDA_SPECIFIERS:
        j += 1
    if j < len(lam) and lam[j].text == "->":
        while j < len(lam) and lam[j].text != "{":
            j += 1
    if j >= len(lam) or lam[j].text != "{" or matching(lam, j) != len(lam) - 1:
        return close, "registers something other than a lambda"
    statements = split_top(lam[j + 1:-1], ";")
    if statements[-1]:
        return close, "a body whose last statement does not end with `;`"
    statements = statements[:-1]
    if len(statements) != 1:
        return close, f"a body of {len(statements)} statements: move what it does into its manager"
    try:
        statement(statements[0], handle, aliases)
    except NotOneCall as e:
        return close, str(e)
    return close, None


def module_of(path: str) -> str:
    rel = os.path.relpath(path, API_DIR).split(os.sep)
    return rel[0] if len(rel) > 1 else ""


def check_file(path: str, text: str) -> list[str]:
    code = blank_comments_and_literals(text)
    aliases = {m.group(1): re.sub(r"\s+", "", m.group(2)) for m in ALIAS_RE.finditer(code)}
    toks = tokens(code)
    problems = []
    k = 0
    while k + 3 < len(toks):
        if (toks[k].text in (".", "->") and toks[k + 1].text in ("query", "mutation") and toks[k + 2].text == "("
                and toks[k + 3].text.startswith('"')):
            key = text[toks[k + 3].at + 1:toks[k + 3].at + len(toks[k + 3].text) - 1]
            end, problem = registration(toks, k + 2, aliases)
            if problem and (module_of(path), key) not in EXEMPT:
                line = code.count("\n", 0, toks[k + 1].at) + 1
                problems.append(f'{path}:{line}: procedure "{key}" is not one manager call: {problem}')
            k = max(end, k + 1)
        else:
            k += 1
    return problems


# ---- the namespaces a module writes in ----

def blank_preprocessor(code: str) -> str:
    """`code` with its preprocessor lines (and their continuations) blanked, lines kept."""
    out = []
    continued = False
    for line in code.split("\n"):
        if continued or line.lstrip().startswith("#"):
            continued = line.rstrip().endswith("\\")
            out.append(" " * len(line))
        else:
            out.append(line)
    return "\n".join(out)


def is_macro(t: str) -> bool:
    return bool(re.fullmatch(r"[A-Z][A-Z0-9_]*", t)) and len(t) > 1


def head_end(toks: list[Tok], j: int, end: int) -> int:
    """The first `(`, `=`, `{` or `;` of toks[j:end] outside brackets and template arguments."""
    angle = depth = 0
    for k in range(j, end):
        t = toks[k].text
        if t == "<" and k > j and is_name(toks[k - 1].text):
            angle += 1
        elif t == ">" and angle:
            angle -= 1
        elif angle or depth:
            if t in "([":
                depth += 1
            elif t in ")]":
                depth -= 1
        elif t in ("(", "=", "{", ";"):
            return k
        elif t == "[":
            depth += 1
    return end


def item_end(toks: list[Tok], i: int, end: int) -> int:
    """The index past the declaration, definition or macro that starts at toks[i] at namespace scope."""
    if is_macro(toks[i].text) and i + 1 < end and toks[i + 1].text == "(":
        k = matching(toks, i + 1) + 1
        if k > 0 and k < end and toks[k].text == "{":
            k = matching(toks, k) + 1
        if k <= 0:
            return end
        return k + 1 if k < end and toks[k].text == ";" else k
    initialized = False
    angle = 0
    k = i
    while k < end:
        t = toks[k].text
        if t == "<" and k > i and is_name(toks[k - 1].text):
            angle += 1
        elif t == ">" and angle:
            angle -= 1
        elif t in "([":
            k = matching(toks, k)
            if k < 0:
                return end
        elif t == "=" and not angle:
            initialized = True
        elif t == ";":
            return k + 1
        elif t == "{":
            k = matching(toks, k)
            if k < 0:
                return end
            if k + 1 < end and toks[k + 1].text == ";":
                return k + 2
            if not initialized:
                return k + 1
        k += 1
    return end


def outside_item(toks: list[Tok]) -> str | None:
    """What the item `toks` defines that has no place outside the layer's namespace, or None."""
    first = toks[0].text
    if is_macro(first) and len(toks) > 1 and toks[1].text == "(":
        return None if DESCRIPTION_MACRO_RE.fullmatch(first) else f"the macro `{first}`"
    if first == "using":
        return "`" + re.sub(r"\s*::\s*", "::", " ".join(t.text for t in toks[:-1])) + "`"
    if first == "namespace":
        return f"the namespace alias `{toks[1].text}`"
    if first == "static_assert":
        return None
    j = 0
    if first == "template" and len(toks) > 1 and toks[1].text == "<":
        try:
            j = skip_template(toks, 1)
        except NotOneCall:
            return f"`{spelled(toks[:4])} ...`"
    k = head_end(toks, j, len(toks))
    head = [t.text for t in toks[j:k]]
    stop = toks[k].text if k < len(toks) else ";"
    keys = [n for n, t in enumerate(head) if t in CLASS_KEYS]
    if keys and stop != "(":
        n = keys[0] + 1
        while n < len(head) and head[n] in ("class", "struct"):  # enum class
            n += 1
        name = ""
        while n < len(head) and (is_name(head[n]) or head[n] == "::"):
            name += head[n]
            n += 1
        if n < len(head) and head[n] == "<":
            return None  # a specialization of a class template
        if stop == ";":
            return None  # a forward declaration
        return f"the {head[keys[0]]} `{name}`"
    declarator = k - 1
    if declarator < j:
        return f"`{spelled(toks[:4])} ...`"
    if toks[declarator].text == ">":
        # A template id: a specialization of a variable template, or of a function template.
        depth, n = 0, declarator
        while n > j:
            depth += {">": 1, "<": -1}.get(toks[n].text, 0)
            if depth == 0:
                break
            n -= 1
        name = toks[n - 1].text if n > j else ""
        return f"a specialization of the function template `{name}`" if stop == "(" else None
    name = toks[declarator].text
    qualified_by_template_id = declarator - 2 >= j and toks[declarator - 1].text == "::" and \
        toks[declarator - 2].text == ">"
    if stop == "(":
        close = matching(toks, k)
        if qualified_by_template_id or all(t.text != "{" for t in toks[close + 1:]):
            return None  # a member of a specialization, or a function declared
        return f"the function `{name}`"
    if stop == ";" and head and head[0] == "extern":
        return None
    if qualified_by_template_id:
        return None  # a static member of a specialization
    return f"the variable `{name}`"


def namespace_blocks(toks: list[Tok], i: int, end: int, path: tuple[str, ...], own: tuple[tuple[str, ...], ...],
                     out: list[tuple[tuple[str, ...], list[Tok]]]) -> None:
    """Collects into `out` each item outside the namespaces `own`, with the namespace holding it."""
    while i < end:
        t = toks[i].text
        if t == ";":
            i += 1
            continue
        j = i + 1 if t == "inline" and i + 1 < end and toks[i + 1].text == "namespace" else i
        if toks[j].text == "namespace":
            k = j + 1
            names = []
            while k < end and toks[k].text not in ("{", "=", ";"):
                if is_name(toks[k].text) and toks[k].text != "inline":
                    names.append(toks[k].text)
                k += 1
            if k < end and toks[k].text == "{":
                close = matching(toks, k)
                close = end if close < 0 else close
                namespace_blocks(toks, k + 1, close, path + (tuple(names) or ("(anonymous)",)), own, out)
                i = close + 1
                continue
        if t == "extern" and i + 2 < end and toks[i + 1].text.startswith('"') and toks[i + 2].text == "{":
            close = matching(toks, i + 2)
            close = end if close < 0 else close
            namespace_blocks(toks, i + 3, close, path, own, out)
            i = close + 1
            continue
        k = max(item_end(toks, i, end), i + 1)
        if not any(path[:len(ns)] == ns for ns in own):
            out.append((path, toks[i:k]))
        i = k


def namespace_problems(path: str, text: str) -> list[str]:
    code = blank_preprocessor(blank_comments_and_literals(text))
    toks = tokens(code)
    own = MODULE_NAMESPACES.get(module_of(path), OWN_NAMESPACES)
    spelled_own = " and ".join("::".join(ns) for ns in own)
    items: list[tuple[tuple[str, ...], list[Tok]]] = []
    namespace_blocks(toks, 0, len(toks), (), own, items)
    problems = []
    for where, item in items:
        what = outside_item(item)
        if what is None:
            continue
        line = code.count("\n", 0, item[0].at) + 1
        holder = f"namespace {'::'.join(where)}" if where else "the global namespace"
        problems.append(f"{path}:{line}: {what} in {holder}: outside {spelled_own} a module holds only forward "
                        "declarations, specializations and description macros (move it into "
                        f"{spelled_own.replace(' and ', ' or ')}, or its logic into the manager)")
    return problems


def module_files(root: str, unchecked: set[str] = UNCHECKED_MODULES) -> list[str]:
    """The sources of the layer but those of the modules `unchecked` (a file beside the modules included)."""
    out = []
    api = os.path.join(root, API_DIR)
    if not os.path.isdir(api):
        return out
    for module in sorted(os.listdir(api)):
        folder = os.path.join(api, module)
        if module.endswith(SOURCE_EXT) and os.path.isfile(folder):
            out.append(os.path.relpath(folder, root))
        if module in unchecked or not os.path.isdir(folder):
            continue
        for dirpath, dirs, files in os.walk(folder):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    out.append(os.path.relpath(os.path.join(dirpath, f), root))
    return out


def read(root: str, path: str) -> str:
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def check_registrations(root: str) -> list[str]:
    problems = []
    for path in module_files(root):
        text = read(root, path)
        if "query" in text or "mutation" in text:
            problems += check_file(path, text)
    return problems


def check_namespaces(root: str) -> list[str]:
    problems = []
    for path in module_files(root, set()):
        problems += namespace_problems(path, read(root, path))
    return problems


def check(root: str) -> list[str]:
    return check_registrations(root) + check_namespaces(root)


def main(argv: list[str]) -> int:
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    registrations = check_registrations(root)
    namespaces = check_namespaces(root)
    for p in registrations + namespaces:
        print(p)
    if registrations:
        print(f"check_procedures: {len(registrations)} registration(s) that are not one manager call", file=sys.stderr)
    if namespaces:
        print(f"check_procedures: {len(namespaces)} declaration(s) of the procedure layer outside its namespace",
              file=sys.stderr)
    return 1 if registrations or namespaces else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
