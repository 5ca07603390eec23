// A client of the scheduler service: lists and removes a library's jobs,
// publishes a job as the console does, runs a task at once, lists the
// running tasks, starts, suspends, resumes or stops the service's threads,
// keeps the service's stored accounts and sets up the library account.
// Each command's HRESULT decides the exit status. A password comes from
// standard input only, and every copy of it is wiped.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mobrey/registrations.h"
#include "mobrey/schedules.h"
#include "platform/com/combstr.h"
#include "platform/com/comptr.h"
#include "platform/com/remote.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/types/toolusage.h"
#include "platform/win32/misc.h"
#include "scheduler/client/libraryclient.h"
#include "scheduler/clock.h"
#include "scheduler/registrations.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/streams/streams.h"
#include "tasks/carriers.h"

namespace {

constexpr char kUsage[] =
    "usage: ssctl [--computer NAME] [--endpoint ENDPOINT] COMMAND [OPTIONS]\n"
    "  jobs [--library PATH]             the jobs of the library's client (one line each)\n"
    "  tasks                             the running tasks\n"
    "  start | suspend | resume | stop   the service's threads\n"
    "  add --library PATH --task KIND [TASK OPTIONS] (--daily HH:MM | --weekly DAYS HH:MM)\n"
    "                                    publishes a job as the console does\n"
    "  run [--library PATH] --task KIND [TASK OPTIONS] [--wait [SECONDS]]\n"
    "                                    runs a task at once and prints the job's result\n"
    "  remove ID [--library PATH]        removes a job of the library's client\n"
    "  accounts add NAME                 stores an account, its password read from the first\n"
    "                                    line of standard input, and prints its id\n"
    "  accounts get ID                   the account's user name; its password is never shown\n"
    "  accounts remove ID                removes the account\n"
    "  accounts test NAME SHARE          tries the share once with the account, its password\n"
    "                                    read from standard input; exit 1 when not reached\n"
    "  set-library-account ID [--create] makes the stored account the account of the library's\n"
    "                                    tasks, with --create made as a local account first\n"
    "Task kinds: the task library's update, deploy, deployone, update-deploy and getfiles\n"
    "(TASK OPTIONS --parent PATH, --level 0-3, --flag N; deployone --cid GUID [--force];\n"
    "getfiles --package GUID), and standin (the stand-in task; TASK OPTIONS --result\n"
    "HRESULT, --run-ms N, --parent PATH). DAYS is a comma list of Sun, Mon, Tue, Wed,\n"
    "Thu, Fri, Sat, or all.\n"
    "A library's jobs belong to the client id made from its path; without --library the\n"
    "client is the one every client without a library shares. --computer names the\n"
    "scheduler's computer; --endpoint (unix:PATH or tls:NAME) reaches the service there\n"
    "without activation. Exit status: 0 done, 1 the service refused or failed, 2 usage.\n";

int Usage(std::FILE* out) { return PrintToolUsage(out, kUsage); }

std::u16string Wide(const char* text) {
  std::u16string out;
  if (text) Utf8ToUtf16(text, &out);
  return out;
}

std::string Narrow(BSTR text) {
  std::string out;
  if (text) Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)), &out);
  return out;
}

int Failed(const char* what, HRESULT hr) {
  std::fprintf(stderr, "ssctl: %s: 0x%08X\n", what, unsigned(hr));
  return 1;
}

// Names one endpoint for the scheduler's class, on any computer.
class EndpointActivator final : public IClassActivator, public CObjectBase {
 public:
  explicit EndpointActivator(std::u16string endpoint) : endpoint_(std::move(endpoint)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassActivator>(this, riid); }
  HRESULT GetClassEndpoint(REFCLSID clsid, BSTR, DWORD, BSTR* endpoint) override {
    if (!endpoint) return E_POINTER;
    *endpoint = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_QuormScheduler)) return REGDB_E_CLASSNOTREG;
    *endpoint = SysAllocStringLen(endpoint_.data(), UINT(endpoint_.size()));
    return *endpoint ? S_OK : E_OUTOFMEMORY;
  }

 private:
  const std::u16string endpoint_;
};

struct Options {
  std::string computer;
  std::string endpoint;
  std::string command;
  std::vector<std::string> words;  // what follows the command that is no option
  std::string library;
  bool hasLibrary = false;
  std::string task;
  std::string result = "0";
  std::string runMs = "0";
  std::string parent;
  bool hasParent = false;
  std::string level = "3";
  std::string flag = "1";
  std::string cid, package;
  bool force = false;
  std::string daily, weeklyDays, weeklyTime;
  bool wait = false;
  std::string waitSeconds;
  bool create = false;
};

// A decimal number, or with base 0 also "0x..." hexadecimal.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value, int base = 10) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text.c_str(), &end, base);
  if (errno || !end || *end || n > max) return false;
  *value = n;
  return true;
}

bool ParseTime(const std::string& text, DWORD* hour, DWORD* minute) {
  const size_t colon = text.find(':');
  unsigned long h = 0, m = 0;
  if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), 23, &h) ||
      !ParseNumber(text.substr(colon + 1), 59, &m))
    return false;
  *hour = DWORD(h);
  *minute = DWORD(m);
  return true;
}

bool ParseDays(const std::string& text, DWORD* mask) {
  static const char* const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  *mask = 0;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    std::string day = text.substr(at, comma - at);
    for (char& c : day) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (day == "all") {
      *mask |= kWeekdayMaskAll;
    } else {
      DWORD bit = 0;
      while (bit < 7 && day != kDays[bit]) ++bit;
      if (bit == 7) return false;
      *mask |= 1u << bit;
    }
    at = comma + 1;
  }
  return *mask != 0;
}

// The options of argv; false on a usage error.
bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    if (a == "--computer") {
      if (!value(&o->computer)) return false;
    } else if (a == "--endpoint") {
      if (!value(&o->endpoint)) return false;
    } else if (a == "--library") {
      if (!value(&o->library)) return false;
      o->hasLibrary = true;
    } else if (a == "--task") {
      if (!value(&o->task)) return false;
    } else if (a == "--result") {
      if (!value(&o->result)) return false;
    } else if (a == "--run-ms") {
      if (!value(&o->runMs)) return false;
    } else if (a == "--parent") {
      if (!value(&o->parent)) return false;
      o->hasParent = true;
    } else if (a == "--level") {
      if (!value(&o->level)) return false;
    } else if (a == "--flag") {
      if (!value(&o->flag)) return false;
    } else if (a == "--cid") {
      if (!value(&o->cid)) return false;
    } else if (a == "--package") {
      if (!value(&o->package)) return false;
    } else if (a == "--force") {
      o->force = true;
    } else if (a == "--daily") {
      if (!value(&o->daily)) return false;
    } else if (a == "--weekly") {
      if (!value(&o->weeklyDays) || !value(&o->weeklyTime)) return false;
    } else if (a == "--create") {
      o->create = true;
    } else if (a == "--wait") {
      o->wait = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') o->waitSeconds = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else if (o->command.empty()) {
      o->command = a;
    } else {
      o->words.push_back(a);
    }
  }
  return !o->command.empty();
}

GUID ClientOf(const Options& o) { return o.hasLibrary ? MakeLibraryClientId(Wide(o.library.c_str())) : kLibraryClientId; }

// A string object of a path given in UTF-8, as a client hands it to a task.
ComPtr<IUnknown> PathObject(const std::string& path) { return TaskPathObject(Wide(path.c_str())); }

bool ParseGuidText(const std::string& text, GUID* guid) {
  const std::u16string wide = Wide(text.c_str());
  return SUCCEEDED(CLSIDFromString(wide.c_str(), guid));
}

// A task of the task library, filled as the console fills it.
HRESULT MakeLibraryTask(const Options& o, REFCLSID clsid, ComPtr<IUnknown>* task) {
  unsigned long level = 0, flag = 0;
  if (!o.hasLibrary || !ParseNumber(o.level, 3, &level) || !ParseNumber(o.flag, 0xFFFFFFFFul, &flag, 0))
    return E_INVALIDARG;
  ComPtr<IMiniTask> made;
  HRESULT hr = CreateRegisteredInstance(clsid, IID_IMiniTask, made.PutVoid());
  if (SUCCEEDED(hr)) hr = made->SetLibrary(PathObject(o.library).Get());
  ComPtr<IUpdateTask> update;
  if (SUCCEEDED(hr) && SUCCEEDED(made->QueryInterface(IID_IUpdateTask, update.PutVoid()))) {
    hr = update->SetUpdateFlag(LONG(flag));
    if (SUCCEEDED(hr)) hr = update->SetIntegrityLevel(WORD(level));
    if (SUCCEEDED(hr) && o.hasParent) hr = update->SetParentOverride(PathObject(o.parent).Get());
  } else if (SUCCEEDED(hr) && o.hasParent) {
    hr = E_INVALIDARG;  // a deploy has no parent
  }
  ComPtr<IDeployOneTask> one;
  if (SUCCEEDED(hr) && SUCCEEDED(made->QueryInterface(IID_IDeployOneTask, one.PutVoid()))) {
    GUID cid{};
    hr = ParseGuidText(o.cid, &cid) ? one->SetCid(cid) : E_INVALIDARG;
    if (SUCCEEDED(hr)) hr = one->SetCidCount(o.force ? 1 : 0);
    if (SUCCEEDED(hr)) hr = one->SetIntegrityLevel(WORD(level));
  }
  ComPtr<IGetFilesForPackageTask> files;
  if (SUCCEEDED(hr) && SUCCEEDED(made->QueryInterface(IID_IGetFilesForPackageTask, files.PutVoid()))) {
    GUID package{};
    hr = ParseGuidText(o.package, &package) ? files->SetPackage(package) : E_INVALIDARG;
  }
  if (SUCCEEDED(hr)) hr = made.As(task);
  return hr;
}

// The task carrier of the options.
HRESULT MakeTask(const Options& o, ComPtr<IUnknown>* task) {
  static const struct {
    const char* kind;
    CLSID clsid;
  } kKinds[] = {{"update", CLSID_UpdateTask},
                {"deploy", CLSID_DeployAll},
                {"deployone", CLSID_DeployOneTask},
                {"update-deploy", CLSID_UpdateDeployAllTask},
                {"getfiles", CLSID_GetFilesForPackageTask}};
  for (const auto& k : kKinds)
    if (o.task == k.kind) return MakeLibraryTask(o, k.clsid, task);
  if (o.task != "standin") return REGDB_E_CLASSNOTREG;
  unsigned long result = 0, runMs = 0;
  if (!ParseNumber(o.result, 0xFFFFFFFFul, &result, 0) || !ParseNumber(o.runMs, 0xFFFFFFFFul, &runMs))
    return E_INVALIDARG;
  auto made = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
  made->SetRunResult(HRESULT(DWORD(result)));
  made->SetRunMilliseconds(DWORD(runMs));
  HRESULT hr = made->SetLibraryPath(o.hasLibrary ? Wide(o.library.c_str()).c_str() : nullptr);
  if (SUCCEEDED(hr)) hr = made->SetParentOverridePath(o.hasParent ? Wide(o.parent.c_str()).c_str() : nullptr);
  if (SUCCEEDED(hr)) hr = made->QueryInterface(IID_IUnknown, task->PutVoid());
  return hr;
}

HRESULT MakeSchedule(const Options& o, ComPtr<IUnknown>* schedule) {
  DWORD hour = 0, minute = 0, days = 0;
  CLSID kind{};
  std::vector<DWORD> values;
  if (!o.daily.empty() && o.weeklyDays.empty() && ParseTime(o.daily, &hour, &minute)) {
    kind = CLSID_CSSDailySchedule;
    values = {hour, minute};
  } else if (o.daily.empty() && ParseDays(o.weeklyDays, &days) && ParseTime(o.weeklyTime, &hour, &minute)) {
    kind = CLSID_CSSWeeklySchedule;
    values = {hour, minute, days};
  } else {
    return E_INVALIDARG;
  }
  ComPtr<ISSScheduleValues> made;
  HRESULT hr = CreateRegisteredInstance(kind, IID_ISSScheduleValues, made.PutVoid());
  if (SUCCEEDED(hr)) hr = made->SetValues(ULONG(values.size()), values.data());
  if (SUCCEEDED(hr)) hr = made.As(schedule);
  return hr;
}

int Jobs(ISSClientSession2* session) {
  ComPtr<IKoJobEnum> jobs;
  HRESULT hr = session->EnumJobs(IID_IKoJobEnum, jobs.PutVoid());
  if (FAILED(hr)) return Failed("EnumJobs", hr);
  for (;;) {
    IKoJob* batch[32] = {};
    LONG fetched = 0;
    hr = jobs->Next(32, batch, &fetched);
    if (FAILED(hr)) return Failed("IKoJobEnum::Next", hr);
    for (LONG i = 0; i < fetched; ++i) {
      LONG id = 0, next = 0;
      batch[i]->GetJobId(&id);
      batch[i]->GetNextRunTime(&next);
      batch[i]->Release();
      std::printf("job %ld next %s\n", static_cast<long>(id), WallClockText(LONGLONG(DWORD(next))).c_str());
    }
    if (hr == S_FALSE) return 0;
  }
}

int Tasks(ISSClientSession2* session) {
  ComPtr<IKoRunningTaskList> list;
  HRESULT hr = session->GetRunningTasks(IID_IKoRunningTaskList, list.PutVoid());
  LONG count = 0;
  if (SUCCEEDED(hr)) hr = list->Count(&count);
  if (FAILED(hr)) return Failed("GetRunningTasks", hr);
  for (LONG i = 0; i < count; ++i) {
    BSTR id = nullptr, library = nullptr, text = nullptr;
    LONG state = 0, result = 0, end = 0;
    float percent = 0;
    hr = list->Item(i, &id, &library, &state, &result, &text, &percent, &end);
    if (FAILED(hr)) return Failed("IKoRunningTaskList::Item", hr);
    std::printf("task %s state %ld result 0x%08X percent %.0f library %s text %s\n", Narrow(id).c_str(),
                static_cast<long>(state), unsigned(result), double(percent),
                library ? Narrow(library).c_str() : "-", Narrow(text).c_str());
    SysFreeString(id);
    SysFreeString(library);
    SysFreeString(text);
  }
  return 0;
}

// The objects of a job, made before the service is asked anything.
struct JobObjects {
  ComPtr<IUnknown> task;
  ComPtr<IUnknown> schedule;
};

int Add(const JobObjects& objects, ISSClientSession2* session) {
  ComPtr<IoutStream> taskStream, scheduleStream;
  HRESULT hr = session->CreateStream(IID_IoutStream, taskStream.PutVoid());
  if (SUCCEEDED(hr)) hr = session->CreateStream(IID_IoutStream, scheduleStream.PutVoid());
  if (FAILED(hr)) return Failed("CreateStream", hr);
  hr = CopyObjectToServiceStream(objects.task.Get(), taskStream.Get());
  if (SUCCEEDED(hr)) hr = CopyObjectToServiceStream(objects.schedule.Get(), scheduleStream.Get());
  if (FAILED(hr)) return Failed("the copy into the service's streams", hr);
  ComPtr<IKoJob> job;
  hr = session->AddJobFromStreams(taskStream.Get(), scheduleStream.Get(), IID_IKoJob, job.PutVoid());
  if (FAILED(hr)) return Failed("AddJobFromStreams", hr);
  LONG id = 0, next = 0;
  job->GetJobId(&id);
  job->GetNextRunTime(&next);
  std::printf("job %ld next %s\n", static_cast<long>(id), WallClockText(LONGLONG(DWORD(next))).c_str());
  return 0;
}

int Run(const Options& o, const JobObjects& objects, ISSHost* host) {
  RunNowOptions options;
  options.wait = o.wait;
  unsigned long seconds = 0;
  if (!o.waitSeconds.empty() && ParseNumber(o.waitSeconds, 4000000ul, &seconds))
    options.waitMilliseconds = DWORD(seconds * 1000);
  const std::u16string library = Wide(o.library.c_str());
  const HRESULT hr = RunNow(host, ClientOf(o), objects.task.Get(), o.hasLibrary ? library.c_str() : nullptr, options);
  std::printf("result 0x%08X\n", unsigned(hr));
  return FAILED(hr) ? 1 : 0;
}

// A text that holds a password: wiped before it goes.
class SecretLine {
 public:
  ~SecretLine() {
    SecureZeroMemory(line_.data(), line_.capacity());
    SecureZeroMemory(wide_.data(), wide_.capacity() * sizeof(char16_t));
    if (bstr_) SecureZeroMemory(bstr_, SysStringByteLen(bstr_));
    SysFreeString(bstr_);
  }
  // The first line of standard input, without its line end, as a BSTR.
  bool Read() {
    line_.reserve(kMaxLine + 1);
    for (int c; (c = std::getchar()) != EOF && c != '\n';) {
      if (line_.size() == kMaxLine) return false;
      line_.push_back(char(c));
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (!Utf8ToUtf16(line_, &wide_)) return false;
    bstr_ = SysAllocStringLen(wide_.data(), UINT(wide_.size()));
    return bstr_ != nullptr;
  }
  BSTR Get() const { return bstr_; }

 private:
  static constexpr size_t kMaxLine = 4096;
  std::string line_;
  std::u16string wide_;
  BSTR bstr_ = nullptr;
};

// The account manager of the session, its proxy asking for packet privacy.
HRESULT AccountManager(ISSClientSession2* session, ComPtr<ISSAccountManager>* manager) {
  return OpenAccountManager(session, manager->Put());
}

// What an accounts or set-library-account command asks, read and checked
// before the service is asked anything.
struct AccountRequest {
  std::string verb;  // add, get, remove, test; empty for set-library-account
  unsigned long id = 0;
  SecretLine password;
};

// 0 when the request holds; 2 on a usage error; 1 when the password cannot
// be read.
int ReadAccountRequest(const Options& o, AccountRequest* request) {
  const auto idAt = [&](size_t at) { return ParseNumber(o.words[at], 0x7FFFFFFFul, &request->id); };
  if (o.command == "set-library-account") return o.words.size() == 1 && idAt(0) ? 0 : 2;
  if (o.words.empty()) return 2;
  request->verb = o.words[0];
  const std::string& verb = request->verb;
  const bool valid = ((verb == "get" || verb == "remove") && o.words.size() == 2 && idAt(1)) ||
                     (verb == "add" && o.words.size() == 2) || (verb == "test" && o.words.size() == 3);
  if (!valid) return 2;
  if ((verb == "add" || verb == "test") && !request->password.Read()) {
    std::fputs("ssctl: the password on standard input is not one line of UTF-8 text\n", stderr);
    return 1;
  }
  return 0;
}

int Accounts(const Options& o, const AccountRequest& request, ISSClientSession2* session) {
  ComPtr<ISSAccountManager> manager;
  HRESULT hr = AccountManager(session, &manager);
  if (FAILED(hr)) return Failed("GetAccountManager", hr);
  const std::string& verb = request.verb;
  const LONG id = LONG(request.id);
  if (verb == "get") {
    ComBstr name, never;
    hr = manager->GetAccount(id, name.Put(), never.Put());
    if (FAILED(hr)) return Failed("GetAccount", hr);
    std::printf("user name: %s\npassword: (not shown)\n", Narrow(name.Get()).c_str());
    return 0;
  }
  if (verb == "remove") {
    hr = manager->RemoveAccount(id);
    return FAILED(hr) ? Failed("RemoveAccount", hr) : 0;
  }
  const ComBstr name(Wide(o.words[1].c_str()));
  if (verb == "add") {
    LONG made = 0;
    hr = manager->AddAccount(name.Get(), request.password.Get(), &made);
    if (FAILED(hr)) return Failed("AddAccount", hr);
    std::printf("account %ld\n", static_cast<long>(made));
    return 0;
  }
  const ComBstr share(Wide(o.words[2].c_str()));
  ComBstr text;
  hr = manager->TestShareAccess(name.Get(), request.password.Get(), share.Get(), text.Put());
  if (FAILED(hr)) return Failed("TestShareAccess", hr);
  std::printf("%s\n", Narrow(text.Get()).c_str());
  return hr == S_OK ? 0 : 1;
}

int SetLibraryAccount(const Options& o, const AccountRequest& request, ISSHost* host) {
  ComPtr<ISSClientSession3> session;
  HRESULT hr = host->OpenClientSession(IID_ISSClientSession3, session.PutVoid(), ClientOf(o));
  if (FAILED(hr)) return Failed("OpenClientSession", hr);
  hr = session->SetLibraryAccount(LONG(request.id), o.create ? 1 : 0);
  if (FAILED(hr)) return Failed("SetLibraryAccount", hr);
  std::printf("0x%08X\n", unsigned(hr));
  return 0;
}

int Command(const Options& o, const JobObjects& objects, const AccountRequest& request) {
  ComPtr<ISSHost> host;
  const std::u16string computer = Wide(o.computer.c_str());
  HRESULT hr = ConnectScheduler(o.computer.empty() ? nullptr : computer.c_str(), host.Put());
  if (FAILED(hr)) return Failed("the scheduler", hr);
  const struct {
    const char* name;
    HRESULT (ISSHost::*call)();
  } controls[] = {
      {"start", &ISSHost::Start},
      {"suspend", &ISSHost::Suspend},
      {"resume", &ISSHost::Resume},
      {"stop", &ISSHost::Stop},
  };
  for (const auto& c : controls) {
    if (o.command != c.name) continue;
    if (!o.words.empty()) return Usage(stderr);
    hr = (host.Get()->*c.call)();
    std::printf("0x%08X\n", unsigned(hr));
    return FAILED(hr) ? 1 : 0;
  }
  if (o.command == "run") return Run(o, objects, host.Get());
  if (o.command == "set-library-account") return SetLibraryAccount(o, request, host.Get());
  ComPtr<ISSClientSession2> session;
  hr = host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), ClientOf(o));
  if (FAILED(hr)) return Failed("OpenClientSession", hr);
  if (o.command == "jobs" && o.words.empty()) return Jobs(session.Get());
  if (o.command == "tasks" && o.words.empty()) return Tasks(session.Get());
  if (o.command == "add") return Add(objects, session.Get());
  if (o.command == "accounts") return Accounts(o, request, session.Get());
  if (o.command == "remove" && o.words.size() == 1) {
    unsigned long id = 0;
    if (!ParseNumber(o.words[0], 0x7FFFFFFFul, &id)) return Usage(stderr);
    hr = session->RemoveJob(LONG(id));
    return FAILED(hr) ? Failed("RemoveJob", hr) : 0;
  }
  return Usage(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  ReadStorageRegistrations();
  ReadScheduleRegistrations();
  ReadSchedulerRegistrations();
  Options options;
  if (!Parse(argc, argv, &options)) return Usage(stderr);
  static const char* const kCommands[] = {"jobs", "tasks", "start", "suspend", "resume", "stop", "add", "run",
                                          "remove", "accounts", "set-library-account"};
  bool known = false;
  for (const char* c : kCommands) known = known || options.command == c;
  if (!known) return Usage(stderr);
  // A job's objects and every option, before the service is asked.
  JobObjects objects;
  if (options.command == "add" || options.command == "run") {
    unsigned long seconds = 0;
    if (!options.words.empty() || (options.command == "add" && !options.hasLibrary) ||
        FAILED(MakeTask(options, &objects.task)) ||
        (options.command == "add" && FAILED(MakeSchedule(options, &objects.schedule))) ||
        (!options.waitSeconds.empty() && !ParseNumber(options.waitSeconds, 4000000ul, &seconds)))
      return Usage(stderr);
  }
  AccountRequest request;
  if (options.command == "accounts" || options.command == "set-library-account") {
    const int status = ReadAccountRequest(options, &request);
    if (status == 2) return Usage(stderr);
    if (status) return status;
  }
  ComPtr<EndpointActivator> activator;
  if (!options.endpoint.empty()) {
    activator = ComPtr<EndpointActivator>::Adopt(new EndpointActivator(Wide(options.endpoint.c_str())));
    CoRegisterActivator(activator.Get());
  }
  const int status = Command(options, objects, request);
  CoRegisterActivator(nullptr);
  activator.Reset();
  RpcShutdown();
  return status;
}
