#include "console/dialogs/items/routines.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/cid/deployment.h"
#include "engine/cid/verifiedload.h"
#include "engine/report/packageusage.h"
#include "libfiles/localvfs.h"
#include "mobrey/types.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "console/res/strings.h"
#include "platform/ui/resources.h"
#include "platform/ui/services.h"
#include "platform/win32/message.h"
#include "platform/win32/timeapi.h"
#include "storage/strings/stringholders.h"
#include "storage/util/relativelocation.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameText(const std::string& a, const std::string& b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                  reinterpret_cast<const unsigned char*>(b.c_str())) == 0;
}

// The package default path without leading separators, or empty when it is
// no location below a root.
std::string RelativePartOf(std::string_view defaultPath) {
  std::string relative = CanonicalizePath(defaultPath);
  if (relative.empty()) return relative;
  // The rule wants the location as the index gives files: below the root,
  // starting with one separator.
  const std::string asLocation = relative[0] == '\\' ? relative : "\\" + relative;
  if (FAILED(CheckRelativeLocation(asLocation))) return std::string();
  const size_t first = relative.find_first_not_of('\\');
  return first == std::string::npos ? std::string() : relative.substr(first);
}

HRESULT LocationOf(IDistribution* cid, std::string* text) {
  ComPtr<IUnknown> location;
  HRESULT hr = cid->GetObject(IID_IUnknown, location.PutVoid());
  return FAILED(hr) ? hr : StringObjectText(location.Get(), text);
}

// The verified copy's native path: the file's location checked and joined
// to the library by the library's own file system, which keeps every
// locator below its root.
HRESULT NativePathOfFile(const char* libraryPath, IIndexFile* file, std::string* path) {
  ComPtr<IUnknown> location;
  HRESULT hr = file->GetLocation(IID_IUnknown, location.PutVoid());
  std::string text;
  if (SUCCEEDED(hr)) hr = StringObjectText(location.Get(), &text);
  if (FAILED(hr)) return hr;
  if (text.empty()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  hr = CheckRelativeLocation(text);
  if (FAILED(hr)) return hr;
  auto* vfs = new (std::nothrow) CLocalVFS(libraryPath);
  if (!vfs) return E_OUTOFMEMORY;
  ComPtr<IWVFS> library = ComPtr<IWVFS>::Adopt(vfs);
  hr = library->Connect();
  if (SUCCEEDED(hr)) hr = NativePathOfText(library.Get(), text, path);
  library->Disconnect();
  return hr;
}

HRESULT ResultOf(VerifiedLoad load, DWORD error) {
  switch (load) {
    case VerifiedLoad::kLoaded:
      return S_OK;
    case VerifiedLoad::kNoPath:
      return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    case VerifiedLoad::kUnchecked:
    case VerifiedLoad::kMismatch:
      return E_ACCESSDENIED;
    case VerifiedLoad::kUnreadable:
    case VerifiedLoad::kNotLoaded:
      break;
  }
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The object of a loaded library's class factory.
HRESULT ObjectOfLibrary(HMODULE module, REFIID riid, void** ppv) {
  const auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return E_UNEXPECTED;
  const auto getClsid = reinterpret_cast<DllGetCLSIDFunction>(GetProcAddress(module, "DllGetCLSID"));
  CLSID clsid = GUID_NULL;
  if (getClsid && FAILED(getClsid(&clsid))) clsid = GUID_NULL;
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(nullptr, riid, ppv);
}

}  // namespace

// ---- String objects ------------------------------------------------------------

HRESULT GetStringObjectText(IUnknown* object, std::string* text, INativeStringFactory* factory, LCID locale) {
  if (!text) return E_INVALIDARG;
  text->assign(1, '*');
  if (!object || !factory) return E_INVALIDARG;
  ComPtr<IZarnStringArray> variants;
  ComPtr<IRNativeString08> native;
  HRESULT hr;
  if (SUCCEEDED(object->QueryInterface(IID_IZarnStringArray, variants.PutVoid())))
    hr = factory->CreateFromTranslatable(object, 0, LANGID(locale & 0xFFFF), 1, IID_IRNativeString08, native.PutVoid());
  else
    hr = factory->CreateFromStringData(object, 0, nullptr, IID_IRNativeString08, native.PutVoid());
  if (FAILED(hr)) return hr;
  if (!native) return E_UNEXPECTED;
  std::string read;
  hr = NativeStringText(native.Get(), &read);
  if (SUCCEEDED(hr)) *text = read;
  return hr;
}

std::u16string SystemErrorText(HINSTANCE resources, HRESULT code) {
  char buffer[1024] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      DWORD(code), 0, buffer, sizeof buffer, nullptr);
  if (!length) return UiLoadString(resources, IDS_UNKNOWN_SYSTEM_ERROR);
  std::string message(buffer, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return CodePageToUtf16(CP_ACP, message);
}

HRESULT CreateStringObject(const std::string& text, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IRStringDataPtr data(CMBCSString(text.c_str()));
  if (FAILED(data.Result())) return data.Result();
  if (!data.Get()) return E_UNEXPECTED;
  return data.Get()->QueryInterface(riid, ppv);
}

// ---- Dates and times --------------------------------------------------------------

HRESULT FileTimeToText(IRDateTime* time, BOOL toLocal, std::string* text) {
  if (!text) return E_INVALIDARG;
  text->clear();
  if (!time) return E_INVALIDARG;
  LONG year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  HRESULT hr = time->GetDate(&year, &month, &day);
  if (SUCCEEDED(hr)) hr = time->GetTime(&hour, &minute, &second);
  if (FAILED(hr)) return hr;
  SYSTEMTIME given{WORD(year), WORD(month), 0, WORD(day), WORD(hour), WORD(minute), WORD(second), 0};
  FILETIME checked{};
  SYSTEMTIME shown{};
  // Through FILETIME, which checks every field and gives the day of week.
  if (year < 1601 || year > 30827 || !SystemTimeToFileTime(&given, &checked) || !FileTimeToSystemTime(&checked, &shown))
    return E_INVALIDARG;
  if (toLocal && !SystemTimeToTzSpecificLocalTime(nullptr, &shown, &shown)) return HRESULT_FROM_WIN32(GetLastError());
  WCHAR date[128] = {};
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &shown, nullptr, date, 128) == 0)
    return HRESULT_FROM_WIN32(GetLastError());
  char narrow[512] = {};
  if (WideCharToMultiByte(CP_ACP, 0, date, -1, narrow, sizeof narrow, nullptr, nullptr) == 0)
    return HRESULT_FROM_WIN32(GetLastError());
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", unsigned(shown.wHour), unsigned(shown.wMinute),
                unsigned(shown.wSecond));
  *text = std::string(narrow) + " " + clock;
  return S_OK;
}

// ---- Paths ------------------------------------------------------------------------

std::string CanonicalizePath(std::string_view path) {
  size_t begin = 0, end = path.size();
  while (begin < end && IsBlank(path[begin])) ++begin;
  while (end > begin && IsBlank(path[end - 1])) --end;
  while (end > begin && IsSeparator(path[end - 1])) --end;
  std::string canonical(path.substr(begin, end - begin));
  for (char& c : canonical)
    if (c == '/') c = '\\';
  return canonical;
}

BOOL ParseUncServer(std::string_view path, std::string* server) {
  if (!server || path.size() < 3 || path[0] != '\\' || path[1] != '\\') return FALSE;
  const size_t end = path.find('\\', 2);
  if (end == std::string_view::npos || end == 2 || end - 2 > kMaxUncServerName) return FALSE;
  server->assign(path.substr(2, end - 2));
  return TRUE;
}

int IsCidPlatformFolder(std::string_view text) { return CidPlatformSlot(text) ? 1 : 0; }

int CidPlatformSlot(std::string_view text) {
  const std::string given(text);
  const struct {
    const char* folder;
    int slot;
  } kFolders[] = {{"/NTInst/i386/", 1}, {"/NTInst/Axp/", 2}, {"/W95Inst/", 3}};
  for (const auto& entry : kFolders)
    if (SameText(given, entry.folder)) return entry.slot;
  return 0;
}

// ---- CID locations ----------------------------------------------------------------

void BuildCidLocation(std::string* location, std::string* defaultLocation, int* mode, std::string_view current,
                      std::string_view root, std::string_view defaultPath) {
  const std::string canonicalRoot = CanonicalizePath(root);
  const std::string relative = RelativePartOf(defaultPath);
  const std::string byDefault =
      canonicalRoot.empty() || relative.empty() ? std::string() : canonicalRoot + "\\" + relative;
  const std::string given(current);
  const bool custom = byDefault.empty() || (!given.empty() && !SameText(CanonicalizePath(given), byDefault));
  if (defaultLocation) *defaultLocation = byDefault;
  if (location) *location = custom ? given : byDefault;
  if (mode) *mode = custom ? 1 : 0;
}

HRESULT IsCidLocationUsed(IMCIndex* index, std::string_view location, BOOL* found, IDistribution* skip) {
  if (!found) return E_INVALIDARG;
  *found = FALSE;
  ComPtr<IDistribution> cid;
  const HRESULT hr = FindCidAtLocation(index, location, skip, &cid);
  *found = cid ? TRUE : FALSE;
  return hr;
}

HRESULT FindCidAtLocation(IMCIndex* index, std::string_view location, IDistribution* skip,
                          ComPtr<IDistribution>* found) {
  if (!found) return E_INVALIDARG;
  found->Reset();
  if (!index) return S_FALSE;
  ComPtr<IDistributionEnum> cids;
  HRESULT hr = index->EnumDistributions(IID_IDistributionEnum, cids.PutVoid());
  if (SUCCEEDED(hr)) hr = cids->Reset();
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> skipped;
  if (skip) skip->QueryInterface(IID_IUnknown, skipped.PutVoid());
  const std::string wanted = CanonicalizePath(location);
  hr = ForEachItem(cids.Get(), [&](IDistribution* cid) {
    ComPtr<IUnknown> identity;
    cid->QueryInterface(IID_IUnknown, identity.PutVoid());
    if (skipped && identity.Get() == skipped.Get()) return S_OK;
    std::string text;
    if (FAILED(LocationOf(cid, &text))) return S_OK;  // a CID without a location has none to share
    if (!SameText(CanonicalizePath(text), wanted)) return S_OK;
    *found = ComPtr<IDistribution>(cid);
    return S_FALSE;
  });
  return FAILED(hr) ? hr : S_OK;
}

HRESULT FindCidOfPackage(IMCIndex* index, IPackage* package, BOOL* found) {
  const HRESULT hr = IsPackageInCID(index, package, found);
  if (!index || FAILED(hr)) return hr;
  return S_OK;  // found or not: the walk ended well
}

// ---- Registered schedule kinds ------------------------------------------------------

// ---- Configuration libraries of packages --------------------------------------------

CConfigLibraries::~CConfigLibraries() { FreeAll(); }

void CConfigLibraries::Keep(HMODULE module) {
  if (module) modules_.push_back(module);
}

void CConfigLibraries::FreeAll() {
  for (HMODULE module : modules_) FreeLibrary(module);
  modules_.clear();
}

HRESULT CreateObjectFromDll(const char* libraryPath, IPackage* package, REFIID riid, void** ppv,
                            CConfigLibraries* libraries) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!libraryPath || !package || !libraries) return E_INVALIDARG;
  ComPtr<IIndexFile> file;
  HRESULT hr = package->GetConfigDLL(IID_IIndexFile, file.PutVoid());
  if (FAILED(hr)) return hr;
  if (!file) return E_UNEXPECTED;
  const BYTE* checksum = nullptr;
  if (file->IsInLibrary() != S_OK || file->GetChecksum(&checksum) != S_OK || !checksum) return E_ACCESSDENIED;
  std::string path;
  hr = NativePathOfFile(libraryPath, file.Get(), &path);
  if (FAILED(hr)) return hr;
  HMODULE module = nullptr;
  DWORD error = 0;
  const VerifiedLoad load = LoadVerifiedLibrary(path.c_str(), checksum, &module, &error);
  hr = ResultOf(load, error);
  if (FAILED(hr)) return hr;
  hr = ObjectOfLibrary(module, riid, ppv);
  if (FAILED(hr)) {
    FreeLibrary(module);
    return hr;
  }
  libraries->Keep(module);
  return hr;
}

