// Prints a stored object or node tree as an indented tree.
// Usage: hsdump [--node | --object | --sealed | --database | --generation] FILE
// An object-tree file is recognised by its magic; --sealed checks its seal.
// A database generation file is recognised by its header.
// hsdump --library DIR shows a library's pointer files, current generation,
// generation files and lock.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "index/registrations.h"
#include "libfiles/compresseddb.h"
#include "libfiles/liberrors.h"
#include "libfiles/librarydump.h"
#include "libfiles/tools/hsdump_database.h"
#include "libfiles/tools/hsdump_strings.h"
#include "mobrey/registrations.h"
#include "platform/com/comptr.h"
#include "platform/types/toolusage.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/db/objecttree.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/membytes.h"
#include "storage/streams/streams.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringarray.h"
#include "storage/util/datetime.h"

namespace {

// The library index classes and the schedule kinds too: a library's
// generation file holds its index.
[[maybe_unused]] const int g_classes =
    ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations();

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

const char* NameOf(const GUID& id) {
  for (const auto& k : kKnown)
    if (IsEqualGUID(k.id, id)) return k.name;
  return nullptr;
}

std::string Describe(const GUID& id) {
  std::string s = GuidToString(id);
  if (const char* name = NameOf(id)) s += std::string(" (") + name + ")";
  return s;
}

void Indent(int depth) { std::printf("%*s", depth * 2, ""); }

// A text in double quotes; what is not printable ASCII shows as \xHH
// (8-bit text) or \uHHHH (UTF-16 text).
template <typename Ch>
std::string Quoted(const std::basic_string<Ch>& s) {
  std::string out = "\"";
  for (Ch c : s) {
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

void PrintObject(IUnknown* object, int depth);

void PrintTree(IRHSNode* node, int depth) {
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
      data->GetString08(nullptr, 0, &n);
      std::string text(n, '\0');
      data->GetString08(text.data(), n, &n);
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
      for (ULONG i = 0; i < n && i < 32; ++i) std::printf(" %02X", bytes[i]);
      std::printf("%s\n", n > 32 ? " ..." : "");
      break;
    }
    case HSV_INTERFACE:
    case HSV_OBJECT: {
      std::printf("%s\n", tag == HSV_INTERFACE ? "held object" : "serialised object");
      ComPtr<IUnknown> object;
      HRESULT hr = data->GetObject(IID_IUnknown, object.PutVoid());
      if (SUCCEEDED(hr) && object) {
        PrintObject(object.Get(), depth + 1);
      } else {
        Indent(depth + 1);
        std::printf("(none: 0x%08" PRIX32 ")\n", uint32_t(hr));
      }
      break;
    }
    default: std::printf("tag %" PRId32 "\n", tag); break;
  }
  // A class id in the children -2..-5 is shown as the GUID it forms.
  CLSID clsid{};
  ComPtr<IRHSNode> probe;
  if (node->GetChild(-2, IID_IRHSNode, probe.PutVoid()) == S_OK) {
    ComPtr<IWHSNode> copy;
    if (SUCCEEDED(node->Clone(-1, IID_IWHSNode, copy.PutVoid())) && SUCCEEDED(ReadNodeClassId(copy.Get(), &clsid))) {
      Indent(depth + 1);
      std::printf("class id %s\n", Describe(clsid).c_str());
    }
  }
  ComPtr<IHSNodeEnum> children;
  node->EnumChildren(IID_IHSNodeEnum, children.PutVoid());
  IRHSNode* child = nullptr;
  ULONG fetched = 0;
  while (children->Next(1, &child, &fetched) == S_OK) {
    PrintTree(child, depth + 1);
    child->Release();
  }
}

void PrintObject(IUnknown* object, int depth) {
  if (PrintStringObject(object, depth)) return;
  ComPtr<IRHSNode> node;
  if (SUCCEEDED(object->QueryInterface(IID_IHSNodeMarker, node.PutVoid()))) {
    Indent(depth);
    std::printf("%s\n", Describe(CLSID_CHSNode).c_str());
    PrintTree(node.Get(), depth + 1);
    return;
  }
  // The class id comes from the object's own stream form.
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  ComPtr<IStreamable> streamable;
  GUID clsid{};
  bool haveId = false;
  if (SUCCEEDED(object->QueryInterface(IID_IStreamable, streamable.PutVoid())) &&
      SUCCEEDED(streamable->SaveWithClassId(buffer.Get())) && buffer->Length() >= 16) {
    clsid = GuidFromBytes(buffer->Data());
    haveId = true;
  }
  Indent(depth);
  const char* name = haveId ? NameOf(clsid) : nullptr;
  std::printf("%s", name ? name : "object");
  if (haveId) std::printf(" %s", GuidToString(clsid).c_str());
  std::printf("\n");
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
        PrintTree(child, depth + 1);
        child->Release();
      }
    }
  } else if (haveId) {
    Indent(depth + 1);
    std::printf("%" PRIu32 " bytes\n", buffer->Length() - 16);
  }
}

int Fail(const char* what, HRESULT hr, ULONG offset) {
  std::printf("hsdump: %s: 0x%08" PRIX32 " at offset %" PRIu32 "\n", what, uint32_t(hr), offset);
  return 1;
}

int DumpObjectTreeFile(const std::vector<BYTE>& bytes, bool sealed) {
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
  ComPtr<IUnknown> object;
  HRESULT hr = ReadHSFile(IID_IUnknown, object.PutVoid(), static_cast<IByteReader*>(reader.Get()), sealed);
  if (FAILED(hr)) return Fail("cannot read the object-tree file", hr, reader->Position());
  std::printf("object-tree file, %zu bytes: magic \"VeltraHS\", file version 1, content version 1, %s\n",
              bytes.size(), sealed ? "seal checked" : "seal not checked");
  if (!object) {
    std::printf("  null object\n");
  } else {
    PrintObject(object.Get(), 1);
  }
  if (reader->Position() != bytes.size())
    std::printf("(%zu bytes after the object%s)\n", bytes.size() - reader->Position(), sealed ? "" : ": a seal?");
  return 0;
}

// A generation file: its header, its bzip2 stream, the version word with the
// format id it gives, and the root object.
int DumpGenerationFile(const std::vector<BYTE>& bytes) {
  DatabaseVersionRecord version;
  ComPtr<IUnknown> root;
  LibraryErrorStack().AttachThread();
  HRESULT hr = ReadCompressedDatabaseBytes(&version, bytes.data(), ULONG(bytes.size()), IID_IUnknown, root.PutVoid());
  if (FAILED(hr)) {
    std::printf("hsdump: cannot read the generation file: 0x%08" PRIX32 "\n", uint32_t(hr));
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i) {
      const ErrorRecord& record = LibraryErrorStack().GetAt(i);
      std::printf("  event 0x%08" PRIX32, record.messageId);
      for (const auto& insert : record.inserts) std::printf(" \"%s\"", insert.c_str());
      std::printf("\n");
    }
    return 1;
  }
  std::printf("generation file, %zu bytes: header \"DOVODEVI V1.0 \" checked\n", bytes.size());
  const BYTE level = bytes[kDatabaseFileHeaderSize + 3];
  std::printf("bzip2 stream, block size %c (%c00 000-byte blocks)\n", level, level);
  std::printf("version %" PRIu32 ", format id %s\n", version.version,
              GuidToString(version.version == 1 ? DATABASE_FORMAT_V1 : DATABASE_FORMAT_V2).c_str());
  if (!root) {
    std::printf("  null object\n");
  } else {
    PrintObject(root.Get(), 1);
  }
  return 0;
}

int Usage(std::FILE* out) {
  return PrintToolUsage(out, "usage: hsdump [--node | --object | --sealed | --database | --generation] FILE\n"
                             "       hsdump --library DIR\n"
                             "  Prints a stored object, node tree, object database or library generation file\n"
                             "  as an indented tree (an object-tree file and a generation file are recognised\n"
                             "  by their headers; --sealed checks the seal), or a library's pointer files,\n"
                             "  current generation, generation files and lock.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  enum { kGuess, kNode, kObject, kDataBase, kGeneration } mode = kGuess;
  bool sealed = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--node")) mode = kNode;
    else if (!std::strcmp(argv[i], "--object")) mode = kObject;
    else if (!std::strcmp(argv[i], "--sealed")) sealed = true;
    else if (!std::strcmp(argv[i], "--database")) mode = kDataBase;
    else if (!std::strcmp(argv[i], "--generation")) mode = kGeneration;
    else if (!std::strcmp(argv[i], "--library") && i + 1 < argc) return PrintLibraryState(argv[i + 1], stdout);
    else if (!path) path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path) return Usage(stderr);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hsdump: cannot open %s\n", path);
    return 2;
  }
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > 0xFFFFFFFFu) {
    std::fprintf(stderr, "hsdump: %s is too large\n", path);
    return 2;
  }
  if (mode == kGeneration || (mode == kGuess && bytes.size() >= kDatabaseFileHeaderSize &&
                               std::memcmp(bytes.data(), kDatabaseFileHeader, kDatabaseFileHeaderSize) == 0))
    return DumpGenerationFile(bytes);
  if (sealed || (bytes.size() >= sizeof kObjectTreeMagic &&
                 std::memcmp(bytes.data(), kObjectTreeMagic, sizeof kObjectTreeMagic) == 0))
    return DumpObjectTreeFile(bytes, sealed);
  // A database with its class id in front, or --database for its bare stream form.
  const bool databaseObject = bytes.size() >= 16 && IsEqualGUID(GuidFromBytes(bytes.data()), CLSID_CHSDataBase);
  if (mode == kGuess && databaseObject) mode = kDataBase;
  if (mode == kGuess) mode = bytes.size() >= 16 && NameOf(GuidFromBytes(bytes.data())) ? kObject : kNode;

  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
  HRESULT hr = S_OK;
  auto stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(static_cast<IByteReader*>(reader.Get()), &hr));
  IinStream* input = static_cast<IinStream*>(stream.Get());

  if (mode == kDataBase) {
    hr = PrintDataBase(input, databaseObject);
    if (FAILED(hr)) return Fail("cannot read the database", hr, reader->Position());
  } else if (mode == kNode) {
    ComPtr<IWHSNode> root;
    ComPtr<IStreamable> loader;
    hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, root.PutVoid());
    if (SUCCEEDED(hr)) hr = root.As(&loader);
    if (SUCCEEDED(hr)) hr = loader->Load(input);
    if (FAILED(hr)) return Fail("cannot read the node tree", hr, reader->Position());
    std::printf("node tree, %zu bytes\n", bytes.size());
    PrintTree(root.Get(), 1);
  } else {
    ComPtr<IUnknown> object;
    hr = input->ReadObject(IID_IUnknown, object.PutVoid());
    if (FAILED(hr)) return Fail("cannot read the object", hr, reader->Position());
    std::printf("object form, %zu bytes\n", bytes.size());
    if (!object) {
      std::printf("  null object\n");
    } else {
      PrintObject(object.Get(), 1);
    }
  }
  if (reader->Position() != bytes.size())
    std::printf("(%zu bytes after the end of the stored form)\n", bytes.size() - reader->Position());
  return 0;
}
