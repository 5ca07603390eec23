#!/usr/bin/python3
"""Checks that the message table holds a text for every event id the sources push.

Usage: pushed_ids.py ROOT TABLE

Reads every C++ source (*.h, *.cpp) below ROOT, except the build trees and
the folders named "tests" (whose sources push made-up ids), and finds
  - the 32-bit constants whose value is an event id
    ("constexpr DWORD NAME = 0x40000d50;"), and
  - the ids written out as the message id of a push: the second argument of
    Push, the third of PushEngineError, the fourth of ReportEventA/W, any
    argument of another Push... call.
An event id has its severity bits set (0x4..., 0x8... or 0xC...) and a code
of twelve bits other than 0 (its group and number): 0x8000FFFF or 0x80004005
are status codes, no event ids. TABLE holds one message a line, "0xID NAME text".
Fails, listing them, when an id has no text, or when a constant and the
table's line of its id do not have the same name.
"""

import os
import re
import sys

CONSTANT = re.compile(r"constexpr\s+(?:DWORD|ULONG|UINT|uint32_t)\s+(\w+)\s*=\s*(?:\w+\()?(0x[0-9A-Fa-f]{8})[uU]?\)?\s*;")
CALL = re.compile(r"\b(Push\w*|ReportEvent[AW])\s*\(")
LITERAL = re.compile(r"^(?:\w+\()?(0x[0-9A-Fa-f]{8})[uU]?\)?$")
POSITION = {"Push": 1, "PushEngineError": 2, "ReportEventA": 3, "ReportEventW": 3}


def is_event_id(value):
    return value >> 30 != 0 and value & 0x0FFFF000 == 0 and value & 0xFFF != 0


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at start."""
    depth, current, out = 0, "", []
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
            if depth == 1:
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                out.append(current.strip())
                return out
        elif c == "," and depth == 1:
            out.append(current.strip())
            current = ""
            continue
        current += c
    return out


def sources(root):
    for folder, dirs, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs
                   if d != "tests" and not d.startswith(".") and not (relative == "." and d == "build")]
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def main():
    root, table_path = sys.argv[1], sys.argv[2]
    table, names, by_id = {}, {}, {}
    for line in open(table_path, encoding="ascii"):
        if line.startswith("0x"):
            ident, name, text = line.rstrip("\n").split(" ", 2)
            table[int(ident, 16)] = text
            names[name] = int(ident, 16)
            by_id[int(ident, 16)] = name
    pushed, problems = {}, []
    for path in sources(root):
        text = open(path, encoding="utf-8", errors="replace").read()
        where = os.path.relpath(path, root)
        for name, value in CONSTANT.findall(text):
            ident = int(value, 16)
            if not is_event_id(ident):
                continue
            pushed.setdefault(ident, where + " " + name)
            if name in names and names[name] != ident:
                problems.append("%s: %s is 0x%08x, the table has it as 0x%08x" % (where, name, ident, names[name]))
            elif ident in table and by_id[ident] != name:
                problems.append("%s: %s is 0x%08x, which the table names %s" % (where, name, ident, by_id[ident]))
        for call in CALL.finditer(text):
            args = arguments(text, call.end() - 1)
            position = POSITION.get(call.group(1))
            candidates = args if position is None else args[position:position + 1]
            for arg in candidates:
                literal = LITERAL.match(arg)
                if literal and is_event_id(int(literal.group(1), 16)):
                    pushed.setdefault(int(literal.group(1), 16), where + " " + call.group(1))
    for ident in sorted(pushed):
        if ident not in table:
            problems.append("%s: pushes 0x%08x, which the message table has no text for" % (pushed[ident], ident))
    print("%d event ids pushed, %d texts in the table" % (len(pushed), len(table)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
