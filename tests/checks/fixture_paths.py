#!/usr/bin/env python3
"""Fails on a test source that names the shared fixtures by a path written out in full (they are
found through OSTRALE_FIXTURES_DIR only), or that skips for a missing fixture with a reason of its
own instead of SKIP_WITHOUT_FIXTURE ("fixture missing: ...", the skip CI counts)."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
folders = ["tests", "bench", "fuzz"]
suffixes = {".cpp", ".hpp", ".h", ".c", ".py", ".txt", ".cmake"}
# A string that starts at the file system's root and goes into a fixtures folder.
absolute = re.compile(r"""["'](/[^"'\n]*/fixtures\b[^"'\n]*)["']""")
# A skip whose reason talks of a fixture or of the shared files, on one statement.
skip = re.compile(r'GTEST_SKIP\(\)\s*<<\s*"([^"]*)"', re.S)
about_fixture = re.compile(r"fixture|shared", re.I)

faults = []
for folder in folders:
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in suffixes or not path.is_file() or path.name == "fixture_paths.py":
            continue
        text = path.read_text(errors="replace")
        where = path.relative_to(root)
        for m in absolute.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            faults.append(f"{where}:{line}: fixtures by a full path {m.group(1)!r}: "
                          "use OSTRALE_FIXTURES_DIR (tests/support/fixtures.hpp)")
        for m in skip.finditer(text):
            reason = m.group(1)
            if about_fixture.search(reason) and not reason.startswith("fixture missing: "):
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{where}:{line}: skip for a fixture with its own reason "
                              f"{reason!r}: use SKIP_WITHOUT_FIXTURE")
for f in faults:
    print(f)
sys.exit(1 if faults else 0)
