#include "tasks/carriers.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/com/combstr.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"
#include "storage/arrays/arrays.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringholders.h"

REGISTER_STORABLE_CLASS(CUpdateTask, CLSID_UpdateTask);
REGISTER_STORABLE_CLASS(CDeployAllTask, CLSID_DeployAll);
REGISTER_STORABLE_CLASS(CDeployOneTask, CLSID_DeployOneTask);
REGISTER_STORABLE_CLASS(CUpdateDeployAllTask, CLSID_UpdateDeployAllTask);
REGISTER_STORABLE_CLASS(CCheckConnTask, CLSID_CheckConnTask);
REGISTER_STORABLE_CLASS(CGetFilesForPackageTask, CLSID_GetFilesForPackageTask);

const TaskClassEntry kTaskClasses[kTaskClassCount] = {
    {CLSID_UpdateTask, "Update", kUpdateProgId, "Lumet.Update", "Lumet Update Task", true},
    {CLSID_DeployAll, "DeployAll", kDeployAllProgId, "Lumet.DeployAll", "Lumet Deploy All Task", true},
    {CLSID_DeployOneTask, "DeployOne", kDeployOneProgId, "Lumet.DeployOne", "Lumet Deploy One Task", true},
    {CLSID_UpdateDeployAllTask, "UpdateDeployAll", kUpdateDeployAllProgId, "Lumet.UpdateDeployAll",
     "Lumet Update and Deploy All Task", true},
    // Its passwords never reach the job store: it runs only at once.
    {CLSID_CheckConnTask, "CheckConn", kCheckConnProgId, "Lumet.CheckConn", "Lumet Connection Check", false},
    {CLSID_GetFilesForPackageTask, "GetFilesForPackage", kGetFilesForPackageProgId, "Lumet.GetFilesForPackage",
     "Lumet Get Files For Package Task", true},
};

const TaskClassEntry* FindTaskClass(REFCLSID clsid) {
  for (const TaskClassEntry& entry : kTaskClasses)
    if (IsEqualCLSID(entry.clsid, clsid)) return &entry;
  return nullptr;
}

int ReadTaskRegistrations() {
  int count = 0;
  for (HRESULT hr : {g_registerCUpdateTask, g_registerCDeployAllTask, g_registerCDeployOneTask,
                     g_registerCUpdateDeployAllTask, g_registerCCheckConnTask, g_registerCGetFilesForPackageTask})
    if (SUCCEEDED(hr)) ++count;
  return count;
}

namespace {

std::atomic<const TaskWork*> g_work{nullptr};

// The node keys of the engine tasks.
constexpr LONG kVersionKey = 1;
constexpr LONG kLibraryKey = 2;
constexpr LONG kParentKey = 3;
constexpr LONG kUpdateFlagKey = 4;
constexpr LONG kLevelKey = 5;
constexpr LONG kCidKey = 6;
constexpr LONG kForceKey = 7;
constexpr LONG kPackageKey = 8;
// And of the connection check: the check, then the eleven settings.
constexpr LONG kCheckKey = 2;
constexpr LONG kFirstSettingKey = 3;

// ---- Texts and path objects ------------------------------------------------------------------

// A string object's text (in the computer's ANSI page) as UTF-16.
HRESULT PathOfObject(IUnknown* object, std::u16string* path) {
  if (!object) return E_INVALIDARG;
  std::string text;
  HRESULT hr = StringObjectText(object, &text);
  if (FAILED(hr)) return E_INVALIDARG;
  path->clear();
  if (text.empty()) return S_OK;
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (units <= 0) return E_INVALIDARG;
  path->resize(size_t(units));
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), path->data(), units);
  return path->size() > kTaskMaxPath ? E_INVALIDARG : S_OK;
}

bool HasNul(const std::u16string& text) { return text.find(u'\0') != std::u16string::npos; }

// ---- Stream forms ---------------------------------------------------------------------------

// A counted UTF-16 text of at most maxUnits units and no NUL: damage
// otherwise, or for bytes that are not there.
HRESULT ReadText16(IinStream* stream, ULONG maxUnits, std::u16string* text) {
  DWORD count = 0;
  HRESULT hr = stream->ReadU32(&count);
  if (FAILED(hr)) return hr;
  if (count % 2 || count / 2 > maxUnits) return HS_E_DAMAGED;
  std::vector<BYTE> bytes;
  if (FAILED(hr = ReadExactly(stream, count, &bytes))) return hr;
  text->resize(count / 2);
  for (size_t i = 0; i < text->size(); ++i) (*text)[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return HasNul(*text) ? HS_E_DAMAGED : S_OK;
}

// A counted 8-bit text of at most maxBytes bytes and no NUL.
HRESULT ReadText08(IinStream* stream, ULONG maxBytes, std::string* text) {
  DWORD count = 0;
  HRESULT hr = stream->ReadU32(&count);
  if (FAILED(hr)) return hr;
  if (count > maxBytes) return HS_E_DAMAGED;
  std::vector<BYTE> bytes;
  if (FAILED(hr = ReadExactly(stream, count, &bytes))) return hr;
  WipeText(text);
  text->assign(bytes.begin(), bytes.end());
  SecureZeroMemory(bytes.data(), bytes.size());
  return text->find('\0') != std::string::npos ? HS_E_DAMAGED : S_OK;
}

HRESULT ReadVersion(IinStream* stream) {
  DWORD version = 0;
  const HRESULT hr = stream->ReadU32(&version);
  if (FAILED(hr)) return hr;
  return version == kTaskFormVersion ? S_OK : HS_E_DAMAGED;
}

// ---- Node forms ---------------------------------------------------------------------------

ComPtr<IRHSNodeData> ChildData(IRHSNode* node, LONG key) {
  ComPtr<IRHSNode> child;
  ComPtr<IRHSNodeData> data;
  if (SUCCEEDED(node->GetChild(key, IID_IRHSNode, child.PutVoid())))
    child->GetData(IID_IRHSNodeData, data.PutVoid());
  return data;
}

// A UTF-16 text value of at most maxUnits units; *present false without
// the child (S_OK), damage for anything else.
HRESULT ReadNodeText16(IRHSNode* node, LONG key, ULONG maxUnits, std::u16string* text, bool* present) {
  *present = false;
  text->clear();
  ComPtr<IRHSNode> child;
  if (FAILED(node->GetChild(key, IID_IRHSNode, child.PutVoid()))) return S_OK;
  ComPtr<IRHSNodeData> data = ChildData(node, key);
  ULONG needed = 0;
  if (!data || FAILED(data->GetString16(nullptr, 0, &needed)) || needed == 0 || needed > maxUnits + 1)
    return HS_E_DAMAGED;
  std::vector<WCHAR> buffer(needed);
  if (FAILED(data->GetString16(buffer.data(), needed, &needed))) return HS_E_DAMAGED;
  text->assign(buffer.data());
  *present = true;
  return S_OK;
}

// An 8-bit text value of at most maxBytes bytes, which must be there.
HRESULT ReadNodeText08(IRHSNode* node, LONG key, ULONG maxBytes, std::string* text) {
  ComPtr<IRHSNodeData> data = ChildData(node, key);
  ULONG needed = 0;
  if (!data || FAILED(data->GetString08(nullptr, 0, &needed)) || needed == 0 || needed > maxBytes + 1)
    return HS_E_DAMAGED;
  std::vector<char> buffer(needed);
  if (FAILED(data->GetString08(buffer.data(), needed, &needed))) return HS_E_DAMAGED;
  WipeText(text);
  text->assign(buffer.data());
  SecureZeroMemory(buffer.data(), buffer.size());
  return S_OK;
}

HRESULT ReadNodeGuid(IRHSNode* node, LONG key, GUID* guid) {
  ComPtr<IRHSNodeData> data = ChildData(node, key);
  BYTE bytes[16];
  ULONG length = 0;
  if (!data || FAILED(data->GetBlob(bytes, sizeof bytes, &length)) || length != sizeof bytes) return HS_E_DAMAGED;
  *guid = GuidFromBytes(bytes);
  return S_OK;
}

// A number value, which must be there.
template <typename T, typename Getter>
HRESULT ReadNodeNumber(IRHSNode* node, LONG key, T* value) {
  const HRESULT hr = ReadNodeField(node, Getter(value), {key});
  return FAILED(hr) ? HS_E_DAMAGED : S_OK;
}

HRESULT ReadNodeVersion(IRHSNode* node) {
  DWORD version = 0;
  const HRESULT hr = ReadNodeNumber<DWORD, HSGetU32>(node, kVersionKey, &version);
  if (FAILED(hr)) return hr;
  return version == kTaskFormVersion ? S_OK : HS_E_DAMAGED;
}

IWHSNodePtr& SetGuid(IWHSNodePtr& at, LONG key, const GUID& guid) {
  const auto bytes = GuidToBytes(guid);
  return at.Set(key, HSSetBlob(bytes.data(), ULONG(bytes.size())));
}

}  // namespace

void InstallTaskWork(const TaskWork* work) { g_work = work; }

ComPtr<IUnknown> TaskPathObject(const std::u16string& path) {
  std::string text;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, path.c_str(), int(path.size()), nullptr, 0, nullptr, nullptr);
  if (bytes > 0) {
    text.resize(size_t(bytes));
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), int(path.size()), text.data(), bytes, nullptr, nullptr);
  }
  IRNativeString08Ptr native(text.c_str());
  ComPtr<IUnknown> object;
  if (SUCCEEDED(native.Result()) && native.Get()) native.Get()->QueryInterface(IID_IUnknown, object.PutVoid());
  return object;
}

void WipeText(std::string* text) {
  if (!text) return;
  SecureZeroMemory(text->data(), text->capacity());
  text->clear();
}

void WipeSettings(CCheckConnTask::Settings* settings) {
  for (std::string* text : {&settings->address, &settings->userName, &settings->password, &settings->proxyAddress,
                            &settings->proxyUserName, &settings->proxyPassword, &settings->extraText,
                            &settings->testFile})
    WipeText(text);
}

// ---- CEngineTask ----------------------------------------------------------------------------

CEngineTask::CEngineTask(EngineTaskKind kind) : kind_(kind) {}

CEngineTask::~CEngineTask() { WaitForThreadEnd(); }

const TaskClassEntry& CEngineTask::Class() const {
  switch (kind_) {
    case EngineTaskKind::Update:
      return kTaskClasses[0];
    case EngineTaskKind::DeployAll:
      return kTaskClasses[1];
    case EngineTaskKind::DeployOne:
      return kTaskClasses[2];
    case EngineTaskKind::UpdateDeployAll:
      return kTaskClasses[3];
    case EngineTaskKind::GetFilesForPackage:
      break;
  }
  return kTaskClasses[5];
}

bool CEngineTask::Answers(REFIID riid) const {
  if (IsEqualIID(riid, IID_IMiniTask)) return true;
  if (IsEqualIID(riid, IID_IUpdateTask))
    return kind_ == EngineTaskKind::Update || kind_ == EngineTaskKind::UpdateDeployAll ||
           kind_ == EngineTaskKind::GetFilesForPackage;
  if (IsEqualIID(riid, IID_IDeployOneTask)) return kind_ == EngineTaskKind::DeployOne;
  if (IsEqualIID(riid, IID_IGetFilesForPackageTask)) return kind_ == EngineTaskKind::GetFilesForPackage;
  return false;
}

void* CEngineTask::FindInterface(REFIID riid) {
  if (Answers(riid)) {
    if (IsEqualIID(riid, IID_IDeployOneTask)) return static_cast<IDeployOneTask*>(this);
    if (IsEqualIID(riid, IID_IGetFilesForPackageTask)) return static_cast<IGetFilesForPackageTask*>(this);
    // IMiniTask and IUpdateTask share the first slots of IUpdateTask.
    return static_cast<IUpdateTask*>(this);
  }
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return CMiniTask::FindInterface(riid);
}

HRESULT CEngineTask::Run() {
  const TaskWork* work = g_work.load();
  return work && work->runEngineTask ? work->runEngineTask(this) : E_NOTIMPL;
}

HRESULT CEngineTask::SetLibrary(IUnknown* library) {
  std::u16string path;
  const HRESULT hr = PathOfObject(library, &path);
  if (FAILED(hr) || path.empty()) return E_INVALIDARG;
  Fields fields = Snapshot();
  fields.hasLibrary = true;
  fields.library = path;
  return Apply(fields);
}

HRESULT CEngineTask::SetUpdateFlag(LONG flag) { return Write(&updateFlag_, flag); }

HRESULT CEngineTask::SetIntegrityLevel(WORD level) {
  CMiniTask::SetIntegrityLevel(level);
  return S_OK;
}

HRESULT CEngineTask::SetParentOverride(IUnknown* parent) {
  Fields fields = Snapshot();
  fields.hasParent = parent != nullptr;
  fields.parent.clear();
  if (parent) {
    const HRESULT hr = PathOfObject(parent, &fields.parent);
    if (FAILED(hr) || fields.parent.empty()) return E_INVALIDARG;
  }
  return Apply(fields);
}

HRESULT CEngineTask::SetCid(REFGUID cid) {
  std::lock_guard<std::mutex> guard(lock_);
  cid_ = cid;
  force_ = 0;
  return S_OK;
}

HRESULT CEngineTask::SetCidCount(LONG force) { return Write(&force_, DWORD(force)); }

HRESULT CEngineTask::SetPackage(REFGUID package) { return Write(&package_, GUID(package)); }

std::u16string CEngineTask::LibraryPathText() {
  ComBstr path;
  if (GetLibraryPath(path.Put()) != S_OK || !path.Get()) return {};
  return path.Text();
}

CEngineTask::Fields CEngineTask::Snapshot() {
  Fields f;
  ComBstr library, parent;
  if (GetLibraryPath(library.Put()) == S_OK && library.Get()) {
    f.hasLibrary = true;
    f.library = library.Text();
  }
  if (GetParentOverridePath(parent.Put()) == S_OK && parent.Get()) {
    f.hasParent = true;
    f.parent = parent.Text();
  }
  f.level = IntegrityLevel();
  std::lock_guard<std::mutex> guard(lock_);
  f.updateFlag = DWORD(updateFlag_);
  f.cid = cid_;
  f.force = force_;
  f.package = package_;
  return f;
}

// The paths are kept both as text and as the objects the engine is given.
HRESULT CEngineTask::Apply(const Fields& f) {
  ComPtr<IUnknown> library, parent;
  if (f.hasLibrary && !(library = TaskPathObject(f.library))) return E_OUTOFMEMORY;
  if (f.hasParent && !(parent = TaskPathObject(f.parent))) return E_OUTOFMEMORY;
  HRESULT hr = SetLibraryPath(f.hasLibrary ? f.library.c_str() : nullptr);
  if (SUCCEEDED(hr)) hr = SetParentOverridePath(f.hasParent ? f.parent.c_str() : nullptr);
  if (FAILED(hr)) return hr;
  CMiniTask::SetLibrary(library.Get());
  CMiniTask::SetParentOverride(parent.Get());
  CMiniTask::SetIntegrityLevel(f.level);
  std::lock_guard<std::mutex> guard(lock_);
  updateFlag_ = LONG(f.updateFlag);
  cid_ = f.cid;
  force_ = f.force;
  package_ = f.package;
  return S_OK;
}

HRESULT CEngineTask::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  const Fields f = Snapshot();
  IoutStreamPtr out(stream);
  out.WriteU32(kTaskFormVersion).WriteString16(f.hasLibrary ? f.library.c_str() : u"");
  out.WriteU08(f.hasParent ? 1 : 0);
  if (f.hasParent) out.WriteString16(f.parent.c_str());
  out.WriteU32(f.updateFlag).WriteU16(f.level).WriteGUID(&f.cid).WriteU32(f.force).WriteGUID(&f.package);
  return out.Result();
}

HRESULT CEngineTask::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  Fields f;
  HRESULT hr = ReadVersion(stream);
  if (SUCCEEDED(hr)) hr = ReadText16(stream, kTaskMaxPath, &f.library);
  f.hasLibrary = !f.library.empty();
  BYTE present = 0;
  if (SUCCEEDED(hr)) hr = stream->ReadU08(&present);
  if (SUCCEEDED(hr) && present > 1) hr = HS_E_DAMAGED;
  f.hasParent = present == 1;
  if (SUCCEEDED(hr) && f.hasParent) hr = ReadText16(stream, kTaskMaxPath, &f.parent);
  if (SUCCEEDED(hr) && f.hasParent && f.parent.empty()) hr = HS_E_DAMAGED;
  if (SUCCEEDED(hr)) hr = stream->ReadU32(&f.updateFlag);
  if (SUCCEEDED(hr)) hr = stream->ReadU16(&f.level);
  if (SUCCEEDED(hr)) hr = stream->ReadGUID(&f.cid);
  if (SUCCEEDED(hr)) hr = stream->ReadU32(&f.force);
  if (SUCCEEDED(hr)) hr = stream->ReadGUID(&f.package);
  if (FAILED(hr)) return hr;
  return Apply(f);
}

HRESULT CEngineTask::SaveWithClassId(IoutStream* stream) { return SaveStreamWithClassId(this, stream, Class().clsid); }

HRESULT CEngineTask::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  const Fields f = Snapshot();
  IWHSNodePtr at(node);
  at.SetU32(kVersionKey, kTaskFormVersion);
  if (f.hasLibrary) at.Set(kLibraryKey, HSSetString16(f.library.c_str()));
  if (f.hasParent) at.Set(kParentKey, HSSetString16(f.parent.c_str()));
  at.SetU32(kUpdateFlagKey, f.updateFlag).SetU16(kLevelKey, f.level);
  SetGuid(at, kCidKey, f.cid).SetU32(kForceKey, f.force);
  SetGuid(at, kPackageKey, f.package);
  return at.Result();
}

HRESULT CEngineTask::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  Fields f;
  HRESULT hr = ReadNodeVersion(node);
  if (SUCCEEDED(hr)) hr = ReadNodeText16(node, kLibraryKey, kTaskMaxPath, &f.library, &f.hasLibrary);
  if (SUCCEEDED(hr)) hr = ReadNodeText16(node, kParentKey, kTaskMaxPath, &f.parent, &f.hasParent);
  if (SUCCEEDED(hr) && ((f.hasLibrary && f.library.empty()) || (f.hasParent && f.parent.empty()))) hr = HS_E_DAMAGED;
  if (SUCCEEDED(hr)) hr = ReadNodeNumber<DWORD, HSGetU32>(node, kUpdateFlagKey, &f.updateFlag);
  if (SUCCEEDED(hr)) hr = ReadNodeNumber<WORD, HSGetU16>(node, kLevelKey, &f.level);
  if (SUCCEEDED(hr)) hr = ReadNodeGuid(node, kCidKey, &f.cid);
  if (SUCCEEDED(hr)) hr = ReadNodeNumber<DWORD, HSGetU32>(node, kForceKey, &f.force);
  if (SUCCEEDED(hr)) hr = ReadNodeGuid(node, kPackageKey, &f.package);
  if (FAILED(hr)) return hr;
  return Apply(f);
}

HRESULT CEngineTask::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, Class().clsid); }

// ---- CCheckConnTask -------------------------------------------------------------------------

CCheckConnTask::CCheckConnTask() : CMiniTask(false) {}

CCheckConnTask::~CCheckConnTask() {
  WaitForThreadEnd();
  WipeSettings(&settings_);
}

void* CCheckConnTask::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_ICheckConnTask)) return static_cast<ICheckConnTask*>(this);
  if (IsEqualIID(riid, IID_ICheckConnSettings)) return static_cast<ICheckConnSettings*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return CMiniTask::FindInterface(riid);
}

HRESULT CCheckConnTask::Execute(IUnknown* host) {
  const HRESULT hr = CMiniTask::Execute(host);
  return FAILED(hr) ? hr : Result();
}

HRESULT CCheckConnTask::Run() {
  const TaskWork* work = g_work.load();
  const HRESULT hr = work && work->runCheck ? work->runCheck(this) : E_NOTIMPL;
  WipePasswords();
  return hr;
}

HRESULT CCheckConnTask::SetCheck(REFGUID check) {
  std::lock_guard<std::mutex> guard(lock_);
  check_ = check;
  return S_OK;
}

HRESULT CCheckConnTask::SetText(std::string Settings::*field, const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length > kCheckConnMaxText) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  WipeText(&(settings_.*field));
  (settings_.*field).assign(text, length);
  return S_OK;
}

HRESULT CCheckConnTask::SetAddress(const char* text) { return SetText(&Settings::address, text); }
HRESULT CCheckConnTask::SetUserName(const char* text) { return SetText(&Settings::userName, text); }
HRESULT CCheckConnTask::SetPassword(const char* text) { return SetText(&Settings::password, text); }
HRESULT CCheckConnTask::SetProxyAddress(const char* text) { return SetText(&Settings::proxyAddress, text); }
HRESULT CCheckConnTask::SetProxyUserName(const char* text) { return SetText(&Settings::proxyUserName, text); }
HRESULT CCheckConnTask::SetProxyPassword(const char* text) { return SetText(&Settings::proxyPassword, text); }
HRESULT CCheckConnTask::SetExtraText(const char* text) { return SetText(&Settings::extraText, text); }
HRESULT CCheckConnTask::SetTestFile(const char* text) { return SetText(&Settings::testFile, text); }

HRESULT CCheckConnTask::SetPort(WORD port) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.port = port;
  return S_OK;
}

HRESULT CCheckConnTask::SetOption(LONG option) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.option = DWORD(option);
  return S_OK;
}

HRESULT CCheckConnTask::SetProxyPort(WORD port) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.proxyPort = port;
  return S_OK;
}

GUID CCheckConnTask::Check() {
  std::lock_guard<std::mutex> guard(lock_);
  return check_;
}

CCheckConnTask::Settings CCheckConnTask::CopySettings() {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_;
}

bool CCheckConnTask::PasswordsWiped() {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_.password.empty() && settings_.proxyPassword.empty();
}

void CCheckConnTask::WipePasswords() {
  std::lock_guard<std::mutex> guard(lock_);
  WipeText(&settings_.password);
  WipeText(&settings_.proxyPassword);
}

HRESULT CCheckConnTask::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  Settings s = CopySettings();
  const GUID check = Check();
  IoutStreamPtr out(stream);
  out.WriteU32(kTaskFormVersion).WriteGUID(&check);
  out.WriteString08(s.address.c_str()).WriteString08(s.userName.c_str()).WriteString08(s.password.c_str());
  out.WriteU16(s.port).WriteU32(s.option);
  out.WriteString08(s.proxyAddress.c_str()).WriteString08(s.proxyUserName.c_str());
  out.WriteString08(s.proxyPassword.c_str()).WriteU16(s.proxyPort);
  out.WriteString08(s.extraText.c_str()).WriteString08(s.testFile.c_str());
  WipeSettings(&s);
  return out.Result();
}

HRESULT CCheckConnTask::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  Settings s;
  GUID check{};
  HRESULT hr = ReadVersion(stream);
  if (SUCCEEDED(hr)) hr = stream->ReadGUID(&check);
  for (std::string Settings::*field : {&Settings::address, &Settings::userName, &Settings::password})
    if (SUCCEEDED(hr)) hr = ReadText08(stream, kCheckConnMaxText, &(s.*field));
  if (SUCCEEDED(hr)) hr = stream->ReadU16(&s.port);
  if (SUCCEEDED(hr)) hr = stream->ReadU32(&s.option);
  for (std::string Settings::*field : {&Settings::proxyAddress, &Settings::proxyUserName, &Settings::proxyPassword})
    if (SUCCEEDED(hr)) hr = ReadText08(stream, kCheckConnMaxText, &(s.*field));
  if (SUCCEEDED(hr)) hr = stream->ReadU16(&s.proxyPort);
  for (std::string Settings::*field : {&Settings::extraText, &Settings::testFile})
    if (SUCCEEDED(hr)) hr = ReadText08(stream, kCheckConnMaxText, &(s.*field));
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> guard(lock_);
    check_ = check;
    std::swap(settings_, s);
  }
  WipeSettings(&s);
  return hr;
}

HRESULT CCheckConnTask::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(this, stream, CLSID_CheckConnTask);
}

// Node: the version at key 1, the check at key 2 (a blob of 16 bytes),
// then the settings in the setters' order from key 3: texts as 8-bit text
// values, the ports as U16 and the option as U32.
HRESULT CCheckConnTask::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  Settings s = CopySettings();
  const GUID check = Check();
  IWHSNodePtr at(node);
  at.SetU32(kVersionKey, kTaskFormVersion);
  SetGuid(at, kCheckKey, check);
  LONG key = kFirstSettingKey;
  for (const std::string* text : {&s.address, &s.userName, &s.password}) at.Set(key++, HSSetString08(text->c_str()));
  at.SetU16(key++, s.port);
  at.SetU32(key++, s.option);
  for (const std::string* text : {&s.proxyAddress, &s.proxyUserName, &s.proxyPassword})
    at.Set(key++, HSSetString08(text->c_str()));
  at.SetU16(key++, s.proxyPort);
  for (const std::string* text : {&s.extraText, &s.testFile}) at.Set(key++, HSSetString08(text->c_str()));
  WipeSettings(&s);
  return at.Result();
}

HRESULT CCheckConnTask::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  Settings s;
  GUID check{};
  HRESULT hr = ReadNodeVersion(node);
  if (SUCCEEDED(hr)) hr = ReadNodeGuid(node, kCheckKey, &check);
  LONG key = kFirstSettingKey;
  for (std::string Settings::*field : {&Settings::address, &Settings::userName, &Settings::password})
    if (SUCCEEDED(hr)) hr = ReadNodeText08(node, key++, kCheckConnMaxText, &(s.*field));
  if (SUCCEEDED(hr)) hr = ReadNodeNumber<WORD, HSGetU16>(node, key++, &s.port);
  if (SUCCEEDED(hr)) hr = ReadNodeNumber<DWORD, HSGetU32>(node, key++, &s.option);
  for (std::string Settings::*field : {&Settings::proxyAddress, &Settings::proxyUserName, &Settings::proxyPassword})
    if (SUCCEEDED(hr)) hr = ReadNodeText08(node, key++, kCheckConnMaxText, &(s.*field));
  if (SUCCEEDED(hr)) hr = ReadNodeNumber<WORD, HSGetU16>(node, key++, &s.proxyPort);
  for (std::string Settings::*field : {&Settings::extraText, &Settings::testFile})
    if (SUCCEEDED(hr)) hr = ReadNodeText08(node, key++, kCheckConnMaxText, &(s.*field));
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> guard(lock_);
    check_ = check;
    std::swap(settings_, s);
  }
  WipeSettings(&s);
  return hr;
}

HRESULT CCheckConnTask::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, CLSID_CheckConnTask); }
