#!/usr/bin/python3
"""Checks that every include of the tree keeps to the floors of scripts/floors."""

import argparse
import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp", ".y", ".l")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

USAGE = """usage: check-layers [--root DIR] [--table FILE]

Reads every #include of the C and C++ sources below DIR (by default the
tree that holds this script) and the floor table FILE (by default the
floors file beside this script). Reports, one line each with file and line:
  - a project include that climbs to a higher floor or crosses to another
    folder of the same floor, naming both folders;
  - a header of a restricted class included outside the folders the table
    allows for that class;
  - a source file in no folder of the table.
Build trees (folders holding CMakeCache.txt) and hidden folders are skipped.
Exit status: 0 when nothing is reported, 1 when something is, 2 when the
table cannot be read."""


class TableError(Exception):
    pass


class Table:
    def __init__(self, path):
        self.path = path
        self.floors = []  # (pattern, floor number), in table order
        self.headers = []  # (pattern, class)
        self.allowed = {}  # class -> [folder pattern]
        count = 0
        with open(path, encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                kind, rest = words[0], words[1:]
                if kind == "floor" and rest:
                    for folder in rest:
                        if any(folder == known for known, _ in self.floors):
                            raise TableError(f"{path}:{number}: '{folder}' is on two floors")
                        self.floors.append((self._folder(folder, number), count))
                    count += 1
                elif kind == "headers" and len(rest) >= 2:
                    self.headers.extend((name, rest[0]) for name in rest[1:])
                elif kind == "allow" and len(rest) >= 2:
                    self.allowed.setdefault(rest[0], []).extend(self._folder(f, number) for f in rest[1:])
                else:
                    raise TableError(f"{path}:{number}: cannot read '{line.strip()}'")
        for cls in {c for _, c in self.headers}:
            self.allowed.setdefault(cls, [])

    def _folder(self, folder, number):
        if not folder.endswith("/") or folder.startswith("/") or ".." in folder.split("/"):
            raise TableError(f"{self.path}:{number}: '{folder}' is not a folder below the root ending in '/'")
        return folder

    def folder_of(self, path):
        """The table folder that holds path (relative, with '/'), and its floor."""
        parts = path.split("/")[:-1]
        for depth in range(len(parts), 0, -1):
            prefix = "/".join(parts[:depth]) + "/"
            for pattern, floor in self.floors:
                if fnmatch.fnmatchcase(prefix, pattern):
                    return prefix, floor
        return None, None

    def header_class(self, name):
        for pattern, cls in self.headers:
            if fnmatch.fnmatchcase(name, pattern):
                return cls
        return None

    def may_include(self, path, cls):
        parts = path.split("/")[:-1]
        prefixes = ["/".join(parts[:depth]) + "/" for depth in range(1, len(parts) + 1)]
        return any(fnmatch.fnmatchcase(p, pattern) for pattern in self.allowed[cls] for p in prefixes)


def sources(root):
    for directory, folders, files in os.walk(root):
        if directory != root and "CMakeCache.txt" in files:
            folders[:] = []
            continue
        folders[:] = sorted(f for f in folders if not f.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def target_of(root, path, included):
    """The include's path below the root, as the compiler would look it up."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), included)).replace(os.sep, "/")
    if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(included).replace(os.sep, "/")


def check(root, table):
    reports = []
    for path in sources(root):
        folder, floor = table.folder_of(path)
        if folder is None:
            reports.append(f"{path}: is in no folder of the floor table")
            continue
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
                lines = list(text)
        except OSError as error:
            reports.append(f"{path}: cannot be read: {error.strerror}")
            continue
        for number, line in enumerate(lines, 1):
            if "include" not in line:
                continue
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, included = match.groups()
            shown = f'"{included}"' if bracket == '"' else f"<{included}>"
            cls = table.header_class(included)
            if cls is not None:
                if not table.may_include(path, cls):
                    reports.append(f"{path}:{number}: {shown} is a {cls} header, which {folder} may not include")
                continue
            if bracket != '"':
                continue
            other, other_floor = table.folder_of(target_of(root, path, included))
            # A name that lies in no folder of the table (a header generated
            # beside the including file's objects) belongs to the includer.
            if other is None or other == folder:
                continue
            if other_floor > floor:
                reports.append(f"{path}:{number}: {shown} climbs from {folder} to {other}, a higher floor")
            elif other_floor == floor:
                reports.append(f"{path}:{number}: {shown} crosses from {folder} to {other} on the same floor")
    return reports


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table", default=os.path.join(here, "floors"))
    parser.add_argument("--help", "-h", action="store_true")
    try:
        args = parser.parse_args()
    except SystemExit:
        print(USAGE, file=sys.stderr)
        return 2
    if args.help:
        print(USAGE)
        return 0
    try:
        table = Table(args.table)
    except (OSError, TableError) as error:
        print(f"check-layers: {error}", file=sys.stderr)
        return 2
    if not os.path.isdir(args.root):
        print(f"check-layers: {args.root} is not a directory", file=sys.stderr)
        return 2
    reports = check(os.path.abspath(args.root), table)
    for report in reports:
        print(report)
    if reports:
        print(f"check-layers: {len(reports)} report(s) against {os.path.basename(args.table)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
