// lumet-run: a small driver that stands in for the scheduler's task
// objects. It creates Lumet.Lumet through COM, enters one process-wide
// critical section and calls one operation with a recording task, then
// prints the operation's HRESULT. Its fixture commands prepare libraries
// for tests and demonstrations; they are not engine operations.
// "lumet-run --help" lists the commands with their forms (kCommands).
//
// Exit status: 0 when the work succeeded (for a task: its report holds no
// error; warnings alone say "with warnings" after the HRESULT), 1 when it
// did not (a task's report holds an error: "with errors", and the task's
// final record goes to standard error), 2 for a usage error.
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
#include "mobrey/registrations.h"
#include "mobrey/schedules.h"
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
  // Runs before main. The registrations need some initialiser to run in, and the sum only gives
  // the constant a value.
  const int count = ReadStorageRegistrations() + ReadIndexRegistrations() + RegisterProgressClasses() +
                    RegisterSyncClasses() + ReadScheduleRegistrations();
  // From here the library code and the engine code of this process record on one error stack.
  SetLibraryErrorStack(&EngineErrorStack());
  return count;
}();

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr LONG kParentsNode = 1;
// The same child of the library's root that ResolveIntegrityLevel reads as kCheckLevelNode. The
// two numbers must stay equal, or set-level would write a value the file check does not look at.
constexpr LONG kLevelNode = 9;
constexpr LONG kDefaultAccountNode = 12;

// The critical section every task object of a process shares.
std::mutex g_taskSection;

// Answers the exit status, so that a command can report and leave in one statement.
int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "lumet-run: %s: 0x%08X\n", what, unsigned(hr));
  return kExitFailure;
}

bool ParseGuid(const std::string& text, GUID* guid) { return guid_detail::Parse(text.c_str(), text.size(), *guid); }

std::string Narrow(const WCHAR* text) {
  if (!text) return {};
  // With a length of -1 the count includes the closing null: "abc" gives 4. The second call writes
  // that null into the string as well, and pop_back takes it off again. A null text and a failed
  // conversion both give an empty string.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

// ---- The recording task --------------------------------------------------------

class CRecordingTask final : public ISSTaskEx, public ITaskOutcome, public CObjectBase {
 public:
  // Printing the progress also publishes it, entry by entry, through the
  // computer's object directory when there is one (its host daemon runs):
  // an entry of the task's own whose level 2 holds the status text and the
  // percentage (in hundredths, of 10000).
  explicit CRecordingTask(bool print) : print_(print) {
    // Failing to set up the publishing is no error of the task: the constructor just returns, and
    // the progress is still printed.
    if (!print_ || FAILED(CreateRegisteredInstance(CLSID_CProgress, IID_IProgress, reporter_.PutVoid()))) return;
    GUID id{};
    if (FAILED(CreateRegisteredInstance(CLSID_CWProgressEntry, IID_IWProgressEntry, entry_.PutVoid())) ||
        FAILED(CoCreateGuid(&id))) {
      // SetProgress tests reporter_ alone before it uses entry_. So a reporter may stay only when
      // the entry exists and has its identifier and total.
      reporter_ = nullptr;
      return;
    }
    entry_->SetId(&id);
    entry_->SetTotal(10000, 2);
  }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSTaskEx, ITaskOutcome>(this, riid); }
  HRESULT Reserved(LONG) override { return E_NOTIMPL; }
  HRESULT GetRunOption(SHORT* option) override {
    // The task asks for nothing special: the run option is 0 here and the stop request below is 0
    // too, so no run of this driver is stopped through its task object.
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
    // Held through the printing and the report, so that calls from two threads can neither mix
    // their lines nor change the text while it is being read.
    std::lock_guard<std::mutex> hold(lock_);
    percent_ = percent;
    HRESULT hr = S_OK;
    if (!text) {
      // Only the answer tells of the refusal. The new percentage is still printed and reported
      // below, with the status text kept from an earlier call.
      hr = E_INVALIDARG;
    } else if (text[0]) {
      text_ = Narrow(text);
    }
    if (print_) {
      std::printf("%g %s\n", double(percent_), text_.c_str());
      std::fflush(stdout);
    }
    if (reporter_) {
      entry_->SetLevelText(text_.c_str(), 2);
      // Hundredths of a percent, to fit the total of 10000 set in the constructor. The added half
      // rounds to the nearest step: 37.5 becomes 3750, and 33.337 becomes 3334 where plain
      // truncation would give 3333.
      entry_->SetPosition(DWORD(percent_ * 100 + 0.5f), 2);
      reporter_->Report(entry_.Get());
    }
    return hr;
  }
  HRESULT SetTaskOption(LONG) override { return S_OK; }

  // How the task's report ended.
  HRESULT TaskEnded(WORD finalType, BSTR finalText, LONG errors, LONG warnings) override {
    std::lock_guard<std::mutex> hold(lock_);
    reported_ = true;
    // The final record's type counts as well as the numbers: type 1 is an error even with an error
    // count of 0, and type 2 is a warning likewise. Both flags can be set at once, and
    // PrintTaskResult then names the errors.
    errors_ = finalType == 1 || errors > 0;
    warnings_ = finalType == 2 || warnings > 0;
    finalText_ = Narrow(finalText);
    return S_OK;
  }
  // Forgets the last task's outcome, for the next task.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the outcome is reset. The percentage and the status text stay as the last task left
    // them.
    reported_ = errors_ = warnings_ = false;
    finalText_.clear();
  }
  // These readers take no lock, and FinalText hands out a reference to the member. They are for
  // use after the operation has returned, as RunOperation uses them.
  bool Errors() const { return errors_; }
  bool Warnings() const { return warnings_; }
  const std::string& FinalText() const { return finalText_; }

 private:
  // Guards the percentage, the status text and the outcome, which are written by calls coming from
  // the operation.
  std::mutex lock_;
  bool print_;
  float percent_ = 0;
  std::string text_;
  bool reported_ = false, errors_ = false, warnings_ = false;
  std::string finalText_;
  ComPtr<IProgress> reporter_;
  ComPtr<IWProgressEntry> entry_;
};

// ---- Options ---------------------------------------------------------------------

struct Options {
  // The arguments that are no options, in the order given. Each command checks their number itself
  // and knows them by position, as its form in kCommands shows.
  std::vector<std::string> positional;
  std::string server;
  std::string sender;
  std::string override;
  // Handed to the update and deployone operations as it is when no --level was given. It is also
  // the highest value that --level accepts.
  WORD level = 3;
  bool progress = false;
  bool force = false;
  std::string user;
  std::string account;
  bool bad = false;   // an option the command does not take, or one without its value
  bool help = false;  // --help
};

// The arguments after the command's name; allowed lists the options the
// command takes ("--level --progress").
Options ParseOptions(int argc, char** argv, const std::string& allowed) {
  Options o;
  const auto takes = [&](const std::string& option) {
    // Blanks around both the list and the option make this a match of whole words: "--level" is
    // found in "--override --level --progress", while "--lev" is not.
    const std::string words = " " + allowed + " ";
    return words.find(" " + option + " ") != std::string::npos;
  };
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      // Tested before the allowed list, so every command takes it without naming it there. Parsing
      // goes on, and main looks at help before it looks at bad.
      o.help = true;
    } else if (a.rfind("--", 0) != 0) {
      // Whatever does not begin with two dashes lands here, an empty argument or one with a single
      // dash included.
      o.positional.push_back(a);
    } else if (!takes(a)) {
      // The value of a refused option is then read as a positional argument. That does no harm,
      // since main does not run a command whose options are bad.
      o.bad = true;
    } else if (a == "--progress") {
      o.progress = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (!more) {
      // The options below all need a value, so one that stands last is refused here. The two
      // switches above are tested earlier because they need none.
      o.bad = true;
    } else if (a == "--override") {
      // The next argument is taken as the value whatever it looks like, so one that begins with
      // dashes is a value here and not an option. The increment makes the loop step over it.
      o.override = argv[++i];
    } else if (a == "--level") {
      char* end = nullptr;
      const unsigned long level = std::strtoul(argv[++i], &end, 10);
      // Refuses an empty value, trailing characters ("2x" stops at the x) and numbers above 3. A
      // "-1" is refused too: strtoul wraps it to a very large number.
      if (!*argv[i] || *end || level > 3) o.bad = true;
      o.level = WORD(level);
    } else if (a == "--user") {
      o.user = argv[++i];
    } else if (a == "--account") {
      o.account = argv[++i];
    } else if (a == "--server") {
      o.server = argv[++i];
    } else if (a == "--sender") {
      o.sender = argv[++i];
    }
  }
  return o;
}

// ---- The operations --------------------------------------------------------------

// The summary line of a task: its HRESULT, and what its report held.
void PrintTaskResult(const char* prefix, HRESULT hr, const CRecordingTask& task) {
  // Errors hide warnings in this line. The prefix tells the first of two tasks apart when
  // update-deploy prints two lines.
  std::printf("%s0x%08X%s\n", prefix, unsigned(hr),
              task.Errors() ? " with errors" : task.Warnings() ? " with warnings" : "");
}

// The exit status of a task: 1 when it failed or its report holds an
// error, whose final record then goes to standard error.
int TaskStatus(HRESULT hr, const CRecordingTask& task) {
  // A task can answer a success code and still have recorded errors, so both are asked. Warnings
  // alone leave the status at 0.
  if (SUCCEEDED(hr) && !task.Errors()) return 0;
  if (!task.FinalText().empty()) std::fprintf(stderr, "lumet-run: %s\n", task.FinalText().c_str());
  return kExitFailure;
}

int RunOperation(const std::string& command, const Options& o) {
  // The library directory, and for three of the commands a second argument: an identifier for
  // deployone and getfiles, a file name for import.
  const size_t wanted = command == "deployone" || command == "getfiles" || command == "import" ? 2 : 1;
  if (o.positional.size() != wanted) return kExitUsage;
  GUID id{};
  // Checked before the critical section is entered and COM is started, so a usage error leaves
  // nothing to undo.
  if ((command == "deployone" || command == "getfiles") && !ParseGuid(o.positional[1], &id)) return kExitUsage;

  // Held until the function returns, which covers CoUninitialize as well.
  std::lock_guard<std::mutex> section(g_taskSection);
  // Zero is COINIT_MULTITHREADED: the thread joins the multithreaded apartment and needs no
  // message loop.
  HRESULT hr = CoInitializeEx(nullptr, 0);
  if (FAILED(hr)) return Fail("CoInitializeEx", hr);
  ComPtr<ILumetTasks> tasks;
  hr = CoCreateInstance(CLSID_CLumetTasks, nullptr, CLSCTX_INPROC_SERVER, IID_ILumetTasks, tasks.PutVoid());
  if (FAILED(hr)) {
    CoUninitialize();
    return Fail("Lumet.Lumet", hr);
  }
  auto task = ComPtr<CRecordingTask>::Adopt(new CRecordingTask(o.progress));
  const CRecordingTask& outcome = *task.Get();
  ComPtr<IUnknown> library = enginetest::StringObject(o.positional[0]);
  // Without --override the operation gets a null pointer here, not an empty text.
  ComPtr<IUnknown> parentOverride = o.override.empty() ? ComPtr<IUnknown>() : enginetest::StringObject(o.override);
  int status = 0;
  if (command == "update") {
    hr = tasks->UpdateTask(nullptr, library.Get(), parentOverride.Get(), 1, o.level, task.Get());
    PrintTaskResult("", hr, outcome);
    status = TaskStatus(hr, outcome);
  } else if (command == "deploy") {
    hr = tasks->UpdateDeploy(nullptr, library.Get(), task.Get());
    PrintTaskResult("", hr, outcome);
    status = TaskStatus(hr, outcome);
  } else if (command == "deployone") {
    hr = tasks->UpdateDeployOne(nullptr, library.Get(), &id, o.force ? TRUE : FALSE, o.level, task.Get());
    PrintTaskResult("", hr, outcome);
    status = TaskStatus(hr, outcome);
  } else if (command == "update-deploy") {
    hr = tasks->UpdateTask(nullptr, library.Get(), parentOverride.Get(), 1, o.level, task.Get());
    PrintTaskResult("UpdateTask ", hr, outcome);
    // Kept aside, because the deploy task runs whether or not the update succeeded, and hr and the
    // recorded outcome are used again for it.
    const int updated = TaskStatus(hr, outcome);
    // Without this, an update that recorded errors could have them shown again as errors of the
    // deploy task.
    task->Clear();
    hr = tasks->UpdateDeploy(nullptr, library.Get(), task.Get());
    PrintTaskResult("", hr, outcome);
    // The worse of the two: an update that ended with 1 and a deploy that ended with 0 give 1.
    status = std::max(updated, TaskStatus(hr, outcome));
  } else {
    // These two operations take no task object, so there is no report to ask: the HRESULT alone
    // decides the status, and no final record is printed.
    hr = command == "getfiles"
             ? tasks->GetFilesForPackage(nullptr, library.Get(), parentOverride.Get(), &id)
             : tasks->ImportPDL(nullptr, library.Get(), enginetest::StringObject(o.positional[1]).Get());
    // On a line of its own, after whatever the operation printed.
    std::fflush(stdout);
    std::printf("0x%08X\n", unsigned(hr));
    status = FAILED(hr) ? kExitFailure : 0;
  }
  std::fflush(stdout);
  // Both references must go before CoUninitialize, which may unload the module that holds the code
  // of the tasks object, its Release included.
  task.Reset();
  tasks.Reset();
  CoUninitialize();
  return status;
}

// ---- The fixture commands ------------------------------------------------------

// The library opened under its lock, without a parent (or with it).
HRESULT OpenLibrary(const std::string& lib, bool withParent, ComPtr<CSyncMCIDDB>* sync) {
  *sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
  // The caller receives the object even when Open fails, and looks at the HRESULT before using it.
  // Each fixture command keeps it to its own end, since the index and root it works on are reached
  // through it.
  return (*sync)->Open(nullptr, enginetest::StringObject(lib).Get(), nullptr, withParent ? TRUE : FALSE);
}

int Create(const Options& o) {
  if (o.positional.size() != 1) return kExitUsage;
  enginetest::LibraryPlan plan;
  const HRESULT hr = enginetest::BuildLibrary(o.positional[0], plan);
  return FAILED(hr) ? Fail("create", hr) : 0;
}

int SetParent(const Options& o) {
  if (o.positional.size() != 3) return kExitUsage;
  const std::string& lib = o.positional[0];
  // The number is the child below kParentsNode where that parent's settings lie: 1 for primary, 2
  // for secondary. Zero stands for any other word, which is a usage error.
  const LONG which = o.positional[1] == "primary" ? 1 : o.positional[1] == "secondary" ? 2 : 0;
  if (!which) return kExitUsage;
  const std::string& where = o.positional[2];
  // The prefix alone decides, and in lower case only. Any other text is stored as a directory
  // path.
  const bool website = where.rfind("http://", 0) == 0 || where.rfind("https://", 0) == 0;
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(lib, false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  ComPtr<IWHSNode> settings;
  hr = OpenNodePath(TRUE, sync->LibraryRoot(), IID_IWHSNode, settings.PutVoid(), {kParentsNode, which});
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(settings.Get(), HSSetU08(website ? kParentKindWebsite : kParentKindPath), {kParentKindKey});
  if (SUCCEEDED(hr))
    hr = SetMBCSStringAt(settings.Get(), website ? kParentUrlKey : kParentPathKey, CMBCSString(where.c_str()));
  if (SUCCEEDED(hr) && website) {
    const bool account = !o.user.empty();
    // Written in both cases, so a website set without --user also turns off the use of an account
    // that was set earlier.
    hr = SetNodePathValue(settings.Get(), HSSetU16(account ? 1 : 0), {kParentUseAccountKey});
    if (SUCCEEDED(hr) && account) hr = SetMBCSStringAt(settings.Get(), kParentUserKey, CMBCSString(o.user.c_str()));
    // The password goes to the secrets store; the database keeps an empty text.
    if (SUCCEEDED(hr) && account) hr = SetMBCSStringAt(settings.Get(), kParentPasswordKey, CMBCSString(""));
    if (SUCCEEDED(hr) && account) {
      std::string password;
      std::getline(std::cin, password);
      // getline drops the line feed only, so input with CR LF line ends would leave a carriage
      // return at the end of the password.
      if (!password.empty() && password.back() == '\r') password.pop_back();
      // Done before Commit: when the secrets store refuses the password, hr skips the two steps
      // below and the new settings are not committed.
      hr = StoreParentPassword(lib, which, ParentSecret::Web, password);
    }
  }
  // In this chain a step runs only if all before it succeeded. The first failure therefore reaches
  // Fail unchanged, and Commit is passed over.
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("set-parent", hr) : 0;
}

int Subscribe(const Options& o) {
  GUID id{};
  if (o.positional.size() != 2 || !ParseGuid(o.positional[1], &id)) return kExitUsage;
  ComPtr<CSyncMCIDDB> sync;
  // Opened with the parent, unlike in the other fixture commands, because the package may have to
  // be taken from the parent's index.
  HRESULT hr = OpenLibrary(o.positional[0], true, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  ComPtr<IPackage> package;
  if (FAILED(sync->LibraryIndex()->FindObject(&id, IID_IPackage, package.PutVoid()))) {
    // The package's record comes from the parent's index, merged in as an
    // update merges it.
    if (!sync->ParentIndex()) return Fail("subscribe: no parent index", E_UNEXPECTED);
    hr = sync->UpdateFromParent(FALSE, 1);
    // Looked up again, since the merge can have brought the record in. If the package is still not
    // there, the command leaves without reaching Commit.
    if (SUCCEEDED(hr)) hr = sync->LibraryIndex()->FindObject(&id, IID_IPackage, package.PutVoid());
    if (FAILED(hr)) return Fail("subscribe: package", hr);
  }
  hr = package->SetSubscribed(1);
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("subscribe", hr) : 0;
}

int SetLevel(const Options& o) {
  if (o.positional.size() != 2) return kExitUsage;
  const int level = std::atoi(o.positional[1].c_str());
  // The stored levels are 0 to 2 only, while --level of the tasks goes up to 3.
  if (level < 0 || level > 2) return kExitUsage;
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  // Written as a 16-bit value because ResolveIntegrityLevel reads it as one. When the stored level
  // is asked for and this value cannot be read, that method stores and uses kIntegritySizes
  // instead.
  hr = SetNodePathValue(sync->LibraryRoot(), HSSetU16(WORD(level)), {kLevelNode});
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("set-level", hr) : 0;
}

// A decimal number of 32 bits.
bool ParseNumber(const std::string& text, DWORD* number) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // The minus sign is tested by itself because strtoull accepts it and wraps the value. The rest
  // refuses empty text, trailing characters as in "12x", and values over 32 bits: 4294967295
  // passes, 4294967296 does not. On false the caller's number is left untouched.
  if (text.empty() || *end || text[0] == '-' || value > 0xFFFFFFFFull) return false;
  *number = DWORD(value);
  return true;
}

int AddCid(const Options& o) {
  GUID id{};
  if (o.positional.size() != 5 || !ParseGuid(o.positional[2], &id)) return kExitUsage;
  const std::string& flag = o.positional[3];
  if (flag != "auto" && flag != "manual") return kExitUsage;
  DWORD account = 0;
  // Without --account the CID gets the number 0, which store-account refuses as the number of an
  // account.
  if (!o.account.empty() && !ParseNumber(o.account, &account)) return kExitUsage;
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  ComPtr<IPackage> package;
  // The package must be in the library's own index already. Nothing is merged from the parent
  // here, as subscribe would do.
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
  if (SUCCEEDED(hr)) hr = cid->SetValue(account);
  // The identifier comes from the index that will hold the CID. It is set on the object before the
  // commit, as deployone finds a CID by it.
  if (SUCCEEDED(hr)) hr = sync->LibraryIndex()->GenerateGUID(&cidId);
  if (SUCCEEDED(hr)) hr = cid->SetMCIDID(&cidId);
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  if (FAILED(hr)) return Fail("add-cid", hr);
  // Printed only after the commit succeeded and with nothing else on standard output, so a script
  // can take the line as the CID argument of deployone.
  std::printf("%s\n", GuidToString(cidId).c_str());
  return 0;
}

int SetDefaultAccount(const Options& o) {
  DWORD number = 0;
  if (o.positional.size() != 2 || !ParseNumber(o.positional[1], &number)) return kExitUsage;
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  // Stored at the root of the library, so it concerns the library as a whole, whereas add-cid
  // writes the number of a single CID into that CID.
  hr = SetNodePathValue(sync->LibraryRoot(), HSSetU32(number), {kDefaultAccountNode});
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("set-default-account", hr) : 0;
}

// A customised package of the library's own, as the console makes one: a
// new package with the customised flag, the base package as its base, and
// the time of now.
int Customise(const Options& o) {
  GUID baseId{};
  if (o.positional.size() != 3 || !ParseGuid(o.positional[1], &baseId)) return kExitUsage;
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  // A borrowed pointer without a reference of its own: sync has to stay alive for as long as it is
  // used.
  IMCIndex* index = sync->LibraryIndex();
  ComPtr<IPackage> base, package;
  GUID id{};
  // The base must be found in this library's index first. If it is not, the steps below are
  // skipped and no package is made.
  hr = index->FindObject(&baseId, IID_IPackage, base.PutVoid());
  if (SUCCEEDED(hr)) hr = index->CreatePackage(IID_IPackage, package.PutVoid());
  if (SUCCEEDED(hr)) hr = index->GenerateGUID(&id);
  if (SUCCEEDED(hr)) hr = package->SetMCIDID(&id);
  if (SUCCEEDED(hr)) hr = package->SetName(IZarnStringArrayPtr(o.positional[2].c_str()).Get());
  if (SUCCEEDED(hr)) hr = package->SetCustomised(1);
  // The new package is subscribed from the start, with the same value that the subscribe command
  // sets.
  if (SUCCEEDED(hr)) hr = package->SetSubscribed(1);
  if (SUCCEEDED(hr)) hr = package->SetBasePackage(base.Get());
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  if (FAILED(hr)) return Fail("customise", hr);
  std::printf("%s\n", GuidToString(id).c_str());
  return 0;
}

// A schedule of a kind at a time of day, in the schedules set of that
// MCIDID (made when the index has none), as the console keeps one: its
// stored object holds the kind's class id (child 1) and its values
// (child 2).
int AddSchedule(const Options& o) {
  GUID setId{};
  if (o.positional.size() != 4 || !ParseGuid(o.positional[1], &setId)) return kExitUsage;
  const std::string& kind = o.positional[2];
  const CLSID* clsid = kind == "daily"     ? &CLSID_CSSDailySchedule
                       : kind == "weekly"  ? &CLSID_CSSWeeklySchedule
                       : kind == "monthly" ? &CLSID_CSSMonthlySchedule
                       : kind == "dayofweek" ? &CLSID_CSSDayOfWeekSchedule
                                             : nullptr;
  const std::string& time = o.positional[3];
  DWORD hour = 0, minute = 0;
  // The length is tested first, which makes the index and the substrings after it valid. The form
  // is strict: "08:30" gives 8 and 30, while "8:30" is refused for having four characters.
  if (!clsid || time.size() != 5 || time[2] != ':' || !ParseNumber(time.substr(0, 2), &hour) ||
      !ParseNumber(time.substr(3), &minute))
    return kExitUsage;
  ComPtr<CSyncMCIDDB> sync;
  HRESULT hr = OpenLibrary(o.positional[0], false, &sync);
  if (FAILED(hr)) return Fail("open", hr);
  IMCIndex* index = sync->LibraryIndex();
  ComPtr<IIndexSchedulesSet> set;
  hr = index->FindObject(&setId, IID_IIndexSchedulesSet, set.PutVoid());
  // A new set is given the identifier asked for, not a generated one, so a second call with the
  // same SET finds this set and adds to it.
  if (FAILED(hr)) {
    hr = index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid());
    if (SUCCEEDED(hr)) hr = set->SetMCIDID(&setId);
  }
  ComPtr<IWHSNode> definition;
  // Built before the schedule is created: when the definition cannot be made, no schedule object
  // is added to the index.
  if (SUCCEEDED(hr)) hr = MakeScheduleDefinition(*clsid, hour, minute, definition.Put());
  ComPtr<IIndexSchedule> schedule;
  GUID scheduleId{};
  if (SUCCEEDED(hr)) hr = index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid());
  if (SUCCEEDED(hr)) hr = schedule->SetScheduleObject(definition.Get());
  if (SUCCEEDED(hr)) hr = index->GenerateGUID(&scheduleId);
  if (SUCCEEDED(hr)) hr = schedule->SetMCIDID(&scheduleId);
  // The name is made of the two arguments, for example "daily 08:30".
  if (SUCCEEDED(hr)) hr = schedule->SetName(IZarnStringArrayPtr((kind + " " + time).c_str()).Get());
  // The schedule joins the set last, once it has its definition, identifier and name.
  if (SUCCEEDED(hr)) hr = set->AddSchedule(schedule.Get());
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  return FAILED(hr) ? Fail("add-schedule", hr) : 0;
}

int StoreAccount(const Options& o) {
  DWORD number = 0;
  // Zero is refused because add-cid writes that number for a CID without an account of its own.
  if (o.positional.size() != 2 || !ParseNumber(o.positional[0], &number) || number == 0) return kExitUsage;
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const auto wide = [](const std::string& text) {
    std::u16string out;
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    // The count includes the closing null, so 1 means an empty text and 0 a failed conversion;
    // both give an empty string. For "pa" the count is 3, and pop_back below brings the length to
    // 2.
    if (n <= 1) return out;
    out.resize(size_t(n));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.pop_back();
    return out;
  };
  std::u16string secret = wide(password);
  const HRESULT hr = enginetest::StoreAccountWithStoredMaterial(number, wide(o.positional[1]), secret);
  // Both texts of the password are overwritten before hr is looked at, so this happens after a
  // failed store as well.
  std::fill(password.begin(), password.end(), '\0');
  std::fill(secret.begin(), secret.end(), u'\0');
  return FAILED(hr) ? Fail("store-account", hr) : 0;
}

// A sender's settings as the alert module reads them: the eight switch
// bytes, the server and sender of the e-mail and the recipients.
LONG SetText(HKEY key, const char* name, const std::string& text) {
  // The size of a REG_SZ value counts its closing null, hence the added one: "ab" is stored as 3
  // bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
}

int SetAlerts(const Options& o) {
  if (o.positional.size() < 2) return kExitUsage;
  const std::string& channel = o.positional[0];
  const char* keyPath = channel == "email"    ? "Software\\Veltra\\Tarnhold\\Email"
                        : channel == "netmsg" ? "Software\\Veltra\\Tarnhold\\NetMsg"
                                              : nullptr;
  if (!keyPath) return kExitUsage;
  BYTE flags[8] = {};  // enabled, download, errors, maintenance, run-time, warnings, information, reserved
  const std::string& levels = o.positional[1];
  // With "off" all eight bytes stay zero. The recipients, and a server or sender if given, are
  // still written below.
  if (levels != "off") {
    flags[0] = 1;
    size_t start = 0;
    // The test includes the end of the text so that a trailing comma is noticed: "errors," leaves
    // an empty word there, which is refused as unknown. For "errors,info" the words start at 0 and
    // 7, and the next start, 12, lies past the length of 11.
    while (start <= levels.size()) {
      // For the last word find answers npos, and the minimum turns that into the length of the
      // text.
      const size_t end = std::min(levels.find(',', start), levels.size());
      const std::string level = levels.substr(start, end - start);
      if (level == "download") flags[1] = 1;
      else if (level == "errors") flags[2] = 1;
      else if (level == "maintenance") flags[3] = 1;
      else if (level == "runtime") flags[4] = 1;
      else if (level == "warnings") flags[5] = 1;
      else if (level == "info") flags[6] = 1;
      else return kExitUsage;
      start = end + 1;
    }
  }
  std::string recipients;
  // The form of a REG_MULTI_SZ value: a null after each string and one more to end the list.
  // Recipients "a" and "b" make 5 bytes. Without recipients only the ending null is written.
  for (size_t i = 2; i < o.positional.size(); ++i) recipients += o.positional[i] + '\0';
  recipients += '\0';
  HKEY key = nullptr;
  // Nothing is written before the whole command line has been checked, so an unknown level leaves
  // the registry as it was.
  LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) error = RegSetValueExA(key, "Settings", 0, REG_BINARY, flags, sizeof flags);
  if (error == ERROR_SUCCESS)
    error = RegSetValueExA(key, "Recipients", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(recipients.data()),
                           DWORD(recipients.size()));
  // A server or sender not given on the command line is left out, so a value stored earlier stays
  // in force.
  if (error == ERROR_SUCCESS && !o.server.empty()) error = SetText(key, "Server", o.server);
  if (error == ERROR_SUCCESS && !o.sender.empty()) error = SetText(key, "Sender", o.sender);
  if (key) RegCloseKey(key);
  // The registry functions answer plain Win32 codes, and Fail prints an HRESULT: error 5 is shown
  // as 0x80070005.
  return error == ERROR_SUCCESS ? 0 : Fail("set-alerts", HRESULT_FROM_WIN32(DWORD(error)));
}

int MarkInLibrary(const Options& o) {
  if (o.positional.size() != 1) return kExitUsage;
  enginetest::MarkReport report;
  const HRESULT hr = enginetest::MarkLibraryFiles(o.positional[0], &report);
  if (FAILED(hr)) return Fail("mark-in-library", hr);
  // Files that the library lacks are named but are no failure: the status is 0 as long as the
  // marking itself succeeded.
  std::printf("marked %zu of %zu files\n", report.marked, report.listed);
  for (const std::string& line : report.lacking) std::printf("not marked: %s\n", line.c_str());
  return 0;
}

// One command: its name, its arguments as the usage shows them, the
// options it takes, what it does, and the function that runs it. A
// function answers the exit status; kExitUsage makes main print the
// command's form.
struct Command {
  const char* name;
  const char* arguments;
  // Matched word by word in ParseOptions. An option added here also needs its branch there, or it
  // would be accepted and have no effect.
  const char* options;
  const char* purpose;
  // The name is passed along because RunOperation serves several commands and chooses the
  // operation by it.
  int (*run)(const std::string& name, const Options& o);
};

// Turns a function that needs only the options into one with the signature of Command::run. The
// function is a template argument, so each command gets its own plain function pointer for the
// table.
template <int (*F)(const Options&)>
int Fixture(const std::string&, const Options& o) {
  // Records made on a thread that is attached to no error stack go nowhere, so this comes before
  // any work on the library.
  EngineErrorStack().AttachThread();
  return F(o);
}

// Searched from the top by main and printed in this order by PrintUsage. A new command needs only
// its entry here, and its function if that is new.
const Command kCommands[] = {
    {"update", "LIB [--override DIR] [--level N] [--progress]", "--override --level --progress",
     "the library update task: LIB takes what its parent (or DIR) offers", RunOperation},
    {"deploy", "LIB [--progress]", "--progress",
     "the deploy task: every CID of LIB that follows the library is brought up to date", RunOperation},
    {"deployone", "LIB CID [--force] [--level N] [--progress]", "--force --level --progress",
     "one CID of LIB brought up to date (CID is the identifier add-cid printed)", RunOperation},
    {"update-deploy", "LIB [--level N] [--progress]", "--level --progress", "the update task, then the deploy task",
     RunOperation},
    {"getfiles", "LIB PACKAGE [--override DIR]", "--override", "the files of one package fetched from the parent",
     RunOperation},
    {"import", "LIB FILE.pdl", "", "a package definition file compiled into the index of LIB", RunOperation},
    {"create", "LIB", "", "an empty library made in the directory LIB", Fixture<Create>},
    {"set-parent", "LIB primary|secondary PATH|URL [--user NAME]", "--user",
     "the parent of LIB: a directory or a website (with --user, the password is read from standard input)",
     Fixture<SetParent>},
    {"subscribe", "LIB PACKAGE", "", "LIB subscribed to a package its parent offers", Fixture<Subscribe>},
    {"set-level", "LIB 0|1|2", "", "the integrity level of LIB's checks (names, sizes, checksums)",
     Fixture<SetLevel>},
    {"add-cid", "LIB FOLDER PACKAGE auto|manual MODE [--account N]", "--account",
     "a CID of PACKAGE in FOLDER, deployed with LIB or on demand, checked at MODE 0|1|2, connected with the "
     "stored account N; prints its identifier",
     Fixture<AddCid>},
    {"set-default-account", "LIB N", "", "the stored account that LIB's CIDs without one of their own connect with",
     Fixture<SetDefaultAccount>},
    {"customise", "LIB PACKAGE NAME", "",
     "a customised package of LIB named NAME, based on PACKAGE; prints its identifier", Fixture<Customise>},
    {"add-schedule", "LIB SET daily|weekly|monthly|dayofweek HH:MM", "",
     "a schedule of that kind at that time in the schedules set SET of LIB (made when missing)",
     Fixture<AddSchedule>},
    {"store-account", "N USER", "",
     "the account N of this computer's credential store, as the scheduler keeps it (the password is read from "
     "standard input)",
     Fixture<StoreAccount>},
    {"mark-in-library", "LIB", "",
     "the index files that LIB holds marked as in the library; prints the count and names the files it lacks",
     Fixture<MarkInLibrary>},
    {"set-alerts", "email|netmsg LEVELS [--server HOST:PORT] [--sender ADDRESS] RECIPIENT...", "--server --sender",
     "the alert settings of this computer (LEVELS: a comma list of errors, warnings, info, runtime, maintenance, "
     "download; \"off\" disables)",
     Fixture<SetAlerts>},
};

void PrintForm(FILE* out, const Command& command) {
  std::fprintf(out, "usage: lumet-run %s %s\n", command.name, command.arguments);
}

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: lumet-run COMMAND ARGUMENTS   (lumet-run COMMAND --help shows one command's form)\n");
  for (const Command& command : kCommands)
    std::fprintf(out, "  lumet-run %s %s\n      %s\n", command.name, command.arguments, command.purpose);
  std::fprintf(out,
               "LIB is a library directory; PACKAGE and CID are identifiers in braces.\n"
               "The tasks print their HRESULT (\"with warnings\" or \"with errors\" when their report\n"
               "holds them). Exit status: 0 when the work succeeded, 1 when it did not (the task's\n"
               "final record is printed on standard error), 2 for a usage error.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    // The program's name and the command's name are skipped, so the positional arguments start at
    // index 0 with the command's first own argument.
    const Options o = ParseOptions(argc - 2, argv + 2, command.options);
    // Help comes before the check for bad options, so asking for it works even beside a mistyped
    // option.
    if (o.help) {
      PrintForm(stdout, command);
      std::printf("  %s\n", command.purpose);
      return 0;
    }
    // A command with bad options is not run at all. The commands answer kExitUsage for wrong
    // arguments too, so one test below prints the form in both cases.
    const int status = o.bad ? kExitUsage : command.run(name, o);
    if (status == kExitUsage) PrintForm(stderr, command);
    return status;
  }
  // Reached only when no entry of the table has this name.
  std::fprintf(stderr, "lumet-run: unknown command \"%s\"\n", name.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}
