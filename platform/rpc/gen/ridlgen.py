#!/usr/bin/python3
"""Generates a proxy/stub module from an interface description file.

    ridlgen.py [--module NAME] [--check] [-o OUTPUT.cpp] FILE.ridl

The description language, one file for the whole system:

    // comments run to the end of the line; /* ... */ as well
    module Fennet uuid(FC535D43-80AD-4F29-B68F-581FC14C6ED3);
    import "storage/interfaces.h";        // declares the interfaces below

    [uuid(9C67C5C2-A2E2-4EAA-9E4C-6C3BD72EE267), module(Fennet)]
    interface IoutStream : IUnknown {
      HRESULT Write([in, size_is(count)] const BYTE* data, [in] ULONG count,
                    [out] ULONG* written);
      [local] HRESULT Peek([out] void** raw);   // never crosses
    };

Parameter attributes: in, out (a pointer), iid_is(p) for IUnknown*/void*
pointers whose IID is parameter p, size_is(n) and length_is(m) for byte
blocks and for [out] arrays of interface pointers (IItem** items: at most
128 of them, the first m when length_is names the count filled), string
for texts and text buffers, byvalue for storable objects that cross as
their stream form. An interface belongs to the first module
of the file unless module(NAME) says otherwise.

A description that does not hold together stops the build with FILE:LINE:
and what is wrong. With --check nothing is written.
"""

import re
import sys

# The numbers and their kinds on the wire.
NUMBER_TYPES = {
    "BYTE": ("N8", "uint8_t"), "UCHAR": ("N8", "uint8_t"), "BOOLEAN": ("N8", "uint8_t"),
    "char": ("N8", "uint8_t"), "CHAR": ("N8", "uint8_t"),
    "WORD": ("N16", "uint16_t"), "USHORT": ("N16", "uint16_t"), "SHORT": ("N16", "uint16_t"),
    "WCHAR": ("N16", "uint16_t"), "OLECHAR": ("N16", "uint16_t"),
    "DWORD": ("N32", "uint32_t"), "ULONG": ("N32", "uint32_t"), "LONG": ("N32", "uint32_t"),
    "UINT": ("N32", "uint32_t"), "INT": ("N32", "uint32_t"), "int": ("N32", "uint32_t"),
    "BOOL": ("N32", "uint32_t"), "HRESULT": ("N32", "uint32_t"),
    "ULONGLONG": ("N64", "uint64_t"), "LONGLONG": ("N64", "uint64_t"), "DWORDLONG": ("N64", "uint64_t"),
    "float": ("F32", "float"), "FLOAT": ("F32", "float"),
}
GUID_TYPES = {"GUID", "IID", "CLSID"}
GUID_REFS = {"REFGUID", "REFIID", "REFCLSID"}
TEXT_UNITS = {"WCHAR", "OLECHAR"}
NARROW_UNITS = {"char", "CHAR"}
PARAM_ATTRS = {"in", "out", "iid_is", "size_is", "length_is", "string", "byvalue"}
# The names the generated proxy methods use for their own locals.
GENERATED_NAMES = {"in", "out", "result", "reader", "sent", "i", "item"}


class DescriptionError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line
        self.message = message


# ---- Reading ------------------------------------------------------------------------

TOKEN = re.compile(r"""
    (?P<space>[ \t\r]+) |
    (?P<newline>\n) |
    (?P<comment>//[^\n]*) |
    (?P<block>/\*.*?\*/) |
    (?P<string>"[^"\n]*") |
    (?P<uuid>[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}) |
    (?P<number>[0-9]+) |
    (?P<name>[A-Za-z_][A-Za-z0-9_]*) |
    (?P<punct>[\[\](){};:,*])
""", re.VERBOSE | re.DOTALL)


def tokenize(text):
    tokens = []
    line = 1
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise DescriptionError(line, "unexpected character %r" % text[pos])
        kind = m.lastgroup
        value = m.group(kind)
        if kind == "newline":
            line += 1
        elif kind == "block":
            line += value.count("\n")
        elif kind not in ("space", "comment"):
            tokens.append((kind, value, line))
        pos = m.end()
    tokens.append(("end", "", line))
    return tokens


class Param:
    def __init__(self, line):
        self.line = line
        self.attrs = {}
        self.const = False
        self.base = ""
        self.stars = 0
        self.name = ""

    def type_text(self):
        return ("const " if self.const else "") + self.base + "*" * self.stars


class Method:
    def __init__(self, line):
        self.line = line
        self.local = False
        self.returns = ""
        self.name = ""
        self.params = []
        self.slot = 0


class Interface:
    def __init__(self, line):
        self.line = line
        self.name = ""
        self.uuid = None
        self.base = None
        self.module = None
        self.header = None
        self.methods = []


class Parser:
    def __init__(self, tokens):
        self.tokens = tokens
        self.at = 0
        self.modules = []  # (name, uuid, line)
        self.interfaces = []
        self.header = None

    def peek(self, offset=0):
        return self.tokens[self.at + offset]

    def next(self):
        token = self.tokens[self.at]
        self.at += 1
        return token

    def expect(self, value, what=None):
        kind, text, line = self.next()
        if text != value:
            raise DescriptionError(line, "expected %s, found %s" % (what or "'%s'" % value, describe(kind, text)))
        return line

    def name(self, what):
        kind, text, line = self.next()
        if kind != "name":
            raise DescriptionError(line, "expected %s, found %s" % (what, describe(kind, text)))
        return text, line

    def parse(self):
        while self.peek()[0] != "end":
            kind, text, line = self.peek()
            if text == "module":
                self.next()
                name, _ = self.name("a module name")
                self.expect("uuid")
                uuid = self.uuid_body()
                self.expect(";")
                self.modules.append((name, uuid, line))
            elif text == "import":
                self.next()
                kind, header, hline = self.next()
                if kind != "string":
                    raise DescriptionError(hline, "expected a header name in quotes")
                self.header = header[1:-1]
                self.expect(";")
            elif text == "[" or text == "interface":
                self.interfaces.append(self.interface())
            else:
                raise DescriptionError(line, "expected module, import or interface, found %s" % describe(kind, text))
        return self

    def uuid_body(self):
        self.expect("(")
        kind, text, line = self.next()
        if kind != "uuid":
            raise DescriptionError(line, "expected a GUID, found %s" % describe(kind, text))
        self.expect(")")
        return text.upper()

    def attributes(self):
        """[a, b(c), ...] as {name: argument or None} with the line of each."""
        attrs = {}
        if self.peek()[1] != "[":
            return attrs
        self.next()
        while True:
            kind, text, line = self.next()
            if kind != "name":
                raise DescriptionError(line, "expected an attribute, found %s" % describe(kind, text))
            if text == "uuid":
                attrs["uuid"] = (self.uuid_body(), line)
            elif self.peek()[1] == "(":
                self.next()
                arg, _ = self.name("an argument of %s" % text)
                self.expect(")")
                attrs[text] = (arg, line)
            else:
                attrs[text] = (None, line)
            kind, sep, line = self.next()
            if sep == "]":
                return attrs
            if sep != ",":
                raise DescriptionError(line, "expected ',' or ']' in an attribute list")

    def interface(self):
        attrs = self.attributes()
        line = self.expect("interface")
        itf = Interface(line)
        itf.header = self.header
        itf.name, _ = self.name("an interface name")
        for name, (arg, aline) in attrs.items():
            if name == "uuid":
                itf.uuid = arg
            elif name == "module":
                itf.module = (arg, aline)
            elif name == "local":
                raise DescriptionError(aline, "an interface is not local; mark its methods")
            else:
                raise DescriptionError(aline, "unknown interface attribute '%s'" % name)
        if itf.uuid is None:
            raise DescriptionError(line, "interface '%s' has no uuid" % itf.name)
        if self.peek()[1] == ":":
            self.next()
            base, bline = self.name("a base interface")
            itf.base = (base, bline)
        self.expect("{")
        while self.peek()[1] != "}":
            itf.methods.append(self.method())
        self.next()
        if self.peek()[1] == ";":
            self.next()
        return itf

    def method(self):
        attrs = self.attributes()
        kind, text, line = self.peek()
        m = Method(line)
        for name, (arg, aline) in attrs.items():
            if name == "local":
                m.local = True
            else:
                raise DescriptionError(aline, "unknown method attribute '%s'" % name)
        m.returns, _ = self.name("a return type")
        m.name, _ = self.name("a method name")
        self.expect("(")
        if self.peek()[1] == "void" and self.peek(1)[1] == ")":
            self.next()
        while self.peek()[1] != ")":
            m.params.append(self.param())
            if self.peek()[1] == ",":
                self.next()
            elif self.peek()[1] != ")":
                kind, text, pline = self.peek()
                raise DescriptionError(pline, "expected ',' or ')', found %s" % describe(kind, text))
        self.next()
        self.expect(";")
        return m

    def param(self):
        attrs = self.attributes()
        p = Param(self.peek()[2])
        for name, (arg, aline) in attrs.items():
            if name not in PARAM_ATTRS:
                raise DescriptionError(aline, "unknown parameter attribute '%s'" % name)
        p.attrs = {k: v[0] for k, v in attrs.items()}
        if self.peek()[1] == "const":
            self.next()
            p.const = True
        p.base, _ = self.name("a type")
        while self.peek()[1] == "*":
            self.next()
            p.stars += 1
        p.name, _ = self.name("a parameter name")
        return p


def describe(kind, text):
    if kind == "end":
        return "the end of the file"
    return "'%s'" % text


# ---- Checking: what each parameter is on the wire --------------------------------------

class Shape:
    """One parameter as the generated code handles it."""

    def __init__(self, param, form, kind=None, ctype=None, iface=None):
        self.p = param
        self.form = form    # number guid bstr wtext ntext block interface byvalue buffer ifarray
        self.kind = kind    # the number kind (N8 ... F32)
        self.ctype = ctype  # the wire's C type for a number
        self.iface = iface  # the interface of an interface pointer, or None with iid_is
        self.direction = param_direction(param)


def param_direction(p):
    ins = "in" in p.attrs
    outs = "out" in p.attrs
    if ins and outs:
        return "inout"
    if outs:
        return "out"
    return "in"


def check(parsed, filename):
    def fail(line, message):
        raise DescriptionError(line, message)

    if not parsed.modules:
        fail(1, "the file names no module")
    modules = {}
    for name, uuid, line in parsed.modules:
        if name in modules:
            fail(line, "duplicate module '%s'" % name)
        modules[name] = uuid
    by_name = {}
    by_uuid = {}
    for itf in parsed.interfaces:
        if itf.name in by_name:
            fail(itf.line, "duplicate interface name '%s' (first at line %d)" % (itf.name, by_name[itf.name].line))
        if itf.uuid in by_uuid:
            fail(itf.line, "duplicate IID {%s} of '%s' (also '%s' at line %d)" %
                 (itf.uuid, itf.name, by_uuid[itf.uuid].name, by_uuid[itf.uuid].line))
        by_name[itf.name] = itf
        by_uuid[itf.uuid] = itf
        if itf.module is None:
            itf.module = parsed.modules[0][0]
        else:
            name, line = itf.module
            if name not in modules:
                fail(line, "unknown module '%s'" % name)
            itf.module = name
        if itf.header is None:
            fail(itf.line, "no import names the header that declares '%s'" % itf.name)
    if "IUnknown" not in by_name:
        fail(1, "IUnknown is not described")
    # Bases: every one described before it is used, no cycles.
    order = {}
    for index, itf in enumerate(parsed.interfaces):
        order[itf.name] = index
    for itf in parsed.interfaces:
        if itf.name == "IUnknown":
            if itf.base is not None:
                fail(itf.line, "IUnknown has no base")
            continue
        if itf.base is None:
            fail(itf.line, "interface '%s' names no base" % itf.name)
        base, line = itf.base
        if base not in by_name:
            fail(line, "unknown base interface '%s' of '%s'" % (base, itf.name))
        if order[base] >= order[itf.name]:
            fail(line, "base interface '%s' must be described before '%s'" % (base, itf.name))
    # Slots and shapes.
    for itf in parsed.interfaces:
        slot = len(chain_methods(itf, by_name)) - len(itf.methods)
        for m in itf.methods:
            m.slot = slot
            slot += 1
            if m.local:
                # Never crosses: any type the header gives it.
                m.shapes = []
                continue
            if m.returns != "HRESULT":
                fail(m.line, "method '%s' crosses processes and must return HRESULT (or be [local])" % m.name)
            m.shapes = [shape_of(p, m, by_name, fail) for p in m.params]
            names = [p.name for p in m.params]
            for p in m.params:
                if names.count(p.name) > 1:
                    fail(p.line, "duplicate parameter name '%s'" % p.name)
                if p.name in GENERATED_NAMES:
                    fail(p.line, "parameter name '%s' is taken by the generated code" % p.name)
    return by_name


def chain(itf, by_name):
    result = []
    while itf is not None:
        result.append(itf)
        itf = by_name[itf.base[0]] if itf.base else None
    return list(reversed(result))


def chain_methods(itf, by_name):
    methods = []
    for link in chain(itf, by_name):
        methods.extend(link.methods)
    return methods


def shape_of(p, m, by_name, fail):
    d = param_direction(p)
    a = p.attrs
    named = {q.name: q for q in m.params}

    def referenced(attr, must_be_in=True, earlier=False):
        target = a[attr]
        if target not in named:
            fail(p.line, "%s(%s) of '%s' names no parameter of '%s'" % (attr, target, p.name, m.name))
        q = named[target]
        if must_be_in and param_direction(q) != "in":
            fail(p.line, "%s(%s) of '%s' must name an [in] parameter" % (attr, target, p.name))
        if earlier and m.params.index(q) > m.params.index(p):
            fail(p.line, "%s(%s) of '%s' must name an earlier parameter" % (attr, target, p.name))
        return q

    def counts():
        """size_is names an [in] 16- or 32-bit count, length_is an [out] one."""
        q = referenced("size_is")
        if q.base not in NUMBER_TYPES or q.stars or NUMBER_TYPES[q.base][0] not in ("N16", "N32"):
            fail(p.line, "size_is(%s) of '%s' must name a 16- or 32-bit count" % (q.name, p.name))
        if "length_is" in a:
            r = referenced("length_is", must_be_in=False)
            if param_direction(r) != "out" or r.stars != 1 or r.base not in NUMBER_TYPES:
                fail(p.line, "length_is(%s) of '%s' must name an [out] count" % (r.name, p.name))

    base, stars = p.base, p.stars
    known = base in NUMBER_TYPES or base in GUID_TYPES or base in GUID_REFS or base in ("BSTR", "void") \
        or base in by_name
    if not known:
        fail(p.line, "unknown type '%s'" % base)
    if d != "in" and stars == 0:
        fail(p.line, "[out] parameter '%s' is not a pointer" % p.name)
    if base == "void":
        if stars == 2 and "iid_is" not in a:
            fail(p.line, "void** parameter '%s' needs iid_is" % p.name)
        if stars == 1 and d == "in" and "iid_is" not in a:
            fail(p.line, "void* parameter '%s' needs iid_is" % p.name)
        if stars not in (1, 2):
            fail(p.line, "parameter '%s' of type void needs one or two '*'" % p.name)
    if "length_is" in a and "size_is" not in a:
        fail(p.line, "length_is of '%s' needs size_is" % p.name)
    if "iid_is" in a:
        q = referenced("iid_is", earlier=True)
        if q.base not in GUID_REFS and not (q.base in GUID_TYPES and q.stars <= 1):
            fail(p.line, "iid_is(%s) of '%s' must name an IID parameter" % (q.name, p.name))
        if base not in ("void", "IUnknown"):
            fail(p.line, "iid_is belongs to an IUnknown* or void* parameter, not '%s'" % p.name)

    # Arrays of interface pointers: [out, size_is(n)] IItem** items.
    if base in by_name and "size_is" in a:
        if d != "out":
            fail(p.line, "an array of interface pointers '%s' is [out] only" % p.name)
        if stars != 2:
            fail(p.line, "an array of interface pointers '%s' is an I**" % p.name)
        if "iid_is" in a or "byvalue" in a or "string" in a:
            fail(p.line, "an array of interface pointers '%s' takes only size_is and length_is" % p.name)
        counts()
        return Shape(p, "ifarray", iface=base)

    # Interface pointers and by-value objects.
    if base in by_name or base == "void":
        want = 1 if d == "in" else 2
        if stars != want:
            fail(p.line, "interface parameter '%s' must be %s" % (p.name, "I*" if d == "in" else "I**"))
        if d == "inout" and "byvalue" in a:
            fail(p.line, "[in, out] by-value parameter '%s' is not supported" % p.name)
        iface = None if "iid_is" in a else base
        return Shape(p, "byvalue" if "byvalue" in a else "interface", iface=iface)
    if "byvalue" in a:
        fail(p.line, "byvalue belongs to interface pointers, not '%s'" % p.name)

    if "size_is" in a:
        counts()
        if stars != 1:
            fail(p.line, "sized parameter '%s' must be a pointer" % p.name)
        if d == "in":
            if base not in ("BYTE", "UCHAR") or not p.const:
                fail(p.line, "an [in] block '%s' is a const BYTE*" % p.name)
            return Shape(p, "block")
        if d == "out":
            if "string" in a:
                if base not in TEXT_UNITS | NARROW_UNITS:
                    fail(p.line, "a text buffer '%s' is a char* or WCHAR*" % p.name)
                return Shape(p, "buffer", kind="wide" if base in TEXT_UNITS else "narrow")
            if base not in ("BYTE", "UCHAR"):
                fail(p.line, "an [out] block '%s' is a BYTE*" % p.name)
            return Shape(p, "buffer", kind="bytes")
        fail(p.line, "[in, out] blocks such as '%s' are not supported" % p.name)

    if "string" in a:
        if d != "in" or stars != 1 or not p.const or base not in TEXT_UNITS | NARROW_UNITS:
            fail(p.line, "a [string] parameter '%s' is an [in] const char* or const WCHAR*" % p.name)
        return Shape(p, "wtext" if base in TEXT_UNITS else "ntext")

    if base == "BSTR":
        if (d == "in" and stars != 0) or (d != "in" and stars != 1):
            fail(p.line, "BSTR parameter '%s' is a BSTR [in] or a BSTR* [out]" % p.name)
        return Shape(p, "bstr")
    if base in GUID_REFS:
        if d != "in" or stars:
            fail(p.line, "%s parameter '%s' is [in] only" % (base, p.name))
        return Shape(p, "guid")
    if base in GUID_TYPES:
        if d == "in" and stars > 1 or d != "in" and stars != 1:
            fail(p.line, "GUID parameter '%s' has too many '*'" % p.name)
        return Shape(p, "guid")
    kind, ctype = NUMBER_TYPES[base]
    if (d == "in" and stars != 0) or (d != "in" and stars != 1):
        fail(p.line, "number parameter '%s' is a value [in] or a pointer [out]" % p.name)
    return Shape(p, "number", kind=kind, ctype=ctype)


# ---- Writing ---------------------------------------------------------------------------

def guid_literal(uuid):
    return 'MakeGuid("{%s}")' % uuid


def iid_expr(s, values):
    """The IID of an interface shape: its interface's, or the iid_is parameter's."""
    if s.iface:
        return "kIid_%s" % s.iface
    return values[s.p.attrs["iid_is"]]


class Writer:
    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        self.lines.append(text)

    def text(self):
        return "\n".join(self.lines) + "\n"


def write_module(parsed, by_name, module, source_name):
    clsid = dict((n, u) for n, u, _ in parsed.modules)[module]
    interfaces = [i for i in parsed.interfaces if i.module == module]
    w = Writer()
    w("// Generated by ridlgen.py from %s for the module %s: do not edit." % (source_name, module))
    w('#include <algorithm>')
    w('#include <atomic>')
    w('#include <cstring>')
    w('#include <new>')
    w('#include <string>')
    w('#include <vector>')
    w()
    headers = []
    for itf in parsed.interfaces:
        if itf.header not in headers:
            headers.append(itf.header)
    for h in headers:
        w('#include "%s"' % h)
    w('#include "platform/rpc/proxystub.h"')
    w('#include "storage/com/module.h"')
    w('#include "storage/com/registrations.h"')
    w('#include "storage/streams/byvalue.h"')
    w()
    w("namespace {")
    w()
    w("// Keeps the storage library's classes, which by-value objects are made from.")
    w("[[maybe_unused]] const int g_storageClasses = ReadStorageRegistrations();")
    w("std::atomic<long> g_live{0};")
    w("constexpr CLSID kModuleClsid = %s;" % guid_literal(clsid))
    w()
    w("constexpr bool SameGuid(const GUID& a, const GUID& b) {")
    w("  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;")
    w("  for (int i = 0; i < 8; ++i)")
    w("    if (a.Data4[i] != b.Data4[i]) return false;")
    w("  return true;")
    w("}")
    w()
    for itf in parsed.interfaces:
        w("constexpr IID kIid_%s = %s;" % (itf.name, guid_literal(itf.uuid)))
        w('static_assert(SameGuid(IidOf<%s>(), kIid_%s), "the IID of %s in %s differs from its description");' %
          (itf.name, itf.name, itf.name, itf.header))
    w()
    w(HELPERS)
    # IUnknown itself is the call layer's.
    crossing = [i for i in interfaces if i.name != "IUnknown"]
    for itf in crossing:
        write_proxy(w, itf, by_name)
        write_stub(w, itf, by_name)
    w("const RpcInterfaceEntry kInterfaces[] = {")
    for itf in interfaces:
        w('    {&kIid_%s, "%s", %d},' % (itf.name, itf.name, len(chain_methods(itf, by_name))))
    w("};")
    w()
    w("class Factory final : public IRpcProxyStubFactory {")
    w(" public:")
    w("  Factory() { ++g_live; }")
    w("  HRESULT QueryInterface(REFIID riid, void** ppv) override {")
    w("    if (!ppv) return E_POINTER;")
    w("    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRpcProxyStubFactory)) {")
    w("      *ppv = static_cast<IRpcProxyStubFactory*>(this);")
    w("      AddRef();")
    w("      return S_OK;")
    w("    }")
    w("    *ppv = nullptr;")
    w("    return E_NOINTERFACE;")
    w("  }")
    w("  ULONG AddRef() override { return ++refs_; }")
    w("  ULONG Release() override {")
    w("    const ULONG left = --refs_;")
    w("    if (left == 0) delete this;")
    w("    return left;")
    w("  }")
    w("  HRESULT CreateProxy(REFIID iid, IUnknown* outer, IRpcChannel* channel, IRpcInterfaceProxy** proxy) override {")
    w("    if (!proxy || !outer || !channel) return E_INVALIDARG;")
    w("    *proxy = nullptr;")
    for itf in crossing:
        w("    if (IsEqualIID(iid, kIid_%s)) *proxy = new (std::nothrow) Holder_%s(outer, channel);" % (itf.name, itf.name))
        w("    else")
    w("      return E_NOINTERFACE;")
    w("    return *proxy ? S_OK : E_OUTOFMEMORY;")
    w("  }")
    w("  HRESULT Invoke(REFIID iid, IUnknown* object, ULONG method, RpcValues* in, RpcValues* out, HRESULT* result) override {")
    w("    *result = S_OK;")
    for itf in crossing:
        w("    if (IsEqualIID(iid, kIid_%s)) return Stub_%s(object, method, in, out, result);" % (itf.name, itf.name))
    w("    *result = E_NOINTERFACE;")
    w("    return S_OK;")
    w("  }")
    w()
    w(" private:")
    w("  ~Factory() { --g_live; }")
    w("  std::atomic<ULONG> refs_{1};")
    w("};")
    w()
    w("}  // namespace")
    w()
    w("MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {")
    w("  if (!ppv) return E_INVALIDARG;")
    w("  *ppv = nullptr;")
    w("  if (!IsEqualCLSID(clsid, kModuleClsid)) return CLASS_E_CLASSNOTAVAILABLE;")
    w("  auto* factory = new (std::nothrow) Factory;")
    w("  if (!factory) return E_OUTOFMEMORY;")
    w("  const HRESULT hr = factory->QueryInterface(riid, ppv);")
    w("  factory->Release();")
    w("  return hr;")
    w("}")
    w()
    w("MODULE_EXPORT HRESULT DllCanUnloadNow() { return g_live.load() == 0 ? S_OK : S_FALSE; }")
    w()
    w("MODULE_EXPORT HRESULT DllRegisterServer() {")
    w("  return RpcRegisterProxyStubModule(reinterpret_cast<const void*>(&DllGetClassObject), kModuleClsid, kInterfaces,")
    w("                                    sizeof kInterfaces / sizeof kInterfaces[0]);")
    w("}")
    w()
    w("MODULE_EXPORT HRESULT DllUnregisterServer() {")
    w("  return RpcUnregisterProxyStubModule(kModuleClsid, kInterfaces, sizeof kInterfaces / sizeof kInterfaces[0]);")
    w("}")
    return w.text()


HELPERS = r"""// A storable object as a by-value argument.
[[maybe_unused]] HRESULT PackByValue(IUnknown* object, RpcValues* values) {
  if (!object) {
    values->push_back(RpcValue::NullByValue());
    return S_OK;
  }
  CLSID clsid{};
  std::vector<BYTE> form;
  const HRESULT hr = SaveObjectByValue(object, &clsid, &form);
  if (FAILED(hr)) return hr;
  values->push_back(RpcValue::ByValue(clsid, std::move(form)));
  return S_OK;
}

// A by-value argument made into its object by this module's own class
// registry: S_OK, REGDB_E_CLASSNOTREG (nothing made) or another failure of
// the object, or bad stub data for a form that does not read.
[[maybe_unused]] HRESULT UnpackByValue(RpcValue* value, REFIID iid, IUnknown** object) {
  *object = nullptr;
  if (value->isNull) return S_OK;
  void* made = nullptr;
  const HRESULT hr = LoadObjectByValue(value->guid, value->bytes.data(), value->bytes.size(), kRpcMaxByValueNesting,
                                       iid, &made);
  if (hr == REGDB_E_CLASSNOTREG || hr == E_NOINTERFACE) return hr;
  if (FAILED(hr)) return HR_RPC_X_BAD_STUB_DATA;
  *object = static_cast<IUnknown*>(made);
  return S_OK;
}

struct OwnedUnknown {
  IUnknown* p = nullptr;
  OwnedUnknown() = default;
  OwnedUnknown(const OwnedUnknown&) = delete;
  OwnedUnknown& operator=(const OwnedUnknown&) = delete;
  ~OwnedUnknown() {
    if (p) p->Release();
  }
  IUnknown* Take() {
    IUnknown* t = p;
    p = nullptr;
    return t;
  }
};

struct OwnedBstr {
  BSTR p = nullptr;
  OwnedBstr() = default;
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(p); }
  BSTR Take() {
    BSTR t = p;
    p = nullptr;
    return t;
  }
};

[[maybe_unused]] size_t WideLength(const WCHAR* text, size_t most) {
  size_t n = 0;
  while (n < most && text[n]) ++n;
  return n;
}
"""


def method_signature(m, named=True):
    params = []
    for p in m.params:
        params.append(p.type_text() + (" " + p.name if named else ""))
    return "%s %s(%s)" % (m.returns, m.name, ", ".join(params))


def write_proxy(w, itf, by_name):
    name = itf.name
    w("// ---- %s" % name)
    w()
    w("class Proxy_%s final : public %s {" % (name, name))
    w(" public:")
    w("  Proxy_%s(IUnknown* outer, IRpcChannel* channel) : outer_(outer), channel_(channel) {}" % name)
    w("  HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }")
    w("  ULONG AddRef() override { return outer_->AddRef(); }")
    w("  ULONG Release() override { return outer_->Release(); }")
    for m in chain_methods(itf, by_name):
        if m in by_name["IUnknown"].methods:
            continue
        if m.local:
            w("  %s override { return %s; }" % (method_signature(m, named=False), "E_NOTIMPL" if m.returns == "HRESULT" else "0"))
            continue
        write_proxy_method(w, itf, m)
    w()
    w(" private:")
    w("  IUnknown* outer_;")
    w("  IRpcChannel* channel_;")
    w("};")
    w()
    w("class Holder_%s final : public IRpcInterfaceProxy {" % name)
    w(" public:")
    w("  Holder_%s(IUnknown* outer, IRpcChannel* channel) : proxy_(outer, channel) { ++g_live; }" % name)
    w("  IUnknown* Interface() override { return &proxy_; }")
    w("  void Destroy() override { delete this; }")
    w()
    w(" private:")
    w("  ~Holder_%s() { --g_live; }" % name)
    w("  Proxy_%s proxy_;" % name)
    w("};")
    w()


def write_proxy_method(w, itf, m):
    w("  %s override {" % method_signature(m))
    w("    RpcValues in;")
    values = {}
    for s in m.shapes:
        p = s.p
        values[p.name] = p.name if p.base in GUID_REFS or p.stars == 0 else "*" + p.name
    # Checks before anything is sent.
    for s in m.shapes:
        p = s.p
        if s.form == "block":
            n = p.attrs["size_is"]
            w("    if (%s > RpcMaxBlockBytes()) return HR_RPC_X_BAD_STUB_DATA;" % n)
            w("    if (!%s && %s) return E_POINTER;" % (p.name, n))
        elif s.form == "buffer":
            n = p.attrs["size_is"]
            w("    if (%s > RpcMaxBlockBytes()) return HR_RPC_X_BAD_STUB_DATA;" % n)
            w("    if (!%s && %s) return E_POINTER;" % (p.name, n))
        elif s.form == "ifarray":
            n = p.attrs["size_is"]
            w("    if (%s > kRpcMaxInterfaceArray) return E_INVALIDARG;" % n)
            w("    if (!%s && %s) return E_POINTER;" % (p.name, n))
            w("    for (size_t i = 0; i < size_t(%s); ++i) %s[i] = nullptr;" % (n, p.name))
        elif s.direction == "inout" or (s.direction == "in" and s.form == "guid" and p.stars == 1):
            w("    if (!%s) return E_POINTER;" % p.name)
    for s in m.shapes:
        p = s.p
        if s.direction == "out":
            continue
        v = p.name if s.direction == "in" else "*" + p.name
        if s.form == "number":
            w("    in.push_back(RpcValue::Number(RpcKind::k%s, uint64_t(%s(%s))));" %
              (s.kind, s.ctype, v)) if s.kind != "F32" else w("    in.push_back(RpcValue::Float(%s));" % v)
        elif s.form == "guid":
            w("    in.push_back(RpcValue::Guid(%s));" % (v if p.base in GUID_REFS or p.stars == 0 else "*" + p.name))
        elif s.form == "bstr":
            w("    in.push_back(RpcValue::Bstr(%s, SysStringLen(%s)));" % (v, v))
        elif s.form == "wtext":
            w("    in.push_back(RpcValue::Bstr(%s, %s ? std::char_traits<char16_t>::length(%s) : 0));" % (v, v, v))
        elif s.form == "ntext":
            w("    in.push_back(RpcValue::Bytes(%s, %s ? std::strlen(%s) : 0, %s == nullptr));" % (v, v, v, v))
        elif s.form == "block":
            w("    in.push_back(RpcValue::Bytes(%s, %s, %s == nullptr));" % (v, p.attrs["size_is"], v))
        elif s.form == "interface":
            w("    in.push_back(RpcValue::Interface(%s, static_cast<IUnknown*>(%s)));" % (iid_expr(s, values), v))
        elif s.form == "byvalue":
            w("    if (const HRESULT packed = PackByValue(static_cast<IUnknown*>(%s), &in); FAILED(packed)) return packed;" % v)
    w("    RpcValues out;")
    w("    HRESULT result = S_OK;")
    w("    if (const HRESULT sent = channel_->Invoke(kIid_%s, %d, &in, &out, &result); FAILED(sent)) return sent;" %
      (itf.name, m.slot))
    outs = [s for s in m.shapes if s.direction != "in"]
    if not outs:
        w("    if (!out.empty()) {")
        w("      channel_->Fault();")
        w("      return HR_RPC_X_BAD_STUB_DATA;")
        w("    }")
        w("    return result;")
        w("  }")
        return
    w("    // A call that did not run (refused, or its outputs could not come) brings none.")
    w("    if (out.empty() && FAILED(result)) return result;")
    w("    RpcReader reader(&out);")
    for s in outs:
        p = s.p
        o = "o_" + p.name
        if s.form == "number":
            if s.kind == "F32":
                w("    const float %s = reader.F32();" % o)
            else:
                w("    const auto %s = reader.%s();" % (o, s.kind))
        elif s.form == "guid":
            w("    const GUID %s = reader.Guid();" % o)
        elif s.form == "bstr":
            w("    OwnedBstr %s;" % o)
            w("    %s.p = reader.Bstr();" % o)
        elif s.form == "interface":
            w("    OwnedUnknown %s;" % o)
            w("    %s.p = reader.Interface(%s);" % (o, iid_expr(s, values)))
        elif s.form == "byvalue":
            w("    RpcValue* %s = reader.ByValue();" % o)
        elif s.form == "ifarray":
            w("    const uint32_t %s_count = reader.N32();" % o)
            w("    const bool %s_fits = %s_count <= uint32_t(%s);" % (o, o, p.attrs["size_is"]))
            w("    std::vector<OwnedUnknown> %s(%s_fits ? %s_count : 0);" % (o, o, o))
            w("    for (OwnedUnknown& item : %s) item.p = reader.Interface(kIid_%s);" % (o, s.iface))
        elif s.form == "buffer":
            if s.kind == "wide":
                w("    bool %s_null = false;" % o)
                w("    const std::u16string %s = reader.Text(&%s_null);" % (o, o))
            else:
                w("    bool %s_null = false;" % o)
                w("    const std::vector<uint8_t> %s = reader.Bytes(&%s_null);" % (o, o))
    w("    if (!reader.End()) {")
    w("      channel_->Fault();")
    w("      return HR_RPC_X_BAD_STUB_DATA;")
    w("    }")
    for s in outs:
        if s.form == "ifarray":
            w("    if (!o_%s_fits) {" % s.p.name)
            w("      channel_->Fault();")
            w("      return HR_RPC_X_BAD_STUB_DATA;")
            w("    }")
    for s in outs:
        if s.form == "buffer":
            o = "o_" + s.p.name
            n = s.p.attrs["size_is"]
            limit = "%s.size() > %s" % (o, n) if s.kind == "bytes" else "(%s.size() >= %s && !(%s.empty() && %s == 0))" % (o, n, o, n)
            w("    if (%s_null || %s) {" % (o, limit))
            w("      channel_->Fault();")
            w("      return HR_RPC_X_BAD_STUB_DATA;")
            w("    }")
    for s in outs:
        if s.form == "byvalue":
            o = "o_" + s.p.name
            w("    OwnedUnknown %s_object;" % o)
            w("    if (const HRESULT made = UnpackByValue(%s, %s, &%s_object.p); FAILED(made)) {" %
              (o, iid_expr(s, values) if s.iface else values[s.p.attrs["iid_is"]], o))
            w("      if (made == HR_RPC_X_BAD_STUB_DATA) channel_->Fault();")
            w("      return made;")
            w("    }")
    for s in outs:
        p = s.p
        o = "o_" + p.name
        if s.form == "number":
            w("    if (%s) *%s = static_cast<%s>(%s);" % (p.name, p.name, p.base, o))
        elif s.form == "guid":
            w("    if (%s) *%s = %s;" % (p.name, p.name, o))
        elif s.form == "bstr":
            if s.direction == "inout":
                w("    SysFreeString(*%s);" % p.name)
            w("    if (%s) *%s = %s.Take();" % (p.name, p.name, o))
        elif s.form == "interface":
            target = "static_cast<%s*>(%s.Take())" % (p.base, o) if s.iface else "%s.Take()" % o
            if s.direction == "inout":
                w("    if (*%s) (*%s)->Release();" % (p.name, p.name))
            w("    if (%s) *%s = %s;" % (p.name, p.name, target))
        elif s.form == "byvalue":
            target = "static_cast<%s*>(%s_object.Take())" % (p.base, o) if s.iface else "%s_object.Take()" % o
            w("    if (%s) *%s = %s;" % (p.name, p.name, target))
        elif s.form == "ifarray":
            w("    for (size_t i = 0; i < %s.size(); ++i) %s[i] = static_cast<%s*>(%s[i].Take());" % (o, p.name, p.base, o))
        elif s.form == "buffer":
            w("    if (SUCCEEDED(result) && %s) {" % p.name)
            if s.kind == "bytes":
                w("      if (!%s.empty()) std::memcpy(%s, %s.data(), %s.size());" % (o, p.name, o, o))
            elif s.kind == "narrow":
                w("      if (%s) {" % p.attrs["size_is"])
                w("        if (!%s.empty()) std::memcpy(%s, %s.data(), %s.size());" % (o, p.name, o, o))
                w("        %s[%s.size()] = 0;" % (p.name, o))
                w("      }")
            else:
                w("      if (%s) {" % p.attrs["size_is"])
                w("        if (!%s.empty()) std::memcpy(%s, %s.data(), %s.size() * sizeof(char16_t));" % (o, p.name, o, o))
                w("        %s[%s.size()] = 0;" % (p.name, o))
                w("      }")
            w("    }")
    w("    return result;")
    w("  }")


def write_stub(w, itf, by_name):
    name = itf.name
    w("HRESULT Stub_%s(IUnknown* object, ULONG method, RpcValues* in, RpcValues* out, HRESULT* result) {" % name)
    w("  %s* target = nullptr;" % name)
    w("  if (FAILED(object->QueryInterface(kIid_%s, reinterpret_cast<void**>(&target))) || !target) {" % name)
    w("    *result = E_NOINTERFACE;")
    w("    return S_OK;")
    w("  }")
    w("  OwnedUnknown held;")
    w("  held.p = target;")
    w("  (void)in;")
    w("  (void)out;")
    w("  switch (method) {")
    for m in chain_methods(itf, by_name):
        if m.local or m in by_name["IUnknown"].methods:
            continue
        write_stub_case(w, m)
    w("    default:")
    w("      return RPC_E_INVALIDMETHOD;")
    w("  }")
    w("}")
    w()


def write_stub_case(w, m):
    w("    case %d: {  // %s" % (m.slot, m.name))
    w("      RpcReader reader(in);")
    values = {}
    locals_ = {}
    # What came: the [in] parts, in order.
    for s in m.shapes:
        p = s.p
        a = "a_" + p.name
        if s.direction == "out":
            continue
        if s.form == "number":
            if s.kind == "F32":
                w("      %s %s = reader.F32();" % (p.base, a))
            else:
                w("      %s %s = static_cast<%s>(reader.%s());" % (p.base, a, p.base, s.kind))
            values[p.name] = a
        elif s.form == "guid":
            w("      GUID %s = reader.Guid();" % a)
            values[p.name] = a
        elif s.form == "bstr":
            w("      OwnedBstr %s;" % a)
            w("      %s.p = reader.Bstr();" % a)
        elif s.form in ("wtext", "ntext"):
            w("      bool %s_null = false;" % a)
            if s.form == "wtext":
                w("      const std::u16string %s = reader.Text(&%s_null);" % (a, a))
            else:
                w("      const std::vector<uint8_t> %s_bytes = reader.Bytes(&%s_null);" % (a, a))
                w("      const std::string %s(%s_bytes.begin(), %s_bytes.end());" % (a, a, a))
        elif s.form == "block":
            w("      bool %s_null = false;" % a)
            w("      const std::vector<uint8_t> %s = reader.Bytes(&%s_null);" % (a, a))
        elif s.form == "interface":
            w("      OwnedUnknown %s;" % a)
            w("      %s.p = reader.Interface(%s);" % (a, iid_expr(s, values)))
        elif s.form == "byvalue":
            w("      RpcValue* %s = reader.ByValue();" % a)
    w("      if (!reader.End()) return HR_RPC_X_BAD_STUB_DATA;")
    for s in m.shapes:
        p = s.p
        a = "a_" + p.name
        if s.form == "ntext":
            w("      if (%s.find('\\0') != std::string::npos) return HR_RPC_X_BAD_STUB_DATA;" % a)
        elif s.form == "wtext":
            w("      if (%s.find(u'\\0') != std::u16string::npos) return HR_RPC_X_BAD_STUB_DATA;" % a)
        elif s.form == "block":
            w("      if (%s.size() != %s || (%s_null && %s)) return HR_RPC_X_BAD_STUB_DATA;" %
              (a, values[p.attrs["size_is"]], a, values[p.attrs["size_is"]]))
        elif s.form == "buffer":
            w("      if (%s > RpcMaxBlockBytes()) return HR_RPC_X_BAD_STUB_DATA;" % values[p.attrs["size_is"]])
        elif s.form == "ifarray":
            w("      if (%s > kRpcMaxInterfaceArray) return HR_RPC_X_BAD_STUB_DATA;" % values[p.attrs["size_is"]])
    for s in m.shapes:
        if s.form == "byvalue" and s.direction == "in":
            a = "a_" + s.p.name
            w("      OwnedUnknown %s_object;" % a)
            w("      if (const HRESULT made = UnpackByValue(%s, %s, &%s_object.p); FAILED(made)) {" %
              (a, iid_expr(s, values), a))
            w("        if (made == HR_RPC_X_BAD_STUB_DATA) return made;")
            w("        *result = made;")
            w("        return S_OK;")
            w("      }")
    # What goes: the [out] parts.
    args = []
    for s in m.shapes:
        p = s.p
        a = "a_" + p.name
        o = "o_" + p.name
        if s.direction == "in":
            if s.form == "number" or (s.form == "guid" and p.stars == 0):
                args.append(a)
            elif s.form == "guid":
                args.append("&" + a)
            elif s.form == "bstr":
                args.append(a + ".p")
            elif s.form == "wtext":
                args.append("%s_null ? nullptr : %s.c_str()" % (a, a))
            elif s.form == "ntext":
                args.append("%s_null ? nullptr : %s.c_str()" % (a, a))
            elif s.form == "block":
                args.append("%s_null ? nullptr : %s.data()" % (a, a))
            elif s.form == "interface":
                args.append("static_cast<%s*>(%s.p)" % (p.base, a) if s.iface else
                            ("%s.p" % a if p.base == "IUnknown" else "static_cast<void*>(%s.p)" % a))
            elif s.form == "byvalue":
                args.append("static_cast<%s*>(%s_object.p)" % (p.base, a) if s.iface else
                            ("%s_object.p" % a if p.base == "IUnknown" else "static_cast<void*>(%s_object.p)" % a))
            continue
        if s.form == "number":
            init = ("a_" + p.name) if s.direction == "inout" else "{}"
            w("      %s %s = %s;" % (p.base, o, init) if s.direction == "inout" else "      %s %s{};" % (p.base, o))
            args.append("&" + o)
        elif s.form == "guid":
            w("      GUID %s = %s;" % (o, "a_" + p.name) if s.direction == "inout" else "      GUID %s{};" % o)
            args.append("&" + o)
        elif s.form == "bstr":
            w("      BSTR %s = %s;" % (o, "a_" + p.name + ".Take()" if s.direction == "inout" else "nullptr"))
            args.append("&" + o)
        elif s.form in ("interface", "byvalue"):
            ctype = "%s*" % p.base if p.base != "void" else "void*"
            if s.direction == "inout":
                w("      %s %s = static_cast<%s>(%s.Take());" % (ctype, o, ctype, "a_" + p.name))
            else:
                w("      %s %s = nullptr;" % (ctype, o))
            args.append("&" + o)
        elif s.form == "buffer":
            n = values[p.attrs["size_is"]]
            unit = {"bytes": "BYTE", "narrow": p.base, "wide": p.base}[s.kind]
            # A text buffer has a unit more, so that what comes back ends.
            w("      std::vector<%s> %s(static_cast<size_t>(%s)%s);" % (unit, o, n, "" if s.kind == "bytes" else " + 1"))
            args.append("%s.data()" % o)
        elif s.form == "ifarray":
            n = values[p.attrs["size_is"]]
            w("      std::vector<%s*> %s(static_cast<size_t>(%s), nullptr);" % (p.base, o, n))
            args.append("%s.data()" % o)
    w("      *result = target->%s(%s);" % (m.name, ", ".join(args)))
    for s in m.shapes:
        p = s.p
        o = "o_" + p.name
        if s.direction == "in":
            continue
        if s.form == "number":
            if s.kind == "F32":
                w("      out->push_back(RpcValue::Float(%s));" % o)
            else:
                w("      out->push_back(RpcValue::Number(RpcKind::k%s, uint64_t(%s(%s))));" % (s.kind, s.ctype, o))
        elif s.form == "guid":
            w("      out->push_back(RpcValue::Guid(%s));" % o)
        elif s.form == "bstr":
            w("      out->push_back(RpcValue::Bstr(%s, SysStringLen(%s)));" % (o, o))
            w("      SysFreeString(%s);" % o)
        elif s.form == "interface":
            w("      out->push_back(RpcValue::Interface(%s, static_cast<IUnknown*>(%s)));" % (iid_expr(s, values), o))
            w("      if (%s) static_cast<IUnknown*>(%s)->Release();" % (o, o))
        elif s.form == "byvalue":
            w("      {")
            w("        OwnedUnknown made;")
            w("        made.p = static_cast<IUnknown*>(%s);" % o)
            w("        if (const HRESULT packed = PackByValue(made.p, out); FAILED(packed)) {")
            w("          out->clear();")
            w("          *result = packed;")
            w("          return S_OK;")
            w("        }")
            w("      }")
        elif s.form == "buffer":
            n = values[p.attrs["size_is"]]
            if s.kind == "bytes":
                if "length_is" in p.attrs:
                    length = "std::min<size_t>(%s, size_t(%s))" % (n, "o_" + p.attrs["length_is"])
                else:
                    length = "size_t(%s)" % n
                w("      out->push_back(RpcValue::Bytes(%s.data(), %s));" % (o, length))
            elif s.kind == "narrow":
                w("      out->push_back(RpcValue::Bytes(%s.data(), strnlen(%s.data(), %s)));" % (o, o, n))
            else:
                w("      out->push_back(RpcValue::Bstr(%s.data(), WideLength(%s.data(), %s)));" % (o, o, n))
        elif s.form == "ifarray":
            # The items filled (the first length_is of them), each one
            # reference passed on; whatever the callee left is released.
            if "length_is" in p.attrs:
                filled = "std::min<size_t>(%s.size(), size_t(std::max<int64_t>(0, int64_t(%s))))" % (
                    o, "o_" + p.attrs["length_is"])
            else:
                filled = "%s.size()" % o
            w("      {")
            w("        const size_t filled = %s;" % filled)
            w("        out->push_back(RpcValue::Number(RpcKind::kN32, uint64_t(filled)));")
            w("        for (size_t i = 0; i < filled; ++i) out->push_back(RpcValue::Interface(kIid_%s, %s[i]));" %
              (s.iface, o))
            w("        for (%s* item : %s)" % (p.base, o))
            w("          if (item) item->Release();")
            w("      }")
    w("      return S_OK;")
    w("    }")


# ---- Driver -------------------------------------------------------------------------------

def main(argv):
    module = None
    output = None
    check_only = False
    args = argv[1:]
    source = None
    while args:
        a = args.pop(0)
        if a in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        if a == "--module" and args:
            module = args.pop(0)
        elif a == "-o" and args:
            output = args.pop(0)
        elif a == "--check":
            check_only = True
        elif source is None and not a.startswith("-"):
            source = a
        else:
            sys.stderr.write("usage: ridlgen.py [--module NAME] [--check] [-o OUTPUT.cpp] FILE.ridl\n")
            return 2
    if source is None or (output is None and not check_only):
        sys.stderr.write("usage: ridlgen.py [--module NAME] [--check] [-o OUTPUT.cpp] FILE.ridl\n")
        return 2
    try:
        with open(source, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        sys.stderr.write("%s: %s\n" % (source, e.strerror))
        return 1
    try:
        parsed = Parser(tokenize(text)).parse()
        by_name = check(parsed, source)
        if module is None:
            module = parsed.modules[0][0]
        if module not in [n for n, _, _ in parsed.modules]:
            raise DescriptionError(1, "the file has no module '%s'" % module)
    except DescriptionError as e:
        sys.stderr.write("%s:%d: %s\n" % (source, e.line, e.message))
        return 1
    if check_only:
        return 0
    code = write_module(parsed, by_name, module, source.replace("\\", "/").split("/")[-1])
    try:
        with open(output + ".tmp", "w", encoding="utf-8") as f:
            f.write(code)
        import os
        os.replace(output + ".tmp", output)
    except OSError as e:
        sys.stderr.write("%s: %s\n" % (output, e.strerror))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
