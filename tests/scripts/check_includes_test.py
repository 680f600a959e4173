#!/usr/bin/env python3
"""The include checker on small trees written for each case: what it must refuse and let pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes.py")


def check(files):
    """Writes files (path -> lines included) into a fresh tree and runs the checker over it."""
    with tempfile.TemporaryDirectory() as top:
        for path, includes in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as f:
                f.write("#pragma once\n" if path.endswith(".h") else "")
                f.writelines(f'#include "{name}"\n' for name in includes)
        run = subprocess.run([sys.executable, CHECKER, top], capture_output=True, text=True)
        return run.returncode, run.stdout


class UnitCycles(unittest.TestCase):
    def test_a_tree_without_cycles_passes(self):
        code, out = check({
            "tools/setup/A.h": ["C.h"],
            "tools/setup/A.cpp": ["A.h", "B.h", "C.h"],
            "tools/setup/B.h": ["C.h"],
            "tools/setup/B.cpp": ["B.h", "tools/setup/C.h", "Missing.h", "ui_B.h"],
            "tools/setup/C.h": [],
        })
        self.assertEqual((code, out), (0, ""))

    def test_a_cycle_through_header_and_source_fails_in_any_folder(self):
        # A.h -> B.h and B.cpp -> A.h: no file includes itself, but the units A and B do.
        for folder in ("tools/setup", "platform/xls", "reportserver", "app/core"):
            with self.subTest(folder=folder):
                code, out = check({
                    f"{folder}/A.h": ["B.h"],
                    f"{folder}/A.cpp": ["A.h"],
                    f"{folder}/B.h": [],
                    f"{folder}/B.cpp": ["B.h", "A.h"],
                })
                self.assertEqual(code, 1)
                self.assertIn(f"include cycle between units {folder}/A, {folder}/B", out)
                self.assertIn(f"{folder}/B.cpp:2 includes {folder}/A.h", out)

    def test_a_cycle_of_units_in_two_folders_fails(self):
        code, out = check({
            "platform/ado/Engine.h": [],
            "platform/ado/Engine.cpp": ["Engine.h", "platform/vb/Numeric.h"],
            "platform/vb/Numeric.h": [],
            "platform/vb/Numeric.cpp": ["Numeric.h", "platform/ado/Engine.h"],
        })
        self.assertEqual(code, 1)
        self.assertIn("between units platform/ado/Engine, platform/vb/Numeric", out)

    def test_the_com_pair_unknown_and_variant_may_include_each_other(self):
        pair = {
            "platform/com/Unknown.h": ["Variant.h"],
            "platform/com/Variant.h": [],
            "platform/com/Variant.cpp": ["Variant.h", "Unknown.h"],
        }
        self.assertEqual(check(pair), (0, ""))
        # A third unit joining their cycle is no part of what is allowed.
        code, out = check(dict(pair, **{"platform/com/Dispatch.h": ["Unknown.h"],
                                        "platform/com/Variant.h": ["Dispatch.h"]}))
        self.assertEqual(code, 1)
        self.assertIn("platform/com/Dispatch, platform/com/Unknown, platform/com/Variant", out)

    def test_a_window_and_its_popup_including_each_other_fail(self):
        loop = {
            "app/prescribing/frmKfhj.h": [],
            "app/prescribing/frmKfhj.cpp": ["frmKfhj.h", "frmMenu.h"],
            "app/prescribing/frmMenu.h": [],
            "app/prescribing/frmMenu.cpp": ["frmMenu.h"],
        }
        self.assertEqual(check(loop), (0, ""))
        # The popup reaching back into the window that opens it.
        loop["app/prescribing/frmMenu.cpp"] = ["frmMenu.h", "frmKfhj.h"]
        code, out = check(loop)
        self.assertEqual(code, 1)
        self.assertIn("app/prescribing/frmKfhj, app/prescribing/frmMenu", out)


class FolderRules(unittest.TestCase):
    def test_a_cycle_of_folders_in_app_fails(self):
        code, out = check({
            "app/core/A.h": [],
            "app/core/A.cpp": ["A.h", "app/prescribing/B.h"],
            "app/prescribing/B.h": [],
            "app/prescribing/B.cpp": ["B.h", "app/core/A.h"],
        })
        self.assertEqual(code, 1)
        self.assertIn("include cycle between folders app/core, app/prescribing", out)

    def test_platform_may_not_include_app(self):
        code, out = check({"app/core/A.h": [], "platform/ui/U.cpp": ["app/core/A.h"]})
        self.assertEqual(code, 1)
        self.assertIn("platform/ui/U.cpp:1: platform code includes app/core/A.h", out)


if __name__ == "__main__":
    unittest.main()
