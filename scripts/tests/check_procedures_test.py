#!/usr/bin/env python3
"""The procedure check on small fixture trees: the forms a registration may
take pass, and each kind of logic left in a procedure fails with one line
naming the file, the line, the key and what is wrong."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_procedures.py")
MODULE = "tarnel_app/api/thing/thing.cpp"

HEAD = (
    '#include "tarnel_app/api/thing/thing.hpp"\n'
    "\n"
    "namespace tarnel::api::thing {\n"
    "namespace {\n"
    "namespace tm = ::tarnel::thing;\n"
    "namespace own = ::tarnel::api::thing::detail;\n"
    "struct AsText {\n"
    "    std::string operator()(int v) const { return std::to_string(v); }\n"
    "};\n"
    "constexpr AsText as_text{};\n"
    "}  // namespace\n"
    "\n"
    "rpc::RouterBuilder mount() {\n"
    "    rpc::RouterBuilder r;\n"
)
TAIL = "    return r;\n}\n\n}  // namespace tarnel::api::thing\n"
FIRST_LINE = HEAD.count("\n") + 1  # the line of the first registration

# Every accepted form, as the modules write them.
ACCEPTED = (
    '    r.query("list", [](AppHandle app) { return tm::list(app->thing_manager(app)); });\n'
    '    r.query("get", [](AppHandle app, FEId id) -> rt::Task<Result<int>> {\n'
    "        co_return co_await tm::get(app->thing_manager(app), ThingId{id.value});\n"
    "    });\n"
    '    r.mutation("create", [](AppHandle app, FEArgs args) {\n'
    "        return rpc::converted<FEThing>(\n"
    "            tm::create(app->thing_manager(app), serde::convert<tm::Request>(std::move(args)), args.flag), as_text);\n"
    "    });\n"
    '    r.mutation("touch", [](AppHandle app, std::string s) { return app->thing_manager(app)->touch(std::move(s)); });\n'
    '    r.mutation("reset", [](AppHandle app) -> rt::Task<void> { co_await tm::reset(app->thing_manager(app)); });\n'
    '    r.mutation("pair", [](AppHandle app, std::tuple<int, bool> a) {\n'
    "        return ::tarnel::thing::pair(tm::thing_manager(app), std::get<0>(a), std::get<1>(a), true, {1, 2});\n"
    "    });\n"
    '    r.query("kinds", [](AppHandle) -> rt::Task<std::vector<FEKind>> { co_return std::vector{FEKind::One}; });\n'
    "    // r.query(\"commented\", [](AppHandle app) { int x = 1; return x; });\n"
    '    r.query("named", [](AppHandle app) { return tm::named(app->thing_manager(app), "a; b { c"); });\n'
)

# name -> (the one registration, the problem the check names)
BAD = {
    "two statements": (
        '    r.query("k", [](AppHandle app) -> rt::Task<Result<int>> {\n'
        "        CO_TRY(auto n, co_await tm::get(app->thing_manager(app)));\n"
        "        co_return n + 1;\n"
        "    });\n",
        "a body of 2 statements: move what it does into its manager"),
    "a capture": (
        '    r.query("k", [&r](AppHandle app) { return tm::get(app->thing_manager(app)); });\n',
        "a lambda that captures"),
    "the database client instead of a manager": (
        '    r.query("k", [](AppHandle app) { return tm::get(*app->db_client); });\n',
        "calls `tm::get` without a manager reference (`app->..._manager(app)`) first"),
    "the whole shared state passed on": (
        '    r.query("k", [](AppHandle app) { return tm::get(app->thing_manager(app), app); });\n',
        "passes the whole shared state (`app`): pass a manager reference"),
    "arithmetic on an argument": (
        '    r.query("k", [](AppHandle app, FEId id) { return tm::get(app->thing_manager(app), id.value + 1); });\n',
        "computes `id.value+1` before the call"),
    "a call before the call": (
        '    r.query("k", [](AppHandle app, FEId id) { return tm::get(app->thing_manager(app), make_id(id)); });\n',
        "calls `make_id` before the call"),
    "a lambda as a conversion leaf": (
        '    r.query("k", [](AppHandle app) {\n'
        "        return rpc::converted<FE>(tm::get(app->thing_manager(app)), [](int v) { return v; });\n"
        "    });\n",
        "a lambda as a conversion leaf: name it in the module"),
    "a function of the procedure layer": (
        '    r.query("k", [](AppHandle app) { return rpc::answer(app->thing_manager(app)); });\n',
        "calls `rpc::answer`, a function of the procedure layer"),
    "a function of the procedure layer through an alias": (
        '    r.query("k", [](AppHandle app) { return own::answer(app->thing_manager(app)); });\n',
        "calls `own::answer`, a function of the procedure layer"),
    "a helper of the file": (
        '    r.query("k", [](AppHandle app) { return answer(app->thing_manager(app)); });\n',
        "calls `answer`, which is not a manager's operation"),
    "a constant from a procedure that uses the shared state": (
        '    r.query("k", [](AppHandle app) -> rt::Task<int> { co_return 1; });\n',
        "`1` where a name belongs"),
    "a branch": (
        '    r.query("k", [](AppHandle app, bool b) { return b ? tm::a(app->thing_manager(app)) : tm::b(app->thing_manager(app)); });\n',
        "answers `b?tm::a ...`, which is not a call"),
}


def module(body):
    return HEAD + body + TAIL


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines()


class ProcedureCheckTest(unittest.TestCase):
    def test_every_accepted_form_passes(self):
        self.assertEqual(run_check({MODULE: module(ACCEPTED)}), (0, []))

    def test_each_kind_of_logic_fails_naming_the_procedure(self):
        for name, (body, problem) in BAD.items():
            with self.subTest(name):
                # After the accepted ones, so that a bad form is found among good ones.
                line = FIRST_LINE + ACCEPTED.count("\n")
                expected = f'{MODULE}:{line}: procedure "k" is not one manager call: {problem}'
                self.assertEqual(run_check({MODULE: module(ACCEPTED + body)}), (1, [expected]))

    def test_the_machinery_the_test_procedures_and_the_exempt_timer_are_not_checked(self):
        two = '    r.query("k", [](AppHandle) -> rt::Task<bool> { co_await rt::sleep(1s); co_return true; });\n'
        timer = two.replace('"k"', '"longRunning"')
        files = {
            "tarnel_app/api/rpc/helpers.cpp": module(two),
            "tarnel_app/api/test/procedures.cpp": module(two),
            "tarnel_app/api/root/root.cpp": module(timer),
        }
        self.assertEqual(run_check(files), (0, []))
        files["tarnel_app/api/root/root.cpp"] = module(timer + two)
        expected = (f'tarnel_app/api/root/root.cpp:{FIRST_LINE + 1}: procedure "k" is not one manager call: '
                    "a body of 2 statements: move what it does into its manager")
        self.assertEqual(run_check(files), (1, [expected]))


if __name__ == "__main__":
    unittest.main()
