/*
 * Renders an index as text and moves it between files and memory. PrintIndex goes through the
 * table kListDumps; for each row ListText fetches the record ids, looks each object up by id and
 * builds its line from CommonPart and, where the row names one, a part for that kind of object. A
 * failing HRESULT from a helper travels up through these calls and ends the dump. ReadIndexFile
 * loads a file and leaves the decoding to ReadIndexBytes, while WriteIndexFile serialises into a
 * memory block before it touches the disk.
 */
#include "index/dump/indexdump.h"

#include <cerrno>
#include <cinttypes>
#include <fstream>
#include <iterator>
#include <vector>

#include "index/logicexpr.h"
#include "index/mcindex.h"
#include "platform/com/com.h"
#include "platform/win32/misc.h"
#include "storage/com/classreg.h"
#include "storage/db/objecttree.h"
#include "storage/status.h"
#include "storage/streams/membytes.h"
#include "storage/strings/stringholders.h"

namespace {

// The largest file the tool reads into memory.
constexpr std::streamoff kMaxFileSize = 0x40000000;  // 1 GiB

using Line = std::string;

// A getter of an object-valued property.
template <typename I>
using ObjectGetter = HRESULT (I::*)(REFIID, void**);

// Gives 32 uppercase digits in memory order without separators, so bytes 0A FF at the start come
// out as "0AFF". This differs from GuidToString, which is used for keys and MCIDIDs.
std::string Hex16(const BYTE* bytes) {
  std::string out;
  char pair[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    out += pair;
  }
  return out;
}

// The checksum a getter answers: "-" while unset.
template <typename I>
HRESULT ChecksumText(I* object, HRESULT (I::*get)(const BYTE**), std::string* text) {
  // The pointer alone does not tell whether a checksum is set: CDistribution::GetChecksum1, for
  // one, hands out its field even while unset and says so only with S_FALSE. That is why the text
  // depends on S_OK.
  const BYTE* value = nullptr;
  const HRESULT hr = (object->*get)(&value);
  if (FAILED(hr)) return hr;
  *text = hr == S_OK && value ? Hex16(value) : "-";
  return S_OK;
}

// The text of a string object (string data, native string or translatable
// string), quoted; "-" while the property is unset.
template <typename I>
HRESULT TextOf(I* object, ObjectGetter<I> get, std::string* text) {
  ComPtr<IUnknown> value;
  HRESULT hr = (object->*get)(IID_IUnknown, value.PutVoid());
  // The dash for an unset property has no quotes, so it stays distinct from a string whose text is
  // a dash, which QuotedText prints as "-" with its quotes.
  if (hr == HS_E_ABSENT || (SUCCEEDED(hr) && !value)) {
    text->assign(1, '-');  // not = "-": g++ 12 warns falsely at -O3
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  std::string narrow;
  hr = StringObjectText(value.Get(), &narrow);
  if (FAILED(hr)) return hr;
  *text = QuotedText(narrow);
  return S_OK;
}

// The record id of an object-valued property; "-" while unset.
template <typename I>
HRESULT IdOfProperty(I* object, ObjectGetter<I> get, std::string* text) {
  ComPtr<IIndexObject> value;
  HRESULT hr = (object->*get)(IID_IIndexObject, value.PutVoid());
  if (hr == HS_E_ABSENT) {
    text->assign(1, '-');
    return S_OK;
  }
  // The id comes from the linked object itself, so a link that fails with anything but HS_E_ABSENT
  // ends the dump instead of showing up as a dash.
  if (FAILED(hr)) return hr;
  DWORD id = 0;
  hr = value->GetId(&id);
  if (FAILED(hr)) return hr;
  *text = std::to_string(id);
  return S_OK;
}

// Joins the ids in array order with single spaces; an empty array gives "[]". The result is built
// in a local string and assigned last, so a failing GetAt leaves text as it was.
HRESULT IdListText(IUnknown* ids, std::string* text) {
  ComPtr<IU32Array> array;
  HRESULT hr = ids->QueryInterface(IID_IU32Array, array.PutVoid());
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  hr = array->GetCount(&count);
  if (FAILED(hr)) return hr;
  std::string out = "[";
  for (ULONG i = 0; i < count; ++i) {
    DWORD id = 0;
    hr = array->GetAt(&id, i);
    if (FAILED(hr)) return hr;
    if (i) out += ' ';
    out += std::to_string(id);
  }
  *text = out + "]";
  return S_OK;
}

// The record ids an enumerator slot lists, as "[1 2 3]".
template <typename I>
HRESULT EnumText(I* object, ObjectGetter<I> enumerate, std::string* text) {
  ComPtr<IIndexObjectEnum> objects;
  ComPtr<IUnknown> ids;
  HRESULT hr = (object->*enumerate)(IID_IIndexObjectEnum, objects.PutVoid());
  if (SUCCEEDED(hr)) hr = objects->GetIdList(IID_IUnknown, ids.PutVoid());
  // HS_E_ABSENT may come from the enumerator getter or from GetIdList; either way the output is
  // the same as for a list that exists but is empty.
  if (hr == HS_E_ABSENT) {
    *text = "[]";
    return S_OK;
  }
  return FAILED(hr) ? hr : IdListText(ids.Get(), text);
}

// One letter per flag getter that answers S_OK, "-" for the others.
template <typename I>
HRESULT FlagLetters(I* object, std::initializer_list<std::pair<HRESULT (I::*)(), char>> flags, std::string* text) {
  // The loop appends, so old text has to go first. Each getter keeps its own column: for the four
  // flags of FilePart, a file that is in the library and has flag 08 gives "L--V".
  text->clear();
  for (const auto& [get, letter] : flags) {
    const HRESULT hr = (object->*get)();
    if (FAILED(hr)) return hr;
    *text += hr == S_OK ? letter : '-';
  }
  return S_OK;
}

// Prints the values of a package's component expression in the order ReadLogicExpr returns them.
// Operators and constants become words and other values stay decimal, so the values LOGIC_HEADER,
// 5, 7, LOGIC_AND print as "[hdr 5 7 and]". A package without an expression gives a dash.
HRESULT ExpressionText(IPackage* package, std::string* text) {
  ComPtr<IUnknown> expression;
  HRESULT hr = package->GetComponentExpr(IID_IUnknown, expression.PutVoid());
  if (hr == HS_E_ABSENT || (SUCCEEDED(hr) && !expression)) {
    text->assign(1, '-');
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  std::vector<DWORD> values;
  hr = ReadLogicExpr(expression.Get(), &values);
  if (FAILED(hr)) return hr;
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    const DWORD v = values[i];
    if (i) out += ' ';
    // The same constant means "hdr" in first place and "mark" further on, so the test with the
    // position must come before the plain one.
    if (i == 0 && v == LOGIC_HEADER)
      out += "hdr";
    else if (v == LOGIC_HEADER)
      out += "mark";
    else if (v == LOGIC_AND)
      out += "and";
    else if (v == LOGIC_OR)
      out += "or";
    else if (v == LOGIC_XOR)
      out += "xor";
    else if (v == LOGIC_NOT)
      out += "not";
    else if (v == LOGIC_TRUE)
      out += "true";
    else if (v == LOGIC_FALSE)
      out += "false";
    else
      out += std::to_string(v);
  }
  *text = out + "]";
  return S_OK;
}

// What each kind adds to the common part of its line.
HRESULT AttributesSetPart(IIndexObject* object, Line* line) {
  ComPtr<IAttributesSet> set;
  HRESULT hr = object->QueryInterface(IID_IAttributesSet, set.PutVoid());
  DWORD type = 0;
  std::string attributes;
  // Each step runs only while hr is a success, and the line is extended once, after the last step.
  // The parts below follow the same pattern, so none of them leaves a half-written part on the
  // line.
  if (SUCCEEDED(hr)) hr = set->GetType(&type);
  if (SUCCEEDED(hr)) hr = EnumText(set.Get(), &IAttributesSet::EnumAttributes, &attributes);
  if (FAILED(hr)) return hr;
  *line += " type=" + std::to_string(type) + " attributes=" + attributes;
  return S_OK;
}

// Adds the relative path as quoted text and the files and attributes as id lists, for example
// path="setup" files=[4 5] attributes=[].
HRESULT ComponentPart(IIndexObject* object, Line* line) {
  ComPtr<IIndexComponent> component;
  HRESULT hr = object->QueryInterface(IID_IIndexComponent, component.PutVoid());
  std::string path, files, attributes;
  if (SUCCEEDED(hr)) hr = TextOf(component.Get(), &IIndexComponent::GetRelativePath, &path);
  if (SUCCEEDED(hr)) hr = EnumText(component.Get(), &IIndexComponent::EnumFiles, &files);
  if (SUCCEEDED(hr)) hr = EnumText(component.Get(), &IIndexComponent::EnumAttributes, &attributes);
  if (FAILED(hr)) return hr;
  *line += " path=" + path + " files=" + files + " attributes=" + attributes;
  return S_OK;
}

// Adds the location, the size in decimal, the checksum as 32 digits or a dash, and four flag
// columns in the order L, A, D, V.
HRESULT FilePart(IIndexObject* object, Line* line) {
  ComPtr<IIndexFile> file;
  HRESULT hr = object->QueryInterface(IID_IIndexFile, file.PutVoid());
  std::string location, checksum, flags;
  DWORD size = 0;
  if (SUCCEEDED(hr)) hr = TextOf(file.Get(), &IIndexFile::GetLocation, &location);
  if (SUCCEEDED(hr)) hr = file->GetSize(&size);
  if (SUCCEEDED(hr)) hr = ChecksumText(file.Get(), &IIndexFile::GetChecksum, &checksum);
  if (SUCCEEDED(hr))
    hr = FlagLetters<IIndexFile>(file.Get(),
                                 {{&IIndexFile::IsInLibrary, 'L'},
                                  {&IIndexFile::IsAutoDownload, 'A'},
                                  {&IIndexFile::IsAutoDeploy, 'D'},
                                  {&IIndexFile::GetFlag08, 'V'}},
                                 &flags);
  if (FAILED(hr)) return hr;
  *line += " location=" + location + " size=" + std::to_string(size) + " checksum=" + checksum + " flags=" + flags;
  return S_OK;
}

// Adds the path, the mode number, checksum1 and the id of the linked package. The second checksum,
// the value, the schedules set and flag 0x01 are not shown, so distributions that differ only in
// those get the same part here.
HRESULT DistributionPart(IIndexObject* object, Line* line) {
  ComPtr<IDistribution> distribution;
  HRESULT hr = object->QueryInterface(IID_IDistribution, distribution.PutVoid());
  std::string path, checksum, package;
  WORD mode = 0;
  if (SUCCEEDED(hr)) hr = TextOf(distribution.Get(), &IDistribution::GetObject, &path);
  if (SUCCEEDED(hr)) hr = distribution->GetMode(&mode);
  if (SUCCEEDED(hr)) hr = ChecksumText(distribution.Get(), &IDistribution::GetChecksum1, &checksum);
  if (SUCCEEDED(hr)) hr = IdOfProperty(distribution.Get(), &IDistribution::GetPackage, &package);
  if (FAILED(hr)) return hr;
  *line += " path=" + path + " mode=" + std::to_string(mode) + " checksum1=" + checksum + " package=" + package;
  return S_OK;
}

// Adds eight flag columns, the id of the direct base package, the extension and component id lists
// and the expression. The base chain is not walked here; only its first link is printed.
HRESULT PackagePart(IIndexObject* object, Line* line) {
  ComPtr<IPackage> package;
  HRESULT hr = object->QueryInterface(IID_IPackage, package.PutVoid());
  std::string flags, base, extensions, expression, components;
  if (SUCCEEDED(hr))
    hr = FlagLetters<IPackage>(package.Get(),
                               {{&IPackage::IsExtension, 'E'},
                                {&IPackage::IsLocked, 'L'},
                                {&IPackage::IsSubscribed, 'S'},
                                {&IPackage::GetFlag08, 'F'},
                                {&IPackage::IsCustomised, 'C'},
                                {&IPackage::IsComplete, 'K'},
                                {&IPackage::IsPublished, 'P'},
                                {&IPackage::IsUnsupported, 'U'}},
                               &flags);
  if (SUCCEEDED(hr)) hr = IdOfProperty(package.Get(), &IPackage::GetBasePackage, &base);
  if (SUCCEEDED(hr)) hr = EnumText(package.Get(), &IPackage::EnumExtensions, &extensions);
  if (SUCCEEDED(hr)) hr = ExpressionText(package.Get(), &expression);
  if (SUCCEEDED(hr)) hr = EnumText(package.Get(), &IPackage::EnumComponents, &components);
  if (FAILED(hr)) return hr;
  *line += " flags=" + flags + " base=" + base + " extensions=" + extensions + " expr=" + expression +
           " components=" + components;
  return S_OK;
}

// Starts the line with what all kinds share: id, MCIDID or a dash, rollout number, record flags
// and name. It assigns the line where the other parts append to it, so it has to run first.
HRESULT CommonPart(IIndexObject* object, Line* line) {
  DWORD id = 0, rollout = 0, flags = 0;
  const GUID* mcidid = nullptr;
  ComPtr<IHSDataBaseRecord> record;
  std::string name;
  HRESULT hr = object->GetId(&id);
  if (SUCCEEDED(hr)) hr = object->GetMCIDID(&mcidid);
  // Must be taken right here, because the next calls overwrite hr. A success code other than S_OK
  // counts as no MCIDID and prints a dash.
  const bool hasMcidid = hr == S_OK && mcidid;
  if (SUCCEEDED(hr)) hr = object->GetRolloutNumber(&rollout);
  if (SUCCEEDED(hr)) hr = object->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid());
  if (SUCCEEDED(hr)) hr = record->GetFlags(&flags);
  if (SUCCEEDED(hr)) hr = TextOf(object, &IIndexObject::GetName, &name);
  if (FAILED(hr)) return hr;
  // The longest result is 9 + 10 + 12 + 8 = 39 characters and a terminator, which fits.
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " rollout=%" PRIu32 " recflags=0x%08" PRIX32, rollout, flags);
  *line = std::to_string(id) + " " + (hasMcidid ? GuidToString(*mcidid) : std::string("-")) + numbers +
          " name=" + name;
  return S_OK;
}

// One row of the dump: the heading, the IMCIndex method that enumerates the list, and the function
// that extends each line. The part function must query for an interface which the objects of that
// list answer, since a failing part ends the dump.
struct ListDump {
  const char* name;
  HRESULT (IMCIndex::*enumerate)(REFIID, void**);
  HRESULT (*part)(IIndexObject*, Line*);  // null: the common part only
};

// The lists in their declared order.
const ListDump kListDumps[] = {
    {"attributes", &IMCIndex::EnumAttributes, nullptr},
    {"attribute sets", &IMCIndex::EnumAttributesSets, AttributesSetPart},
    {"components", &IMCIndex::EnumComponents, ComponentPart},
    {"files", &IMCIndex::EnumFiles, FilePart},
    {"distributions", &IMCIndex::EnumDistributions, DistributionPart},
    {"packages", &IMCIndex::EnumPackages, PackagePart},
    {"schedules", &IMCIndex::EnumSchedules, nullptr},
    {"schedule sets", &IMCIndex::EnumSchedulesSets, nullptr},
};

// Appends one list to text: a heading with the count, such as "files: 2", then a line per object,
// indented by two spaces. An empty list still gets its heading, with 0.
HRESULT ListText(IMCIndex* index, const ListDump& list, std::string* text) {
  ComPtr<IIndexObjectEnum> objects;
  ComPtr<IU32Array> ids;
  HRESULT hr = (index->*list.enumerate)(IID_IIndexObjectEnum, objects.PutVoid());
  if (SUCCEEDED(hr)) hr = objects->GetIdList(IID_IU32Array, ids.PutVoid());
  ULONG count = 0;
  if (SUCCEEDED(hr)) hr = ids->GetCount(&count);
  if (FAILED(hr)) return hr;
  // Lines are collected apart and the heading is added after the loop, so an object that cannot be
  // read leaves text unchanged.
  std::vector<Line> lines;
  for (ULONG i = 0; i < count; ++i) {
    DWORD id = 0;
    ComPtr<IIndexObject> object;
    Line line;
    hr = ids->GetAt(&id, i);
    if (SUCCEEDED(hr)) hr = index->FindObjectEx(id, IID_IIndexObject, object.PutVoid());
    if (SUCCEEDED(hr)) hr = CommonPart(object.Get(), &line);
    if (SUCCEEDED(hr) && list.part) hr = list.part(object.Get(), &line);
    if (FAILED(hr)) return hr;
    lines.push_back(std::move(line));
  }
  *text += std::string(list.name) + ": " + std::to_string(count) + "\n";
  for (const Line& line : lines) *text += "  " + line + "\n";
  return S_OK;
}

// The last system error; E_FAIL when there is none to tell.
HRESULT ErrnoResult() {
  // errno is read before anything else can overwrite it; for the same reason callers use this
  // function straight after the stream operation that failed.
  const int error = errno;
  const DWORD code = error ? Win32ErrorFromErrno(error) : 0;
  // HRESULT_FROM_WIN32(0) is S_OK, so without the E_FAIL branch a failure that set no errno would
  // be reported as success.
  return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

// A new index opened on database (which it keeps, not a copy).
HRESULT IndexOnDataBase(IHSDataBase* database, ComPtr<IMCIndex>* index) {
  ComPtr<IWHSNodeData> node;
  ComPtr<IRHSNode> readable;
  ComPtr<IMCIndexFactory> factory;
  // CreateOnNode takes a node, not a database. The database is therefore set as the interface of a
  // fresh CHSNode, and that node's reading side goes to the factory.
  HRESULT hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNodeData, node.PutVoid());
  if (SUCCEEDED(hr)) hr = node->SetInterface(database);
  if (SUCCEEDED(hr)) hr = node->QueryInterface(IID_IRHSNode, readable.PutVoid());
  if (SUCCEEDED(hr)) hr = GetLocalClassObject(CLSID_CMCIndex, IID_IMCIndexFactory, factory.PutVoid());
  return FAILED(hr) ? hr : factory->CreateOnNode(readable.Get(), IID_IMCIndex, index->PutVoid());
}

}  // namespace

// The result is printable ASCII without line breaks, so a name can neither split its line nor end
// its quotes early. Escaping the backslash as well keeps a real one distinct from an escape. A
// letter A followed by a line feed becomes "A\x0A"; the UTF-8 bytes C3 A9 become "\xC3\xA9".
std::string QuotedText(const std::string& text) {
  std::string out = "\"";
  // Bytes are taken as unsigned: as a negative char, 0xC3 would reach the format as FFFFFFC3 and
  // not fit the four-character escape.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

HRESULT PrintIndex(IMCIndex* index, FILE* out) {
  if (!index || !out) return E_INVALIDARG;
  // The whole text is made first, so a failure prints nothing.
  std::string text;
  for (const ListDump& list : kListDumps) {
    const HRESULT hr = ListText(index, list, &text);
    if (FAILED(hr)) return hr;
  }
  // QuotedText writes a zero byte as \x00, so c_str() does not cut the text short. S_OK means that
  // the stream took the text; flushing it is up to the owner of out.
  return std::fputs(text.c_str(), out) < 0 ? E_FAIL : S_OK;
}

HRESULT ReadIndexFile(const char* path, ComPtr<IMCIndex>* index) {
  if (!path || !index) return E_INVALIDARG;
  // Emptied before any work, so after a later failure the caller holds no index from an earlier
  // read.
  index->Reset();
  // Opening at the end makes tellg answer the file size; the seekg below goes back before the
  // read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return ErrnoResult();
  const std::streamoff size = in.tellg();
  if (size < 0) return ErrnoResult();
  // Checked before the vector is allocated, so an oversized file costs no memory.
  if (size > kMaxFileSize) return E_OUTOFMEMORY;
  in.seekg(0);
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  // An empty file skips the read and goes on as size 0, which ReadIndexBytes accepts even with a
  // null pointer; the decoder then decides what an empty input means.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return ErrnoResult();
  return ReadIndexBytes(bytes.data(), bytes.size(), index);
}

// Decodes an index from bytes that hold either an index object or a database. In the second case a
// new index is opened on the database.
HRESULT ReadIndexBytes(const BYTE* data, size_t size, ComPtr<IMCIndex>* index) {
  if ((!data && size) || !index) return E_INVALIDARG;
  index->Reset();
  // This function can be called without ReadIndexFile, so the bound is tested again; it also
  // ensures that the cast to ULONG below loses nothing.
  if (size > size_t(kMaxFileSize)) return E_OUTOFMEMORY;
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, ULONG(size)));
  ComPtr<IUnknown> object;
  HRESULT hr = ReadHSFile(IID_IUnknown, object.PutVoid(), static_cast<IByteReader*>(reader.Get()), FALSE);
  if (FAILED(hr)) return hr;
  // A read can succeed and still give no object; that counts as damaged data, and the
  // QueryInterface below needs a real pointer.
  if (!object) return HS_E_DAMAGED;
  if (SUCCEEDED(object->QueryInterface(IID_IMCIndex, index->PutVoid()))) return S_OK;
  // The stream form of an index is its database's object form: a file
  // holding a database holds the index stored that way.
  ComPtr<IHSDataBase> database;
  hr = object->QueryInterface(IID_IHSDataBase, database.PutVoid());
  return FAILED(hr) ? hr : IndexOnDataBase(database.Get(), index);
}

HRESULT WriteIndexFile(const char* path, IMCIndex* index) {
  if (!path || !index) return E_INVALIDARG;
  BYTE* block = nullptr;
  ULONG size = 0;
  HRESULT hr;
  {
    // The writer got the addresses of block and size. The inner scope ends this reference to it
    // before either is read.
    auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
    hr = WriteHSFile(FALSE, static_cast<IByteWriter*>(writer.Get()), index);
  }
  // The file is opened, and thereby truncated, only after the whole index was serialised. An index
  // that cannot be written out leaves an existing file untouched, whereas a failing disk write can
  // leave a partial one.
  if (SUCCEEDED(hr)) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The flush belongs to the test: data may still sit in the stream's buffer after write, and an
    // error met in the destructor could no longer reach hr.
    if (!file || !file.write(reinterpret_cast<const char*>(block), std::streamsize(size)) || !file.flush())
      hr = ErrnoResult();
  }
  // Reached on success and failure alike; CoTaskMemFree accepts null, so a block that was never
  // allocated needs no test.
  CoTaskMemFree(block);
  return hr;
}
