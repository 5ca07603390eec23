/*
 * Keeps a package's flags, expressions, default path and last notification id, moves them to and
 * from the node and stream forms, and reads notification and description texts from files that
 * belong to the package. The object holds references to its expression, path and id map objects,
 * while attributes, base package and library files are links on its record, so link work needs
 * that record first. Questions the package can't answer itself go up the base chain, guarded by a
 * walk step. The text readers share one path: find a file by name, check its location, join it to
 * the caller's folder, then parse.
 */
#include "index/package.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "index/engineservices.h"
#include "index/indexenums.h"
#include "index/logicexpr.h"
#include "index/packagewalk.h"
#include "platform/nls/nls.h"
#include "storage/status.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringconvert.h"
#include "storage/strings/stringholders.h"
#include "storage/util/relativelocation.h"

REGISTER_INDEX_CLASS(CPackage);

namespace {

// These keys are part of the saved node form that both node methods use; a changed number would
// make Load miss the child in existing nodes and fall back to the default without an error.
constexpr LONG kFlagsKey = 11;
constexpr LONG kPackageExprKey = 12;
constexpr LONG kComponentExprKey = 13;
constexpr LONG kDefCidPathKey = 14;
constexpr LONG kLastNotificationKey = 15;

// Link keys on the package's record. They are saved with the record, so renumbering one would
// detach the links already stored under it.
constexpr DWORD kAttributesList = 1;
constexpr DWORD kBasePackageLink = 3;
constexpr DWORD kDeployDllLink = 4;
constexpr DWORD kConfigDllLink = 5;

template <typename I>
void Drop(I** field) {
  // Nulling after the release lets the same field be dropped twice, as happens when a Load has
  // cleared the fields and the destructor clears them again.
  if (*field) (*field)->Release();
  *field = nullptr;
}

// The format id is used as an interface id: a stream marks its version by answering QueryInterface
// for it. A success that comes with a null pointer still counts as no.
bool AnswersFormat(IUnknown* stream, const GUID& format) {
  ComPtr<IUnknown> answer;
  return SUCCEEDED(stream->QueryInterface(format, answer.PutVoid())) && answer;
}

// A string object's text in the ANSI code page, widened with that code
// page; S_OK with the empty text for an empty one.
HRESULT WideAnsiText(ComPtr<IUnknown> object, std::u16string* text) {
  // Detach passes the caller's reference on to native, so the object is not released twice.
  IRNativeString08Ptr native(object.Detach());
  const CMBCSString narrow = native.ToMBCSString();
  if (FAILED(native.Result())) return native.Result();
  // The buffer can be null, and building a std::u16string from a null pointer is undefined, hence
  // the test on the next line. The copy stops at the first zero character.
  const CUnicodeString wide(narrow);
  *text = wide.GetBuffer() ? std::u16string(wide.GetBuffer()) : std::u16string();
  return S_OK;
}

// The run-time library's lower-casing of the C locale.
void LowerCase(std::u16string* text) {
  // Changes A to Z and leaves other letters, such as accented capitals, as they are, so the result
  // doesn't depend on the user's locale.
  for (char16_t& c : *text)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
}

// One more line of a notification text.
void AppendLine(std::u16string* text, const std::u16string& line) {
  if (!text->empty()) *text += u"\r\n";
  *text += line;
}

// *text = a new system string with result when result is not empty.
HRESULT HandOutText(const std::u16string& result, BSTR* text) {
  // An empty result is a success that leaves *text unwritten; a caller that wants to recognise it
  // must set *text to null beforehand.
  if (result.empty()) return S_OK;
  // The system string belongs to the caller, who frees it with SysFreeString.
  BSTR made = SysAllocStringLen(result.data(), UINT(result.size()));
  if (!made) return E_OUTOFMEMORY;
  *text = made;
  return S_OK;
}

}  // namespace

CPackage::CPackage(HRESULT* hr) : CIndexObjectImpl(hr) {
  if (hr && FAILED(*hr)) return;
  componentExpr_ = nullptr;
  packageExpr_ = nullptr;
  defaultCidPath_ = nullptr;
  // A new package starts with no flags, unlike one loaded from a node without the flags child,
  // which starts with kPackageDefaultNodeFlags.
  flags_ = 0;
  lastNotificationId_ = 0;
}

CPackage::~CPackage() {
  ReleaseFields();
  // The id map is dropped here and not in ReleaseFields, because both Load methods call that one
  // and the map is no part of the stored package.
  Drop(&importIdMap_);
}

void CPackage::ReleaseFields() {
  Drop(&componentExpr_);
  Drop(&packageExpr_);
  Drop(&defaultCidPath_);
}

void* CPackage::FindInterface(REFIID riid) {
  // Each interface base has its own address inside the object. The result is a void pointer, so
  // the cast to the exact base must happen here.
  if (IsEqualIID(riid, IID_IPackage)) return static_cast<IPackage*>(this);
  if (IsEqualIID(riid, IID_IHashable)) return static_cast<IHashable*>(this);
  if (IsEqualIID(riid, IID_IHSImportIdMapTarget)) return static_cast<IHSImportIdMapTarget*>(this);
  return CIndexObjectImpl::FindInterface(riid);
}

HRESULT CPackage::SetFlag(BYTE bit, DWORD on) {
  // Nonzero on sets the bit, zero clears it, and the other bits stay. With flags 0x42, clearing
  // 0x40 gives 0x42 & ~0x40 = 0x02. The cast narrows the int that the operators yield.
  flags_ = BYTE(on ? (flags_ | bit) : (flags_ & ~bit));
  return S_OK;
}

// The node form.

// Missing or unreadable own children are no failure: the fields stay
// null, the flags 2 and the last notification id 0.
HRESULT CPackage::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  ReleaseFields();
  // Set before the flags child is read, so that an absent child means this value; Save relies on
  // that when it leaves the child out.
  flags_ = kPackageDefaultNodeFlags;
  IU32Array** arrays[] = {&packageExpr_, &componentExpr_};
  const LONG arrayKeys[] = {kPackageExprKey, kComponentExprKey};
  for (int i = 0; i < 2; ++i)
    if (FAILED(CreateObjectAtPath(node, IID_IU32Array, reinterpret_cast<void**>(arrays[i]), {arrayKeys[i]})))
      Drop(arrays[i]);
  LoadObjectField(node, kDefCidPathKey, &defaultCidPath_);
  // Read into a local, so a failed read can't disturb the default already in flags_.
  BYTE flags = 0;
  if (SUCCEEDED(ReadFieldAt(node, kFlagsKey, HSGetU08(&flags)))) flags_ = flags;
  const HRESULT hr = LoadCommon(node);
  if (FAILED(hr)) return hr;
  lastNotificationId_ = 0;
  DWORD last = 0;
  if (SUCCEEDED(ReadFieldAt(node, kLastNotificationKey, HSGetU32(&last)))) lastNotificationId_ = last;
  return hr;
}

HRESULT CPackage::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  HRESULT hr = SaveObjectField(node, kPackageExprKey, packageExpr_);
  if (SUCCEEDED(hr)) hr = SaveObjectField(node, kComponentExprKey, componentExpr_);
  if (SUCCEEDED(hr)) hr = SaveObjectField(node, kDefCidPathKey, defaultCidPath_);
  if (FAILED(hr)) return hr;
  // Removing the child, instead of just not writing it, also clears a value left by an earlier
  // save into the same node. Flags 0x02 leave no child; flags 0x06 are written as 6.
  if (flags_ == kPackageDefaultNodeFlags)
    node->RemoveChild(kFlagsKey);
  else
    hr = SetNodePathValue(node, HSSetU08(flags_), {kFlagsKey});
  if (SUCCEEDED(hr)) hr = SaveCommon(node);
  if (FAILED(hr)) return hr;
  // Zero is what Load assumes for an absent child, so the old child is removed and nothing is
  // written.
  if (lastNotificationId_ == 0) {
    node->RemoveChild(kLastNotificationKey);
    return S_OK;
  }
  return SetNodePathValue(node, HSSetU32(lastNotificationId_), {kLastNotificationKey});
}

// The stream form. A stream that answers the version-1 format id holds no
// last notification id; every other stream holds it.

HRESULT CPackage::Load(IinStream* stream) {
  ReleaseFields();
  flags_ = kPackageDefaultNodeFlags;
  if (!stream) return E_INVALIDARG;
  IU32Array* component = nullptr;
  IU32Array* package = nullptr;
  IinStreamPtr in(stream);
  // The reading order must match the writing order in Save: path, component expression, package
  // expression, flags. Swapping the two expressions would go unnoticed, as both are read as the
  // same interface.
  in.ReadObject(reinterpret_cast<void**>(&defaultCidPath_))
      .ReadObject(IID_IU32Array, reinterpret_cast<void**>(&component))
      .ReadObject(IID_IU32Array, reinterpret_cast<void**>(&package))
      .ReadU08(&flags_);
  // Stored before the result is tested, so that objects read ahead of a failure are owned by the
  // fields and released with them.
  componentExpr_ = component;
  packageExpr_ = package;
  lastNotificationId_ = 0;
  if (!AnswersFormat(stream, FORMAT_ID_DATABASE_V1)) in.ReadU32(&lastNotificationId_);
  if (FAILED(in.Result())) return in.Result();
  const HRESULT hr = LoadCommon(stream);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPackage::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  IoutStreamPtr out(stream);
  out.WriteObject(defaultCidPath_).WriteObject(componentExpr_).WriteObject(packageExpr_).WriteU08(flags_);
  // This test must stay the mirror of the one in Load. If they differed, the reader would take the
  // first four bytes of the common part for the id, or the id for the common part.
  if (SUCCEEDED(out.Result()) && !AnswersFormat(stream, FORMAT_ID_DATABASE_V1)) out.WriteU32(lastNotificationId_);
  return FAILED(out.Result()) ? out.Result() : SaveCommon(stream);
}

// Links.

HRESULT CPackage::AddAttribute(IUnknown* attribute) {
  if (!attribute) return E_INVALIDARG;
  const HRESULT hr = AddMember(kAttributesList, attribute);
  // Runs after the link so that it sees the new attribute. The caller gets the link's result, not
  // this one's.
  UpdateComplete();
  return hr;
}

HRESULT CPackage::RemoveAttribute(IUnknown* attribute) {
  if (!attribute) return E_INVALIDARG;
  return RemoveMember(kAttributesList, attribute);
}

HRESULT CPackage::SetBasePackage(IUnknown* package) {
  if (!package) return E_INVALIDARG;
  if (!Record()) return E_UNEXPECTED;
  ComPtr<IPackage> base;
  HRESULT hr = package->QueryInterface(IID_IPackage, base.PutVoid());
  // The check must come before the link: a package that reaches itself through its base would send
  // the recursive walks round in a circle.
  if (SUCCEEDED(hr)) hr = RefuseCycle(base.Get());
  if (FAILED(hr)) return hr;
  DWORD key = kBasePackageLink;
  hr = LinkObject(&key, 0, package);
  return FAILED(hr) ? hr : UpdateExtensions();
}

HRESULT CPackage::GetBasePackage(REFIID riid, void** ppv) { return GetLinkObject(kBasePackageLink, riid, ppv); }
HRESULT CPackage::GetDeployDLL(REFIID riid, void** ppv) { return GetLinkObject(kDeployDllLink, riid, ppv); }
HRESULT CPackage::GetConfigDLL(REFIID riid, void** ppv) { return GetLinkObject(kConfigDllLink, riid, ppv); }

HRESULT CPackage::SetDeployDLL(IUnknown* file) {
  if (!file) return E_INVALIDARG;
  DWORD key = kDeployDllLink;
  const HRESULT hr = LinkObject(&key, 0, file);
  UpdateComplete();
  return hr;
}

HRESULT CPackage::SetConfigDLL(IUnknown* file) {
  if (!file) return E_INVALIDARG;
  DWORD key = kConfigDllLink;
  const HRESULT hr = LinkObject(&key, 0, file);
  UpdateComplete();
  return hr;
}

// The nearest path up the base chain.
HRESULT CPackage::GetDefCIDPath(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // The package's own path wins over any base's. If A and its base B have none but B's base C
  // does, A asks B, B asks C, and C's path is handed out.
  if (defaultCidPath_) return defaultCidPath_->QueryInterface(riid, ppv);
  // The step lives until the method returns and so spans the recursive call below; its result can
  // refuse the walk before the base is asked.
  CPackageWalkStep step(PackageWalk::kDefCIDPath, this);
  if (FAILED(step.Result())) return step.Result();
  ComPtr<IPackage> base;
  HRESULT hr = GetBasePackage(IID_IPackage, base.PutVoid());
  return FAILED(hr) ? hr : base->GetDefCIDPath(riid, ppv);
}

// Membership of the attributes only: own ones, then the base package's,
// then the extensions'.
HRESULT CPackage::HasAttribute(const GUID* mcidid) {
  if (!mcidid) return E_INVALIDARG;
  if (!Record()) return E_UNEXPECTED;
  CPackageWalkStep step(PackageWalk::kHasAttribute, this);
  if (FAILED(step.Result())) return step.Result();
  ComPtr<IHSDataBase> database;
  ComPtr<IHSDataBaseRecord> attribute;
  HRESULT hr = DataBase(&database);
  if (SUCCEEDED(hr)) hr = database->GetObjectByMCIDID(mcidid, IID_IHSDataBaseRecord, attribute.PutVoid());
  // An attribute that the database doesn't hold can't be linked to any package in it, so the
  // answer is no without a walk.
  if (hr == HS_E_ABSENT) return S_FALSE;
  DWORD id = 0;
  ComPtr<IAttributeEnum> own;
  ComPtr<IU32Array> ids;
  if (SUCCEEDED(hr)) hr = attribute->GetId(&id);
  if (SUCCEEDED(hr)) hr = EnumMembers(kAttributesList, CLSID_CAttributeEnum, IID_IAttributeEnum, own.PutVoid());
  if (SUCCEEDED(hr)) hr = own->GetIdList(IID_IU32Array, ids.PutVoid());
  if (SUCCEEDED(hr)) hr = ids->Find(id, nullptr);
  // Find answers S_FALSE when the id is not among the own attributes. S_OK and failures are final;
  // S_FALSE alone leads on to the base and extensions.
  if (hr != S_FALSE) return hr;
  HRESULT answer = S_FALSE;
  hr = ForBaseAndExtensions([&](IPackage* package) {
    answer = package->HasAttribute(mcidid);
    return answer == S_FALSE ? S_OK : E_ABORT;  // E_ABORT: the first other answer ends the walk
  });
  // E_ABORT is the visitor's own stop signal, so answer holds the real outcome, be it S_OK or a
  // failure. Another failure comes from the walk itself and is returned as it is.
  return hr == E_ABORT || hr == S_OK ? answer : hr;
}

HRESULT CPackage::DataBase(ComPtr<IHSDataBase>* database) {
  if (!Record()) return E_UNEXPECTED;
  return Record()->GetDataBase(IID_IHSDataBase, database->PutVoid());
}

// The last notification id.

HRESULT CPackage::SetLastNotificationId(DWORD id) {
  lastNotificationId_ = id;
  return S_OK;
}

HRESULT CPackage::GetLastNotificationId(DWORD* id) {
  if (!id) return E_INVALIDARG;
  *id = lastNotificationId_;
  return S_OK;
}

HRESULT CPackage::SetImportIdMap(IUnknown* idMap) {
  // The old map goes first, so after a null argument or a failed query the package holds no map
  // rather than a stale one.
  Drop(&importIdMap_);
  if (!idMap) return S_OK;
  HRESULT hr = idMap->QueryInterface(IID_IU32u32Array, reinterpret_cast<void**>(&importIdMap_));
  if (FAILED(hr)) importIdMap_ = nullptr;
  return hr;
}

// The package's files.

HRESULT CPackage::FindFileLocation(const std::u16string& name, std::u16string* location) {
  location->clear();
  ComPtr<IIndexFileEnum> files;
  HRESULT hr = EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (FAILED(hr)) return hr;
  files->Reset();
  hr = ForEachItem(files.Get(), [&](IIndexFile* file) {
    ComPtr<IUnknown> fileName;
    std::u16string text;
    // A file whose name can't be read is passed over, while a matching file whose location can't
    // be read ends the search with that failure.
    if (FAILED(file->GetName(IID_IZarnStringArray, fileName.PutVoid())) ||
        FAILED(WideAnsiText(std::move(fileName), &text)))
      return S_OK;
    LowerCase(&text);
    // A substring test against the lowered file name, so name itself must be given in lower case:
    // "notes.xml" finds "My_Notes.XML", but "Notes.xml" finds nothing.
    if (text.find(name) == std::u16string::npos) return S_OK;
    ComPtr<IUnknown> where;
    HRESULT step = file->GetLocation(IID_IRStringData, where.PutVoid());
    if (SUCCEEDED(step)) step = WideAnsiText(std::move(where), location);
    return FAILED(step) ? step : S_FALSE;  // the first match ends the walk
  });
  // Turns the S_FALSE that ended the walk at a match into S_OK; callers tell a match from none by
  // whether location is empty.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPackage::PackageFilePath(const std::u16string& name, LPCWSTR folder, std::u16string* path) {
  path->clear();
  std::u16string location;
  HRESULT hr = FindFileLocation(name, &location);
  if (FAILED(hr)) return hr;
  if (location.empty()) return S_FALSE;
  // The location comes from the index and is joined to folder without a separator, so it is
  // checked before the join, and folder must end with its own: "C:\lib\" and "docs\a.xml" give
  // "C:\lib\docs\a.xml".
  hr = CheckRelativeLocation(location);
  if (FAILED(hr)) return hr;
  *path = std::u16string(folder) + location;
  return S_OK;
}

// The notifications.

HRESULT CPackage::GetNotifications(BSTR* text, LPCWSTR folder, BOOL all) {
  return GetNotificationsForLanguage(text, folder, all, u"en");
}

HRESULT CPackage::GetNotificationsEx(BSTR* text, LPCWSTR folder, BOOL all, DWORD sinceId, DWORD* maxId) {
  return GetNotificationsExForLanguage(text, folder, all, u"en", sinceId, maxId);
}

// Every reported message moves the last notification id to its id.
HRESULT CPackage::GetNotificationsForLanguage(BSTR* text, LPCWSTR folder, BOOL all, LPCWSTR language) {
  if (!text || !folder) return E_POINTER;
  return ComGuard([&] {
    std::u16string path;
    HRESULT hr = PackageFilePath(PackageNotificationFileName(), folder, &path);
    // S_FALSE means the package has no such file, which is a normal case here: the call succeeds
    // without text.
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    CNotificationReader reader(0);
    if (!reader.Load(path.c_str())) return E_UNEXPECTED;
    std::u16string result;
    while (reader.NextMessage()) {
      DWORD id = 0;
      if (!reader.GetMessageId(&id)) return E_UNEXPECTED;
      // The stored id moves during the loop. Starting at 5 with messages 4, 6 and 7, the first is
      // skipped, the others are reported, and 7 is kept. With all set, nothing is skipped.
      if (lastNotificationId_ >= id && !all) continue;
      NotificationMessage message;
      if (!reader.ReadMessageForLanguage(&message, language)) return E_UNEXPECTED;
      SetLastNotificationId(id);
      std::u16string line;
      if (!reader.FormatText(&message, &line)) return E_UNEXPECTED;
      AppendLine(&result, line);
    }
    return HandOutText(result, text);
  });
}

// The global notifications after sinceId; the last notification id is
// neither read nor changed, *maxId only raised.
HRESULT CPackage::GetNotificationsExForLanguage(BSTR* text, LPCWSTR folder, BOOL all, LPCWSTR language,
                                                DWORD sinceId, DWORD* maxId) {
  if (!text || !folder || !maxId) return E_POINTER;
  return ComGuard([&] {
    std::u16string path;
    HRESULT hr = PackageFilePath(PackageNotificationExFileName(), folder, &path);
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    CNotificationReader reader(1);
    if (!reader.Load(path.c_str())) return E_UNEXPECTED;
    std::u16string result;
    std::vector<std::u16string> kept;
    while (reader.NextMessage()) {
      DWORD id = 0;
      if (!reader.GetMessageId(&id)) return E_UNEXPECTED;
      // Compares with the fixed sinceId, not the growing *maxId, so the order of messages doesn't
      // matter: with sinceId 5, messages 8 and 6 are both reported.
      if (sinceId >= id && !all) continue;
      NotificationMessage message;
      if (!reader.ReadMessageForLanguage(&message, language)) return E_UNEXPECTED;
      // *maxId is read before it is written, so the caller must give it a starting value. Starting
      // at 5, ids 8 and 6 leave it at 8.
      if (*maxId < id) *maxId = id;
      std::u16string line;
      if (!reader.FormatText(&message, &line)) return E_UNEXPECTED;
      if (all)
        kept.push_back(std::move(line));
      else
        AppendLine(&result, line);
    }
    // With all set the lines come out in reverse file order: messages 1, 2, 3 give the text 3, 2,
    // 1. Without it they keep file order, and kept is empty here.
    for (auto line = kept.rbegin(); line != kept.rend(); ++line) AppendLine(&result, *line);
    return HandOutText(result, text);
  });
}

// The own description, else the text of the package's description file
// as a new translatable string in the ANSI code page.
HRESULT CPackage::GetDescriptionEx(REFIID riid, void** ppv, LPCWSTR folder) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  HRESULT hr = GetDescription(riid, ppv);
  // Absence alone leads on to the file; a description that was found, or any other failure, is
  // returned at once.
  if (hr != HS_E_ABSENT) return hr;
  if (!folder) return E_POINTER;
  return ComGuard([&] {
    std::u16string path;
    HRESULT step = PackageFilePath(PackageDescriptionFileName(), folder, &path);
    if (FAILED(step)) return step;
    // S_FALSE would pass for success while *ppv is still null, so a missing description file is
    // turned into a failure, unlike in the notification methods.
    if (step != S_OK) return E_UNEXPECTED;
    CDescriptionReader reader;
    std::u16string description;
    if (!reader.Load(path.c_str()) || !reader.GetDescription(&description)) return E_UNEXPECTED;
    char* narrow = nullptr;
    ULONG length = ULONG(description.size());
    step = UnicodeToMultiByteBuffer(description.data(), &narrow, CP_ACP, &length);
    if (FAILED(step)) return step;
    auto data = ComPtr<CZarnStringData>::Adopt(new (std::nothrow) CZarnStringData);
    step = data ? data->SetString08(kStringNativeOrder, narrow, length, STRING_ANSI, 0, 0) : E_OUTOFMEMORY;
    // Freed before the status is tested, so the buffer is released also when the allocation or
    // SetString08 failed.
    std::free(narrow);
    if (FAILED(step)) return step;
    auto translatable = ComPtr<CTranslatableString>::Adopt(new (std::nothrow) CTranslatableString);
    if (!translatable) return E_OUTOFMEMORY;
    step = translatable->Add(static_cast<IWStringData*>(data.Get()), nullptr);
    // QueryInterface gives the caller a reference of its own; the local one ends with this scope,
    // and a refused riid thereby destroys the new string.
    return FAILED(step) ? step : translatable->QueryInterface(riid, ppv);
  });
}
