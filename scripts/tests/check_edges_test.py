#!/usr/bin/env python3
"""The edge check on small fixture trees and on copies of the real tree: a clean
tree passes, each kind of bad edge fails with a line naming the include or link,
and each temporary built inside an awaited expression fails with a line naming
where."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_edges.py")
CHECKOUT = os.path.normpath(os.path.join(os.path.dirname(SCRIPT), ".."))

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
        "add_subdirectory(managers/settings)\nadd_subdirectory(managers/account)\n"
        "# A comment naming tarnel_repos is not a link.\n"
        "tarnel_add_library(tarnel_app_api SOURCES api/thing.cpp DEPS tarnel_app_settings)\n"
        "target_sources(tarnel_app_api PRIVATE api/more.cpp)\n"
        "if(TARNEL_TESTS)\n  tarnel_add_test(tarnel_app_tests SOURCES tests/ApiTest.cpp DEPS tarnel_app_api)\nendif()\n"),
    "tarnel_app/domain/Thing.hpp": '#pragma once\n#include "low/Low.hpp"\n',
    "tarnel_app/domain/Thing.cpp": '#include "tarnel_app/domain/Thing.hpp"\n',
    "tarnel_app/domain/Header.hpp": "#pragma once\n",
    "tarnel_app/managers/settings/CMakeLists.txt": (
        "tarnel_add_library(tarnel_app_settings SOURCES SettingsManager.cpp DEPS tarnel_app_domain)\n"
        "target_link_libraries(tarnel_app_settings PRIVATE tarnel_repos)\n"),
    "tarnel_app/managers/settings/SettingsManager.hpp": '#pragma once\n#include "tarnel_app/domain/Header.hpp"\n',
    "tarnel_app/managers/settings/SettingsManager.cpp": (
        '#include "tarnel_app/managers/settings/SettingsManager.hpp"\n#include "tarnel_repos/Db.hpp"\n'),
    "tarnel_app/managers/account/CMakeLists.txt": "tarnel_add_library(tarnel_app_account SOURCES AccountManager.cpp DEPS tarnel_app_settings)\n",
    "tarnel_app/managers/account/AccountManager.hpp": "#pragma once\n",
    "tarnel_app/managers/account/AccountManager.cpp": (
        '#include "tarnel_app/managers/account/AccountManager.hpp"\n'
        '#include "tarnel_app/managers/settings/SettingsManager.hpp"\n'),
    "tarnel_app/api/thing.hpp": "#pragma once\n",
    "tarnel_app/api/thing.cpp": '#include "tarnel_app/api/thing.hpp"\n#include "tarnel_app/managers/settings/SettingsManager.hpp"\n',
    "tarnel_app/api/more.cpp": '#include "thing.hpp"\n',
    "tarnel_app/tests/ApiTest.cpp": '#include "tarnel_app/api/thing.hpp"\n#include "low/Low.hpp"\n',
}

# The settings manager's guarded state in an internal header, included by its
# own sources (one in a folder below) and by its tests.
INTERNAL_STATE = {
    "tarnel_app/managers/settings/CMakeLists.txt": (
        "tarnel_add_library(tarnel_app_settings SOURCES SettingsManager.cpp nested/Probes.cpp DEPS tarnel_app_domain)\n"
        "target_link_libraries(tarnel_app_settings PRIVATE tarnel_repos)\n"
        "tarnel_add_test(tarnel_app_settings_tests SOURCES tests/StateTest.cpp DEPS tarnel_app_settings)\n"),
    "tarnel_app/managers/settings/internal/State.hpp": '#pragma once\n#include "tarnel_app/managers/settings/SettingsManager.hpp"\n',
    "tarnel_app/managers/settings/internal/Locks.hpp": '#pragma once\n#include "State.hpp"\n',
    "tarnel_app/managers/settings/SettingsManager.cpp": (
        '#include "tarnel_app/managers/settings/internal/State.hpp"\n#include "tarnel_repos/Db.hpp"\n'),
    "tarnel_app/managers/settings/nested/Probes.cpp": '#include "../internal/Locks.hpp"\n',
    "tarnel_app/managers/settings/tests/StateTest.cpp": '#include "tarnel_app/managers/settings/internal/State.hpp"\n',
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
        {"tarnel_app/managers/settings/SettingsManager.cpp": '#include "tarnel_app/api/thing.hpp"\n'},
        'tarnel_app/managers/settings/SettingsManager.cpp:1: #include "tarnel_app/api/thing.hpp": only the procedure '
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
    "the records header reaching the query engine through another header": (
        {"tarnel_repos/db/Records.hpp": (
            '#pragma once\n#include "tarnel_repos/db/Forward.hpp"\n#include "tarnel_repos/engine/Box.hpp"\n'
            '#include "tarnel_repos/Db.hpp"\n'),
         "tarnel_repos/db/Forward.hpp": "#pragma once\n",
         "tarnel_repos/engine/Box.hpp": "#pragma once\n",
         "tarnel_repos/Db.hpp": '#pragma once\n#include <sqlite3.h>\n#include "engine/Actions.hpp"\n',
         "tarnel_repos/engine/Actions.hpp": "#pragma once\n"},
        "tarnel_repos/db/Records.hpp reaches tarnel_repos/engine/Actions.hpp (tarnel_repos/db/Records.hpp > "
        "tarnel_repos/Db.hpp > tarnel_repos/engine/Actions.hpp): it must stay without it"),
    "the records header including a table header": (
        {"tarnel_repos/db/Records.hpp": '#pragma once\n#include "Account.hpp"\n',
         "tarnel_repos/db/Account.hpp": "#pragma once\n"},
        "tarnel_repos/db/Records.hpp reaches tarnel_repos/db/Account.hpp (tarnel_repos/db/Records.hpp > "
        "tarnel_repos/db/Account.hpp): it must stay without it"),
    "a project header included with angle brackets": (
        {"tarnel_app/managers/settings/SettingsManager.cpp": '#include <vector>\n#include <tarnel_app/api/thing.hpp>\n'},
        "tarnel_app/managers/settings/SettingsManager.cpp:2: #include <tarnel_app/api/thing.hpp>: a project header "
        "included with angle brackets (spell it with quotes)"),
    "two managers linking and including each other": (
        {"tarnel_app/managers/settings/CMakeLists.txt": (
            "tarnel_add_library(tarnel_app_settings SOURCES SettingsManager.cpp DEPS tarnel_app_domain tarnel_app_account)\n"
            "target_link_libraries(tarnel_app_settings PRIVATE tarnel_repos)\n"),
         "tarnel_app/managers/settings/SettingsManager.cpp": (
             '#include "tarnel_app/managers/settings/SettingsManager.hpp"\n#include "tarnel_repos/Db.hpp"\n'
             '#include "tarnel_app/managers/account/AccountManager.hpp"\n')},
        ["tarnel_app_account -> tarnel_app_settings -> tarnel_app_account: the links form a cycle",
         "tarnel_app_settings links tarnel_app_account: manager floor 3 is not below its own manager floor 2"]),
    "a manager linking a manager of its own floor": (
        {"tarnel_app/managers/settings/CMakeLists.txt": CLEAN["tarnel_app/managers/settings/CMakeLists.txt"]
         + "target_link_libraries(tarnel_app_settings PUBLIC tarnel_app_metrics)\n",
         "tarnel_app/managers/metrics/CMakeLists.txt": (
             "tarnel_add_library(tarnel_app_metrics SOURCES MetricsManager.cpp DEPS tarnel_app_domain)\n"),
         "tarnel_app/managers/metrics/MetricsManager.cpp": ""},
        "tarnel_app_settings links tarnel_app_metrics: manager floor 2 is not below its own manager floor 2"),
    "a manager linking a manager of a floor above it, with no cycle": (
        {"tarnel_app/managers/account/CMakeLists.txt": CLEAN["tarnel_app/managers/account/CMakeLists.txt"]
         + "target_link_libraries(tarnel_app_account PUBLIC tarnel_app_importer)\n",
         "tarnel_app/managers/importer/CMakeLists.txt": (
             "tarnel_add_library(tarnel_app_importer SOURCES ImportManager.cpp DEPS tarnel_app_domain)\n"),
         "tarnel_app/managers/importer/ImportManager.cpp": ""},
        "tarnel_app_account links tarnel_app_importer: manager floor 10 is not below its own manager floor 3"),
    "a manager library on no floor": (
        {"tarnel_app/managers/extra/CMakeLists.txt": (
            "tarnel_add_library(tarnel_app_extra SOURCES ExtraManager.cpp DEPS tarnel_app_settings)\n"),
         "tarnel_app/managers/extra/ExtraManager.cpp": ""},
        "tarnel_app_extra: a manager library on no floor (give it one in MANAGER_FLOORS of check_edges.py)"),
    "a generic library linking and including the service": (
        {"tarnel_net/CMakeLists.txt": "tarnel_add_library(tarnel_net SOURCES Net.cpp DEPS tarnel_low tarnel_app_domain)\n",
         "tarnel_net/Net.cpp": '#include "low/Low.hpp"\n#include "tarnel_app/domain/Thing.hpp"\n'},
        "tarnel_net links tarnel_app_domain: layer 'service base' is above its own layer 'generic'"),
    "a manager linking the procedure layer": (
        {"tarnel_app/managers/account/CMakeLists.txt": (
            "tarnel_add_library(tarnel_app_account SOURCES AccountManager.cpp DEPS tarnel_app_settings tarnel_app_api)\n")},
        "tarnel_app_account links tarnel_app_api: layer 'procedures' is above its own layer 'managers'"),
    "a manager linking a test support library": (
        {"tarnel_app/managers/account/CMakeLists.txt": (
            "tarnel_add_library(tarnel_app_account SOURCES AccountManager.cpp DEPS tarnel_app_settings tarnel_app_harness)\n"
            "tarnel_add_library(tarnel_app_harness SOURCES tests/Harness.cpp DEPS tarnel_app_domain)\n"),
         "tarnel_app/managers/account/tests/Harness.cpp": ""},
        "tarnel_app_account links tarnel_app_harness: layer 'tests' is above its own layer 'managers'"),
    "a library of no layer": (
        {"extra/CMakeLists.txt": "add_library(extra_lib STATIC Extra.cpp)\n", "extra/Extra.cpp": ""},
        "extra_lib: a target of no layer (give it one in LAYERS of check_edges.py)"),
    "a manager reference made inside an awaited call": (
        {"tarnel_app/managers/settings/SettingsManager.cpp": (
            '#include "tarnel_app/managers/settings/SettingsManager.hpp"\n'
            "Task<void> f(SettingsManager& m, AppHandle app) {\n"
            "    co_await g(SettingsManagerRef{m, app}, 1);\n}\n")},
        "tarnel_app/managers/settings/SettingsManager.cpp:3: a SettingsManagerRef built inside an awaited expression "
        "(g++ 12 destroys it twice): name it as a local first"),
    "a manager including the internal header of the manager it links": (
        {**INTERNAL_STATE,
         "tarnel_app/managers/account/AccountManager.cpp": (
             '#include "tarnel_app/managers/account/AccountManager.hpp"\n'
             '#include "tarnel_app/managers/settings/internal/State.hpp"\n')},
        'tarnel_app/managers/account/AccountManager.cpp:2: #include "tarnel_app/managers/settings/internal/State.hpp": '
        "tarnel_app/managers/settings/internal/State.hpp is internal to tarnel_app_settings: only its own files below "
        "tarnel_app/managers/settings/ and their tests include it"),
    "the procedure layer including a manager's internal header through a relative path": (
        {**INTERNAL_STATE,
         "tarnel_app/api/more.cpp": '#include "thing.hpp"\n#include "../managers/settings/internal/State.hpp"\n'},
        'tarnel_app/api/more.cpp:2: #include "../managers/settings/internal/State.hpp": '
        "tarnel_app/managers/settings/internal/State.hpp is internal to tarnel_app_settings: only its own files below "
        "tarnel_app/managers/settings/ and their tests include it"),
    "a library in a folder below another including the other's internal header": (
        {**INTERNAL_STATE,
         "tarnel_app/managers/settings/CMakeLists.txt": INTERNAL_STATE["tarnel_app/managers/settings/CMakeLists.txt"]
         + "add_subdirectory(probe)\n",
         "tarnel_app/managers/settings/probe/CMakeLists.txt": (
             "tarnel_add_library(tarnel_app_probe SOURCES Probe.cpp DEPS tarnel_app_account)\n"),
         "tarnel_app/managers/settings/probe/Probe.cpp": '#include "tarnel_app/managers/settings/internal/State.hpp"\n'},
        ["tarnel_app_probe: a manager library on no floor (give it one in MANAGER_FLOORS of check_edges.py)",
         'tarnel_app/managers/settings/probe/Probe.cpp:1: #include "tarnel_app/managers/settings/internal/State.hpp": '
         "tarnel_app/managers/settings/internal/State.hpp is internal to tarnel_app_settings: only its own files below "
         "tarnel_app/managers/settings/ and their tests include it"]),
    "a templated manager reference made with parentheses": (
        {"tarnel_app/managers/settings/SettingsManager.cpp": (
            "Task<void> f(SettingsManager& m, AppHandle app) {\n"
            "    CO_TRY(auto x, co_await g(tarnel::ManagerRef<SettingsManager>(m, app)));\n}\n")},
        "tarnel_app/managers/settings/SettingsManager.cpp:2: a ManagerRef built inside an awaited expression "
        "(g++ 12 destroys it twice): name it as a local first"),
    "a lambda in an awaited call spread over lines": (
        {"tarnel_app/managers/settings/SettingsManager.cpp": (
            "Task<void> f(std::vector<int> v) {\n"
            "    auto r = co_await rt::spawn_blocking(\n"
            "        v.size(),\n"
            "        [v = std::move(v)]() mutable { return v[0]; });\n}\n")},
        "tarnel_app/managers/settings/SettingsManager.cpp:4: a lambda built inside an awaited expression "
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
                self.assertEqual(lines, [expected] if isinstance(expected, str) else expected)

    def test_a_librarys_own_files_and_tests_include_its_internal_headers(self):
        self.assertEqual(run_check({**CLEAN, **INTERNAL_STATE}), (0, []))

    def test_awaited_expressions_without_temporaries_pass(self):
        files = {
            **CLEAN,
            "tarnel_app/managers/settings/SettingsManager.cpp": (
                '#include "tarnel_app/managers/settings/SettingsManager.hpp"\n'
                "Task<void> f(SettingsManager& m, AppHandle app, std::vector<int> v) {\n"
                "    const SettingsManagerRef self{m, app};\n"
                "    auto job = [&] { return v[0]; };\n"
                "    co_await rt::spawn_blocking(std::move(job));\n"
                "    co_await g(self, v[1], app->settings_manager(app));\n"
                "    if (co_await h()) { auto later = [] {}; later(); }\n"
                "    // co_await g(SettingsManagerRef{m, app}, [] {});\n"
                '    log("co_await g([&] {})");\n'
                "}\n"),
        }
        self.assertEqual(run_check(files), (0, []))

    def test_tests_may_share_fixture_headers_and_include_the_procedure_layer(self):
        files = {
            **CLEAN,
            "tarnel_app/managers/settings/tests/Fixture.hpp": "#pragma once\n",
            "tarnel_app/managers/settings/tests/SettingsTest.cpp": '#include "Fixture.hpp"\n',
            "tarnel_app/managers/settings/CMakeLists.txt": CLEAN["tarnel_app/managers/settings/CMakeLists.txt"]
            + "tarnel_add_test(tarnel_app_settings_tests SOURCES tests/SettingsTest.cpp DEPS tarnel_app_settings)\n",
            "tarnel_app/tests/ApiTest.cpp": '#include "tarnel_app/managers/settings/tests/Fixture.hpp"\n'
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



def copy_of_the_tree(root):
    """The files of the checkout the check reads (the CMake lists, sources and headers), copied under `root`."""
    def ignored(folder, names):
        return [n for n in names if n in ("build", ".git", "node_modules")
                or (os.path.isfile(os.path.join(folder, n)) and n != "CMakeLists.txt"
                    and not n.endswith((".cpp", ".cc", ".c", ".hpp", ".h", ".hh", ".inl", ".ipp")))]
    shutil.copytree(CHECKOUT, root, ignore=ignored, dirs_exist_ok=True)


def append(root, rel, text):
    with open(os.path.join(root, rel), "a", encoding="utf-8") as f:
        f.write(text)


with open(os.path.join(CHECKOUT, "tarnel_app/managers/launch/LaunchTask.cpp"), encoding="utf-8") as _f:
    LAUNCH_TASK_LINES = _f.read().count("\n")

# name -> (what is added to a copy of the real tree: file -> appended text; the lines the check prints)
REAL_TREE_BAD = {
    "the instance manager linking and including the server manager, its floor's other library": (
        {"tarnel_app/managers/instance/CMakeLists.txt": "target_link_libraries(tarnel_app_instance PUBLIC tarnel_app_server)\n",
         "tarnel_app/managers/instance/InstanceManager.cpp": '#include "tarnel_app/managers/server/ServerManager.hpp"\n'},
        ["tarnel_app_instance links tarnel_app_server: manager floor 7 is not below its own manager floor 7"]),
    "the Java manager linking the metadata manager, a floor above it": (
        {"tarnel_app/managers/java/CMakeLists.txt": "target_link_libraries(tarnel_app_java PUBLIC tarnel_app_metadata)\n"},
        ["tarnel_app_java links tarnel_app_metadata: manager floor 6 is not below its own manager floor 5"]),
    "the launch library including the instance registry's state": (
        {"tarnel_app/managers/launch/LaunchTask.cpp": '#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"\n'},
        [f'tarnel_app/managers/launch/LaunchTask.cpp:{LAUNCH_TASK_LINES + 1}: #include '
         '"tarnel_app/managers/instance/internal/InstanceManager.hpp": '
         "tarnel_app/managers/instance/internal/InstanceManager.hpp is internal to tarnel_app_instance: only its own "
         "files below tarnel_app/managers/instance/ and their tests include it"]),
    "a new manager library given no floor": (
        {"tarnel_app/managers/extra/CMakeLists.txt": "tarnel_add_library(tarnel_app_extra SOURCES Extra.cpp DEPS tarnel_app_core)\n",
         "tarnel_app/managers/extra/Extra.cpp": ""},
        ["tarnel_app_extra: a manager library on no floor (give it one in MANAGER_FLOORS of check_edges.py)"]),
}


class RealTreeFloorsTest(unittest.TestCase):
    def test_each_link_against_the_floors_of_the_managers_fails_on_a_copy_of_the_tree(self):
        for name, (added, expected) in REAL_TREE_BAD.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                copy_of_the_tree(root)
                for rel, text in added.items():
                    os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                    append(root, rel, text)
                done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout.splitlines()), (1, expected))


if __name__ == "__main__":
    unittest.main()
