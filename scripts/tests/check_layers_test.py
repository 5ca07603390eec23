#!/usr/bin/python3
"""Plants includes in a copy of the tree and checks what check-layers says of each."""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(SCRIPTS)
CHECK = os.path.join(SCRIPTS, "check_layers.py")
# The command users and CI run: a shell launcher of the module above.
LAUNCHER = os.path.join(SCRIPTS, "check-layers")


def load_check():
    loader = importlib.machinery.SourceFileLoader("check_layers", CHECK)
    spec = importlib.util.spec_from_loader("check_layers", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def run(*args):
    done = subprocess.run(["/bin/bash", LAUNCHER, *args], capture_output=True, text=True, timeout=20)
    return done.returncode, done.stdout.splitlines()


def first_file(files, folder, suffix):
    return next(f for f in files if f.startswith(folder) and f.endswith(suffix) and "/tests/" not in f)


def plant(copy, path, line):
    """Puts line into the file at path in the middle, and answers its number."""
    with open(os.path.join(copy, path), encoding="utf-8") as text:
        lines = text.readlines()
    at = len(lines) // 2
    lines.insert(at, line + "\n")
    with open(os.path.join(copy, path), "w", encoding="utf-8") as text:
        text.writelines(lines)
    return at + 1


def main():
    check = load_check()
    files = list(check.sources(ROOT))
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="check-layers-") as copy:
        for path in files:
            os.makedirs(os.path.join(copy, os.path.dirname(path)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, path), os.path.join(copy, path))
        rc_tree, tree = run("--root", ROOT)
        rc_before, before = run("--root", copy)
        expect((rc_before, before) == (rc_tree, tree), "the copy of the tree is not judged as the tree is")

        engine_header = first_file(files, "engine/", ".h")
        libfiles_header = first_file(files, "libfiles/", ".h")
        storage_file = first_file(files, "storage/", ".cpp")
        index_files = [f for f in files if f.startswith("index/") and f.endswith(".cpp") and "/" not in f[6:]]
        index_test = next(f for f in files if f.startswith("index/tests/") and f.endswith(".cpp"))
        # (file, planted line, what the report must hold; None: nothing is reported)
        plants = [
            (storage_file, f'#include "{engine_header}"', ["climbs", "storage/", "engine/"]),
            (index_files[0], "#include <unistd.h>", ["<unistd.h>", "index/"]),
            (index_files[1], f'#include "{libfiles_header}"', ["crosses", "index/", "libfiles/"]),
            # A test may call the system but keeps to the floors.
            (index_test, "#include <sys/wait.h>", None),
            (index_test, f'#include "{engine_header}"', ["climbs", "index/", "engine/"]),
            (index_test, "#include <openssl/evp.h>", ["<openssl/evp.h>", "library", "index/"]),
        ]
        expected = []
        for path, line, words in plants:
            number = plant(copy, path, line)
            # A later plant in the same file moves the earlier ones down.
            expected = [(p, n + 1 if p == path and n >= number else n, w) for p, n, w in expected]
            expected.append((path, number, words))
        rc_after, after = run("--root", copy)
        new = [report for report in after if report not in before]
        expect(rc_after == 1, f"check-layers answered {rc_after} on the planted tree, not 1")
        for path, number, words in expected:
            named = [r for r in new if r.startswith(f"{path}:{number}: ")]
            if words is None:
                expect(not named, f"{path}:{number} is reported: {named}")
                continue
            expect(len(named) == 1 and all(w in named[0] for w in words),
                   f"{path}:{number} is not reported as {words}: {named}")
        planted = tuple(f"{path}:{number}: " for path, number, _ in expected)
        unplanted = [r for r in new if not r.startswith(planted)]
        expect(not unplanted, f"reports of nothing planted: {unplanted}")

        # A source file outside every folder of the table is reported.
        with open(os.path.join(copy, "newfolder.cpp"), "w", encoding="utf-8") as text:
            text.write('#include "storage/vfs.h"\n')
        rc, reports = run("--root", copy)
        expect("newfolder.cpp: is in no folder of the floor table" in reports, f"an unknown folder passes: {reports}")

        # The table's own faults stop the check; --help is not a failure.
        broken = os.path.join(copy, "floors")
        with open(broken, "w", encoding="utf-8") as text:
            text.write("floor storage\n")
        rc, _ = run("--root", copy, "--table", broken)
        expect(rc == 2, f"a folder without '/' answers {rc}, not 2")
        rc, usage = run("--help")
        expect(rc == 0 and usage and usage[0].startswith("usage:"), "--help prints no usage")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
