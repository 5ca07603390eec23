// Stored strings of the plain form are made straight from their stored
// values; every other form goes the general node path. Both must make the
// same objects, give the same answers and leave the stream at the same
// place: each form of the table is read both ways, whole and cut short.
#include <functional>

#include "platform/testing/prefixes.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/streams.h"
#include "storage/tests/string_helpers.h"

namespace {

// Everything a read shows: its answer, the object form of what it made, and
// what the stream gives after it.
struct Outcome {
  HRESULT hr = S_OK;
  Bytes object;
  Bytes rest;
  HRESULT restHr = S_OK;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{hr 0x" << std::hex << uint32_t(o.hr) << std::dec << ", object " << Hex(o.object) << ", rest "
             << Hex(o.rest) << "}";
}

Outcome Finish(IinStream* in, HRESULT hr, IUnknown* object) {
  Outcome o;
  o.hr = hr;
  if (object) o.object = ObjectForm(object);
  BYTE rest[64];
  ULONG got = 0;
  o.restHr = in->Read(rest, sizeof rest, &got);
  o.rest.assign(rest, rest + got);
  return o;
}

Outcome ReadAsObject(const Bytes& bytes, bool shortcut, bool memory) {
  SetStoredStringShortcut(shortcut);
  ComPtr<IUnknown> object;
  Outcome o;
  if (memory) {
    auto buffer = BufferOf(bytes);
    HRESULT hr = buffer->ReadObject(IID_IUnknown, object.PutVoid());
    o = Finish(buffer.Get(), hr, object.Get());
  } else {
    ReaderStream in(bytes);
    HRESULT hr = in.In()->ReadObject(IID_IUnknown, object.PutVoid());
    o = Finish(in.In(), hr, object.Get());
  }
  SetStoredStringShortcut(true);
  return o;
}

// The object made from a node tree already read.
Outcome MakeFromTree(IUnknown* tree, bool shortcut) {
  SetStoredStringShortcut(shortcut);
  ComPtr<IUnknown> object;
  Outcome o;
  o.hr = CreateObjectFromNode(tree, IID_IUnknown, object.PutVoid());
  if (object) o.object = ObjectForm(object.Get());
  SetStoredStringShortcut(true);
  return o;
}

const GUID kMarker = NODE_TREE_MARKER;

// The object form of a node tree: marker, the node class, the tree.
Bytes MarkedForm(IWHSNode* root) { return AfterClassId(kMarker, {AfterClassId(CLSID_CHSNode, {TreeForm(root)})}); }

ComPtr<IWHSNode> TreeOf(IUnknown* object) {
  auto root = NewNode();
  EXPECT_EQ(SaveObjectToNode(root.Get(), object), S_OK);
  return root;
}

ComPtr<IUnknown> Native(int kind) {
  if (kind == 0) return ComPtr<IUnknown>::Adopt(static_cast<IHSStorable*>(new CMBCSNativeString("mbcs", 0x409)));
  if (kind == 1) return ComPtr<IUnknown>::Adopt(static_cast<IHSStorable*>(new CANSINativeString("", 7)));
  return ComPtr<IUnknown>::Adopt(static_cast<IHSStorable*>(new CUnicodeNativeString(u"uni\u4e2d", 0)));
}

// Replaces the first run of from in bytes by to.
Bytes Replaced(Bytes bytes, const Bytes& from, const Bytes& to) {
  auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(at, bytes.end());
  if (at == bytes.end()) return bytes;
  at = bytes.erase(at, at + std::ptrdiff_t(from.size()));
  bytes.insert(at, to.begin(), to.end());
  return bytes;
}

struct Form {
  const char* name;
  std::function<Bytes()> make;
};

Bytes EditedData(const StringFields& fields, const std::function<void(IWHSNode*)>& edit) {
  auto data = MakeData(fields);
  auto root = TreeOf(data.Get());
  edit(root.Get());
  return MarkedForm(root.Get());
}

Bytes EditedNative(int kind, const std::function<void(IWHSNode*)>& edit) {
  auto root = TreeOf(Native(kind).Get());
  edit(root.Get());
  return MarkedForm(root.Get());
}

const StringFields kAbc{kStringWidth8, 0, STRING_ANSI, 0, 0, "abc"};
const StringFields kWide{kStringWidth16, 0, STRING_UNICODE, 1252, 0x409, Units(u"wide text")};
const StringFields kSwapped{kStringWidth16, kStringSwappedOrder, STRING_UNICODE, 0, 0, Units(u"\u4100\u4200")};
const StringFields kEmpty{kStringWidth8, 0, STRING_MBCS, 932, 0, ""};

const Form kForms[] = {
    {"plain ANSI string data (golden)", [] { return LoadHex("string_data_ansi_abc.hex"); }},
    {"plain swapped string data (golden)", [] { return LoadHex("string_data_swapped_ab.hex"); }},
    {"plain 16-bit string data", [] { return ObjectForm(MakeData(kWide).Get()); }},
    {"plain empty string data", [] { return ObjectForm(MakeData(kEmpty).Get()); }},
    {"plain string data, large numbers",
     [] { return ObjectForm(MakeData({kStringWidth8, 0, STRING_MBCS, 0xFFFFFFFFu, 0x12345678u, "x"}).Get()); }},
    {"plain MBCS native string", [] { return ObjectForm(Native(0).Get()); }},
    {"plain empty ANSI native string", [] { return ObjectForm(Native(1).Get()); }},
    {"plain Unicode native string", [] { return ObjectForm(Native(2).Get()); }},
    {"key 1 with a four-byte key",
     [] {
       return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x01, 0x09, 0x07, 0x04},
                       {0x04, 0x01, 0x00, 0x00, 0x00, 0x09, 0x07, 0x04});
     }},
    {"key 2 with a four-byte tag",
     [] {
       return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x02, 0x09, 0x07, 0x04},
                       {0x01, 0x02, 0x21, 0x07, 0x00, 0x00, 0x00, 0x04});
     }},
    {"a number with a five-byte tag class",
     [] { return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x02, 0x09}, {0x01, 0x02, 0x29}); }},
    {"a node header with high bits",
     [] { return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x03, 0x09}, {0x41, 0x03, 0x09}); }},
    {"a value header with high bits",
     [] { return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x03, 0x09}, {0x01, 0x03, 0x89}); }},
    {"a number of the wrong width",
     [] {
       return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x04, 0x09, 0x07, 0x04, 0x00, 0x00, 0x00, 0x00},
                       {0x01, 0x04, 0x09, 0x07, 0x02, 0x00, 0x00});
     }},
    {"a text blob longer than the data",
     [] {
       return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x07, 0x09, 0x0B, 0x03},
                       {0x01, 0x07, 0x0A, 0x0B, 0x00, 0x10});
     }},
    {"a text blob of 70000 bytes",
     [] { return ObjectForm(MakeData({kStringWidth8, 0, STRING_ANSI, 0, 0, std::string(70000, 'q')}).Get()); }},
    {"an empty value with a length",
     [] {
       return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
                       {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0xAA, 0xBB});
     }},
    {"a tag this library does not know",
     [] {
       return Replaced(LoadHex("string_data_ansi_abc.hex"), {0x01, 0x06, 0x09, 0x07, 0x04},
                       {0x01, 0x06, 0x11, 0x33, 0x04});
     }},
    {"odd length of a 16-bit text",
     [] { return EditedData(kWide, [](IWHSNode* r) { DataOf(Child(r, 8).Get())->SetBlob((const BYTE*)"abc", 3); }); }},
    {"unknown encoding", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(Child(r, 4).Get())->SetU32(9); }); }},
    {"width against encoding", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(Child(r, 1).Get())->SetU32(1); }); }},
    {"width beyond 16 bits", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(Child(r, 1).Get())->SetU32(5); }); }},
    {"text under the other key",
     [] {
       return EditedData(kAbc, [](IWHSNode* r) {
         r->RemoveChild(7);
         DataOf(Child(r, 8).Get())->SetBlob((const BYTE*)"ab", 2);
       });
     }},
    {"both texts", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(Child(r, 8).Get())->SetBlob((const BYTE*)"ab", 2); }); }},
    {"text as a string value", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(Child(r, 7).Get())->SetString08("abc"); }); }},
    {"no text", [] { return EditedData(kAbc, [](IWHSNode* r) { r->RemoveChild(7); }); }},
    {"a number missing", [] { return EditedData(kAbc, [](IWHSNode* r) { r->RemoveChild(5); }); }},
    {"a number as U16", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(Child(r, 2).Get())->SetU16(0); }); }},
    {"an extra child", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(Child(r, 20).Get())->SetU32(1); }); }},
    {"a grandchild under a number", [] { return EditedData(kAbc, [](IWHSNode* r) { Child(Child(r, 3).Get(), 1); }); }},
    {"a root value", [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(r)->SetU32(4); }); }},
    {"a root holding an object",
     [] { return EditedData(kAbc, [](IWHSNode* r) { DataOf(r)->SetObject(MakeData(kWide).Get()); }); }},
    {"a class id word missing", [] { return EditedData(kAbc, [](IWHSNode* r) { r->RemoveChild(-3); }); }},
    {"an unknown class",
     [] {
       return EditedData(kAbc, [](IWHSNode* r) { WriteNodeClassId(r, &CLSID_CHSNode); });
     }},
    {"string data under a native class",
     [] { return EditedData(kAbc, [](IWHSNode* r) { WriteNodeClassId(r, &CLSID_CANSINativeString); }); }},
    {"native form under the string data class",
     [] { return EditedNative(0, [](IWHSNode* r) { WriteNodeClassId(r, &CLSID_CZarnStringData); }); }},
    {"native string without its data", [] { return EditedNative(0, [](IWHSNode* r) { r->RemoveChild(1); }); }},
    {"native string with damaged data",
     [] { return EditedNative(2, [](IWHSNode* r) { DataOf(Child(Child(r, 1).Get(), 4).Get())->SetU32(0); }); }},
    {"native string with a nested extra level",
     [] { return EditedNative(0, [](IWHSNode* r) { Child(Child(Child(r, 1).Get(), 9).Get(), 1); }); }},
    {"native string with a data value",
     [] { return EditedNative(1, [](IWHSNode* r) { DataOf(Child(r, 1).Get())->SetU08(1); }); }},
    {"another node class after the marker",
     [] { return Replaced(LoadHex("string_data_ansi_abc.hex"), {0xD1, 0x85, 0x80, 0xD9}, {0xD2, 0x85, 0x80, 0xD9}); }},
};

TEST(StoredStrings, EveryFormReadsAsTheGeneralPathReadsIt) {
  for (const auto& form : kForms) {
    const Bytes whole = form.make();
    Bytes followed = whole;
    followed.insert(followed.end(), {0xEE, 0xEF, 0xF0});
    for (bool memory : {true, false}) {
      const Outcome general = ReadAsObject(followed, false, memory);
      EXPECT_EQ(ReadAsObject(followed, true, memory), general) << form.name << (memory ? " (memory)" : " (reader)");
      // Cut short anywhere: the same failure, the stream left alike.
      testsupport::ForEachPrefix(
          whole,
          [&](const Bytes& cut, size_t n) {
            EXPECT_EQ(ReadAsObject(cut, true, memory), ReadAsObject(cut, false, memory))
                << form.name << " cut to " << n << (memory ? " (memory)" : " (reader)");
          },
          0, 400, 997);
    }
  }
}

TEST(StoredStrings, PlainFormsMakeTheStringsTheyStore) {
  // The shortcut is taken for these: the object is the stored one, and it
  // stores itself byte for byte as it was read.
  const Bytes golden = LoadHex("string_data_ansi_abc.hex");
  ReaderStream in(golden);
  ComPtr<IUnknown> read;
  ASSERT_EQ(in.In()->ReadObject(IID_IUnknown, read.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(read.Get()), kAbc);
  EXPECT_EQ(ObjectForm(read.Get()), golden);
  for (int kind = 0; kind < 3; ++kind) {
    const auto native = Native(kind);
    const Bytes form = ObjectForm(native.Get());
    auto buffer = BufferOf(form);
    ComPtr<IUnknown> again;
    ASSERT_EQ(buffer->ReadObject(IID_IUnknown, again.PutVoid()), S_OK) << kind;
    EXPECT_EQ(FieldsOf(again.Get()), FieldsOf(native.Get())) << kind;
    EXPECT_EQ(ObjectForm(again.Get()), form) << kind;
    ComPtr<IHSStorable> storable;
    EXPECT_EQ(again.As(&storable), S_OK);
  }
}

TEST(StoredStrings, TreesMakeTheObjectTheGeneralPathMakes) {
  for (const auto& form : kForms) {
    const Bytes whole = form.make();
    // The tree after the marker, read on its own.
    auto buffer = BufferOf(Bytes(whole.begin() + 16, whole.end()));
    ComPtr<IUnknown> tree;
    if (buffer->ReadObject(IID_IRHSNode, tree.PutVoid()) != S_OK || !tree) continue;
    EXPECT_EQ(MakeFromTree(tree.Get(), true), MakeFromTree(tree.Get(), false)) << form.name;
  }
}

TEST(StoredStrings, AnInterfaceTheStringLacksIsRefusedAlike) {
  const Bytes golden = LoadHex("string_data_ansi_abc.hex");
  for (bool shortcut : {true, false}) {
    SetStoredStringShortcut(shortcut);
    auto buffer = BufferOf(golden);
    ComPtr<IUnknown> none;
    EXPECT_EQ(buffer->ReadObject(IID_IRHSNode, none.PutVoid()), E_NOINTERFACE) << shortcut;
    EXPECT_FALSE(none);
  }
  SetStoredStringShortcut(true);
}

}  // namespace
