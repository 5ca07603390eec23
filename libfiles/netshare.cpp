#include "libfiles/netshare.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/nls/nls.h"
#include "platform/wnet/wnet.h"
#include "storage/win32/win32util.h"

namespace {

constexpr DWORD kSystemTextFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kLastErrorBytes = 512;

// The first `c` in a CP_ACP text, stepping over whole characters; null when
// there is none.
const char* FindChar(const char* p, char c) {
  for (; *p; p += _mbsnbcnt(reinterpret_cast<const unsigned char*>(p), 1)) {
    if (*p == c) return p;
  }
  return nullptr;
}

bool HasTwoBackslashes(const char* text) { return text[0] == '\\' && text[1] == '\\'; }

DWORD Attempt(const std::string& remote, const char* userName, const char* password) {
  NETRESOURCEA resource{};
  resource.dwType = RESOURCETYPE_ANY;
  resource.lpRemoteName = const_cast<char*>(remote.c_str());
  return WNetAddConnection2A(&resource, password, userName, 0);
}

}  // namespace

bool SplitNdsAccount(const char* userName, std::string* object, std::string* tree, std::string* server) {
  if (!userName) return false;
  const char* first = FindChar(userName, '|');
  const char* second = first ? FindChar(first + 1, '|') : nullptr;
  if (!second) return false;
  object->assign(userName, first);
  tree->assign(first + 1, second);
  server->assign(second + 1);
  return true;
}

CNetShareConnection::~CNetShareConnection() { Disconnect(); }

HRESULT CNetShareConnection::Connect(const char* remoteName, const char* userName, const char* password) {
  if (IsBadStringPtrA(remoteName, UINTPTR_MAX) || IsBadStringPtrA(userName, UINTPTR_MAX) ||
      IsBadStringPtrA(password, UINTPTR_MAX)) {
    return E_POINTER;
  }
  if (!*userName) return S_OK;
  std::string object, tree, server;
  if (SplitNdsAccount(userName, &object, &tree, &server)) return ConnectNetWare(object, tree, server, password);
  return ConnectWindows(remoteName, userName, password);
}

HRESULT CNetShareConnection::ConnectNetWare(const std::string& object, const std::string& tree,
                                            const std::string& server, const char* password) {
  netware_.reset(new (std::nothrow) CNetWareClient);
  NWCODE code = kNetWareNoMemory;
  if (netware_) {
    code = netware_->LoadNetWareClient();
    if (code == 0) code = netware_->Login(tree.c_str(), server.c_str(), object.c_str(), password, TRUE);
  }
  if (code == 0) {
    TakeSystemText(0);
    return S_OK;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Novell return code : %d (0x%x)\r\n", static_cast<int>(code),
                static_cast<unsigned>(code));
  resultText_ = text;
  const uint32_t magnitude = code < 0 ? 0u - static_cast<uint32_t>(code) : static_cast<uint32_t>(code);
  return MakeHr(kNetWareFacility | magnitude);
}

HRESULT CNetShareConnection::ConnectWindows(const char* remoteName, const char* userName, const char* password) {
  const std::string fullName = HasTwoBackslashes(remoteName) ? remoteName : std::string("\\\\") + remoteName;
  const char* afterSlashes = HasTwoBackslashes(remoteName) ? remoteName + 2 : remoteName;
  const char* serverEnd = FindChar(afterSlashes, '\\');
  const std::string server = serverEnd ? std::string(afterSlashes, serverEnd) : std::string(afterSlashes);

  std::string shareRoot = fullName;
  const char* rest = nullptr;
  const char* shareEnd = nullptr;
  if (UtilParsePath(fullName.c_str(), nullptr, nullptr, &rest, nullptr, &shareEnd) && rest && *rest) {
    shareRoot.resize(size_t(shareEnd - fullName.c_str()));
  }

  const std::string asGiven = remoteName;
  const std::string serverUser = server + "\\" + userName;
  const struct {
    const std::string* remote;
    const char* user;
  } attempts[] = {{&shareRoot, userName}, {&asGiven, userName}, {&shareRoot, serverUser.c_str()}};
  DWORD code = 0;
  DWORD firstCode = 0;
  bool connected = false;
  for (size_t i = 0; i < std::size(attempts) && !connected; ++i) {
    code = Attempt(*attempts[i].remote, attempts[i].user, password);
    if (i == 0) firstCode = code;
    if (code == NO_ERROR) {
      connectedName_ = *attempts[i].remote;
      connected = true;
    }
  }
  if (!connected) code = firstCode;

  if (code == ERROR_EXTENDED_ERROR) {
    DWORD providerCode = 0;
    char errorText[kLastErrorBytes] = {};
    char providerName[kLastErrorBytes] = {};
    const DWORD error = WNetGetLastErrorA(&providerCode, errorText, sizeof errorText, providerName, sizeof providerName);
    if (error != NO_ERROR) return HRESULT_FROM_WIN32(error);
    resultText_ = errorText;
    providerName_ = providerName;
    return HRESULT_FROM_WIN32(ERROR_EXTENDED_ERROR);
  }
  TakeSystemText(code);
  return HRESULT_FROM_WIN32(code);
}

void CNetShareConnection::TakeSystemText(DWORD code) {
  char* text = nullptr;
  if (FormatMessageA(kSystemTextFlags, nullptr, code, LANG_NEUTRAL_DEFAULT, reinterpret_cast<LPSTR>(&text), 0,
                     nullptr) &&
      text) {
    resultText_ = text;
  }
  LocalFree(text);
}

HRESULT CNetShareConnection::Disconnect() {
  if (netware_) {
    netware_->Logout();
    netware_->Unload();
    netware_.reset();
    return S_OK;
  }
  if (!connectedName_.empty()) WNetCancelConnection2A(connectedName_.c_str(), 0, TRUE);
  return S_OK;
}
