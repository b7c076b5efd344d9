#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above its own.

The folders are layers, and an arrow points from a folder to the folders it may use
(ARCHITECTURE.md draws them). A file may include the headers of its own folder and
of the folders its folder's arrows reach; anything else is reported with the file,
the line and the header, and the exit code is 1.

    include_layers.py [SOURCE_DIR]
"""

import os
import re
import sys

# Each folder and the folders it may use. A folder's own headers are always allowed;
# "platform" stands for all the parts of the virtual PC.
PLATFORM = [
    "platform/host",
    "platform/guest",
    "platform/dos",
    "platform/cpu",
    "platform/bios",
    "platform/pc",
]
# The files' layouts (types and constants only) sit below every folder that reads or
# writes the files.
FORMATS = ["formats"]
ARROWS = {
    "formats": [],
    "platform/pc": [],
    "platform/bios": ["platform/pc"],
    "platform/cpu": ["platform/pc"],
    # The run-time library koven's own programs call, and the DOS guest beside it:
    # a DOS program on the CPU, served by that library and the BIOS.
    "platform/dos": ["platform/bios", "platform/pc"],
    "platform/guest": ["platform/dos", "platform/cpu", "platform/bios", "platform/pc"],
    "platform/host": ["platform/dos", "platform/bios", "platform/pc"],
    "screen": PLATFORM,
    "spectables": FORMATS + PLATFORM,
    "battle": ["spectables", "screen"] + FORMATS + PLATFORM,
    "editors": ["battle", "spectables", "screen"] + FORMATS + PLATFORM,
    "combat": ["battle", "spectables", "screen"] + FORMATS + PLATFORM,
    "shell": ["combat", "editors", "battle", "spectables", "screen"] + FORMATS + PLATFORM,
    # The programs beside koven use the machine and the files' layouts only.
    "kovnew": PLATFORM,
    "kovendos": PLATFORM,  # koven-dos
    "viewer": FORMATS + PLATFORM,
    "gamedata": FORMATS + PLATFORM,
    # koven-odds reads the battle file and koven's log in their own words.
    "odds": ["combat", "battle", "spectables", "screen"] + FORMATS + PLATFORM,
}

# Unit tests and fuzz targets beside the code share the helpers under tests/support
# and fuzz/. The keyboard and VGA tests drive the hardware through the BIOS services,
# as a program does. The fuzz helpers run a koven program on the whole machine, so
# the machine's own targets stand without them (the ones that need a program live
# in fuzz/).
TEST_ARROWS = {"*": ["tests/support", "fuzz"], "platform/pc": ["platform/bios"]}
NO_FUZZ_HELPERS = PLATFORM

SOURCE_SUFFIXES = (".cpp", ".h")
TEST_FILE = re.compile(r"(_test\.cpp|_fuzz\.cpp|_testing\.h|_fixture\.h|_test_[a-z_]+\.h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The layer a path (relative to the source folder, with /) belongs to."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    if parts[0] == "tests" and len(parts) > 2 and parts[1] == "support":
        return "tests/support"
    return parts[0] if len(parts) > 1 else ""


def allowed(source, header):
    """True when the file at path source may include the header (both relative)."""
    own = folder_of(source)
    if "/" not in header:
        return True  # a header of the file's own folder
    target = folder_of(header)
    if target == own:
        return True
    arrows = list(ARROWS[own])
    if TEST_FILE.search(source):
        arrows += TEST_ARROWS["*"] + TEST_ARROWS.get(own, [])
        if own in NO_FUZZ_HELPERS:
            arrows.remove("fuzz")
    return target in arrows


def violations(root):
    """The (file, line number, header) of every include that points upwards."""
    found = []
    for folder in ARROWS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if folder_of(rel) != folder:
                    continue  # a deeper layer (platform/pc under platform) walks itself
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and not allowed(rel, m.group(1)):
                            found.append((rel, number, m.group(1)))
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = violations(root)
    for rel, number, header in found:
        print(f"{rel}:{number}: includes {header}, but {folder_of(rel)}/ may not use "
              f"{folder_of(header) or header}/ (see ARCHITECTURE.md)")
    if found:
        print(f"{len(found)} include(s) point against the arrows")
        return 1
    print("every include follows the arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
