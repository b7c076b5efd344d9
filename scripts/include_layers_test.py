#!/usr/bin/env python3
"""The include check on small trees: it must flag an upward include and pass the rest."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import include_layers  # noqa: E402


def tree(files):
    """A temporary source folder holding the given {path: text} files."""
    root = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


class IncludeLayersTest(unittest.TestCase):
    # (file, the include it holds, flagged?)
    CASES = [
        ("battle/roster.cpp", "editors/ship_editor.h", True),  # a subsystem above
        ("editors/ship_editor.cpp", "shell/main_menu.h", True),
        ("combat/battle_run.cpp", "shell/main_menu.h", True),
        ("combat/battle_run.cpp", "editors/input.h", True),  # a sibling, not below
        ("screen/draw.cpp", "spectables/spectables.h", True),
        ("platform/pc/vga.cpp", "screen/draw.h", True),  # the machine knows no koven
        ("platform/bios/bios.cpp", "platform/dos/files.h", True),  # within the machine
        ("viewer/vcr.cpp", "battle/records.h", True),
        ("battle/records.cpp", "tests/support/testsupport.h", True),  # tests only
        ("battle/roster_test.cpp", "editors/editor_test_fixture.h", True),
        ("battle/battle_files.cpp", "fuzz/fuzz_support.h", True),
        ("platform/dos/dos_image_fuzz.cpp", "fuzz/fuzz_support.h", True),  # runs up
        ("editors/ship_editor.cpp", "battle/records.h", False),
        ("shell/main_menu.cpp", "combat/battle_run.h", False),
        ("screen/draw.cpp", "platform/pc/io.h", False),
        ("platform/host/window/window.cpp", "platform/host/window/window_api.h", False),
        ("platform/dos/files.cpp", "platform/pc/machine.h", False),
        ("battle/records.cpp", "battle/records.h", False),
        ("battle/records.cpp", "records.h", False),
        ("battle/records_test.cpp", "tests/support/testsupport.h", False),
        ("platform/pc/keyboard_test.cpp", "platform/bios/bios.h", False),
        ("battle/battle_file_fuzz.cpp", "fuzz/fuzz_support.h", False),
        ("gamedata/gamedata.cpp", "battle/records.h", True),  # the layouts only
        ("gamedata/gamedata.cpp", "formats/battle_file.h", False),
        ("viewer/vcr.cpp", "formats/combat_files.h", False),
        ("formats/battle_file.h", "formats/combat_files.h", False),
        ("formats/tables.h", "spectables/spectables.h", True),  # below everything
    ]

    def test_each_arrow(self):
        for source, header, flagged in self.CASES:
            with self.subTest(source=source, header=header):
                root = tree({source: f'// a comment\n#include <vector>\n#include "{header}"\n'})
                with root:
                    found = include_layers.violations(root.name)
                self.assertEqual(found, [(source, 3, header)] if flagged else [])

    def test_report_and_exit_code(self):
        with tree({"screen/ok.cpp": '#include "platform/pc/io.h"\n',
                   "battle/up.h": '#pragma once\n#include "combat/battle_run.h"\n'}) as root:
            self.assertEqual(include_layers.main(["include_layers", root]), 1)
        with tree({"screen/ok.cpp": '#include "platform/pc/io.h"\n'}) as root:
            self.assertEqual(include_layers.main(["include_layers", root]), 0)

    def test_folders_without_arrows_are_not_read(self):
        # Whole-program tests and benchmarks sit above every layer.
        with tree({"tests/main_menu_test.cpp": '#include "shell/main_menu.h"\n',
                   "bench/title_bench.cpp": '#include "shell/main_menu.h"\n'}) as root:
            self.assertEqual(include_layers.violations(root), [])


if __name__ == "__main__":
    unittest.main()
