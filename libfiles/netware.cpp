#include "libfiles/netware.h"

#include <cstring>
#include <new>

#include "platform/win32/misc.h"
#include "storage/win32/win32util.h"

namespace nc = netware_calls;

namespace {

const NetWareLoaderCalls kSystemLoader = {LoadLibraryA, GetProcAddress, FreeLibrary};
NetWareLoaderCalls g_loader = kSystemLoader;

struct EntryPointInfo {
  const char* name;
  CNetWareLibraries::Library library;
};

using L = CNetWareLibraries;
constexpr EntryPointInfo kEntryPoints[L::kEntryPointCount] = {
    {"NWCallsInit", L::kCal}, {"NWCallsTerm", L::kCal},
    {"NWCLXInit", L::kClx}, {"NWCLXTerm", L::kClx}, {"NWCCCloseConn", L::kClx}, {"NWCCOpenConnByName", L::kClx},
    {"NWLoginToFileServer", L::kCal}, {"NWLogoutFromFileServer", L::kCal},
    {"NWLsetlocale", L::kLoc}, {"NWLlocaleconv", L::kLoc}, {"NWInitUnicodeTables", L::kLoc},
    {"NWFreeUnicodeTables", L::kLoc},
    {"NWDSLogin", L::kNet}, {"NWDSLogout", L::kNet}, {"NWDSCreateContextHandle", L::kNet},
    {"NWDSFreeContext", L::kNet}, {"NWDSAuthenticateConn", L::kNet}, {"NWDSGetContext", L::kNet},
    {"NWDSSetContext", L::kNet}, {"NWNetInit", L::kNet}, {"NWNetTerm", L::kNet},
    {"NWDSOpenConnToNDSServer", L::kNet}, {"NWDSCanDSAuthenticate", L::kNet}, {"NWDSFreeFilter", L::kNet},
    {"NWDSFreeBuf", L::kNet}, {"NWDSCloseIteration", L::kNet}, {"NWDSItrDestroy", L::kNet},
    {"NWDSGetObjectName", L::kNet}, {"NWDSGetObjectCount", L::kNet}, {"NWDSSearch", L::kNet},
    {"NWDSItrGetNext", L::kNet}, {"NWDSItrCreateSearch", L::kNet}, {"NWDSPutFilter", L::kNet},
    {"NWDSAddFilterToken", L::kNet}, {"NWDSInitBuf", L::kNet}, {"NWDSAllocBuf", L::kNet},
    {"NWDSAllocFilter", L::kNet}, {"NWDSDuplicateContextHandle", L::kNet}, {"NWDSWhoAmI", L::kNet},
};

constexpr L::Library kLoadOrder[] = {L::kNet, L::kLoc, L::kClx, L::kCal};
constexpr L::Library kFreeOrder[] = {L::kLoc, L::kNet, L::kCal, L::kClx};

constexpr char16_t kRootContext[] = u"[Root]";

}  // namespace

void SetNetWareLoaderCalls(const NetWareLoaderCalls* calls) {
  g_loader = kSystemLoader;
  if (!calls) return;
  if (calls->load) g_loader.load = calls->load;
  if (calls->find) g_loader.find = calls->find;
  if (calls->free) g_loader.free = calls->free;
}

const char* CNetWareLibraries::EntryPointName(EntryPoint e) { return kEntryPoints[e].name; }

CNetWareLibraries::Library CNetWareLibraries::LibraryOf(EntryPoint e) { return kEntryPoints[e].library; }

bool CNetWareLibraries::Load() {
  for (const Library library : kLoadOrder) {
    modules_[library].handle = g_loader.load(modules_[library].fileName);
    if (!modules_[library].handle) {
      Free();
      return false;
    }
  }
  for (int e = 0; e < kEntryPointCount; ++e) {
    entries_[e] = g_loader.find(modules_[LibraryOf(EntryPoint(e))].handle, EntryPointName(EntryPoint(e)));
    if (!entries_[e]) {
      Free();
      return false;
    }
  }
  return true;
}

void CNetWareLibraries::Free() {
  for (FARPROC& entry : entries_) entry = nullptr;
  for (const Library library : kFreeOrder) {
    if (modules_[library].handle) g_loader.free(modules_[library].handle);
    modules_[library].handle = nullptr;
  }
}

CNetWareClient::~CNetWareClient() { Unload(); }

NWCODE CNetWareClient::LoadNetWareClient() {
  if (libraries_) return 0;
  libraries_.reset(new (std::nothrow) CNetWareLibraries);
  if (!libraries_) return kNetWareNoMemory;
  if (!libraries_->Load()) {
    libraries_.reset();
    return kNetWareNoLibraries;
  }
  const CNetWareLibraries& l = *libraries_;
  if (const NWCODE code = l.Call<nc::Init>(L::kNWCallsInit)(nullptr, nullptr)) return code;
  l.Call<nc::SetLocale>(L::kNWLsetlocale)(0, "");
  NWLocaleConversion locale{};
  l.Call<nc::LocaleConv>(L::kNWLlocaleconv)(&locale);
  if (const NWCODE code = l.Call<nc::InitUnicodeTables>(L::kNWInitUnicodeTables)(locale.countryId, locale.codePage)) {
    l.Call<nc::Term>(L::kNWCallsTerm)(nullptr);
    return code;
  }
  callsInitialised_ = 1;
  if (const NWCODE code = l.Call<nc::Init>(L::kNWCLXInit)(nullptr, nullptr)) return code;
  connectionLayerInitialised_ = 1;
  if (const NWCODE code = l.Call<nc::Init>(L::kNWNetInit)(nullptr, nullptr)) return code;
  directoryLayerInitialised_ = 1;
  return 0;
}

NWCODE CNetWareClient::Login(const char* tree, const char* server, const char* object, const char* password,
                             BOOL directory) {
  if (!libraries_ || !tree || !*tree || !server || !*server || !object || !*object) return kNetWareBadData;
  if (!directory) return kNetWareNotSupported;
  char* passwordCopy = nullptr;
  WCHAR* wideTree = nullptr;
  WCHAR* wideServer = nullptr;
  WCHAR* wideObject = nullptr;
  NWCODE code = kNetWareBadData;
  if (UtilDupAnsiAlloc(password, &passwordCopy) && UtilAnsiToWideAlloc(tree, &wideTree) &&
      UtilAnsiToWideAlloc(server, &wideServer) && UtilAnsiToWideAlloc(object, &wideObject)) {
    code = DirectoryLogin(wideTree, wideServer, wideObject, passwordCopy);
  }
  if (passwordCopy) SecureZeroMemory(passwordCopy, std::strlen(passwordCopy));
  UtilLocalFree(&passwordCopy);
  UtilLocalFree(&wideTree);
  UtilLocalFree(&wideServer);
  UtilLocalFree(&wideObject);
  return code;
}

NWCODE CNetWareClient::DirectoryLogin(const WCHAR* tree, const WCHAR* server, const WCHAR* object,
                                      const char* password) {
  const CNetWareLibraries& l = *libraries_;
  if (const NWCODE code = l.Call<nc::CreateContext>(L::kNWDSCreateContextHandle)(&context_)) return code;
  contextCreated_ = 1;
  const auto setContext = l.Call<nc::SetContext>(L::kNWDSSetContext);
  DWORD flags = 0;
  if (const NWCODE code = l.Call<nc::GetContext>(L::kNWDSGetContext)(context_, DCK_FLAGS, &flags)) return code;
  flags = (flags | DCV_DEREF_ALIASES) & ~(DCV_XLATE_STRINGS | DCV_CANONICALIZE_NAMES);
  if (const NWCODE code = setContext(context_, DCK_FLAGS, &flags)) return code;
  if (const NWCODE code = setContext(context_, DCK_TREE_NAME, tree)) return code;
  if (const NWCODE code = setContext(context_, DCK_NAME_CONTEXT, kRootContext)) return code;
  if (const NWCODE code = l.Call<nc::Login>(L::kNWDSLogin)(context_, 0, object, password, 0)) return code;
  directoryLoggedIn_ = 1;
  const auto open = l.Call<nc::OpenConnToNdsServer>(L::kNWDSOpenConnToNDSServer);
  if (const NWCODE code = open(context_, server, &connection_)) return code;
  connectionOpen_ = 1;
  return l.Call<nc::AuthenticateConn>(L::kNWDSAuthenticateConn)(context_, connection_);
}

void CNetWareClient::Logout() {
  if (!libraries_) return;
  const CNetWareLibraries& l = *libraries_;
  if (fileServerLoggedIn_) {
    l.Call<nc::OfConnection>(L::kNWLogoutFromFileServer)(connection_);
    fileServerLoggedIn_ = 0;
  }
  if (connectionOpen_) {
    l.Call<nc::OfConnection>(L::kNWCCCloseConn)(connection_);
    connectionOpen_ = 0;
  }
  if (directoryLoggedIn_) {
    l.Call<nc::OfContext>(L::kNWDSLogout)(context_);
    directoryLoggedIn_ = 0;
  }
  if (contextCreated_) {
    l.Call<nc::OfContext>(L::kNWDSFreeContext)(context_);
    contextCreated_ = 0;
  }
}

void CNetWareClient::Unload() {
  Logout();
  if (!libraries_) return;
  const CNetWareLibraries& l = *libraries_;
  if (directoryLayerInitialised_) {
    l.Call<nc::Term>(L::kNWNetTerm)(nullptr);
    directoryLayerInitialised_ = 0;
  }
  if (connectionLayerInitialised_) {
    l.Call<nc::Term>(L::kNWCLXTerm)(nullptr);
    connectionLayerInitialised_ = 0;
  }
  if (callsInitialised_) {
    l.Call<nc::FreeUnicodeTables>(L::kNWFreeUnicodeTables)();
    l.Call<nc::Term>(L::kNWCallsTerm)(nullptr);
    callsInitialised_ = 0;
  }
  libraries_->Free();
  libraries_.reset();
}
