// The NetWare client libraries, loaded at run time, and one NetWare
// directory log-in over them.
//
// Every NetWare call answers a NetWare code: 0 for success, anything else
// is the failure and is answered at once.
#pragma once

#include <memory>

#include "platform/win32/win32.h"

using NWCODE = LONG;
using NWCONN_HANDLE = DWORD;
using NWDSContextHandle = DWORD;

// The locale-conversion record that "NWLlocaleconv" fills; the client
// reads the country and the code page.
struct NWLocaleConversion {
  LONG countryId;
  LONG codePage;
  BYTE reserved[248];
};

// Keys of "NWDSGetContext"/"NWDSSetContext" and the flag values used.
constexpr LONG DCK_FLAGS = 1;
constexpr LONG DCK_NAME_CONTEXT = 3;
constexpr LONG DCK_TREE_NAME = 11;
constexpr DWORD DCV_DEREF_ALIASES = 0x01;
constexpr DWORD DCV_XLATE_STRINGS = 0x02;
constexpr DWORD DCV_CANONICALIZE_NAMES = 0x10;

// Codes the client answers itself.
constexpr NWCODE kNetWareNoMemory = 14;      // ERROR_OUTOFMEMORY
constexpr NWCODE kNetWareBadData = 13;       // ERROR_INVALID_DATA
constexpr NWCODE kNetWareNotSupported = 50;  // ERROR_NOT_SUPPORTED
constexpr NWCODE kNetWareNoLibraries = 1114; // ERROR_DLL_INIT_FAILED

// The forms of the entry points the client calls. Texts of the directory
// calls are wide (strings are not translated), the password is 8-bit.
namespace netware_calls {
using Init = NWCODE (*)(void* in, void* out);
using Term = NWCODE (*)(void* reserved);
using SetLocale = char* (*)(LONG category, const char* locale);
using LocaleConv = NWLocaleConversion* (*)(NWLocaleConversion* record);
using InitUnicodeTables = NWCODE (*)(LONG countryId, LONG codePage);
using FreeUnicodeTables = NWCODE (*)();
using CreateContext = NWCODE (*)(NWDSContextHandle* context);
using GetContext = NWCODE (*)(NWDSContextHandle context, LONG key, void* value);
using SetContext = NWCODE (*)(NWDSContextHandle context, LONG key, const void* value);
using Login = NWCODE (*)(NWDSContextHandle context, DWORD optionFlags, const WCHAR* objectName, const char* password,
                         DWORD validityPeriod);
using OpenConnToNdsServer = NWCODE (*)(NWDSContextHandle context, const WCHAR* serverName, NWCONN_HANDLE* connection);
using AuthenticateConn = NWCODE (*)(NWDSContextHandle context, NWCONN_HANDLE connection);
using OfConnection = NWCODE (*)(NWCONN_HANDLE connection);
using OfContext = NWCODE (*)(NWDSContextHandle context);
}  // namespace netware_calls

// How the libraries are loaded: the system's calls, replaceable for tests.
// A null member, or null calls, is the system's.
struct NetWareLoaderCalls {
  HMODULE (*load)(LPCSTR name);
  FARPROC (*find)(HMODULE module, LPCSTR name);
  BOOL (*free)(HMODULE module);
};
void SetNetWareLoaderCalls(const NetWareLoaderCalls* calls);

// The four libraries and every entry point of the client.
class CNetWareLibraries {
 public:
  enum Library { kClx, kCal, kNet, kLoc, kLibraryCount };
  // The entry points in the order they are resolved.
  enum EntryPoint {
    kNWCallsInit, kNWCallsTerm,
    kNWCLXInit, kNWCLXTerm, kNWCCCloseConn, kNWCCOpenConnByName,
    kNWLoginToFileServer, kNWLogoutFromFileServer,
    kNWLsetlocale, kNWLlocaleconv, kNWInitUnicodeTables, kNWFreeUnicodeTables,
    kNWDSLogin, kNWDSLogout, kNWDSCreateContextHandle, kNWDSFreeContext, kNWDSAuthenticateConn, kNWDSGetContext,
    kNWDSSetContext, kNWNetInit, kNWNetTerm, kNWDSOpenConnToNDSServer, kNWDSCanDSAuthenticate, kNWDSFreeFilter,
    kNWDSFreeBuf, kNWDSCloseIteration, kNWDSItrDestroy, kNWDSGetObjectName, kNWDSGetObjectCount, kNWDSSearch,
    kNWDSItrGetNext, kNWDSItrCreateSearch, kNWDSPutFilter, kNWDSAddFilterToken, kNWDSInitBuf, kNWDSAllocBuf,
    kNWDSAllocFilter, kNWDSDuplicateContextHandle, kNWDSWhoAmI,
    kEntryPointCount
  };
  struct Module {
    const char* fileName;
    HMODULE handle;
  };

  // The file name and the library of an entry point.
  static const char* EntryPointName(EntryPoint e);
  static Library LibraryOf(EntryPoint e);

  // Loads the libraries and resolves every entry point; false (with what
  // was loaded freed again) at the first that is missing.
  bool Load();
  // Frees the libraries that are loaded.
  void Free();

  template <typename F>
  F Call(EntryPoint e) const {
    return reinterpret_cast<F>(entries_[e]);
  }
  const Module& ModuleOf(Library library) const { return modules_[library]; }

 private:
  Module modules_[kLibraryCount] = {
      {"CLXWIN32.DLL", nullptr}, {"CALWIN32.DLL", nullptr}, {"NETWIN32.DLL", nullptr}, {"LOCWIN32.DLL", nullptr}};
  FARPROC entries_[kEntryPointCount] = {};
};

// One NetWare log-in: the libraries, the layers initialised, the directory
// context and the connection to the server, each undone by Logout and
// Unload exactly as far as it was done.
class CNetWareClient {
 public:
  CNetWareClient() = default;
  ~CNetWareClient();
  CNetWareClient(const CNetWareClient&) = delete;
  CNetWareClient& operator=(const CNetWareClient&) = delete;

  // Loads the libraries and initialises the calls, connection and directory
  // layers; 0 at once when already loaded.
  NWCODE LoadNetWareClient();
  // The directory log-in (directory TRUE) to the tree, then the connection
  // to the server, authenticated. The password goes only to "NWDSLogin";
  // the client's copy of it is wiped. A file-server log-in (directory FALSE)
  // is not offered: kNetWareNotSupported.
  NWCODE Login(const char* tree, const char* server, const char* object, const char* password, BOOL directory);
  void Logout();
  // Logout, then the layers ended and the libraries freed.
  void Unload();

  bool Loaded() const { return libraries_ != nullptr; }
  DWORD CallsInitialised() const { return callsInitialised_; }
  DWORD ConnectionLayerInitialised() const { return connectionLayerInitialised_; }
  DWORD DirectoryLayerInitialised() const { return directoryLayerInitialised_; }
  DWORD ContextCreated() const { return contextCreated_; }
  DWORD DirectoryLoggedIn() const { return directoryLoggedIn_; }
  DWORD FileServerLoggedIn() const { return fileServerLoggedIn_; }
  DWORD ConnectionOpen() const { return connectionOpen_; }

 private:
  NWCODE DirectoryLogin(const WCHAR* tree, const WCHAR* server, const WCHAR* object, const char* password);

  std::unique_ptr<CNetWareLibraries> libraries_;
  DWORD callsInitialised_ = 0;
  DWORD connectionLayerInitialised_ = 0;
  DWORD directoryLayerInitialised_ = 0;
  DWORD contextCreated_ = 0;
  DWORD directoryLoggedIn_ = 0;
  DWORD fileServerLoggedIn_ = 0;
  DWORD connectionOpen_ = 0;
  NWCONN_HANDLE connection_ = 0;
  NWDSContextHandle context_ = 0;
};
