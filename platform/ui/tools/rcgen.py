#!/usr/bin/python3
"""Compiles a module's resource script into C++ tables for platform/ui.

    rcgen.py SCRIPT OUTPUT.cpp TABLE [--depfile FILE]

SCRIPT is a resource script in a subset of the Windows syntax:

  #include "header.h"     only its #define lines are read; <...> is skipped
  #define NAME value      #undef, #ifdef, #ifndef, #if 0/1, #else, #endif
  STRINGTABLE BEGIN id "text" ... END
  id DIALOG / DIALOGEX x, y, cx, cy   STYLE, EXSTYLE, CAPTION, FONT
      BEGIN controls END
  id ICON "file.png"      id BITMAP "file.png"

The controls are LTEXT, RTEXT, CTEXT, EDITTEXT, PUSHBUTTON, DEFPUSHBUTTON,
GROUPBOX, CONTROL, COMBOBOX, LISTBOX, AUTOCHECKBOX and AUTORADIOBUTTON with
the defaults of the Windows resource compiler. "BEGIN"/"END" and "{"/"}"
are the same. Texts are UTF-8 in the script; "" is a quote and \\n, \\t,
\\r, \\a, \\\\ and \\" are escapes. Files are named relative to the script.

OUTPUT.cpp defines `extern const UiResourceTable TABLE`. Every failure is
reported as FILE:LINE: reason, with exit status 1.
"""

import os
import sys

# The style names a script may use, with their values.
CONSTANTS = {
    # Window styles.
    "WS_OVERLAPPED": 0x00000000, "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000,
    "WS_MINIMIZE": 0x20000000, "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000,
    "WS_CLIPSIBLINGS": 0x04000000, "WS_CLIPCHILDREN": 0x02000000, "WS_MAXIMIZE": 0x01000000,
    "WS_CAPTION": 0x00C00000, "WS_BORDER": 0x00800000, "WS_DLGFRAME": 0x00400000,
    "WS_VSCROLL": 0x00200000, "WS_HSCROLL": 0x00100000, "WS_SYSMENU": 0x00080000,
    "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000, "WS_TABSTOP": 0x00010000,
    "WS_MINIMIZEBOX": 0x00020000, "WS_MAXIMIZEBOX": 0x00010000,
    "WS_EX_DLGMODALFRAME": 0x00000001, "WS_EX_TOPMOST": 0x00000008, "WS_EX_TRANSPARENT": 0x00000020,
    "WS_EX_TOOLWINDOW": 0x00000080, "WS_EX_WINDOWEDGE": 0x00000100, "WS_EX_CLIENTEDGE": 0x00000200,
    "WS_EX_CONTEXTHELP": 0x00000400, "WS_EX_RIGHT": 0x00001000, "WS_EX_STATICEDGE": 0x00020000,
    "WS_EX_CONTROLPARENT": 0x00010000, "WS_EX_APPWINDOW": 0x00040000,
    # Dialog styles.
    "DS_ABSALIGN": 0x01, "DS_SYSMODAL": 0x02, "DS_3DLOOK": 0x04, "DS_FIXEDSYS": 0x08,
    "DS_NOFAILCREATE": 0x10, "DS_LOCALEDIT": 0x20, "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80,
    "DS_NOIDLEMSG": 0x100, "DS_SETFOREGROUND": 0x200, "DS_CONTROL": 0x400, "DS_CENTER": 0x800,
    "DS_CENTERMOUSE": 0x1000, "DS_CONTEXTHELP": 0x2000, "DS_SHELLFONT": 0x48,
    # Static controls.
    "SS_LEFT": 0x0, "SS_CENTER": 0x1, "SS_RIGHT": 0x2, "SS_ICON": 0x3, "SS_BLACKRECT": 0x4,
    "SS_GRAYRECT": 0x5, "SS_WHITERECT": 0x6, "SS_BLACKFRAME": 0x7, "SS_GRAYFRAME": 0x8,
    "SS_WHITEFRAME": 0x9, "SS_SIMPLE": 0xB, "SS_LEFTNOWORDWRAP": 0xC, "SS_BITMAP": 0xE,
    "SS_ETCHEDHORZ": 0x10, "SS_ETCHEDVERT": 0x11, "SS_ETCHEDFRAME": 0x12, "SS_REALSIZEIMAGE": 0x800,
    "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100, "SS_CENTERIMAGE": 0x200, "SS_SUNKEN": 0x1000,
    "SS_ENDELLIPSIS": 0x4000, "SS_PATHELLIPSIS": 0x8000, "SS_WORDELLIPSIS": 0xC000,
    # Edit controls.
    "ES_LEFT": 0x0, "ES_CENTER": 0x1, "ES_RIGHT": 0x2, "ES_MULTILINE": 0x4, "ES_UPPERCASE": 0x8,
    "ES_LOWERCASE": 0x10, "ES_PASSWORD": 0x20, "ES_AUTOVSCROLL": 0x40, "ES_AUTOHSCROLL": 0x80,
    "ES_NOHIDESEL": 0x100, "ES_OEMCONVERT": 0x400, "ES_READONLY": 0x800, "ES_WANTRETURN": 0x1000,
    "ES_NUMBER": 0x2000,
    # Buttons.
    "BS_PUSHBUTTON": 0x0, "BS_DEFPUSHBUTTON": 0x1, "BS_CHECKBOX": 0x2, "BS_AUTOCHECKBOX": 0x3,
    "BS_RADIOBUTTON": 0x4, "BS_3STATE": 0x5, "BS_AUTO3STATE": 0x6, "BS_GROUPBOX": 0x7,
    "BS_USERBUTTON": 0x8, "BS_AUTORADIOBUTTON": 0x9, "BS_OWNERDRAW": 0xB, "BS_LEFTTEXT": 0x20,
    "BS_ICON": 0x40, "BS_BITMAP": 0x80, "BS_LEFT": 0x100, "BS_RIGHT": 0x200, "BS_CENTER": 0x300,
    "BS_TOP": 0x400, "BS_BOTTOM": 0x800, "BS_VCENTER": 0xC00, "BS_PUSHLIKE": 0x1000,
    "BS_MULTILINE": 0x2000, "BS_NOTIFY": 0x4000, "BS_FLAT": 0x8000,
    # Combo boxes.
    "CBS_SIMPLE": 0x1, "CBS_DROPDOWN": 0x2, "CBS_DROPDOWNLIST": 0x3, "CBS_OWNERDRAWFIXED": 0x10,
    "CBS_AUTOHSCROLL": 0x40, "CBS_OEMCONVERT": 0x80, "CBS_SORT": 0x100, "CBS_HASSTRINGS": 0x200,
    "CBS_NOINTEGRALHEIGHT": 0x400, "CBS_DISABLENOSCROLL": 0x800, "CBS_UPPERCASE": 0x2000,
    "CBS_LOWERCASE": 0x4000,
    # List boxes.
    "LBS_NOTIFY": 0x1, "LBS_SORT": 0x2, "LBS_NOREDRAW": 0x4, "LBS_MULTIPLESEL": 0x8,
    "LBS_OWNERDRAWFIXED": 0x10, "LBS_HASSTRINGS": 0x40, "LBS_USETABSTOPS": 0x80,
    "LBS_NOINTEGRALHEIGHT": 0x100, "LBS_MULTICOLUMN": 0x200, "LBS_WANTKEYBOARDINPUT": 0x400,
    "LBS_EXTENDEDSEL": 0x800, "LBS_DISABLENOSCROLL": 0x1000, "LBS_NOSEL": 0x4000,
    "LBS_STANDARD": 0xA00003,
    # List views, tree views and progress bars.
    "LVS_ICON": 0x0, "LVS_REPORT": 0x1, "LVS_SMALLICON": 0x2, "LVS_LIST": 0x3, "LVS_SINGLESEL": 0x4,
    "LVS_SHOWSELALWAYS": 0x8, "LVS_SORTASCENDING": 0x10, "LVS_SORTDESCENDING": 0x20,
    "LVS_SHAREIMAGELISTS": 0x40, "LVS_NOLABELWRAP": 0x80, "LVS_AUTOARRANGE": 0x100,
    "LVS_EDITLABELS": 0x200, "LVS_NOSCROLL": 0x2000, "LVS_NOCOLUMNHEADER": 0x4000,
    "LVS_NOSORTHEADER": 0x8000,
    "TVS_HASBUTTONS": 0x1, "TVS_HASLINES": 0x2, "TVS_LINESATROOT": 0x4, "TVS_EDITLABELS": 0x8,
    "TVS_SHOWSELALWAYS": 0x20, "TVS_CHECKBOXES": 0x100,
    "PBS_SMOOTH": 0x1, "PBS_VERTICAL": 0x4,
    "IDOK": 1, "IDCANCEL": 2, "IDABORT": 3, "IDRETRY": 4, "IDIGNORE": 5, "IDYES": 6, "IDNO": 7,
    "IDC_STATIC": -1,
}

MEMORY_FLAGS = {"DISCARDABLE", "MOVEABLE", "FIXED", "PURE", "IMPURE", "PRELOAD", "LOADONCALL", "SHARED",
                "NONSHARED"}

WS_CHILD = 0x40000000
WS_VISIBLE = 0x10000000
WS_TABSTOP = 0x00010000
WS_GROUP = 0x00020000
WS_BORDER = 0x00800000
WS_POPUP = 0x80000000
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
DS_SETFONT = 0x40
CBS_TYPEMASK = 0x3

# Each control statement: its kind, whether it starts with a text, and the
# style it has before the script's own.
CONTROLS = {
    "LTEXT": ("UI_LTEXT", True, 0x0 | WS_GROUP),
    "RTEXT": ("UI_RTEXT", True, 0x2 | WS_GROUP),
    "CTEXT": ("UI_CTEXT", True, 0x1 | WS_GROUP),
    "EDITTEXT": ("UI_EDITTEXT", False, WS_BORDER | WS_TABSTOP),
    "PUSHBUTTON": ("UI_PUSHBUTTON", True, 0x0 | WS_TABSTOP),
    "DEFPUSHBUTTON": ("UI_DEFPUSHBUTTON", True, 0x1 | WS_TABSTOP),
    "GROUPBOX": ("UI_GROUPBOX", True, 0x7),
    "AUTOCHECKBOX": ("UI_AUTOCHECKBOX", True, 0x3 | WS_TABSTOP),
    "AUTORADIOBUTTON": ("UI_AUTORADIOBUTTON", True, 0x9),
    "COMBOBOX": ("UI_COMBOBOX", False, 0x1 | WS_TABSTOP),
    "LISTBOX": ("UI_LISTBOX", False, 0x1 | WS_BORDER),
}


class RcError(Exception):
    pass


class Token:
    def __init__(self, kind, value, where):
        self.kind = kind  # "name", "number", "string", "punct"
        self.value = value
        self.where = where

    def __repr__(self):
        return "%s %r" % (self.kind, self.value)


def fail(where, message):
    raise RcError("%s:%d: %s" % (where[0], where[1], message))


def unescape(body, where):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '"':  # a doubled quote
            out.append('"')
            i += 2
            continue
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            table = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "\\": "\\", '"': '"'}
            if n not in table:
                fail(where, "unknown escape \\%s" % n)
            out.append(table[n])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def tokenize(text, path, first_line=1):
    tokens = []
    i = 0
    line = first_line
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c in " \t\r":
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                fail((path, line), "a comment is not closed")
            line += text.count("\n", i, end)
            i = end + 2
        elif c == '"':
            j = i + 1
            while True:
                if j >= n or text[j] == "\n":
                    fail((path, line), "a text is not closed")
                if text[j] == "\\" and j + 1 < n:
                    j += 2
                    continue
                if text[j] == '"':
                    if j + 1 < n and text[j + 1] == '"':
                        j += 2
                        continue
                    break
                j += 1
            tokens.append(Token("string", unescape(text[i + 1:j], (path, line)), (path, line)))
            i = j + 1
        elif c.isdigit():
            j = i
            while j < n and (text[j].isalnum()):
                j += 1
            word = text[i:j]
            digits = word.rstrip("LlUu")
            try:
                value = int(digits, 16) if digits.lower().startswith("0x") else int(digits, 10)
            except ValueError:
                fail((path, line), "%s is no number" % word)
            tokens.append(Token("number", value, (path, line)))
            i = j
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            tokens.append(Token("name", text[i:j], (path, line)))
            i = j
        elif c in ",|+-()~{}&":
            tokens.append(Token("punct", c, (path, line)))
            i += 1
        else:
            fail((path, line), "unexpected character %r" % c)
    return tokens


class Source:
    """The script after its preprocessor lines, as tokens, with the defines."""

    def __init__(self, path):
        self.defines = {}
        self.depends = []
        self.tokens = []
        self.read(path, top=True)

    def read(self, path, top):
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
        except (OSError, UnicodeDecodeError) as e:
            raise RcError("%s: cannot be read: %s" % (path, e))
        self.depends.append(os.path.abspath(path))
        # Each entry: (taking this branch, a branch was taken).
        conditions = []
        body = []  # (line number, text) of the lines to tokenize
        for number, raw in enumerate(lines, 1):
            where = (path, number)
            stripped = raw.strip()
            active = all(c[0] for c in conditions)
            if stripped.startswith("#"):
                words = stripped[1:].split(None, 2)
                directive = words[0] if words else ""
                if directive in ("ifdef", "ifndef"):
                    if len(words) < 2:
                        fail(where, "#%s names nothing" % directive)
                    known = words[1] in self.defines
                    take = known if directive == "ifdef" else not known
                    conditions.append([take, take, number])
                elif directive == "if":
                    rest = stripped[1:].split(None, 1)[1].strip() if len(words) > 1 else ""
                    if rest not in ("0", "1"):
                        fail(where, "#if takes only 0 or 1")
                    conditions.append([rest == "1", rest == "1", number])
                elif directive == "else":
                    if not conditions:
                        fail(where, "#else without #if")
                    conditions[-1][0] = not conditions[-1][1]
                    conditions[-1][1] = True
                elif directive == "endif":
                    if not conditions:
                        fail(where, "#endif without #if")
                    conditions.pop()
                elif not active:
                    pass
                elif directive == "include":
                    target = stripped[1:].split(None, 1)[1].strip() if len(words) > 1 else ""
                    if target.startswith("<"):
                        continue
                    if len(target) < 2 or not target.startswith('"') or not target.endswith('"'):
                        fail(where, "#include needs a quoted name")
                    self.read_header(os.path.join(os.path.dirname(path), target[1:-1]))
                elif directive == "define":
                    self.define(stripped, where)
                elif directive == "undef":
                    if len(words) < 2:
                        fail(where, "#undef names nothing")
                    self.defines.pop(words[1], None)
                elif directive == "pragma":
                    pass
                else:
                    fail(where, "unknown directive #%s" % directive)
                body.append((number, ""))
            else:
                body.append((number, raw if active else ""))
        if conditions:
            fail((path, conditions[-1][2]), "#if is not closed")
        if top:
            self.tokens = tokenize("\n".join(text for _, text in body), path)

    def define(self, stripped, where):
        parts = stripped[1:].split(None, 2)
        if len(parts) < 2:
            fail(where, "#define names nothing")
        name = parts[1]
        if "(" in name:
            fail(where, "#define with parameters is not known")
        value = parts[2] if len(parts) > 2 else ""
        # A comment after the value is no part of it.
        for mark in ("//", "/*"):
            if mark in value:
                value = value[: value.index(mark)]
        tokens = tokenize(value, where[0], where[1])
        self.defines[name] = tokens

    def read_header(self, path):
        # A header gives its #define lines; the rest is C or C++.
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
        except (OSError, UnicodeDecodeError) as e:
            raise RcError("%s: cannot be read: %s" % (path, e))
        self.depends.append(os.path.abspath(path))
        for number, raw in enumerate(lines, 1):
            stripped = raw.strip()
            if stripped.startswith("#define"):
                self.define(stripped, (path, number))
            elif stripped.startswith("#include"):
                target = stripped[len("#include"):].strip()
                if target.startswith('"') and target.endswith('"') and len(target) > 1:
                    self.read_header(os.path.join(os.path.dirname(path), target[1:-1]))


class Parser:
    def __init__(self, source):
        self.source = source
        self.tokens = source.tokens
        self.at = 0
        self.strings = {}
        self.dialogs = []
        self.images = []
        self.seen = set()

    def peek(self, offset=0):
        i = self.at + offset
        return self.tokens[i] if i < len(self.tokens) else None

    def where(self):
        t = self.peek()
        if t:
            return t.where
        return self.tokens[-1].where if self.tokens else ("<script>", 1)

    def take(self):
        t = self.peek()
        if t is None:
            fail(self.where(), "the script ends too early")
        self.at += 1
        return t

    def is_word(self, word, offset=0):
        t = self.peek(offset)
        return t is not None and t.kind == "name" and t.value.upper() == word

    def is_punct(self, mark, offset=0):
        t = self.peek(offset)
        return t is not None and t.kind == "punct" and t.value == mark

    def comma(self):
        if not self.is_punct(","):
            fail(self.where(), "a comma is missing")
        self.take()

    def optional_comma(self):
        if self.is_punct(","):
            self.take()

    def begin(self):
        if self.is_punct("{") or self.is_word("BEGIN"):
            self.take()
        else:
            fail(self.where(), "BEGIN is missing")

    def at_end(self):
        return self.is_punct("}") or self.is_word("END")

    def string(self):
        t = self.take()
        if t.kind != "string":
            fail(t.where, "a text is missing")
        return t.value

    # Numbers: terms joined by | + - &, left to right; a term is a number, a
    # name, ~term, -term or (expression).
    def term(self, depth=0):
        if depth > 64:
            fail(self.where(), "the expression is nested too deeply")
        t = self.take()
        if t.kind == "number":
            return t.value
        if t.kind == "punct" and t.value == "(":
            value = self.number(depth + 1)
            if not self.is_punct(")"):
                fail(self.where(), "a ) is missing")
            self.take()
            return value
        if t.kind == "punct" and t.value == "~":
            return ~self.term(depth + 1)
        if t.kind == "punct" and t.value == "-":
            return -self.term(depth + 1)
        if t.kind == "name" and t.value.upper() == "NOT":
            fail(t.where, "NOT stands only in a style")
        if t.kind == "name":
            return self.name_value(t, depth)
        fail(t.where, "a value is missing")

    def name_value(self, t, depth):
        if t.value in self.source.defines:
            if depth > 32:
                fail(t.where, "%s is defined through itself" % t.value)
            saved = self.tokens, self.at
            self.tokens, self.at = self.source.defines[t.value], 0
            if not self.tokens:
                fail(t.where, "%s is defined as nothing" % t.value)
            value = self.number(depth + 1)
            if self.at != len(self.tokens):
                fail(t.where, "%s is no value" % t.value)
            self.tokens, self.at = saved
            return value
        if t.value in CONSTANTS:
            return CONSTANTS[t.value]
        fail(t.where, "%s is not defined" % t.value)

    def number(self, depth=0, pipes=True):
        value = self.term(depth)
        while (self.is_punct("|") and pipes) or self.is_punct("+") or self.is_punct("&") or self.is_punct("-"):
            op = self.take().value
            right = self.term(depth)
            if op == "|":
                value |= right
            elif op == "+":
                value += right
            elif op == "-":
                value -= right
            else:
                value &= right
        return value

    def style(self, default):
        """Items joined by |; an item NOT x takes the bits of x away."""
        added, removed = 0, 0
        while True:
            if self.is_word("NOT"):
                self.take()
                removed |= self.term()
            else:
                added |= self.number(pipes=False)
            if not self.is_punct("|"):
                break
            self.take()
        return ((default | added) & ~removed) & 0xFFFFFFFF

    def resource_id(self, kind):
        t = self.peek()
        where = t.where
        value = self.number()
        if not 0 < value <= 0xFFFF:
            fail(where, "a resource id lies between 1 and 65535")
        if (kind, value) in self.seen:
            fail(where, "%s %d is there twice" % (kind, value))
        self.seen.add((kind, value))
        return value

    def parse(self):
        while self.peek() is not None:
            if self.is_word("STRINGTABLE"):
                self.take()
                self.stringtable()
            elif self.is_word("LANGUAGE"):
                self.take()
                self.number()
                self.comma()
                self.number()
            else:
                kind_token = self.peek(1)
                if kind_token is None or kind_token.kind != "name":
                    fail(self.where(), "a statement is missing")
                kind = kind_token.value.upper()
                if kind in ("DIALOG", "DIALOGEX"):
                    ident = self.resource_id("dialog")
                    self.take()
                    self.dialog(ident, kind == "DIALOGEX")
                elif kind in ("ICON", "BITMAP"):
                    ident = self.resource_id(kind.lower())
                    self.take()
                    while self.is_word_in(MEMORY_FLAGS):
                        self.take()
                    where = self.where()
                    self.image(ident, kind, self.string(), where)
                else:
                    fail(kind_token.where, "%s is no statement of this compiler" % kind_token.value)

    def is_word_in(self, words):
        t = self.peek()
        return t is not None and t.kind == "name" and t.value.upper() in words

    def stringtable(self):
        while self.is_word_in(MEMORY_FLAGS):
            self.take()
        self.begin()
        while not self.at_end():
            where = self.where()
            ident = self.number()
            if not 0 <= ident <= 0xFFFF:
                fail(where, "a string id lies between 0 and 65535")
            if ident in self.strings:
                fail(where, "string %d is there twice" % ident)
            self.optional_comma()
            self.strings[ident] = self.string()
        self.take()

    def dialog(self, ident, extended):
        while self.is_word_in(MEMORY_FLAGS):
            self.take()
        rect = [self.number()]
        for _ in range(3):
            self.comma()
            rect.append(self.number())
        if extended and self.is_punct(","):
            self.take()
            self.number()  # the help id
        d = {"id": ident, "rect": rect, "style": None, "exstyle": 0, "caption": None, "font": None,
             "controls": []}
        while not (self.is_punct("{") or self.is_word("BEGIN")):
            word = self.take()
            if word.kind != "name":
                fail(word.where, "BEGIN is missing")
            option = word.value.upper()
            if option == "STYLE":
                d["style"] = self.style(0)
            elif option == "EXSTYLE":
                d["exstyle"] = self.style(0)
            elif option == "CAPTION":
                d["caption"] = self.string()
            elif option == "FONT":
                size = self.number()
                self.comma()
                face = self.string()
                weight, italic, charset = 0, 0, 1
                if self.is_punct(","):
                    self.take()
                    weight = self.number()
                    if self.is_punct(","):
                        self.take()
                        italic = self.number()
                        if self.is_punct(","):
                            self.take()
                            charset = self.number()
                d["font"] = (size, face, weight, italic, charset)
            elif option == "LANGUAGE":
                self.number()
                self.comma()
                self.number()
            elif option in ("CHARACTERISTICS", "VERSION"):
                self.number()
            else:
                fail(word.where, "%s is no dialog option of this compiler" % word.value)
        self.begin()
        while not self.at_end():
            d["controls"].append(self.control())
        self.take()
        style = d["style"]
        if style is None:
            style = WS_POPUP | WS_BORDER | WS_SYSMENU
        if d["caption"] is not None:
            style |= WS_CAPTION
        if d["font"] is not None:
            style |= DS_SETFONT
        d["style"] = style & 0xFFFFFFFF
        self.dialogs.append(d)

    def control(self):
        word = self.take()
        if word.kind != "name":
            fail(word.where, "a control is missing")
        kind = word.value.upper()
        c = {"where": word.where, "text": None, "cls": None, "exstyle": 0}
        if kind == "CONTROL":
            c["kind"] = "UI_CONTROL"
            c["text"] = self.string()
            self.comma()
            c["id"] = self.number()
            self.comma()
            cls = self.take()
            if cls.kind == "string":
                c["cls"] = cls.value
            elif cls.kind == "name":
                c["cls"] = cls.value
            else:
                fail(cls.where, "a window class is missing")
            self.comma()
            c["style"] = self.style(WS_CHILD | WS_VISIBLE)
            rect = []
            for _ in range(4):
                self.comma()
                rect.append(self.number())
            c["rect"] = rect
            if self.is_punct(","):
                self.take()
                c["exstyle"] = self.style(0)
            return c
        if kind not in CONTROLS:
            fail(word.where, "%s is no control of this compiler" % word.value)
        c["kind"], has_text, default = CONTROLS[kind]
        if has_text:
            c["text"] = self.string()
            self.comma()
        c["id"] = self.number()
        rect = []
        for _ in range(4):
            self.comma()
            rect.append(self.number())
        c["rect"] = rect
        # A combo box's type is one of three values, not bits: the script's
        # own type replaces the default CBS_SIMPLE (CBS_DROPDOWN stays an
        # editable drop-down); without one the box is simple.
        kind_bits = CBS_TYPEMASK if kind == "COMBOBOX" else 0
        c["style"] = WS_CHILD | WS_VISIBLE | (default & ~kind_bits)
        if self.is_punct(","):
            self.take()
            c["style"] = self.style(c["style"])
            if self.is_punct(","):
                self.take()
                c["exstyle"] = self.style(0)
        if kind_bits and not c["style"] & kind_bits:
            c["style"] |= default & kind_bits
        return c

    def image(self, ident, kind, name, where):
        path = os.path.join(os.path.dirname(where[0]), name)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            fail(where, "%s cannot be read: %s" % (name, e))
        if not data.startswith(b"\x89PNG\r\n\x1a\n"):
            fail(where, "%s is no PNG file" % name)
        self.source.depends.append(os.path.abspath(path))
        self.images.append({"id": ident, "kind": "UI_ICON" if kind == "ICON" else "UI_BITMAP", "data": data,
                            "name": os.path.basename(name)})


def cxx_text(text):
    out = ['u"']
    named = {"\n": "\\n", "\t": "\\t", "\r": "\\r", "\a": "\\a", "\\": "\\\\", '"': '\\"'}
    for ch in text:
        code = ord(ch)
        if ch in named:
            out.append(named[ch])
        elif code < 0x20 or code == 0x7F:
            out.append("\\%03o" % code)
        elif code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF:
            if 0xD800 <= code <= 0xDFFF:
                raise RcError("a text holds a lone surrogate")
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    out.append('"')
    return "".join(out)


def short(value, where):
    if not -32768 <= value <= 32767:
        fail(where, "%d does not fit a dialog unit" % value)
    return str(value)


def generate(parser, script_name, table):
    lines = ["// Made by rcgen from %s; edit the script, not this file." % script_name,
             '#include "platform/ui/resources.h"', "", "namespace {", ""]
    if parser.strings:
        lines.append("const UiStringEntry kStrings[] = {")
        for ident in sorted(parser.strings):
            lines.append("    {%d, %s}," % (ident, cxx_text(parser.strings[ident])))
        lines.append("};")
        lines.append("")
    for d in sorted(parser.dialogs, key=lambda d: d["id"]):
        if not d["controls"]:
            continue
        lines.append("const UiDialogControl kDialog%dControls[] = {" % d["id"])
        for c in d["controls"]:
            if not -1 <= c["id"] <= 0xFFFF:
                fail(c["where"], "a control id lies between -1 and 65535")
            text = cxx_text(c["text"]) if c["text"] is not None else "nullptr"
            cls = cxx_text(c["cls"]) if c["cls"] is not None else "nullptr"
            rect = ", ".join(short(v, c["where"]) for v in c["rect"])
            lines.append("    {%s, %d, %s, %s, 0x%08Xu, 0x%08Xu, %s}," %
                         (c["kind"], c["id"], text, cls, c["style"], c["exstyle"] & 0xFFFFFFFF, rect))
        lines.append("};")
        lines.append("")
    if parser.dialogs:
        lines.append("const UiDialogTemplate kDialogs[] = {")
        for d in sorted(parser.dialogs, key=lambda d: d["id"]):
            where = (script_name, 0)
            rect = ", ".join(short(v, where) for v in d["rect"])
            caption = cxx_text(d["caption"]) if d["caption"] is not None else "nullptr"
            if d["font"] is not None:
                size, face, weight, italic, charset = d["font"]
                font = "%d, %s, %d, %d, %d" % (size, cxx_text(face), weight, italic, charset)
            else:
                font = "0, nullptr, 0, 0, 1"
            controls = ("kDialog%dControls, %d" % (d["id"], len(d["controls"]))) if d["controls"] else "nullptr, 0"
            lines.append("    {%d, %s, 0x%08Xu, 0x%08Xu, %s, %s, %s}," %
                         (d["id"], rect, d["style"], d["exstyle"] & 0xFFFFFFFF, caption, font, controls))
        lines.append("};")
        lines.append("")
    for image in sorted(parser.images, key=lambda i: (i["kind"], i["id"])):
        lines.append("// %s" % image["name"])
        lines.append("const unsigned char k%sBytes%d[] = {" % ("Icon" if image["kind"] == "UI_ICON" else "Bitmap",
                                                               image["id"]))
        data = image["data"]
        for i in range(0, len(data), 16):
            lines.append("    " + " ".join("0x%02X," % b for b in data[i:i + 16]))
        lines.append("};")
        lines.append("")
    if parser.images:
        lines.append("const UiImageEntry kImages[] = {")
        for image in sorted(parser.images, key=lambda i: (i["kind"], i["id"])):
            name = "k%sBytes%d" % ("Icon" if image["kind"] == "UI_ICON" else "Bitmap", image["id"])
            lines.append("    {%d, %s, %s, sizeof %s}," % (image["id"], image["kind"], name, name))
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    parts = []
    parts.append("kStrings, %d" % len(parser.strings) if parser.strings else "nullptr, 0")
    parts.append("kDialogs, %d" % len(parser.dialogs) if parser.dialogs else "nullptr, 0")
    parts.append("kImages, %d" % len(parser.images) if parser.images else "nullptr, 0")
    lines.append("extern const UiResourceTable %s;" % table)
    lines.append("const UiResourceTable %s = {%s};" % (table, ", ".join(parts)))
    return "\n".join(lines) + "\n"


def main(argv):
    args = argv[1:]
    depfile = None
    if "--depfile" in args:
        i = args.index("--depfile")
        if i + 1 >= len(args):
            sys.stderr.write(__doc__)
            return 2
        depfile = args[i + 1]
        del args[i:i + 2]
    if len(args) == 1 and args[0] in ("-h", "--help"):
        sys.stdout.write(__doc__)
        return 0
    if len(args) != 3 or not args[2].isidentifier():
        sys.stderr.write(__doc__)
        return 2
    script, output, table = args
    try:
        source = Source(script)
        parser = Parser(source)
        parser.parse()
        text = generate(parser, os.path.basename(script), table)
    except RcError as e:
        sys.stderr.write("rcgen: %s\n" % e)
        return 1
    temporary = output + ".part"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, output)
    if depfile:
        with open(depfile, "w", encoding="utf-8") as f:
            f.write("%s: %s\n" % (output.replace(" ", "\\ "),
                                  " ".join(p.replace(" ", "\\ ") for p in source.depends)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
