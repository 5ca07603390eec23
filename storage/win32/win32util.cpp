#include "storage/win32/win32util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/nls/nls.h"

namespace {

// Win32 errors this library reports that the platform's headers do not name.
constexpr DWORD kErrorBadFormat = 11;
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorReadFault = 30;
constexpr DWORD kErrorInvalidComputerName = 1210;
constexpr DWORD kErrorInvalidShareName = 1215;

// The parent of a key named in a delete path is opened with these rights.
constexpr REGSAM kDeleteParentAccess = 0x2001F;
// Names of subkeys while a key tree is deleted, and how deep a tree may go.
constexpr DWORD kMaxKeyNameChars = 256;
constexpr int kMaxKeyTreeDepth = 512;

constexpr size_t kPackedHeaderBytes = 520;
constexpr size_t kPackedNameBytes = 260;
constexpr DWORD kModulePathBytes = 1024;
constexpr DWORD kFirstTempPathBytes = 50;

// ---- Reporting ----------------------------------------------------------------

int Succeed(int* code, DWORD* error) {
  if (code) *code = kUtilOk;
  if (error) *error = NO_ERROR;
  return 1;
}

int Failure(int* code, DWORD* error, int resultCode, DWORD win32Error) {
  if (code) *code = resultCode;
  if (error) *error = win32Error;
  return 0;
}

// Runs an operation that builds std containers; running out of memory on
// the way is reported as `memoryCode` with ERROR_OUTOFMEMORY.
template <typename F>
int Guarded(int* code, DWORD* error, int memoryCode, F operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return Failure(code, error, memoryCode, ERROR_OUTOFMEMORY);
  }
}

// ---- Multibyte scanning -----------------------------------------------------------

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

const char* NextChar(const char* p) { return *p ? p + _mbsnbcnt(U(p), 1) : p; }

const char* FindChar(const char* p, char c) {
  for (; *p; p = NextChar(p)) {
    if (*p == c) return p;
  }
  return nullptr;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last backslash (or, with slashes, the last separator); null when none.
const char* LastSeparator(const char* p, bool slashes) {
  const char* last = nullptr;
  for (; *p; p = NextChar(p)) {
    if (*p == '\\' || (slashes && *p == '/')) last = p;
  }
  return last;
}

const char* LastChar(const char* p) {
  const char* last = nullptr;
  for (; *p; p = NextChar(p)) last = p;
  return last;
}

const char* LeafOf(const char* path) {
  const char* cut = LastSeparator(path, true);
  return cut ? cut + 1 : path;
}

bool IsDotName(const char* path) {
  const char* leaf = LeafOf(path);
  return std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0;
}

// ---- The identity calls -------------------------------------------------------------

const UtilIdentityCalls kSystemCalls = {RevertToSelf, ImpersonateLoggedOnUser, WNetAddConnection2A,
                                        UtilCheckDirectory};
UtilIdentityCalls g_calls = kSystemCalls;

// ---- Registry -----------------------------------------------------------------

// A key opened below a root, or the root itself for a null subkey.
class OpenedKey {
 public:
  OpenedKey() = default;
  ~OpenedKey() {
    if (owned_) RegCloseKey(key_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  LONG Open(HKEY root, const char* subKey, REGSAM access) {
    if (!subKey) {
      key_ = root;
      return ERROR_SUCCESS;
    }
    const LONG error = RegOpenKeyExA(root, subKey, 0, access, &key_);
    owned_ = error == ERROR_SUCCESS;
    return error;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool owned_ = false;
};

LONG DeleteKeyTree(HKEY root, const char* subKey, int depth) {
  if (!subKey || !*subKey) return static_cast<LONG>(ERROR_BADKEY);
  if (depth >= kMaxKeyTreeDepth) return static_cast<LONG>(ERROR_BADKEY);
  OpenedKey key;
  if (const LONG error = key.Open(root, subKey, DELETE | KEY_ENUMERATE_SUB_KEYS)) return error;
  for (;;) {
    char name[kMaxKeyNameChars + 1];
    DWORD length = sizeof name;
    const LONG error = RegEnumKeyExA(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    if (error) return error;
    // A child that cannot go would come back at index 0 for ever: stop there.
    if (const LONG childError = DeleteKeyTree(key.get(), name, depth + 1)) return childError;
  }
  return RegDeleteKeyA(root, subKey);
}

enum class KeyPathAction { DeleteKey, DeleteTree, DeleteValue };

int DeleteByKeyPath(HKEY root, const char* path, KeyPathAction action, int* code, DWORD* error) {
  if (!path) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  return Guarded(code, error, kUtilFailed, [&] {
    const char* cut = LastSeparator(path, false);
    if (!cut) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
    const std::string parent(path, static_cast<size_t>(cut - path));
    const char* last = cut + 1;
    OpenedKey key;
    if (const LONG e = key.Open(root, parent.c_str(), kDeleteParentAccess)) {
      return Failure(code, error, kUtilFailed, static_cast<DWORD>(e));
    }
    LONG e = ERROR_SUCCESS;
    switch (action) {
      case KeyPathAction::DeleteKey:
        e = RegDeleteKeyA(key.get(), last);
        break;
      case KeyPathAction::DeleteTree:
        e = UtilRegDeleteKeyTree(key.get(), last);
        break;
      case KeyPathAction::DeleteValue:
        e = RegDeleteValueA(key.get(), last);
        break;
    }
    return e ? Failure(code, error, kUtilFailed, static_cast<DWORD>(e)) : Succeed(code, error);
  });
}

// ---- Directory walks ----------------------------------------------------------------

// Where the root of a path ends and where each directory component below it
// ends. A native absolute path has the root "/".
int SplitForWalk(const char* path, size_t* rootLength, std::vector<size_t>* ends, int* code, DWORD* error) {
  if (!path) return Failure(code, error, kUtilBadPath, ERROR_PATH_NOT_FOUND);
  const char* rest = nullptr;
  if (path[0] == '/') {
    rest = path + 1;
  } else if (!UtilParsePath(path, nullptr, nullptr, &rest, nullptr, nullptr, code, error)) {
    return 0;
  }
  *rootLength = static_cast<size_t>(rest - path);
  const char* p = rest;
  while (*p) {
    if (IsSeparator(*p)) {
      ++p;
      continue;
    }
    while (*p && !IsSeparator(*p)) p = NextChar(p);
    ends->push_back(static_cast<size_t>(p - path));
  }
  return 1;
}

bool PushMessage(UtilListNode** list, DWORD error, const char* text, bool front) {
  if (!list) return true;
  UtilListNode* node = UtilListNewMessage(error >> 16, error & 0xFFFFu, text);
  if (!node) return false;
  if (front) {
    UtilListPushFront(list, node);
  } else {
    UtilListAppend(list, node);
  }
  return true;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// ---- Text buffers ------------------------------------------------------------------

// A query into a buffer of the first size; with mayGrow, once more into a
// buffer of the size it asked for. A result that still does not fit gives
// grownError.
template <typename Query>
int QueryText(UtilString* out, DWORD firstSize, bool mayGrow, DWORD grownError, Query query, int* code,
              DWORD* error) {
  if (!out) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  out->Free();
  if (!out->Allocate(firstSize)) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  DWORD got = query(out->Buffer(), firstSize);
  if (got == 0) {
    const DWORD e = GetLastError();
    out->Free();
    return Failure(code, error, kUtilFailed, e);
  }
  if (got >= firstSize && !mayGrow) {
    out->Free();
    return Failure(code, error, kUtilFailed, grownError);
  }
  if (got >= firstSize) {
    const DWORD size = got;
    if (!out->Allocate(size)) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
    got = query(out->Buffer(), size);
    if (got == 0 || got >= size) {
      const DWORD e = got == 0 ? GetLastError() : grownError;
      out->Free();
      return Failure(code, error, kUtilFailed, e);
    }
  }
  return Succeed(code, error);
}

// A path name query into a holder, growing once to the size it asks for.
template <typename Query>
int QueryPathName(const char* path, UtilString* out, Query query, int* code, DWORD* error) {
  if (!out) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  out->Free();
  if (!path) return Failure(code, error, kUtilBadPath, ERROR_INVALID_PARAMETER);
  DWORD size = MAX_PATH;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!out->Allocate(size)) return Failure(code, error, kUtilOutOfMemory, ERROR_OUTOFMEMORY);
    const DWORD got = query(path, out->Buffer(), size);
    if (got == 0) {
      const DWORD e = GetLastError();
      out->Free();
      return Failure(code, error, kUtilBadPath, e);
    }
    if (got < size) return Succeed(code, error);
    size = got;
  }
  out->Free();
  return Failure(code, error, kUtilBadPath, ERROR_INSUFFICIENT_BUFFER);
}

// ---- Files -------------------------------------------------------------------------

// Creates a new file under that name; without a handle out it is closed and
// deleted again. *lastError receives the failure.
bool CreateReserved(const char* name, HANDLE* handle, DWORD* lastError) {
  HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *lastError = GetLastError();
    return false;
  }
  if (handle) {
    *handle = file;
  } else {
    CloseHandle(file);
    DeleteFileA(name);
  }
  return true;
}

// ---- Log-on context -----------------------------------------------------------------

struct TokenRecord {
  HANDLE handle;
  BOOL owns;
};

DWORD TagOf(UtilListNode* node) {
  DWORD tag = 0;
  std::memcpy(&tag, UtilListPayload(node), 4);
  return tag;
}

UtilListNode* FindByTag(UtilListNode* head, DWORD tag) {
  for (; head; head = head->next) {
    if (TagOf(head) == tag) return head;
  }
  return nullptr;
}

void ClearAndFree(UtilListNode** head) {
  for (UtilListNode* node = *head; node; node = node->next) {
    SecureZeroMemory(UtilListPayload(node), UtilListPayloadSize(node));
  }
  UtilListFree(head);
}

// The server and user name kept in a user-name node.
const char* ServerOfPair(UtilListNode* node) { return reinterpret_cast<const char*>(UtilListDataBytes(node)); }
const char* UserOfPair(UtilListNode* node) {
  const char* server = ServerOfPair(node);
  return server + std::strlen(server) + 1;
}
const char* PasswordOf(UtilListNode* node) { return reinterpret_cast<const char*>(UtilListDataBytes(node)); }

const char* NullWhenEmpty(const char* text) { return text && *text ? text : nullptr; }

// The outcome of one test of the path.
enum class Reach { Reached, Missing, Denied, Failed };

Reach TestPath(const char* path, int* code, DWORD* error) {
  const DWORD e = g_calls.checkDirectory(path);
  *error = e;
  *code = e ? UtilCodeOfDirectoryError(e) : kUtilOk;
  if (e == NO_ERROR) return Reach::Reached;
  if (*code == kUtilPathNotFound) return Reach::Missing;
  if (*code == kUtilAccessDenied) return Reach::Denied;
  return Reach::Failed;
}

// The server a network path names; false for any other path.
bool ServerOfPath(const char* path, std::string* server) {
  BOOL network = FALSE;
  const char* start = nullptr;
  const char* share = nullptr;
  if (!UtilParsePath(path, &network, &start, nullptr, &share, nullptr) || !network) return false;
  server->assign(start, static_cast<size_t>(share - 1 - start));
  return true;
}

// The access test; *missing tells a path found absent from one not tested.
int TestAccess(LogonContext* context, const char* path, DWORD methodIndex, BOOL parent, BOOL* accessible,
               bool* missing, int* code, DWORD* error) {
  if (accessible) *accessible = FALSE;
  *missing = false;
  if (!context || !path) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  UtilListNode* method = FindByTag(context->methods, methodIndex);
  if (!method) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  DWORD words[3];
  std::memcpy(words, UtilListPayload(method), sizeof words);
  const DWORD flags = words[1];

  std::string target(path);
  if (parent) {
    if (const char* cut = LastSeparator(path, false)) target.resize(static_cast<size_t>(cut - path));
  }
  if (!g_calls.revertToSelf()) return Failure(code, error, kUtilFailed, GetLastError());
  if (flags & kLogonSkipTest) return Succeed(code, error);

  const bool all = (flags & kLogonAllMethods) == kLogonAllMethods;
  const DWORD start = (flags & (kLogonOnlyStartToken | kLogonOnlyStartCredentials)) ? words[2] : 0;
  int testCode = kUtilOk;
  DWORD testError = NO_ERROR;
  // What a test that did not end in a denial means for the whole test.
  auto settle = [&](Reach reach) {
    if (reach == Reach::Failed) return Failure(code, error, testCode, testError);
    if (reach == Reach::Reached && accessible) *accessible = TRUE;
    *missing = reach == Reach::Missing;
    return Succeed(code, error);
  };

  if ((flags & (kLogonTryTokens | kLogonOnlyStartToken)) || all) {
    for (UtilListNode* node = context->tokens; node; node = node->next) {
      const DWORD index = TagOf(node);
      if (index < start || ((flags & kLogonOnlyStartToken) && index != start)) continue;
      TokenRecord token{};
      std::memcpy(&token, UtilListDataBytes(node), sizeof token);
      if (!g_calls.impersonate(token.handle)) continue;
      const Reach reach = TestPath(target.c_str(), &testCode, &testError);
      // A reached path leaves the thread impersonating that token.
      if (reach != Reach::Reached) g_calls.revertToSelf();
      if (reach != Reach::Denied) return settle(reach);
    }
  }

  if (start == 0) {
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = target.data();
    std::string server;
    if (((flags & kLogonOnlyStartCredentials) || all) && ServerOfPath(target.c_str(), &server)) {
      for (UtilListNode* pair = context->userNames; pair; pair = pair->next) {
        const DWORD index = TagOf(pair);
        if ((flags & kLogonOnlyStartCredentials) && index != 0) continue;
        // A pair goes only to the server it was given for.
        if (_mbsicmp(U(ServerOfPair(pair)), U(server.c_str())) != 0) continue;
        UtilListNode* password = FindByTag(context->passwords, index);
        const char* secret = password ? NullWhenEmpty(PasswordOf(password)) : nullptr;
        if (g_calls.addConnection(&resource, secret, NullWhenEmpty(UserOfPair(pair)), 0) != NO_ERROR) continue;
        const Reach reach = TestPath(target.c_str(), &testCode, &testError);
        if (reach != Reach::Denied) return settle(reach);
      }
    }
    if ((flags & kLogonTryDefaultConnection) || all) {
      if (g_calls.addConnection(&resource, nullptr, nullptr, 0) == NO_ERROR) {
        const Reach reach = TestPath(target.c_str(), &testCode, &testError);
        if (reach != Reach::Denied) return settle(reach);
      }
    }
  }

  if ((flags & kLogonTryOwnIdentity) || all) {
    const Reach reach = TestPath(target.c_str(), &testCode, &testError);
    if (reach != Reach::Denied) return settle(reach);
  }
  return Failure(code, error, kUtilAccessDenied, ERROR_ACCESS_DENIED);
}

}  // namespace

int UtilDriveCode(UINT driveType) {
  switch (driveType) {
    case DRIVE_REMOVABLE:
      return kUtilDriveRemovable;
    case DRIVE_FIXED:
      return kUtilDriveFixed;
    case DRIVE_REMOTE:
      return kUtilDriveRemote;
    case DRIVE_CDROM:
      return kUtilDriveCdrom;
    case DRIVE_RAMDISK:
      return kUtilDriveRamdisk;
    case DRIVE_NO_ROOT_DIR:
      return kUtilDriveNoRootDir;
    default:
      return kUtilDriveUnknown;
  }
}

int UtilCodeOfDirectoryError(DWORD error) {
  if (IsMissing(error)) return kUtilPathNotFound;
  if (error == ERROR_ACCESS_DENIED) return kUtilAccessDenied;
  return kUtilFailed;
}

// ---- Registry -----------------------------------------------------------------

int UtilRegOpenKey(HKEY root, const char* subKey, REGSAM access, HKEY* key, int* code, DWORD* error) {
  if (!key) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  if (!subKey) return Failure(code, error, kUtilFailed, kErrorInvalidData);
  const LONG e = RegOpenKeyExA(root, subKey, 0, access, key);
  return e ? Failure(code, error, kUtilFailed, static_cast<DWORD>(e)) : Succeed(code, error);
}

int UtilRegQueryString(HKEY root, const char* subKey, const char* valueName, char** buffer, DWORD* size,
                       int* code, DWORD* error) {
  if (!buffer) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  *buffer = nullptr;
  OpenedKey key;
  if (const LONG e = key.Open(root, subKey, KEY_READ)) return Failure(code, error, kUtilFailed, static_cast<DWORD>(e));
  DWORD needed = 0;
  LONG e = RegQueryValueExA(key.get(), valueName, nullptr, nullptr, nullptr, &needed);
  if (e != ERROR_SUCCESS && e != static_cast<LONG>(ERROR_MORE_DATA)) {
    return Failure(code, error, kUtilFailed, static_cast<DWORD>(e));
  }
  auto* data = static_cast<char*>(std::calloc(size_t(needed) + 1, 1));
  if (!data) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  DWORD got = needed;
  e = RegQueryValueExA(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &got);
  if (e != ERROR_SUCCESS) {
    std::free(data);
    return Failure(code, error, kUtilFailed, static_cast<DWORD>(e));
  }
  data[got] = '\0';
  *buffer = data;
  if (size) *size = got;
  return Succeed(code, error);
}

int UtilRegQueryStringValue(HKEY root, const char* subKey, const char* valueName, UtilString* value,
                            DWORD* status, int* code) {
  if (!value) return Failure(code, status, kUtilFailed, ERROR_INVALID_PARAMETER);
  value->Free();
  char* buffer = nullptr;
  DWORD size = 0;
  if (!UtilRegQueryString(root, subKey, valueName, &buffer, &size, code, status)) return 0;
  const bool taken = value->Allocate(size) != 0;
  if (taken) std::memcpy(value->Buffer(), buffer, size);
  std::free(buffer);
  return taken ? Succeed(code, status) : Failure(code, status, kUtilFailed, ERROR_OUTOFMEMORY);
}

int UtilRegQueryDword(HKEY root, const char* subKey, const char* valueName, DWORD* value, int* code,
                      DWORD* error) {
  if (!value) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  OpenedKey key;
  if (const LONG e = key.Open(root, subKey, KEY_READ)) return Failure(code, error, kUtilFailed, static_cast<DWORD>(e));
  DWORD read = 0, size = sizeof read;
  const LONG e = RegQueryValueExA(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size);
  if (e != ERROR_SUCCESS) return Failure(code, error, kUtilFailed, static_cast<DWORD>(e));
  if (size != sizeof read) return Failure(code, error, kUtilFailed, kErrorInvalidData);
  *value = read;
  return Succeed(code, error);
}

int UtilRegSetValue(HKEY root, const char* subKey, const char* valueName, DWORD type, const void* data,
                    DWORD size, int* code, DWORD* error) {
  OpenedKey key;
  if (const LONG e = key.Open(root, subKey, KEY_WRITE)) return Failure(code, error, kUtilFailed, static_cast<DWORD>(e));
  const LONG e = RegSetValueExA(key.get(), valueName, 0, type, static_cast<const BYTE*>(data), size);
  return e ? Failure(code, error, kUtilFailed, static_cast<DWORD>(e)) : Succeed(code, error);
}

LONG UtilRegDeleteKeyTree(HKEY root, const char* subKey) { return DeleteKeyTree(root, subKey, 0); }

int UtilRegDeleteKeyPath(HKEY root, const char* path, int* code, DWORD* error) {
  return DeleteByKeyPath(root, path, KeyPathAction::DeleteKey, code, error);
}

int UtilRegDeleteKeyTreePath(HKEY root, const char* path, int* code, DWORD* error) {
  return DeleteByKeyPath(root, path, KeyPathAction::DeleteTree, code, error);
}

int UtilRegDeleteValuePath(HKEY root, const char* path, int* code, DWORD* error) {
  return DeleteByKeyPath(root, path, KeyPathAction::DeleteValue, code, error);
}

// ---- Paths and directories ----------------------------------------------------

BOOL UtilParsePath(const char* path, BOOL* isNetwork, const char** rootOrServer, const char** rest,
                   const char** share, const char** shareEnd, int* code, DWORD* error) {
  if (!path) return Failure(code, error, kUtilBadPath, ERROR_PATH_NOT_FOUND);
  const char* root = nullptr;
  const char* after = nullptr;
  const char* shareStart = nullptr;
  const char* shareStop = nullptr;
  if (path[0] == '\\') {
    if (path[1] != '\\' || _mbslen(U(path + 1)) < 2) return Failure(code, error, kUtilBadPath, ERROR_PATH_NOT_FOUND);
    root = path + 2;
    const char* serverEnd = FindChar(root, '\\');
    if (serverEnd == root) return Failure(code, error, kUtilBadPath, ERROR_PATH_NOT_FOUND);
    if (!serverEnd) return Failure(code, error, kUtilNoServerEnd, kErrorInvalidComputerName);
    shareStart = serverEnd + 1;
    if (*shareStart == '\0' || *shareStart == '\\') return Failure(code, error, kUtilEmptyShare, kErrorInvalidShareName);
    shareStop = FindChar(shareStart, '\\');
    if (!shareStop) shareStop = shareStart + std::strlen(shareStart);
    after = *shareStop ? shareStop + 1 : shareStop;
  } else {
    const char* second = NextChar(path);
    const char* third = NextChar(second);
    if (_mbslen(U(path)) < 3 || *second != ':' || *third != '\\') {
      return Failure(code, error, kUtilBadDrivePath, ERROR_PATH_NOT_FOUND);
    }
    root = path;
    after = NextChar(third);
  }
  if (isNetwork) *isNetwork = shareStart ? TRUE : FALSE;
  if (rootOrServer) *rootOrServer = root;
  if (rest) *rest = after;
  if (share) *share = shareStart;
  if (shareEnd) *shareEnd = shareStop;
  return Succeed(code, error);
}

int UtilCheckPath(const char* path, LogonContext* context, int* driveCode, int* code, DWORD* error) {
  if (!path) return Failure(code, error, kUtilBadPath, ERROR_PATH_NOT_FOUND);
  UtilString root;
  if (!root.Assign(path)) return Failure(code, error, kUtilOutOfMemory, ERROR_OUTOFMEMORY);
  const char* rest = nullptr;
  if (!UtilParsePath(root.Get(), nullptr, nullptr, &rest, nullptr, nullptr, code, error)) return 0;
  root.Buffer()[rest - root.Get()] = '\0';
  if (context) {
    bool missing = false;
    const int tested = TestAccess(context, root.Get(), 1, FALSE, nullptr, &missing, code, error);
    if (!tested || missing) g_calls.revertToSelf();
    if (!tested) return 0;
    if (missing) return Failure(code, error, kUtilPathNotFound, ERROR_PATH_NOT_FOUND);
  }
  const UINT type = GetDriveTypeA(root.Get());
  if (context) g_calls.revertToSelf();
  if (driveCode) *driveCode = UtilDriveCode(type);
  return Succeed(code, error);
}

int UtilSetCurrentDirectory(const char* path, int* code, DWORD* error) {
  if (SetCurrentDirectoryA(path)) return Succeed(code, error);
  const DWORD e = GetLastError();
  return Failure(code, error, UtilCodeOfDirectoryError(e), e);
}

int UtilCreateDirectoryPath(const char* path, UtilListNode** created, UtilListNode** failed, DWORD* error,
                            int* code) {
  return Guarded(code, error, kUtilOutOfMemory, [&] {
    size_t rootLength = 0;
    std::vector<size_t> ends;
    if (!SplitForWalk(path, &rootLength, &ends, code, error)) return 0;
    const std::string text(path);
    // A failure is listed with the directory it happened on.
    auto fail = [&](const std::string& where, int resultCode, DWORD e) {
      if (!PushMessage(failed, e, where.c_str(), false)) return Failure(code, error, kUtilOutOfMemory, ERROR_OUTOFMEMORY);
      return Failure(code, error, resultCode, e);
    };
    const std::string root = text.substr(0, rootLength);
    if (const DWORD e = UtilCheckDirectory(root.c_str())) return fail(root, UtilCodeOfDirectoryError(e), e);
    for (const size_t end : ends) {
      const std::string prefix = text.substr(0, end);
      const DWORD found = UtilCheckDirectory(prefix.c_str());
      if (found == NO_ERROR) continue;
      if (!IsMissing(found)) return fail(prefix, kUtilCreateDirectoryFailed, found);
      if (!CreateDirectoryA(prefix.c_str(), nullptr)) {
        const DWORD e = GetLastError();
        // Made by someone else in the meantime: as good as made here.
        if (e == ERROR_ALREADY_EXISTS && UtilCheckDirectory(prefix.c_str()) == NO_ERROR) continue;
        return fail(prefix, kUtilCreateDirectoryFailed, e);
      }
      if (!PushMessage(created, NO_ERROR, prefix.c_str(), true)) {
        return Failure(code, error, kUtilOutOfMemory, ERROR_OUTOFMEMORY);
      }
    }
    return Succeed(code, error);
  });
}

int UtilGetPathPrefixes(const char* path, UtilListNode** prefixes, int* code, DWORD* error) {
  if (!prefixes) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  return Guarded(code, error, kUtilOutOfMemory, [&] {
    size_t rootLength = 0;
    std::vector<size_t> ends;
    if (!SplitForWalk(path, &rootLength, &ends, code, error)) return 0;
    const std::string text(path);
    for (const size_t end : ends) {
      if (!PushMessage(prefixes, NO_ERROR, text.substr(0, end).c_str(), true)) {
        return Failure(code, error, kUtilOutOfMemory, ERROR_OUTOFMEMORY);
      }
    }
    return Succeed(code, error);
  });
}

int UtilRemoveDirectory(UtilListNode* list, UtilListNode** removed, UtilListNode** failed, int* code,
                        DWORD* error) {
  for (UtilListNode* node = list; node; node = node->next) {
    const char* path = UtilListMessageText(node);
    if (!path) continue;
    const bool gone = RemoveDirectoryA(path) != 0;
    const DWORD e = gone ? NO_ERROR : GetLastError();
    if (!PushMessage(gone ? removed : failed, e, path, false)) {
      return Failure(code, error, kUtilOutOfMemory, ERROR_OUTOFMEMORY);
    }
  }
  return Succeed(code, error);
}

int UtilGetCurrentDirectory(UtilString* path, int* code, DWORD* error) {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return Failure(code, error, kUtilFailed, GetLastError());
  return QueryText(
      path, size, false, kErrorInvalidData, [](char* buffer, DWORD n) { return GetCurrentDirectoryA(n, buffer); }, code,
      error);
}

int UtilGetSystemDirectory(UtilString* path, int* code, DWORD* error) {
  const DWORD size = GetSystemDirectoryA(nullptr, 0);
  if (size == 0) return Failure(code, error, kUtilFailed, GetLastError());
  return QueryText(
      path, size, false, kErrorInvalidData, [](char* buffer, DWORD n) { return GetSystemDirectoryA(buffer, n); }, code,
      error);
}

int UtilGetTempDirectory(UtilString* path, int* code, DWORD* error) {
  return QueryText(
      path, kFirstTempPathBytes, true, ERROR_OUTOFMEMORY, [](char* buffer, DWORD n) { return GetTempPathA(n, buffer); },
      code, error);
}

int UtilGetShortPathName(const char* path, UtilString* shortPath, int* code, DWORD* error) {
  return QueryPathName(
      path, shortPath, [](const char* p, char* buffer, DWORD n) { return GetShortPathNameA(p, buffer, n); }, code,
      error);
}

int UtilGetFullPathName(const char* path, UtilString* fullPath, int* code, DWORD* error) {
  return QueryPathName(
      path, fullPath, [](const char* p, char* buffer, DWORD n) { return GetFullPathNameA(p, n, buffer, nullptr); },
      code, error);
}

int UtilGetModulePath(HMODULE module, UtilString* fullPath, UtilString* fileName, UtilString* directory,
                      int* code, DWORD* error) {
  for (UtilString* holder : {fullPath, fileName, directory}) {
    if (holder) holder->Free();
  }
  char buffer[kModulePathBytes] = {};
  const DWORD length = GetModuleFileNameA(module, buffer, kModulePathBytes);
  if (length == 0 || length >= kModulePathBytes) return Failure(code, error, kUtilFailed, GetLastError());
  const char* cut = LastSeparator(buffer, true);
  const char* name = cut ? cut + 1 : buffer;
  const LONG directoryChars = cut ? LONG(_mbslen(U(buffer)) - _mbslen(U(cut))) : 0;
  const bool ok = (!fullPath || fullPath->Assign(buffer)) && (!fileName || fileName->Assign(name)) &&
                  (!directory || directory->AssignN(buffer, directoryChars));
  if (!ok) {
    for (UtilString* holder : {fullPath, fileName, directory}) {
      if (holder) holder->Free();
    }
    return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  }
  return Succeed(code, error);
}

int UtilBuildPath(UtilString* out, const char* directory, const char* name, BOOL quote, int* code, DWORD* error) {
  if (!out) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  out->Free();
  UtilString path;
  bool ok = !quote || path.Assign("\"");
  ok = ok && path.Append(directory);
  if (ok && directory && *directory && !IsSeparator(*LastChar(directory))) ok = path.Append("\\");
  ok = ok && path.Append(name);
  if (ok && quote) ok = path.Append("\"");
  // An empty result (no directory, no name, no quotes) is the empty text.
  if (ok && !path.Get()) ok = path.Assign("");
  if (!ok) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  out->Take(path);
  return Succeed(code, error);
}

// ---- Files ------------------------------------------------------------------

int UtilGetFileTimes(const char* path, FILETIME* creation, FILETIME* access, FILETIME* write, BOOL local,
                     int* code, DWORD* error) {
  if (!path) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return Failure(code, error, kUtilFailed, GetLastError());
  FindClose(search);
  FILETIME times[3] = {data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime};
  if (local) {
    for (FILETIME& t : times) {
      FILETIME converted{};
      if (!FileTimeToLocalFileTime(&t, &converted)) return Failure(code, error, kUtilFailed, GetLastError());
      t = converted;
    }
  }
  if (creation) *creation = times[0];
  if (access) *access = times[1];
  if (write) *write = times[2];
  return Succeed(code, error);
}

int UtilSetFileTimes(const char* path, const FILETIME* creation, const FILETIME* access, const FILETIME* write,
                     int* code, DWORD* error) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure(code, error, kUtilFailed, GetLastError());
  const BOOL set = SetFileTime(file, creation, access, write);
  const DWORD e = set ? NO_ERROR : GetLastError();
  CloseHandle(file);
  return set ? Succeed(code, error) : Failure(code, error, kUtilFailed, e);
}

int UtilDeleteFile(const char* path, DWORD* error) {
  if (!path) return Failure(nullptr, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  if (IsDotName(path)) return Succeed(nullptr, error);
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!DeleteFileA(path)) return Failure(nullptr, error, kUtilFailed, GetLastError());
  return Succeed(nullptr, error);
}

int UtilDeleteFileRetrying(const char* path, DWORD retries, int* code, DWORD* error) {
  if (!path) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  if (IsDotName(path)) return Succeed(code, error);
  for (DWORD attempt = 0;; ++attempt) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileA(path)) return Succeed(code, error);
    const DWORD e = GetLastError();
    if (IsMissing(e)) return Succeed(code, error);
    if (attempt >= retries) return Failure(code, error, kUtilFailed, e);
    Sleep(1000);
  }
}

int UtilCopyFile(const char* source, const char* target, DWORD* error) {
  if (!source || !target) return Failure(nullptr, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  const DWORD sourceAttributes = GetFileAttributesA(source);
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return Failure(nullptr, error, kUtilFailed, GetLastError());
  FILETIME creation{}, access{}, write{};
  DWORD e = NO_ERROR;
  if (!UtilGetFileTimes(source, &creation, &access, &write, FALSE, nullptr, &e)) {
    return Failure(nullptr, error, kUtilFailed, e);
  }
  const bool sourceReadOnly = (sourceAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (sourceReadOnly) SetFileAttributesA(source, sourceAttributes & ~FILE_ATTRIBUTE_READONLY);
  const DWORD targetAttributes = GetFileAttributesA(target);
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesA(target, targetAttributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const BOOL copied = CopyFileA(source, target, FALSE);
  e = copied ? NO_ERROR : GetLastError();
  if (sourceReadOnly) SetFileAttributesA(source, sourceAttributes);
  if (!copied) return Failure(nullptr, error, kUtilFailed, e);
  // The times first: a read-only target could not take them afterwards.
  if (!UtilSetFileTimes(target, &creation, &access, &write, nullptr, &e)) {
    return Failure(nullptr, error, kUtilFailed, e);
  }
  if (!SetFileAttributesA(target, sourceAttributes)) return Failure(nullptr, error, kUtilFailed, GetLastError());
  return Succeed(nullptr, error);
}

int UtilDeleteDirectoryTree(const char* directory, int* code, DWORD* error) {
  if (!directory) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  // A link to a directory goes as a link; what it points to stays.
  if (!Win32RemoveDirectoryTreeA(directory)) return Failure(code, error, kUtilFailed, GetLastError());
  return Succeed(code, error);
}

namespace {

// Tries the names leafOf(n) gives in the directory for n = 0 .. count - 1
// until one is created (ERROR_ACCESS_DENIED stops at once).
template <typename LeafOf>
int ReserveFirstFree(const char* directory, int count, LeafOf leafOf, UtilString* name, HANDLE* handle, int* code,
                     DWORD* error) {
  DWORD last = ERROR_FILE_EXISTS;
  for (int n = 0; n < count; ++n) {
    UtilString leaf, path;
    if (!leafOf(n, &leaf)) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
    if (!UtilBuildPath(&path, directory, leaf.Get(), FALSE, code, error)) return 0;
    if (CreateReserved(path.Get(), handle, &last)) {
      if (name) name->Take(path);
      return Succeed(code, error);
    }
    if (last == ERROR_ACCESS_DENIED) break;
  }
  return Failure(code, error, kUtilFailed, last);
}

}  // namespace

int UtilCreateTempFile(const char* directory, const char* prefix, UtilString* name, HANDLE* handle, int* code,
                       DWORD* error) {
  if (name) name->Free();
  if (handle) *handle = INVALID_HANDLE_VALUE;
  if (!directory || !prefix) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  auto leafOf = [&](int n, UtilString* leaf) {
    char number[32];
    std::snprintf(number, sizeof number, "%d.TMP", n);
    return leaf->Assign(prefix) && leaf->Append(number);
  };
  return ReserveFirstFree(directory, 50, leafOf, name, handle, code, error);
}

int UtilCreateUniqueFile(const char* directory, const char* fileName, UtilString* name, HANDLE* handle, int* code,
                         DWORD* error) {
  if (name) name->Free();
  if (handle) *handle = INVALID_HANDLE_VALUE;
  if (!directory || !fileName) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  const char* dot = nullptr;
  for (const char* p = fileName; *p; p = NextChar(p)) {
    if (*p == '.') dot = p;
  }
  UtilString base;
  const LONG baseChars = dot ? LONG(_mbslen(U(fileName)) - _mbslen(U(dot))) : -1;
  if (!base.AssignN(fileName, baseChars)) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  const LONG available = LONG(_mbslen(U(base.Get())));
  // Base and number together have at most eight characters.
  auto leafOf = [&](int n, UtilString* leaf) {
    char digits[8];
    const int width = std::snprintf(digits, sizeof digits, "%d", n);
    const LONG keep = available < 8 - width ? available : 8 - width;
    return leaf->AssignN(base.Get(), keep) && leaf->Append(digits) && (!dot || leaf->Append(dot));
  };
  return ReserveFirstFree(directory, 10000, leafOf, name, handle, code, error);
}

int UtilCreateUniqueTempDirectory(const char* name, UtilString* path, UtilListNode** created, int* code,
                                  DWORD* error) {
  if (!name || !path) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  path->Free();
  UtilString temp, candidate;
  if (!UtilGetTempDirectory(&temp, code, error)) return 0;
  if (!UtilBuildPath(&candidate, temp.Get(), name, FALSE, code, error)) return 0;
  DWORD e = NO_ERROR;
  if (UtilCreateDirectoryPath(candidate.Get(), created, nullptr, &e, code)) {
    path->Take(candidate);
    return Succeed(code, error);
  }
  for (int n = 0; n < 100; ++n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", n);
    UtilString numbered;
    if (!UtilBuildPath(&numbered, candidate.Get(), digits, FALSE, code, error)) return 0;
    if (UtilCreateDirectoryPath(numbered.Get(), created, nullptr, &e, code)) {
      path->Take(numbered);
      return Succeed(code, error);
    }
  }
  if (error) *error = e;
  return 0;
}

int UtilSpawnCopy(const char* program, const char* firstPart, const char* secondPart, UtilString* copyPath,
                  int* code, DWORD* error) {
  if (copyPath) copyPath->Free();
  if (!program) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  return Guarded(code, error, kUtilFailed, [&] {
    UtilString temp;
    DWORD e = NO_ERROR;
    if (!UtilGetTempDirectory(&temp, nullptr, &e)) return Failure(code, error, kUtilCopyFailed, e);
    // A directory of our own: nobody else can put a file where the copy
    // goes between copying and starting it.
    std::string directory;
    if (!Win32CreatePrivateDirectoryA(temp.Get(), "VORSK", &directory))
      return Failure(code, error, kUtilCopyFailed, GetLastError());
    UtilString copy;
    auto undo = [&](int resultCode, DWORD failure) {
      if (copy.Get()) DeleteFileA(copy.Get());
      RemoveDirectoryA(directory.c_str());
      return Failure(code, error, resultCode, failure);
    };
    if (!UtilCreateTempFile(directory.c_str(), "VORSK", &copy, nullptr, nullptr, &e)) return undo(kUtilCopyFailed, e);
    if (!CopyFileA(program, copy.Get(), FALSE)) return undo(kUtilCopyFailed, GetLastError());
    std::string line = firstPart ? firstPart : "";
    if (secondPart) {
      line += ' ';
      line += secondPart;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(copy.Get(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
      return undo(kUtilStartFailed, GetLastError());
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    if (copyPath) copyPath->Take(copy);
    return Succeed(code, error);
  });
}

// ---- Packed and compressed files ----------------------------------------------

int UtilReadPackedHeader(const char* path, UtilString* name, DWORD* size) {
  if (name) name->Free();
  if (!path) return kPackedHeaderNoPath;
  try {
    std::string native;
    if (Win32NativePathA(path, &native) != NO_ERROR) return kPackedHeaderOpenFailed;
    FILE* file = std::fopen(native.c_str(), "rb");
    if (!file) return kPackedHeaderOpenFailed;
    // Every stream is binary here; what cannot be read as a byte file (a
    // directory) fails where the binary mode would.
    struct _stat st {};
    if (_fstat(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
      std::fclose(file);
      return kPackedHeaderNotAFile;
    }
    unsigned char header[kPackedHeaderBytes];
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    if (got != sizeof header || std::memcmp(header + 264, "DOVODEVI V1.0 ", 4) != 0 ||
        !std::memchr(header, 0, kPackedNameBytes)) {
      return kPackedHeaderDamaged;
    }
    if (size) *size = DWORD(header[260]) | DWORD(header[261]) << 8 | DWORD(header[262]) << 16 | DWORD(header[263]) << 24;
    if (name && !name->Assign(reinterpret_cast<const char*>(header))) return kPackedHeaderDamaged;
    return kPackedHeaderValid;
  } catch (const std::bad_alloc&) {
    return kPackedHeaderOpenFailed;
  }
}

DWORD UtilLzErrorToWin32(INT lzError) {
  switch (lzError) {
    case LZERROR_BADINHANDLE:
    case LZERROR_BADOUTHANDLE:
      return ERROR_INVALID_HANDLE;
    case LZERROR_READ:
      return kErrorReadFault;
    case LZERROR_WRITE:
      return kErrorWriteFault;
    case LZERROR_GLOBALLOC:
      return ERROR_NOT_ENOUGH_MEMORY;
    case LZERROR_GLOBLOCK:
      return ERROR_NOACCESS;
    case LZERROR_BADVALUE:
      return kErrorInvalidData;
    default:
      return kErrorBadFormat;
  }
}

int UtilGetUncompressedSize(const char* path, DWORD* size, int* code, DWORD* error) {
  if (!size) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  DWORD packed = 0;
  if (UtilReadPackedHeader(path, nullptr, &packed) == kPackedHeaderValid) {
    *size = packed;
    return Succeed(code, error);
  }
  if (!path) return Failure(code, error, kUtilNoExpandedSize, UtilLzErrorToWin32(LZERROR_BADVALUE));
  UtilString name;
  if (!name.Assign(path)) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  OFSTRUCT of{};
  const INT file = LZOpenFileA(name.Buffer(), &of, OF_READ);
  if (file < 0) return Failure(code, error, kUtilNoExpandedSize, UtilLzErrorToWin32(file));
  const LONG position = LZSeek(file, 0, 1);
  const LONG end = LZSeek(file, 0, 2);
  if (position >= 0) LZSeek(file, position, 0);
  LZClose(file);
  if (position < 0 || end < 0) {
    return Failure(code, error, kUtilNoExpandedSize, UtilLzErrorToWin32(position < 0 ? position : end));
  }
  *size = DWORD(end);
  return Succeed(code, error);
}

int UtilGetExpandedName(const char* path, UtilString* name, int* code, DWORD* error) {
  if (!name) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  name->Free();
  if (!path) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  UtilString source;
  if (!source.Assign(path)) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  char expanded[MAX_PATH + 1] = {};
  const INT result = GetExpandedNameA(source.Buffer(), expanded);
  const char* full = expanded;
  if (result == LZERROR_BADVALUE) {
    full = path;
  } else if (result < 0) {
    return Failure(code, error, kUtilFailed, UtilLzErrorToWin32(result));
  }
  if (!name->Assign(LeafOf(full))) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  return Succeed(code, error);
}

// ---- Texts in LocalAlloc'ed memory ----------------------------------------------

BOOL UtilAnsiToWideAlloc(const char* text, WCHAR** wide, int* code, DWORD* error) {
  if (!wide) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  *wide = nullptr;
  if (!text) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  const int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (units <= 0) return Failure(code, error, kUtilFailed, GetLastError());
  auto* block = static_cast<WCHAR*>(LocalAlloc(LPTR, size_t(units) * sizeof(WCHAR)));
  if (!block) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, block, units) != units) {
    const DWORD e = GetLastError();
    LocalFree(block);
    return Failure(code, error, kUtilFailed, e);
  }
  *wide = block;
  return Succeed(code, error);
}

BOOL UtilWideToAnsiAlloc(const WCHAR* text, char** ansi, int* code, DWORD* error) {
  if (!ansi) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  *ansi = nullptr;
  if (!text) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return Failure(code, error, kUtilFailed, GetLastError());
  auto* block = static_cast<char*>(LocalAlloc(LPTR, size_t(bytes)));
  if (!block) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, block, bytes, nullptr, nullptr) != bytes) {
    const DWORD e = GetLastError();
    LocalFree(block);
    return Failure(code, error, kUtilFailed, e);
  }
  *ansi = block;
  return Succeed(code, error);
}

namespace {

size_t Units(const char* text) { return std::strlen(text); }
size_t Units(const WCHAR* text) { return U16Length(text); }

// A zero-filled LocalAlloc block holding a, then b (either may be null).
template <typename C>
BOOL Join(const C* a, const C* b, C** out, int* code, DWORD* error) {
  const size_t first = a ? Units(a) : 0, second = b ? Units(b) : 0;
  auto* block = static_cast<C*>(LocalAlloc(LPTR, (first + second + 1) * sizeof(C)));
  if (!block) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  if (first) std::memcpy(block, a, first * sizeof(C));
  if (second) std::memcpy(block + first, b, second * sizeof(C));
  *out = block;
  return Succeed(code, error);
}

template <typename C>
BOOL Duplicate(const C* text, C** copy, int* code, DWORD* error) {
  if (!copy) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  *copy = nullptr;
  if (!text) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  return Join<C>(text, nullptr, copy, code, error);
}

}  // namespace

BOOL UtilDupAnsiAlloc(const char* text, char** copy, int* code, DWORD* error) {
  return Duplicate(text, copy, code, error);
}

BOOL UtilDupWideAlloc(const WCHAR* text, WCHAR** copy, int* code, DWORD* error) {
  return Duplicate(text, copy, code, error);
}

BOOL UtilAppendWideAlloc(WCHAR** text, const WCHAR* more, int* code, DWORD* error) {
  if (!text) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  WCHAR* joined = nullptr;
  if (!Join<WCHAR>(*text, more, &joined, code, error)) return 0;
  LocalFree(*text);
  *text = joined;
  return 1;
}

void UtilLocalFree(char** buffer) {
  if (buffer && *buffer) {
    LocalFree(*buffer);
    *buffer = nullptr;
  }
}

void UtilLocalFree(WCHAR** buffer) {
  if (buffer && *buffer) {
    LocalFree(*buffer);
    *buffer = nullptr;
  }
}

// ---- Log-on context ---------------------------------------------------------------

void LogonContextInit(LogonContext* context) {
  if (context) *context = LogonContext{};
}

void LogonContextFree(LogonContext* context) {
  if (!context) return;
  for (UtilListNode* node = context->tokens; node; node = node->next) {
    TokenRecord token{};
    std::memcpy(&token, UtilListDataBytes(node), sizeof token);
    if (token.owns && token.handle) CloseHandle(token.handle);
  }
  UtilListFree(&context->tokens);
  ClearAndFree(&context->userNames);
  ClearAndFree(&context->passwords);
  UtilListFree(&context->methods);
}

int LogonContextAddToken(LogonContext* context, HANDLE token, BOOL owns, DWORD* index, int* code, DWORD* error) {
  if (!context) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  const DWORD tag = UtilListCount(context->tokens);
  const TokenRecord record{token, owns ? TRUE : FALSE};
  UtilListNode* node = UtilListNewData(tag, &record, sizeof record);
  if (!node) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  UtilListAppend(&context->tokens, node);
  if (index) *index = tag;
  return Succeed(code, error);
}

int LogonContextFindToken(LogonContext* context, DWORD index, HANDLE* token, BOOL* owns, int* code, DWORD* error) {
  UtilListNode* node = context ? FindByTag(context->tokens, index) : nullptr;
  if (!node) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  TokenRecord record{};
  std::memcpy(&record, UtilListDataBytes(node), sizeof record);
  if (token) *token = record.handle;
  if (owns) *owns = record.owns;
  return Succeed(code, error);
}

int LogonContextAddAccessMethod(LogonContext* context, DWORD requestedIndex, DWORD flags, DWORD startIndex,
                                DWORD* index, int* code, DWORD* error) {
  if (!context) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  const DWORD tag = requestedIndex <= 1 ? requestedIndex : UtilListCount(context->methods) + 255;
  UtilListNode* node = UtilListNewNode3(tag, flags, startIndex);
  if (!node) return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  UtilListAppend(&context->methods, node);
  if (index) *index = tag;
  return Succeed(code, error);
}

int LogonContextFindTokenEx(LogonContext* context, DWORD index, DWORD* flags, DWORD* startIndex, int* code,
                            DWORD* error) {
  UtilListNode* node = context ? FindByTag(context->methods, index) : nullptr;
  if (!node) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  DWORD words[3];
  std::memcpy(words, UtilListPayload(node), sizeof words);
  if (flags) *flags = words[1];
  if (startIndex) *startIndex = words[2];
  return Succeed(code, error);
}

int LogonContextImpersonate(LogonContext* context, DWORD index, int* code, DWORD* error) {
  HANDLE token = nullptr;
  if (!LogonContextFindToken(context, index, &token, nullptr, code, error)) return 0;
  if (!g_calls.impersonate(token)) return Failure(code, error, kUtilFailed, GetLastError());
  return Succeed(code, error);
}

int LogonContextRevert(LogonContext*, int* code, DWORD* error) {
  if (!g_calls.revertToSelf()) return Failure(code, error, kUtilFailed, GetLastError());
  return Succeed(code, error);
}

int LogonContextAddCredentials(LogonContext* context, const char* server, const char* user, const char* password,
                               DWORD* index, int* code, DWORD* error) {
  if (!context || !server) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  while (*server == '\\') ++server;
  if (!*server || FindChar(server, '\\')) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  if (!user) user = "";
  if (!password) password = "";
  if (!*user && !*password) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  const DWORD tag = UtilListCount(context->userNames);
  // The user-name node holds the server, its NUL, the user name and its NUL.
  const size_t serverBytes = std::strlen(server) + 1, userBytes = std::strlen(user) + 1;
  auto* joined = static_cast<char*>(std::malloc(serverBytes + userBytes));
  UtilListNode* names = nullptr;
  if (joined) {
    std::memcpy(joined, server, serverBytes);
    std::memcpy(joined + serverBytes, user, userBytes);
    names = UtilListNewData(tag, joined, ULONG(serverBytes + userBytes));
    SecureZeroMemory(joined, serverBytes + userBytes);
    std::free(joined);
  }
  // The password goes straight from the caller's text into its node.
  UtilListNode* secret = UtilListNewData(tag, password, ULONG(std::strlen(password) + 1));
  if (!names || !secret) {
    ClearAndFree(&names);
    ClearAndFree(&secret);
    return Failure(code, error, kUtilFailed, ERROR_OUTOFMEMORY);
  }
  UtilListAppend(&context->userNames, names);
  UtilListAppend(&context->passwords, secret);
  if (index) *index = tag;
  return Succeed(code, error);
}

int LogonContextFindCredentials(LogonContext* context, DWORD index, const char** server, const char** user,
                                const char** password, int* code, DWORD* error) {
  UtilListNode* names = context ? FindByTag(context->userNames, index) : nullptr;
  UtilListNode* secret = context ? FindByTag(context->passwords, index) : nullptr;
  if (!names || !secret) return Failure(code, error, kUtilFailed, ERROR_INVALID_PARAMETER);
  if (server) *server = ServerOfPair(names);
  if (user) *user = UserOfPair(names);
  if (password) *password = PasswordOf(secret);
  return Succeed(code, error);
}

int LogonContextTestAccess(LogonContext* context, const char* path, DWORD methodIndex, BOOL parent,
                           BOOL* accessible, int* code, DWORD* error) {
  bool missing = false;
  return Guarded(code, error, kUtilFailed, [&] {
    return TestAccess(context, path, methodIndex, parent, accessible, &missing, code, error);
  });
}

void UtilSetIdentityCalls(const UtilIdentityCalls* calls) {
  g_calls = kSystemCalls;
  if (!calls) return;
  if (calls->revertToSelf) g_calls.revertToSelf = calls->revertToSelf;
  if (calls->impersonate) g_calls.impersonate = calls->impersonate;
  if (calls->addConnection) g_calls.addConnection = calls->addConnection;
  if (calls->checkDirectory) g_calls.checkDirectory = calls->checkDirectory;
}

DWORD UtilCheckDirectory(const char* path) { return Win32CheckDirectoryA(path); }
