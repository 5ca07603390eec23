#include "tasks/work/checks.h"

#include <cstdio>
#include <string>
#include <vector>

#include "alerts/veskalert.h"
#include "engine/logon/credentials.h"
#include "engine/parent/dialup.h"
#include "engine/parent/siteparams.h"
#include "engine/tasks/ansibstr.h"
#include "libfiles/localvfs.h"
#include "libfiles/netshare.h"
#include "libfiles/webparent.h"
#include "platform/com/comptr.h"
#include "platform/net/winsock.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/paths.h"
#include "tasks/taskpaths.h"

namespace {

using Settings = CCheckConnTask::Settings;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// ---- Parent log-in ----------------------------------------------------------------------

// The test file read through to its end (at most kCheckMaxTestFileBytes).
bool ReadTestFile(IRVFS* vfs, const std::string& testFile) {
  ComPtr<IUnknown> locator;
  if (FAILED(CreateLocator(testFile.c_str(), locator.Put()))) return false;
  ComPtr<IRVFSFile> file;
  if (FAILED(vfs->OpenRead(IID_IUnknown, locator.Get(), IID_IRVFSFile, file.PutVoid())) || !file) return false;
  std::vector<BYTE> buffer(65536);
  ULONG total = 0;
  bool ok = true;
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = file->Read(buffer.data(), ULONG(buffer.size()), &read);
    if (FAILED(hr)) {
      ok = false;
      break;
    }
    total += read;
    if (hr != S_OK || read == 0 || total >= kCheckMaxTestFileBytes) break;
  }
  file->Close();
  return ok;
}

bool TryParentLogin(const Settings& s) {
  CThreadSocketTimeout bound(kCheckParentSeconds);
  ComPtr<IRVFS> vfs;
  if (StartsWithNoCase(s.address, "http://") || StartsWithNoCase(s.address, "https://")) {
    SiteConnectionParams params{};
    params.userAgent = kParentUserAgent;
    params.userName = s.userName.c_str();
    params.password = s.password.c_str();
    params.port = s.port;
    params.options = s.option;
    params.proxyServer = s.proxyAddress.c_str();
    params.proxyUserName = s.proxyUserName.c_str();
    params.proxyPassword = s.proxyPassword.c_str();
    params.proxyPort = s.proxyPort;
    params.extraText = TextOrNull(s.extraText);
    HRESULT made = E_FAIL;
    auto parent = ComPtr<CWebParent>::Adopt(new CWebParent(&made, s.address.c_str(), &params));
    if (FAILED(made)) return false;
    vfs = ComPtr<IRVFS>(static_cast<IRVFS*>(parent.Get()));
  } else {
    vfs = ComPtr<IRVFS>::Adopt(static_cast<IRVFS*>(new CLocalVFS(s.address.c_str())));
  }
  if (FAILED(vfs->Connect())) return false;
  const bool read = ReadTestFile(vfs.Get(), s.testFile);
  vfs->Disconnect();
  return read;
}

HRESULT CheckParentLogin(const Settings& s) {
  DialUpConnection dialUp;
  CErrorStack records;  // the dial-up's records are not reported
  HRESULT dialed = S_OK;
  DialUpConnect(&dialUp, &dialed, TRUE, records);
  const bool ok = TryParentLogin(s) || TryParentLogin(s);
  DialUpHangUp(&dialUp);
  return ok ? S_OK : S_FALSE;
}

// ---- CID folders ----------------------------------------------------------------------

// The account of the check from this computer's credential store. S_OK
// with the account, S_FALSE when no id names one, E_FAIL when an id names
// one that cannot be read.
HRESULT ReadCheckAccount(DWORD id, DWORD fallback, std::string* user, SecretText* password) {
  if (id == 0 && fallback == 0) return S_FALSE;
  HKEY secure = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, KEY_READ, &secure) != ERROR_SUCCESS) return E_FAIL;
  CCredentialKey key;
  HRESULT hr = E_FAIL;
  if (key.Acquire()) {
    for (const DWORD number : {id, fallback}) {
      if (number == 0) continue;
      char subKey[16];
      std::snprintf(subKey, sizeof subKey, "%u", unsigned(number));
      SecretBytes userName, stored;
      if (!ReadStoredAccount(secure, subKey, kCidAccountValueBytes, &userName, &stored)) continue;
      if (DecryptAccountPassword(key, stored, password) && AccountUserName(userName, user)) hr = S_OK;
      // An account that is there but does not open is not passed over.
      break;
    }
  }
  key.Release();
  RegCloseKey(secure);
  if (FAILED(hr)) password->Wipe();
  return hr;
}

// The location cut into its root (kept as it is) and its folders.
struct Location {
  std::string root;
  char separator = '\\';
  std::vector<std::string> folders;
};

bool SplitLocation(const std::string& text, Location* where) {
  std::u16string wide;
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (units <= 0) return false;
  wide.resize(size_t(units));
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), units);
  if (!IsAcceptedTaskPath(wide.c_str(), UINT(wide.size()))) return false;
  size_t rest = 0;
  if (text[0] == '/') {
    where->root = "/";
    where->separator = '/';
    rest = 1;
  } else if (text[0] == '\\') {
    // \\server\share
    const size_t share = text.find('\\', 2);
    const size_t end = text.find_first_of("\\/", share + 1);
    where->root = text.substr(0, end);
    rest = end == std::string::npos ? text.size() : end + 1;
  } else {
    where->root = text.substr(0, 2) + "\\";
    rest = 3;
  }
  size_t start = rest;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "." || part == "..") return false;
    if (!part.empty()) where->folders.push_back(part);
    start = end + 1;
  }
  return true;
}

std::string Join(const Location& where, size_t depth) {
  std::string path = where.root;
  for (size_t i = 0; i < depth; ++i) {
    if (path.back() != '/' && path.back() != '\\') path += where.separator;
    path += where.folders[i];
  }
  return path;
}

// What is at a path, without following a link in its last part.
enum class Found { kNothing, kDirectory, kOther, kLink, kUnreachable };

Found Look(const std::string& path) {
  std::string native;
  NativePathFacts facts;
  if (Win32NativePathA(path.c_str(), &native, &facts) != 0) return Found::kUnreachable;
  if (facts.link) return Found::kLink;
  if (!facts.exists) return Found::kNothing;
  return GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY ? Found::kDirectory : Found::kOther;
}

// Makes the folders that are not there, keeping the ones it made; false
// when a part cannot be reached, is not a folder or is a link.
bool MakeFolders(const Location& where, std::vector<std::string>* made) {
  if (Look(where.root) != Found::kDirectory) return false;
  for (size_t depth = 1; depth <= where.folders.size(); ++depth) {
    const std::string path = Join(where, depth);
    switch (Look(path)) {
      case Found::kDirectory:
        continue;
      case Found::kNothing:
        if (!CreateDirectoryA(path.c_str(), nullptr)) return false;
        made->push_back(path);
        // Made now, so it is no link; still, look again.
        if (Look(path) != Found::kDirectory) return false;
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Writes a new test file in the folder and deletes it: a name of the
// check's own that is not there yet.
bool WriteTestFile(const Location& where) {
  const std::string folder = Join(where, where.folders.size());
  const std::string prefix = folder + (folder.back() == '/' || folder.back() == '\\' ? "" : std::string(1, where.separator));
  static const char kContent[] = "Vesk Library CID folder check\r\n";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = attempt == 0 ? std::string(kCheckTestFileName)
                                          : "vesktest" + std::to_string(attempt) + ".tmp";
    const std::string path = prefix + name;
    if (Look(path) != Found::kNothing) continue;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, kContent, DWORD(sizeof kContent - 1), &written, nullptr) &&
                    written == sizeof kContent - 1;
    CloseHandle(file);
    DeleteFileA(path.c_str());
    return ok;
  }
  return false;
}

HRESULT CheckCidFolder(const Settings& s, bool keepFolders) {
  Location where;
  if (s.testFile.empty() || !SplitLocation(s.testFile, &where)) return E_INVALIDARG;
  bool accountFailed = false;
  CNetShareConnection share;
  if (!s.extraText.empty() && !IsThisComputer(s.extraText.c_str())) {
    accountFailed = true;
  } else {
    std::string user;
    SecretText password;
    const HRESULT account =
        ReadCheckAccount(s.option, (DWORD(s.proxyPort) << 16) | s.port, &user, &password);
    if (FAILED(account)) {
      accountFailed = true;
    } else if (account == S_OK && where.root[0] == '\\') {
      accountFailed = FAILED(share.Connect(s.testFile.c_str(), user.c_str(), password.c_str()));
    }
    password.Wipe();
  }
  std::vector<std::string> made;
  const bool written = MakeFolders(where, &made) && WriteTestFile(where);
  if (!keepFolders)
    for (auto at = made.rbegin(); at != made.rend(); ++at) RemoveDirectoryA(at->c_str());
  share.Disconnect();
  if (!written) return CHECKCONN_S_NOT_WRITTEN;
  return accountFailed ? CHECKCONN_S_WRITTEN_ACCOUNT_FAILED : CHECKCONN_S_WRITTEN;
}

// ---- Test mail ----------------------------------------------------------------------

HRESULT CheckTestMail(const Settings& s) {
  ComPtr<IUnknown> sender;
  const HRESULT hr =
      CoCreateInstance(CLSID_VeskMailSender, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, sender.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IVeskMailSender2> test;
  if (FAILED(sender->QueryInterface(IID_IVeskMailSender2, test.PutVoid()))) return S_FALSE;
  BSTR server = AnsiToBstr(s.address), from = AnsiToBstr(s.proxyAddress), to = AnsiToBstr(s.extraText);
  const HRESULT sent = server && from && to ? test->SendTestMail(server, from, to) : E_OUTOFMEMORY;
  SysFreeString(server);
  SysFreeString(from);
  SysFreeString(to);
  return SUCCEEDED(sent) ? S_OK : S_FALSE;
}

}  // namespace

HRESULT RunConnectionCheck(CCheckConnTask* task) {
  if (!task) return E_INVALIDARG;
  const GUID check = task->Check();
  Settings settings = task->CopySettings();
  HRESULT hr = E_INVALIDARG;
  if (IsEqualGUID(check, kCheckParentLogin))
    hr = CheckParentLogin(settings);
  else if (IsEqualGUID(check, kCheckVerifyCidFolder))
    hr = CheckCidFolder(settings, false);
  else if (IsEqualGUID(check, kCheckCreateCidFolder))
    hr = CheckCidFolder(settings, true);
  else if (IsEqualGUID(check, kCheckTestMail))
    hr = CheckTestMail(settings);
  WipeSettings(&settings);
  return hr;
}
