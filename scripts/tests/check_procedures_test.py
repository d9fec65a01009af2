#!/usr/bin/env python3
"""The procedure check on small fixture trees: the forms a registration may
take pass, and each kind of logic left in a procedure fails with one line
naming the file, the line, the key and what is wrong; the forms a module may
write outside the layer's namespace pass, and each declaration that holds logic
there fails with one line naming the file, the line, what it declares and where."""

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


# A module's header holding every form the layer may write outside tarnel::api
# (and, inside it, anything: a detail namespace, an anonymous one, helpers).
TYPES = "tarnel_app/api/thing/types.hpp"
TYPES_ACCEPTED = (
    "#pragma once\n"
    '#include "tarnel_app/managers/thing/ThingManager.hpp"\n'
    "#define TARNEL_THING_TYPE(T) \\\n"
    "    namespace tarnel::thing { inline int made_by_a_macro() { return 1; } }\n"
    "\n"
    "namespace tarnel::thing {\n"
    "class ThingManager;\n"
    "struct Request;\n"
    "enum class Kind : int;\n"
    "rt::Task<int> list(ThingManagerRef self);\n"
    "}  // namespace tarnel::thing\n"
    "\n"
    "namespace tarnel {\n"
    "namespace api::thing {\n"
    "struct FEThing {\n"
    "    int value = 0;\n"
    "};\n"
    "inline int twice(int v) { return 2 * v; }\n"
    "namespace detail {\n"
    "constexpr auto as_number = [](int v) { return v; };\n"
    "}  // namespace detail\n"
    "namespace {\n"
    "using Kinds = std::vector<int>;\n"
    "}  // namespace\n"
    "}  // namespace api::thing\n"
    "}  // namespace tarnel\n"
    "\n"
    'TARNEL_SERDE_DESCRIBED_AS(tarnel::api::thing::FEThing, "FEThing")\n'
    "TARNEL_SERDE_EXTERN(tarnel::api::thing::FEThing)\n"
    "\n"
    "namespace tarnel::serde {\n"
    "class Decoder;\n"
    "template <class To, class From>\n"
    "struct ConvertAdapter;\n"
    "template <>\n"
    "struct ConvertAdapter<int, api::thing::FEThing> {\n"
    "    static int convert(const api::thing::FEThing& t) { return t.value; }\n"
    "};\n"
    "template <>\n"
    "struct Adapter<api::thing::FEThing> {\n"
    "    static bool decode(Decoder& d, api::thing::FEThing& out);\n"
    "    static const std::array<int, 2> table;\n"
    "};\n"
    "bool Adapter<api::thing::FEThing>::decode(Decoder& d, api::thing::FEThing& out) { return d.read(out.value); }\n"
    "const std::array<int, 2> Adapter<api::thing::FEThing>::table{1, 2};\n"
    "}  // namespace tarnel::serde\n"
    "\n"
    "template <>\n"
    "struct tarnel::serde::Adapter<std::optional<tarnel::api::thing::FEThing>> {\n"
    "    static bool decode(Decoder& d, std::optional<tarnel::api::thing::FEThing>& out) { return true; }\n"
    "};\n"
    "\n"
    "namespace tarnel::rpc {\n"
    "template <>\n"
    "inline constexpr bool id_tuple<api::thing::FEThing> = true;\n"
    "template <class T>\n"
    "struct Describer<std::vector<T>> {\n"
    "    static TypeDesc describe(TypeRegistry& types) { return rpc::describe<T>(types); }\n"
    "};\n"
    "}  // namespace tarnel::rpc\n"
)
OUTSIDE = (" outside tarnel::api a module holds only forward declarations, specializations and description "
           "macros (move it into tarnel::api, or its logic into the manager)")
OUTSIDE_MACHINERY = OUTSIDE.replace("outside tarnel::api", "outside tarnel::api and tarnel::rpc").replace(
    "into tarnel::api,", "into tarnel::api or tarnel::rpc,")

# name -> (the lines added to the header, the line marked `<-`; what the check names in which namespace)
NAMESPACE_BAD = {
    "a function in a manager's namespace": (
        "namespace tarnel::thing {\nrt::Task<int> helper(ThingManagerRef self) { co_return 1; }  // <-\n}\n",
        "the function `helper` in namespace tarnel::thing"),
    "a function in a manager's detail namespace": (
        "namespace tarnel::thing::detail {\nint step(int n) { return n; }  // <-\n}\n",
        "the function `step` in namespace tarnel::thing::detail"),
    "a manager's namespace opened a name at a time": (
        "namespace tarnel {\ninline namespace v1 {\nnamespace thing {\nint step() { return 1; }  // <-\n}\n}\n}\n",
        "the function `step` in namespace tarnel::v1::thing"),
    "a function in the global namespace": (
        "inline int helper() { return 1; }  // <-\n",
        "the function `helper` in the global namespace"),
    "a function in an anonymous namespace outside tarnel::api": (
        "namespace {\nint helper() { return 1; }  // <-\n}\n",
        "the function `helper` in namespace (anonymous)"),
    "a class in a manager's namespace": (
        "namespace tarnel::thing {\nstruct Helper {  // <-\n    static int run() { return 1; }\n};\n}\n",
        "the struct `Helper` in namespace tarnel::thing"),
    "an enumeration in a manager's namespace": (
        "namespace tarnel::thing {\nenum class Kind { One, Two };  // <-\n}\n",
        "the enum `Kind` in namespace tarnel::thing"),
    "a variable holding a lambda": (
        "namespace tarnel::thing {\ninline constexpr auto helper = [](int n) { return n; };  // <-\n}\n",
        "the variable `helper` in namespace tarnel::thing"),
    "a specialization of a function template": (
        "namespace tarnel::thing {\ntemplate <>  // <-\nint run<int>(int n) { return n; }\n}\n",
        "a specialization of the function template `run` in namespace tarnel::thing"),
    "a function in the codec's namespace": (
        "namespace tarnel::serde {\ninline int helper(ThingManagerRef self) { return 1; }  // <-\n}\n",
        "the function `helper` in namespace tarnel::serde"),
    "a using-declaration": (
        "namespace tarnel::serde {\nusing api::thing::FEThing;  // <-\n}\n",
        "`using api::thing::FEThing` in namespace tarnel::serde"),
    "a namespace alias": (
        "namespace tarnel::thing {\nnamespace wire = ::tarnel::api::thing;  // <-\n}\n",
        "the namespace alias `wire` in namespace tarnel::thing"),
    "a macro that is no description": (
        "TARNEL_THING_TYPE(tarnel::api::thing::FEThing)  // <-\n",
        "the macro `TARNEL_THING_TYPE` in the global namespace"),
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


    def test_every_form_outside_the_layers_namespace_passes(self):
        self.assertEqual(run_check({MODULE: module(ACCEPTED), TYPES: TYPES_ACCEPTED}), (0, []))

    def test_each_declaration_outside_the_layers_namespace_fails_naming_it(self):
        for name, (added, what) in NAMESPACE_BAD.items():
            with self.subTest(name):
                text = TYPES_ACCEPTED + added
                line = text.split("\n").index(next(t for t in text.split("\n") if t.endswith("// <-"))) + 1
                expected = f"{TYPES}:{line}: {what}:{OUTSIDE}"
                self.assertEqual(run_check({MODULE: module(ACCEPTED), TYPES: TYPES_ACCEPTED + added}),
                                 (1, [expected]))

    def test_a_manager_operation_written_in_a_module_fails_though_its_procedure_passes(self):
        body = ('    r.query("k", [](AppHandle app) { return ::tarnel::thing::helper(app->thing_manager(app)); });\n'
                + TAIL + "namespace tarnel::thing {\n"
                "rt::Task<int> helper(ThingManagerRef self) { co_return self->count() + 1; }\n"
                "}  // namespace tarnel::thing\n")
        line = (HEAD + body).split("\n").index("rt::Task<int> helper(ThingManagerRef self) { co_return "
                                               "self->count() + 1; }") + 1
        expected = f"{MODULE}:{line}: the function `helper` in namespace tarnel::thing:{OUTSIDE}"
        self.assertEqual(run_check({MODULE: HEAD + body}), (1, [expected]))

    def test_the_machinery_writes_in_its_own_namespace_too_and_the_other_files_only_in_the_modules(self):
        helper = "namespace tarnel::rpc {\ninline int helper() { return 1; }\n}\n"
        manager = "namespace tarnel::thing {\ninline int helper() { return 1; }\n}\n"
        files = {"tarnel_app/api/rpc/helpers.hpp": helper, "tarnel_app/api/test/procedures.cpp": helper}
        expected = [f"tarnel_app/api/test/procedures.cpp:2: the function `helper` in namespace tarnel::rpc:{OUTSIDE}"]
        self.assertEqual(run_check(files), (1, expected))
        files = {"tarnel_app/api/rpc/helpers.hpp": manager, "tarnel_app/api/helpers.hpp": manager}
        expected = [f"tarnel_app/api/helpers.hpp:2: the function `helper` in namespace tarnel::thing:{OUTSIDE}",
                    f"tarnel_app/api/rpc/helpers.hpp:2: the function `helper` in namespace tarnel::thing:"
                    f"{OUTSIDE_MACHINERY}"]
        self.assertEqual(run_check(files), (1, expected))


if __name__ == "__main__":
    unittest.main()
