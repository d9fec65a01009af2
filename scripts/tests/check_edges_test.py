#!/usr/bin/env python3
"""The edge check on small fixture trees: a clean tree passes, each kind of
bad edge fails with a line naming the include or link, and each temporary
built inside an awaited expression fails with a line naming where."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_edges.py")

# A small tree shaped like the service: three libraries below, a domain, two
# managers, the procedure layer and its tests.
CLEAN = {
    "low/CMakeLists.txt": "tarnel_add_library(tarnel_low SOURCES Low.cpp DEPS Threads::Threads)\n",
    "low/Low.hpp": "#pragma once\n#include <vector>\n",
    "low/Low.cpp": '#include "low/Low.hpp"\n',
    "tarnel_net/CMakeLists.txt": "tarnel_add_library(tarnel_net SOURCES Net.cpp DEPS tarnel_low)\n",
    "tarnel_net/Net.cpp": '#include "low/Low.hpp"\n',
    "tarnel_repos/CMakeLists.txt": "tarnel_add_library(tarnel_repos SOURCES Db.cpp DEPS tarnel_low SQLite::SQLite3)\n",
    "tarnel_repos/Db.hpp": "#pragma once\n#include <sqlite3.h>\n",
    "tarnel_repos/Db.cpp": '#include "tarnel_repos/Db.hpp"\n',
    "tarnel_app/CMakeLists.txt": (
        "tarnel_add_library(tarnel_app_domain\n  SOURCES domain/Thing.cpp\n  DEPS tarnel_low)\n"
        "add_subdirectory(managers/thing)\nadd_subdirectory(managers/other)\n"
        "# A comment naming tarnel_repos is not a link.\n"
        "tarnel_add_library(tarnel_app_api SOURCES api/thing.cpp DEPS tarnel_app_thing)\n"
        "target_sources(tarnel_app_api PRIVATE api/more.cpp)\n"
        "if(TARNEL_TESTS)\n  tarnel_add_test(tarnel_app_tests SOURCES tests/ApiTest.cpp DEPS tarnel_app_api)\nendif()\n"),
    "tarnel_app/domain/Thing.hpp": '#pragma once\n#include "low/Low.hpp"\n',
    "tarnel_app/domain/Thing.cpp": '#include "tarnel_app/domain/Thing.hpp"\n',
    "tarnel_app/domain/Header.hpp": "#pragma once\n",
    "tarnel_app/managers/thing/CMakeLists.txt": (
        "tarnel_add_library(tarnel_app_thing SOURCES ThingManager.cpp DEPS tarnel_app_domain)\n"
        "target_link_libraries(tarnel_app_thing PRIVATE tarnel_repos)\n"),
    "tarnel_app/managers/thing/ThingManager.hpp": '#pragma once\n#include "tarnel_app/domain/Header.hpp"\n',
    "tarnel_app/managers/thing/ThingManager.cpp": (
        '#include "tarnel_app/managers/thing/ThingManager.hpp"\n#include "tarnel_repos/Db.hpp"\n'),
    "tarnel_app/managers/other/CMakeLists.txt": "tarnel_add_library(tarnel_app_other SOURCES OtherManager.cpp DEPS tarnel_app_thing)\n",
    "tarnel_app/managers/other/OtherManager.hpp": "#pragma once\n",
    "tarnel_app/managers/other/OtherManager.cpp": (
        '#include "tarnel_app/managers/other/OtherManager.hpp"\n'
        '#include "tarnel_app/managers/thing/ThingManager.hpp"\n'),
    "tarnel_app/api/thing.hpp": "#pragma once\n",
    "tarnel_app/api/thing.cpp": '#include "tarnel_app/api/thing.hpp"\n#include "tarnel_app/managers/thing/ThingManager.hpp"\n',
    "tarnel_app/api/more.cpp": '#include "thing.hpp"\n',
    "tarnel_app/tests/ApiTest.cpp": '#include "tarnel_app/api/thing.hpp"\n#include "low/Low.hpp"\n',
}

# name -> (files changed or added, the line the check must print)
BAD = {
    "an include of a library that is not linked": (
        {"low/Low.cpp": '#include "low/Low.hpp"\n#include "tarnel_app/domain/Thing.hpp"\n'},
        'low/Low.cpp:2: #include "tarnel_app/domain/Thing.hpp": tarnel_low includes a file of tarnel_app_domain '
        "without linking it"),
    "a header-only file of a library that is not linked": (
        {"tarnel_repos/Db.hpp": '#pragma once\n#include "tarnel_app/domain/Header.hpp"\n'},
        'tarnel_repos/Db.hpp:2: #include "tarnel_app/domain/Header.hpp": tarnel_repos includes a file of '
        "tarnel_app_domain without linking it"),
    "a manager including the procedure layer": (
        {"tarnel_app/managers/thing/ThingManager.cpp": '#include "tarnel_app/api/thing.hpp"\n'},
        'tarnel_app/managers/thing/ThingManager.cpp:1: #include "tarnel_app/api/thing.hpp": only the procedure '
        "layer and the start-up include tarnel_app/api/"),
    "the domain including the database": (
        {"tarnel_app/domain/Thing.cpp": '#include "tarnel_app/domain/Thing.hpp"\n\n#include "tarnel_repos/Db.hpp"\n'},
        'tarnel_app/domain/Thing.cpp:3: #include "tarnel_repos/Db.hpp": the domain includes tarnel_repos, a database '
        "or network library"),
    "the domain including libcurl": (
        {"tarnel_app/domain/Thing.hpp": "#pragma once\n#include <curl/curl.h>\n"},
        "tarnel_app/domain/Thing.hpp:2: #include <curl/curl.h>: the domain includes a database or network library"),
    "the domain linking the database through another library": (
        {"low/CMakeLists.txt": "tarnel_add_library(tarnel_low SOURCES Low.cpp DEPS SQLite::SQLite3)\n"},
        "tarnel_app_domain links SQLite::SQLite3: the domain depends on no database or network library"),
    "a project header included with angle brackets": (
        {"tarnel_app/managers/thing/ThingManager.cpp": '#include <vector>\n#include <tarnel_app/api/thing.hpp>\n'},
        "tarnel_app/managers/thing/ThingManager.cpp:2: #include <tarnel_app/api/thing.hpp>: a project header "
        "included with angle brackets (spell it with quotes)"),
    "two managers linking and including each other": (
        {"tarnel_app/managers/thing/CMakeLists.txt": (
            "tarnel_add_library(tarnel_app_thing SOURCES ThingManager.cpp DEPS tarnel_app_domain tarnel_app_other)\n"
            "target_link_libraries(tarnel_app_thing PRIVATE tarnel_repos)\n"),
         "tarnel_app/managers/thing/ThingManager.cpp": (
             '#include "tarnel_app/managers/thing/ThingManager.hpp"\n#include "tarnel_repos/Db.hpp"\n'
             '#include "tarnel_app/managers/other/OtherManager.hpp"\n')},
        "tarnel_app_other -> tarnel_app_thing -> tarnel_app_other: the links form a cycle"),
    "a generic library linking and including the service": (
        {"tarnel_net/CMakeLists.txt": "tarnel_add_library(tarnel_net SOURCES Net.cpp DEPS tarnel_low tarnel_app_domain)\n",
         "tarnel_net/Net.cpp": '#include "low/Low.hpp"\n#include "tarnel_app/domain/Thing.hpp"\n'},
        "tarnel_net links tarnel_app_domain: layer 'service base' is above its own layer 'generic'"),
    "a manager linking the procedure layer": (
        {"tarnel_app/managers/other/CMakeLists.txt": (
            "tarnel_add_library(tarnel_app_other SOURCES OtherManager.cpp DEPS tarnel_app_thing tarnel_app_api)\n")},
        "tarnel_app_other links tarnel_app_api: layer 'procedures' is above its own layer 'managers'"),
    "a manager linking a test support library": (
        {"tarnel_app/managers/other/CMakeLists.txt": (
            "tarnel_add_library(tarnel_app_other SOURCES OtherManager.cpp DEPS tarnel_app_thing tarnel_app_harness)\n"
            "tarnel_add_library(tarnel_app_harness SOURCES tests/Harness.cpp DEPS tarnel_app_domain)\n"),
         "tarnel_app/managers/other/tests/Harness.cpp": ""},
        "tarnel_app_other links tarnel_app_harness: layer 'tests' is above its own layer 'managers'"),
    "a library of no layer": (
        {"extra/CMakeLists.txt": "add_library(extra_lib STATIC Extra.cpp)\n", "extra/Extra.cpp": ""},
        "extra_lib: a target of no layer (give it one in LAYERS of check_edges.py)"),
    "a manager reference made inside an awaited call": (
        {"tarnel_app/managers/thing/ThingManager.cpp": (
            '#include "tarnel_app/managers/thing/ThingManager.hpp"\n'
            "Task<void> f(ThingManager& m, AppHandle app) {\n"
            "    co_await g(ThingManagerRef{m, app}, 1);\n}\n")},
        "tarnel_app/managers/thing/ThingManager.cpp:3: a ThingManagerRef built inside an awaited expression "
        "(g++ 12 destroys it twice): name it as a local first"),
    "a templated manager reference made with parentheses": (
        {"tarnel_app/managers/thing/ThingManager.cpp": (
            "Task<void> f(ThingManager& m, AppHandle app) {\n"
            "    CO_TRY(auto x, co_await g(tarnel::ManagerRef<ThingManager>(m, app)));\n}\n")},
        "tarnel_app/managers/thing/ThingManager.cpp:2: a ManagerRef built inside an awaited expression "
        "(g++ 12 destroys it twice): name it as a local first"),
    "a lambda in an awaited call spread over lines": (
        {"tarnel_app/managers/thing/ThingManager.cpp": (
            "Task<void> f(std::vector<int> v) {\n"
            "    auto r = co_await rt::spawn_blocking(\n"
            "        v.size(),\n"
            "        [v = std::move(v)]() mutable { return v[0]; });\n}\n")},
        "tarnel_app/managers/thing/ThingManager.cpp:4: a lambda built inside an awaited expression "
        "(g++ 12 destroys it twice): name it as a local first"),
}


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines()


class EdgeCheckTest(unittest.TestCase):
    def test_a_tree_within_its_edges_passes(self):
        code, lines = run_check(CLEAN)
        self.assertEqual((code, lines), (0, []))

    def test_each_bad_edge_fails_naming_it(self):
        for name, (changes, expected) in BAD.items():
            with self.subTest(name):
                code, lines = run_check({**CLEAN, **changes})
                self.assertEqual(code, 1)
                self.assertEqual(lines, [expected])

    def test_awaited_expressions_without_temporaries_pass(self):
        files = {
            **CLEAN,
            "tarnel_app/managers/thing/ThingManager.cpp": (
                '#include "tarnel_app/managers/thing/ThingManager.hpp"\n'
                "Task<void> f(ThingManager& m, AppHandle app, std::vector<int> v) {\n"
                "    const ThingManagerRef self{m, app};\n"
                "    auto job = [&] { return v[0]; };\n"
                "    co_await rt::spawn_blocking(std::move(job));\n"
                "    co_await g(self, v[1], app->thing_manager(app));\n"
                "    if (co_await h()) { auto later = [] {}; later(); }\n"
                "    // co_await g(ThingManagerRef{m, app}, [] {});\n"
                '    log("co_await g([&] {})");\n'
                "}\n"),
        }
        self.assertEqual(run_check(files), (0, []))

    def test_tests_may_share_fixture_headers_and_include_the_procedure_layer(self):
        files = {
            **CLEAN,
            "tarnel_app/managers/thing/tests/Fixture.hpp": "#pragma once\n",
            "tarnel_app/managers/thing/tests/ThingTest.cpp": '#include "Fixture.hpp"\n',
            "tarnel_app/managers/thing/CMakeLists.txt": CLEAN["tarnel_app/managers/thing/CMakeLists.txt"]
            + "tarnel_add_test(tarnel_app_thing_tests SOURCES tests/ThingTest.cpp DEPS tarnel_app_thing)\n",
            "tarnel_app/tests/ApiTest.cpp": '#include "tarnel_app/managers/thing/tests/Fixture.hpp"\n'
            '#include "tarnel_app/api/thing.hpp"\n',
        }
        self.assertEqual(run_check(files), (0, []))

    def test_a_header_belongs_to_the_library_of_its_system_folder_source(self):
        # low/Cores.hpp is built in a library of its own from low/linux/Cores.cpp; tarnel_low's other
        # sources beside the header do not make it theirs.
        files = {
            **CLEAN,
            "low/CMakeLists.txt": "tarnel_add_library(tarnel_cores SOURCES linux/Cores.cpp)\n"
            + CLEAN["low/CMakeLists.txt"],
            "low/Cores.hpp": "#pragma once\n",
            "low/linux/Cores.cpp": '#include "low/Cores.hpp"\n',
        }
        self.assertEqual(run_check(files), (0, []))
        files["tarnel_repos/Db.cpp"] = '#include "tarnel_repos/Db.hpp"\n#include "low/Cores.hpp"\n'
        self.assertEqual(run_check(files), (1, ['tarnel_repos/Db.cpp:2: #include "low/Cores.hpp": tarnel_repos '
                                               "includes a file of tarnel_cores without linking it"]))


if __name__ == "__main__":
    unittest.main()
