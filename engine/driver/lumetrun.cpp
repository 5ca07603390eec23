// lumet-run: a small driver that stands in for the scheduler's task
// objects. It creates Lumet.Lumet through COM, enters one process-wide
// critical section and calls one operation with a recording task, then
// prints the operation's HRESULT. Its fixture commands prepare libraries
// for tests and demonstrations; they are not engine operations.
//
//   lumet-run update LIB [--override DIR] [--level N] [--progress]
//   lumet-run deploy LIB [--progress]
//   lumet-run deployone LIB CID [--force] [--level N] [--progress]
//   lumet-run update-deploy LIB [--level N] [--progress]
//   lumet-run getfiles LIB PACKAGE [--override DIR]
//   lumet-run import LIB FILE.pdl
//   lumet-run create LIB
//   lumet-run set-parent LIB primary|secondary PATH|URL [--user NAME]   (password on standard input)
//   lumet-run subscribe LIB PACKAGE
//   lumet-run set-level LIB N
//   lumet-run add-cid LIB FOLDER PACKAGE auto|manual MODE
//   lumet-run mark-in-library LIB
//   lumet-run set-alerts email|netmsg LEVELS [--server HOST:PORT] [--sender ADDRESS] RECIPIENT...
//     (LEVELS: a comma list of errors, warnings, info, runtime, maintenance, download; "off" disables)
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/parent/siteparams.h"
#include "engine/progress/progress.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tasks/sstaskex.h"
#include "engine/testsupport/libraryfixture.h"
#include "index/registrations.h"
#include "libfiles/liberrors.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"
#include "storage/strings/stringholders.h"

namespace {

// The classes the fixture commands create in this process; the engine's
// operations run in the Lumet module with its own.
[[maybe_unused]] const int g_classes = [] {
  const int count = ReadStorageRegistrations() + ReadIndexRegistrations() + RegisterProgressClasses() +
                    RegisterSyncClasses();
  SetLibraryErrorStack(&EngineErrorStack());
  return count;
}();

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr LONG kParentsNode = 1;
constexpr LONG kLevelNode = 9;
constexpr BYTE kKindPath = 2;
constexpr BYTE kKindWebsite = 3;

// The critical section every task object of a process shares.
std::mutex g_taskSection;

int Usage() {
  std::fprintf(stderr,
               "usage: lumet-run update|deploy|deployone|update-deploy|getfiles|import LIB ...\n"
               "       lumet-run create|set-parent|subscribe|set-level|add-cid|mark-in-library LIB ...\n"
               "       lumet-run set-alerts email|netmsg LEVELS [--server HOST:PORT] [--sender ADDRESS] RECIPIENT...\n");
  return kExitUsage;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "lumet-run: %s: 0x%08X\n", what, unsigned(hr));
  return kExitFailure;
}

bool ParseGuid(const std::string& text, GUID* guid) { return guid_detail::Parse(text.c_str(), text.size(), *guid); }

std::string Narrow(const WCHAR* text) {
  if (!text) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

// ---- The recording task --------------------------------------------------------

class CRecordingTask final : public ISSTaskEx, public CObjectBase {
 public:
  explicit CRecordingTask(bool print) : print_(print) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSTaskEx>(this, riid); }
  HRESULT Reserved(LONG) override { return E_NOTIMPL; }
  HRESULT GetRunOption(SHORT* option) override {
    if (option) *option = 0;
    return S_OK;
  }
  HRESULT GetStopRequest(LONG* stop) override {
    if (stop) *stop = 0;
    return S_OK;
  }
  // The percentage is stored first; a null text is refused, an empty one
  // keeps the status text.
  HRESULT SetProgress(BSTR text, float percent) override {
    std::lock_guard<std::mutex> hold(lock_);
    percent_ = percent;
    HRESULT hr = S_OK;
    if (!text) {
      hr = E_INVALIDARG;
    } else if (text[0]) {
      text_ = Narrow(text);
    }
    if (print_) std::printf("%g %s\n", double(percent_), text_.c_str());
    return hr;
  }
  HRESULT SetTaskOption(LONG) override { return S_OK; }

 private:
  std::mutex lock_;
  bool print_;
  float percent_ = 0;
  std::string text_;
};

// ---- Options ---------------------------------------------------------------------

struct Options {
  std::vector<std::string> positional;
  std::string server;
  std::string sender;
  std::string override;
  WORD level = 3;
  bool progress = false;
  bool force = false;
  std::string user;
  bool bad = false;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--override" && more) {
      o.override = argv[++i];
    } else if (a == "--level" && more) {
      o.level = WORD(std::atoi(argv[++i]));
    } else if (a == "--user" && more) {
      o.user = argv[++i];
    } else if (a == "--server" && more) {
      o.server = argv[++i];
    } else if (a == "--sender" && more) {
      o.sender = argv[++i];
    } else if (a == "--progress") {
      o.progress = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a.rfind("--", 0) == 0) {
      o.bad = true;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// ---- The operations --------------------------------------------------------------

int RunOperation(const std::string& command, const Options& o) {
  const size_t wanted = command == "deployone" || command == "getfiles" || command == "import" ? 2 : 1;
  if (o.bad || o.positional.size() != wanted) return Usage();
  GUID id{};
  if ((command == "deployone" || command == "getfiles") && !ParseGuid(o.positional[1], &id)) return Usage();

  std::lock_guard<std::mutex> section(g_taskSection);
  HRESULT hr = CoInitializeEx(nullptr, 0);
  if (FAILED(hr)) return Fail("CoInitializeEx", hr);
  ComPtr<ILumetTasks> tasks;
  hr = CoCreateInstance(CLSID_CLumetTasks, nullptr, CLSCTX_INPROC_SERVER, IID_ILumetTasks, tasks.PutVoid());
  if (FAILED(hr)) {
    CoUninitialize();
    return Fail("Lumet.Lumet", hr);
  }
  auto task = ComPtr<CRecordingTask>::Adopt(new CRecordingTask(o.progress));
  ComPtr<IUnknown> library = enginetest::StringObject(o.positional[0]);
  ComPtr<IUnknown> parentOverride = o.override.empty() ? ComPtr<IUnknown>() : enginetest::StringObject(o.override);
  if (command == "update") {
    hr = tasks->UpdateTask(nullptr, library.Get(), parentOverride.Get(), 1, o.level, task.Get());
  } else if (command == "deploy") {
    hr = tasks->UpdateDeploy(nullptr, library.Get(), task.Get());
  } else if (command == "deployone") {
    hr = tasks->UpdateDeployOne(nullptr, library.Get(), &id, o.force ? TRUE : FALSE, o.level, task.Get());
  } else if (command == "update-deploy") {
    hr = tasks->UpdateTask(nullptr, library.Get(), parentOverride.Get(), 1, o.level, task.Get());
    std::printf("UpdateTask 0x%08X\n", unsigned(hr));
    hr = tasks->UpdateDeploy(nullptr, library.Get(), task.Get());
  } else if (command == "getfiles") {
    hr = tasks->GetFilesForPackage(nullptr, library.Get(), parentOverride.Get(), &id);
  } else {
    hr = tasks->ImportPDL(nullptr, library.Get(), enginetest::StringObject(o.positional[1]).Get());
  }
  std::printf("0x%08X\n", unsigned(hr));
  task.Reset();
  tasks.Reset();
  CoUninitialize();
  return 0;
}

// ---- The fixture commands ------------------------------------------------------

// The library opened under its lock, without a parent (or with it).
HRESULT OpenLibrary(const std::string& lib, bool withParent, ComPtr<CSyncMCIDDB>* sync) {
  *sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
  return (*sync)->Open(nullptr, enginetest::StringObject(lib).Get(), nullptr, withParent ? TRUE : FALSE);
}

int Create(const Options& o) {
  if (o.positional.size() != 1) return Usage();
  enginetest::LibraryPlan plan;
  const HRESULT hr = enginetest::BuildLibrary(o.positional[0], plan);
  return FAILED(hr) ? Fail("create", hr) : 0;
}

int SetParent(const Options& o) {
  if (o.positional.size() != 3) return Usage();
  const std::string& lib = o.positional[0];
  const LONG which = o.positional[1] == "primary" ? 1 : o.positional[1] == "secondary" ? 2 : 0;
  if (!which) return Usage();
  const std::string& where = o.positional[2];
  const bool website = where.rfind("http://", 0) == 0 || where.rfind("https://", 0) == 0;
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(lib, false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  ComPtr<IWHSNode> settings;
  hr = OpenNodePath(TRUE, sync->LibraryRoot(), IID_IWHSNode, settings.PutVoid(), {kParentsNode, which});
  if (SUCCEEDED(hr)) hr = SetNodePathValue(settings.Get(), HSSetU08(website ? kKindWebsite : kKindPath), {1});
  if (SUCCEEDED(hr))
    hr = SetMBCSStringAt(settings.Get(), website ? kParentUrlKey : 2, CMBCSString(where.c_str()));
  if (SUCCEEDED(hr) && website) {
    const bool account = !o.user.empty();
    hr = SetNodePathValue(settings.Get(), HSSetU16(account ? 1 : 0), {kParentUseAccountKey});
    if (SUCCEEDED(hr) && account) hr = SetMBCSStringAt(settings.Get(), kParentUserKey, CMBCSString(o.user.c_str()));
    // The password goes to the secrets store; the database keeps an empty text.
    if (SUCCEEDED(hr) && account) hr = SetMBCSStringAt(settings.Get(), kParentPasswordKey, CMBCSString(""));
    if (SUCCEEDED(hr) && account) {
      std::string password;
      std::getline(std::cin, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
      hr = StoreParentPassword(lib, which, ParentSecret::Web, password);
    }
  }
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("set-parent", hr) : 0;
}

int Subscribe(const Options& o) {
  GUID id{};
  if (o.positional.size() != 2 || !ParseGuid(o.positional[1], &id)) return Usage();
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], true, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  ComPtr<IPackage> package;
  if (FAILED(sync->LibraryIndex()->FindObject(&id, IID_IPackage, package.PutVoid()))) {
    // The package's record comes from the parent's index, merged in as an
    // update merges it.
    if (!sync->ParentIndex()) return Fail("subscribe: no parent index", E_UNEXPECTED);
    hr = sync->UpdateFromParent(FALSE, 1);
    if (SUCCEEDED(hr)) hr = sync->LibraryIndex()->FindObject(&id, IID_IPackage, package.PutVoid());
    if (FAILED(hr)) return Fail("subscribe: package", hr);
  }
  hr = package->SetSubscribed(1);
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("subscribe", hr) : 0;
}

int SetLevel(const Options& o) {
  if (o.positional.size() != 2) return Usage();
  const int level = std::atoi(o.positional[1].c_str());
  if (level < 0 || level > 2) return Usage();
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  hr = SetNodePathValue(sync->LibraryRoot(), HSSetU16(WORD(level)), {kLevelNode});
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("set-level", hr) : 0;
}

int AddCid(const Options& o) {
  GUID id{};
  if (o.positional.size() != 5 || !ParseGuid(o.positional[2], &id)) return Usage();
  const std::string& flag = o.positional[3];
  if (flag != "auto" && flag != "manual") return Usage();
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  ComPtr<IPackage> package;
  hr = sync->LibraryIndex()->FindObject(&id, IID_IPackage, package.PutVoid());
  if (FAILED(hr)) return Fail("add-cid: package", hr);
  ComPtr<IDistribution2> cid;
  hr = sync->LibraryIndex()->CreateDistribution(IID_IDistribution2, cid.PutVoid());
  if (FAILED(hr)) return Fail("add-cid", hr);
  IRStringDataPtr folder(o.positional[1].c_str());
  GUID cidId{};
  hr = cid->SetObject(folder.Get());
  if (SUCCEEDED(hr)) hr = cid->SetPackage(package.Get());
  if (SUCCEEDED(hr)) hr = cid->SetFlag01(flag == "auto" ? 1 : 0);
  if (SUCCEEDED(hr)) hr = cid->SetMode(WORD(std::atoi(o.positional[4].c_str())));
  if (SUCCEEDED(hr)) hr = sync->LibraryIndex()->GenerateGUID(&cidId);
  if (SUCCEEDED(hr)) hr = cid->SetMCIDID(&cidId);
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  if (FAILED(hr)) return Fail("add-cid", hr);
  std::printf("%s\n", GuidToString(cidId).c_str());
  return 0;
}

// A sender's settings as the alert module reads them: the eight switch
// bytes, the server and sender of the e-mail and the recipients.
LONG SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
}

int SetAlerts(const Options& o) {
  if (o.positional.size() < 2) return Usage();
  const std::string& channel = o.positional[0];
  const char* keyPath = channel == "email"    ? "Software\\Veltra\\Tarnhold\\Email"
                        : channel == "netmsg" ? "Software\\Veltra\\Tarnhold\\NetMsg"
                                              : nullptr;
  if (!keyPath) return Usage();
  BYTE flags[8] = {};  // enabled, download, errors, maintenance, run-time, warnings, information, reserved
  const std::string& levels = o.positional[1];
  if (levels != "off") {
    flags[0] = 1;
    size_t start = 0;
    while (start <= levels.size()) {
      const size_t end = std::min(levels.find(',', start), levels.size());
      const std::string level = levels.substr(start, end - start);
      if (level == "download") flags[1] = 1;
      else if (level == "errors") flags[2] = 1;
      else if (level == "maintenance") flags[3] = 1;
      else if (level == "runtime") flags[4] = 1;
      else if (level == "warnings") flags[5] = 1;
      else if (level == "info") flags[6] = 1;
      else return Usage();
      start = end + 1;
    }
  }
  std::string recipients;
  for (size_t i = 2; i < o.positional.size(); ++i) recipients += o.positional[i] + '\0';
  recipients += '\0';
  HKEY key = nullptr;
  LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) error = RegSetValueExA(key, "Settings", 0, REG_BINARY, flags, sizeof flags);
  if (error == ERROR_SUCCESS)
    error = RegSetValueExA(key, "Recipients", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(recipients.data()),
                           DWORD(recipients.size()));
  if (error == ERROR_SUCCESS && !o.server.empty()) error = SetText(key, "Server", o.server);
  if (error == ERROR_SUCCESS && !o.sender.empty()) error = SetText(key, "Sender", o.sender);
  if (key) RegCloseKey(key);
  return error == ERROR_SUCCESS ? 0 : Fail("set-alerts", HRESULT_FROM_WIN32(DWORD(error)));
}

int MarkInLibrary(const Options& o) {
  if (o.positional.size() != 1) return Usage();
  const HRESULT hr = enginetest::MarkLibraryFiles(o.positional[0]);
  return FAILED(hr) ? Fail("mark-in-library", hr) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const Options o = ParseOptions(argc - 2, argv + 2);
  if (command == "update" || command == "deploy" || command == "deployone" || command == "update-deploy" ||
      command == "getfiles" || command == "import")
    return RunOperation(command, o);
  EngineErrorStack().AttachThread();
  if (command == "create") return Create(o);
  if (command == "set-parent") return SetParent(o);
  if (command == "subscribe") return Subscribe(o);
  if (command == "set-level") return SetLevel(o);
  if (command == "add-cid") return AddCid(o);
  if (command == "mark-in-library") return MarkInLibrary(o);
  if (command == "set-alerts") return SetAlerts(o);
  return Usage();
}
