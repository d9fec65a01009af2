#!/usr/bin/env python3
"""The job check on copies of the managers' sources: the tree as it is passes,
a task a manager starts without a ticket fails with a line naming where, and
an entry of the allowed list that names no spawn any more fails naming it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_jobs.py")
CHECKOUT = os.path.normpath(os.path.join(os.path.dirname(SCRIPT), ".."))
MANAGERS = os.path.join("tarnel_app", "managers")
HINT = "without a job ticket: start it with app->jobs().spawn(what, task), or list it in ALLOWED of check_jobs.py with its reason"


def copy_of_the_managers(root):
    shutil.copytree(os.path.join(CHECKOUT, MANAGERS), os.path.join(root, MANAGERS))


def lines_of(path):
    with open(path, encoding="utf-8") as f:
        return f.read().count("\n")


def run_check(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines()


def edit(root, rel, change):
    path = os.path.join(root, rel)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(change(text))


# name -> (file under tarnel_app/managers/, what is appended, the line of the addition the check names, or None
# when the check must pass, and the name it prints)
APPENDED = {
    "a long job spawned bare": (
        "instance/DeleteInstance.cpp",
        'namespace tarnel::instance {\nvoid later(AppHandle app) {\n'
        '    rt::spawn(delete_in_background(app, InstanceId{1}), "a second deletion");\n}\n}\n',
        3, '"a second deletion"'),
    "a spawn split over lines, its name on the last": (
        "exports/ExportJob.cpp",
        'namespace tarnel::exports {\nvoid again() {\n    tarnel::rt::spawn(\n        write_it(),\n'
        '        "an export written again");\n}\n}\n',
        3, '"an export written again"'),
    "a detached co_spawn": (
        "launch/LaunchTask.cpp",
        "void detach(boost::asio::io_context& ctx) {\n    boost::asio::co_spawn(ctx, prepare(), boost::asio::detached);\n}\n",
        2, "without a name"),
    "a loop's name listed for another file": (
        "instance/Icons.cpp",
        'void loop(AppHandle app) { rt::spawn(pause_task(app), "mod cache pause"); }\n',
        1, '"mod cache pause"'),
    "a job started with its ticket, a task group's spawn, a child process and a comment": (
        "instance/Icons.cpp",
        'void fine(AppHandle app, rt::TaskGroup& group) {\n    app->jobs().spawn("an icon", draw(app));\n'
        '    group.spawn(draw(app), "drawing");\n    ChildProcess::spawn(ex, program, {}, options);\n'
        '    // rt::spawn(draw(app), "drawing");\n    auto text = "rt::spawn(x)";\n}\n',
        None, None),
}


class JobCheckTest(unittest.TestCase):
    def test_the_tree_passes(self):
        self.assertEqual(run_check(CHECKOUT), (0, []))

    def test_each_spawn_outside_the_jobs_fails_naming_it_on_a_copy_of_the_tree(self):
        for name, (rel, text, line, shown) in APPENDED.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                copy_of_the_managers(root)
                path = os.path.join(root, MANAGERS, rel)
                first = lines_of(path)
                edit(root, os.path.join(MANAGERS, rel), lambda t: t + text)
                if line is None:
                    self.assertEqual(run_check(root), (0, []))
                    continue
                where = f"tarnel_app/managers/{rel}:{first + line}"
                self.assertEqual(run_check(root), (1, [f"{where}: a task spawned {shown} {HINT}"]))

    def test_an_allowed_spawn_that_is_gone_fails_naming_it(self):
        with tempfile.TemporaryDirectory() as root:
            copy_of_the_managers(root)
            edit(root, os.path.join(MANAGERS, "metrics", "UiEvent.cpp"),
                 lambda t: t.replace('"metrics event"', '"metrics"'))
            code, lines = run_check(root)
            self.assertEqual(code, 1)
            self.assertIn('tarnel_app/managers/metrics/UiEvent.cpp: ALLOWED names a spawn "metrics event" '
                          "that the file no longer has", lines)
            self.assertEqual(len(lines), 2, lines)  # and the renamed spawn itself

    def test_tests_of_the_managers_are_not_checked(self):
        with tempfile.TemporaryDirectory() as root:
            copy_of_the_managers(root)
            folder = os.path.join(root, MANAGERS, "instance", "tests")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "SpawnTest.cpp"), "w", encoding="utf-8") as f:
                f.write('void t() { rt::spawn(work(), "a test task"); }\n')
            self.assertEqual(run_check(root), (0, []))


if __name__ == "__main__":
    unittest.main()
