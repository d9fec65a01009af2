#!/usr/bin/env python3
"""The wire twin check on small fixture trees: a procedure-layer record that
restates another record's member list fails unless it is named as staying, a
named record that no longer restates one fails, and what does not count
(fewer members, another order, a record outside api/, a test folder) passes."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wire_twins  # noqa: E402

MANAGER = (
    "struct Details {\n    int id;\n    std::string name;\n    bool favorite;\n};\n"
    "BOOST_DESCRIBE_STRUCT(Details, (), (id, name, favorite))\n"
    "struct Pair {\n    int a;\n    int b;\n};\nBOOST_DESCRIBE_STRUCT(Pair, (), (a, b))\n")
WIRE_TWIN = (
    "struct FEDetails {\n    FEId id;\n    std::string name;\n    bool favorite;\n};\n"
    "TARNEL_DESCRIBE_STRUCT(FEDetails, (),\n                       (id, name, favorite))\n")
KEY = "tarnel_app/api/thing/thing.hpp:FEDetails"

# name -> (files of the tree, the names that stay, passes, a line the report must hold)
CASES = {
    "an alias instead of a twin": (
        {"tarnel_app/api/thing/thing.hpp": "using FEDetails = ::tarnel::thing::Details;\n"}, {}, True, None),
    "a twin of a manager's record": (
        {"tarnel_app/api/thing/thing.hpp": WIRE_TWIN}, {}, False,
        KEY + " (3: id, name, favorite)"),
    "a twin named with the leaf that differs": (
        {"tarnel_app/api/thing/thing.hpp": WIRE_TWIN}, {KEY: "id: FEId"}, True, "    stays: id: FEId"),
    "a named record that no longer is a twin": (
        {"tarnel_app/api/thing/thing.hpp": ""}, {KEY: "id: FEId"}, False,
        "named as staying but no twin: " + KEY),
    "two twins inside the procedure layer": (
        {"tarnel_app/api/thing/thing.hpp": WIRE_TWIN,
         "tarnel_app/api/other/other.hpp": WIRE_TWIN.replace("FEDetails", "FEOther")},
        {KEY: "id: FEId"}, False, "tarnel_app/api/other/other.hpp:FEOther (3: id, name, favorite)"),
    "a base's members counted first": (
        {"tarnel_app/api/thing/thing.hpp": (
            "struct Base {\n    int id;\n};\nBOOST_DESCRIBE_STRUCT(Base, (), (id))\n"
            "struct FEDerived : Base {\n    std::string name;\n    bool favorite;\n};\n"
            "BOOST_DESCRIBE_STRUCT(FEDerived, (Base), (name, favorite))\n")},
        {}, False, "tarnel_app/api/thing/thing.hpp:FEDerived (3: id, name, favorite)"),
    "two members are not counted": (
        {"tarnel_app/api/thing/thing.hpp": "struct FEPair {\n    int a;\n    int b;\n};\n"
                                           "TARNEL_DESCRIBE_STRUCT(FEPair, (), (a, b))\n"}, {}, True, None),
    "another order is another shape": (
        {"tarnel_app/api/thing/thing.hpp": WIRE_TWIN.replace("(id, name, favorite)", "(name, id, favorite)")},
        {}, True, None),
    "a test folder and a comment are not read": (
        {"tarnel_app/api/thing/tests/ThingTest.cpp": WIRE_TWIN,
         "tarnel_app/api/thing/thing.hpp": "// TARNEL_DESCRIBE_STRUCT(FEDetails, (), (id, name, favorite))\n"},
        {}, True, None),
}


class WireTwinsTest(unittest.TestCase):
    def test_cases(self):
        for name, (files, staying, passes, line) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                tree = {"tarnel_app/managers/thing/Details.hpp": MANAGER, **files}
                for rel, text in tree.items():
                    path = os.path.join(root, rel)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                report, passed = wire_twins.check(root, staying)
                self.assertEqual(passed, passes, "\n".join(report))
                if line is not None:
                    self.assertIn(line, report)


if __name__ == "__main__":
    unittest.main()
