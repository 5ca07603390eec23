// The node trees and stored objects of hsdump, for every tool that shows
// a stored form as an indented tree.
#include "storage/dump/treedump.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/com/comptr.h"
#include "storage/dump/stringdump.h"
#include "storage/com/classreg.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/streams.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringarray.h"
#include "storage/util/datetime.h"

namespace {

// Pairs a class id or marker with the name shown for it. An id without an entry is still printed,
// as its bare GUID.
struct KnownGuid {
  GUID id;
  const char* name;
};
const KnownGuid kKnown[] = {
    {CLSID_CHSNode, "CHSNode"},
    {CLSID_CMemBuff, "CMemBuff"},
    {CLSID_CDateTime, "CDateTime"},
    {UNSET_GUID, "null object"},
    {NODE_TREE_MARKER, "node-tree marker"},
    {CLSID_CZarnStringData, "CZarnStringData"},
    {CLSID_CZarnStringArray, "CZarnStringArray"},
    {CLSID_CTranslatableString, "CTranslatableString"},
    {CLSID_CMBCSNativeString, "CMBCSNativeString"},
    {CLSID_CANSINativeString, "CANSINativeString"},
    {CLSID_CUnicodeNativeString, "CUnicodeNativeString"},
};

}  // namespace

// Null means the id is not in the table. The name is a string literal, so callers keep it as long
// as they like and do not free it.
const char* HsdumpKnownName(const GUID& id) {
  for (const auto& k : kKnown)
    if (IsEqualGUID(k.id, id)) return k.name;
  return nullptr;
}

namespace {

std::string Describe(const GUID& id) {
  std::string s = GuidToString(id);
  if (const char* name = HsdumpKnownName(id)) s += std::string(" (") + name + ")";
  return s;
}

// Pads an empty string to the width: depth 3 gives six spaces, depth 0 none.
void Indent(int depth) { std::printf("%*s", depth * 2, ""); }

// A text in double quotes; what is not printable ASCII shows as \xHH
// (8-bit text) or \uHHHH (UTF-16 text).
template <typename Ch>
std::string Quoted(const std::basic_string<Ch>& s) {
  std::string out = "\"";
  for (Ch c : s) {
    // Where char is signed, byte 0xE9 would be negative and print as FFFFFFE9; made unsigned
    // first, it comes out as \xE9.
    const auto u = static_cast<std::make_unsigned_t<Ch>>(c);
    char escaped[12];
    if (u == '"' || u == '\\') {
      out += '\\';
      out += char(u);
    } else if (u < 0x20 || u >= 0x7F) {
      std::snprintf(escaped, sizeof escaped, sizeof(Ch) == 1 ? "\\x%02X" : "\\u%04X", unsigned(u));
      out += escaped;
    } else {
      out += char(u);
    }
  }
  return out + "\"";
}

}  // namespace

// Prints one node: its key and value, then the class id if it holds one, then its children one
// level deeper. It calls itself for child nodes and HsdumpPrintObject for object values, which may
// in turn come back here with the nodes of that object.
void HsdumpPrintTree(IRHSNode* node, int depth) {
  LONG key = 0;
  node->GetKey(&key);
  ComPtr<IRHSNodeData> data;
  node->GetData(IID_IRHSNodeData, data.PutVoid());
  LONG tag = 0;
  data->GetType(&tag);
  Indent(depth);
  std::printf("key %" PRId32 ": ", key);
  switch (tag) {
    case HSV_EMPTY: std::printf("empty\n"); break;
    case HSV_BOOL: { LONG v; data->GetBool(&v); std::printf("bool %s\n", v ? "true" : "false"); break; }
    case HSV_S08: { char v; data->GetS08(&v); std::printf("S08 %d\n", int(v)); break; }
    case HSV_U08: { BYTE v; data->GetU08(&v); std::printf("U08 %u\n", unsigned(v)); break; }
    case HSV_S16: { SHORT v; data->GetS16(&v); std::printf("S16 %d\n", int(v)); break; }
    case HSV_U16: { WORD v; data->GetU16(&v); std::printf("U16 %u\n", unsigned(v)); break; }
    case HSV_S32: { LONG v; data->GetS32(&v); std::printf("S32 %" PRId32 "\n", v); break; }
    case HSV_U32: {
      DWORD v;
      data->GetU32(&v);
      std::printf("U32 %" PRIu32 " (0x%08" PRIX32 ")\n", v, v);
      break;
    }
    case HSV_STRING08: {
      ULONG n = 0;
      // Asks for the size first, then fetches the text into a buffer of that size.
      data->GetString08(nullptr, 0, &n);
      std::string text(n, '\0');
      data->GetString08(text.data(), n, &n);
      // The count includes the closing zero, so "abc" arrives as 4 and is cut to 3. The test for 0
      // keeps n - 1 from wrapping round.
      text.resize(n ? n - 1 : 0);
      std::printf("String08 %s\n", Quoted(text).c_str());
      break;
    }
    case HSV_STRING16: {
      ULONG n = 0;
      data->GetString16(nullptr, 0, &n);
      std::u16string text(n, u'\0');
      data->GetString16(text.data(), n, &n);
      text.resize(n ? n - 1 : 0);
      std::printf("String16 %s\n", Quoted(text).c_str());
      break;
    }
    case HSV_BLOB: {
      ULONG n = 0;
      data->GetBlob(nullptr, 0, &n);
      std::vector<BYTE> bytes(n);
      data->GetBlob(bytes.data(), n, &n);
      std::printf("blob %" PRIu32 " bytes:", n);
      // Long blobs are cut: one of 40 bytes shows its full size, the first 32 bytes and then "
      // ...".
      for (ULONG i = 0; i < n && i < 32; ++i) std::printf(" %02X", bytes[i]);
      std::printf("%s\n", n > 32 ? " ..." : "");
      break;
    }
    case HSV_INTERFACE:
    case HSV_OBJECT: {
      std::printf("%s\n", tag == HSV_INTERFACE ? "held object" : "serialised object");
      ComPtr<IUnknown> object;
      HRESULT hr = data->GetObject(IID_IUnknown, object.PutVoid());
      // Success with a null object is possible as well and prints as none with the code
      // 0x00000000.
      if (SUCCEEDED(hr) && object) {
        HsdumpPrintObject(object.Get(), depth + 1);
      } else {
        Indent(depth + 1);
        std::printf("(none: 0x%08" PRIX32 ")\n", uint32_t(hr));
      }
      break;
    }
    // A value of unknown type shows just its tag number; the node's children are still printed
    // below.
    default: std::printf("tag %" PRId32 "\n", tag); break;
  }
  // A class id in the children -2..-5 is shown as the GUID it forms.
  CLSID clsid{};
  ComPtr<IRHSNode> probe;
  // Child -2 is looked for first, so that nodes without a class id are not cloned for nothing.
  if (node->GetChild(-2, IID_IRHSNode, probe.PutVoid()) == S_OK) {
    ComPtr<IWHSNode> copy;
    // ReadNodeClassId is given an IWHSNode, which the clone is asked for, since only the read
    // interface is at hand here. If the id cannot be read, no class id line appears.
    if (SUCCEEDED(node->Clone(-1, IID_IWHSNode, copy.PutVoid())) && SUCCEEDED(ReadNodeClassId(copy.Get(), &clsid))) {
      Indent(depth + 1);
      std::printf("class id %s\n", Describe(clsid).c_str());
    }
  }
  ComPtr<IHSNodeEnum> children;
  node->EnumChildren(IID_IHSNodeEnum, children.PutVoid());
  IRHSNode* child = nullptr;
  ULONG fetched = 0;
  // Compared with S_OK because S_FALSE, the usual end of an enumeration, is a success code too and
  // would keep a SUCCEEDED loop running.
  while (children->Next(1, &child, &fetched) == S_OK) {
    HsdumpPrintTree(child, depth + 1);
    // Each child fetched carries a reference that has to be given back once its subtree is
    // printed.
    child->Release();
  }
}

// Goes from the most specific form to the most general: string objects, then nodes, then anything
// that can save itself. An object with none of these still gets a line reading "object".
void HsdumpPrintObject(IUnknown* object, int depth) {
  if (PrintStringObject(object, depth)) return;
  ComPtr<IRHSNode> node;
  // The answer to the marker query is used directly as an IRHSNode, so a class that answers this
  // IID must return that interface.
  if (SUCCEEDED(object->QueryInterface(IID_IHSNodeMarker, node.PutVoid()))) {
    Indent(depth);
    std::printf("%s\n", Describe(CLSID_CHSNode).c_str());
    HsdumpPrintTree(node.Get(), depth + 1);
    return;
  }
  // The class id comes from the object's own stream form.
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  ComPtr<IStreamable> streamable;
  GUID clsid{};
  bool haveId = false;
  // The saved form starts with the 16 bytes of the class id; anything shorter holds no full id and
  // is treated as having none.
  if (SUCCEEDED(object->QueryInterface(IID_IStreamable, streamable.PutVoid())) &&
      SUCCEEDED(streamable->SaveWithClassId(buffer.Get())) && buffer->Length() >= 16) {
    clsid = GuidFromBytes(buffer->Data());
    haveId = true;
  }
  Indent(depth);
  const char* name = haveId ? HsdumpKnownName(clsid) : nullptr;
  std::printf("%s", name ? name : "object");
  if (haveId) std::printf(" %s", GuidToString(clsid).c_str());
  std::printf("\n");
  // The field form is preferred because it can be shown as a tree. The object saves itself into an
  // empty node, and only the children of that node are printed, as the node itself is just a
  // container.
  ComPtr<IHSStorable> storable;
  if (SUCCEEDED(object->QueryInterface(IID_IHSStorable, storable.PutVoid()))) {
    ComPtr<IWHSNode> fields;
    if (SUCCEEDED(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, fields.PutVoid())) &&
        SUCCEEDED(storable->Save(fields.Get()))) {
      ComPtr<IHSNodeEnum> children;
      fields->EnumChildren(IID_IHSNodeEnum, children.PutVoid());
      IRHSNode* child = nullptr;
      ULONG fetched = 0;
      while (children->Next(1, &child, &fetched) == S_OK) {
        HsdumpPrintTree(child, depth + 1);
        child->Release();
      }
    }
  } else if (haveId) {
    Indent(depth + 1);
    // Leaves out the class id at the front: 24 bytes saved are shown as 8. The length check that
    // set haveId keeps this from going below zero.
    std::printf("%" PRIu32 " bytes\n", buffer->Length() - 16);
  }
}

