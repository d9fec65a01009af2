#!/usr/bin/env python3
"""The removal check on small trees beside copies of the primitive and of the
listed files: the tree as it is passes, a removal or move by path fails with a
line naming where, the same in a test, a comment or a string passes, a
descriptor call outside the listed files fails, and an entry of the allowed
list that names no such call any more fails naming it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_removals.py")
CHECKOUT = os.path.normpath(os.path.join(os.path.dirname(SCRIPT), ".."))
sys.path.insert(0, os.path.dirname(SCRIPT))
import check_removals  # noqa: E402

# name -> (file, text, the line the check names, or None when the check must pass)
CASES = {
    "a tree removed by std::filesystem": (
        "tarnel_app/managers/x/Cleanup.cpp", "void f() {\n    std::error_code ec;\n    fs::remove_all(p, ec);\n}\n", 3),
    "a file removed, fully qualified": (
        "tarnel_net/Drop.cpp", "void f() { ::std::filesystem::remove(p); }\n", 1),
    "a folder renamed": ("tarnel_app/domain/Move.cpp", "void f() {\n    std::filesystem::rename(a, b);\n}\n", 2),
    "the system's unlink": ("tarnel_core/Old.cpp", "void f() { ::unlink(p.c_str()); }\n", 1),
    "the system's rmdir": ("platform/linux/Dir.cpp", "void f() { ::rmdir(p.c_str()); }\n", 1),
    "std::rename": ("tarnel_core/Swap.cpp", "void f() {\n    std::rename(a, b);\n}\n", 2),
    "a descriptor call outside the primitive": (
        "tarnel_app/managers/y/Raw.cpp", "void f(int d) {\n\n    unlinkat(d, \"x\", 0);\n}\n", 3),
    "in a test": ("tarnel_app/managers/x/tests/CleanupTest.cpp", "void f() { fs::remove_all(p); }\n", None),
    "in a benchmark": ("bench/scan_bench.cpp", "void f() { fs::remove_all(p); }\n", None),
    "in a comment and a string": (
        "tarnel_core/Doc.cpp", "// fs::remove_all(p) is not used\nconst char* s = \"::unlink(x)\";\n", None),
    "an algorithm and a member": (
        "tarnel_core/Alg.cpp", "void f() { v.erase(std::remove(v.begin(), v.end(), 1), v.end()); h.remove(\"x\"); }\n",
        None),
    "the primitive's call": ("tarnel_app/managers/x/Fine.cpp", "void f() { (void)rt_path::remove_tree(p); }\n", None),
}


def fixture(root):
    for rel in sorted(check_removals.PRIMITIVE | set(check_removals.ALLOWED)):
        os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
        shutil.copy(os.path.join(CHECKOUT, rel), os.path.join(root, rel))


def run_check(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines()


class RemovalCheck(unittest.TestCase):
    def test_the_tree_passes(self):
        code, lines = run_check(CHECKOUT)
        self.assertEqual((code, lines), (0, []))

    def test_each_case(self):
        for name, (rel, text, line) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                fixture(root)
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write(text)
                code, lines = run_check(root)
                if line is None:
                    self.assertEqual((code, lines), (0, []))
                else:
                    self.assertEqual(code, 1)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(f"{rel}:{line}: "), lines)

    def test_a_stale_entry_of_the_allowed_list_fails(self):
        with tempfile.TemporaryDirectory() as root:
            fixture(root)
            listed = sorted(check_removals.ALLOWED)[0]
            with open(os.path.join(root, listed), "w", encoding="utf-8") as f:
                f.write("int nothing_removed_here;\n")
            code, lines = run_check(root)
            self.assertEqual(code, 1)
            self.assertEqual(lines, [f"{listed}: ALLOWED names a file that no longer calls unlinkat or renameat"])


if __name__ == "__main__":
    unittest.main()
