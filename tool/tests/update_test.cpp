// The update command against a scheduler of this process: what the parent
// check and the Update task carry to the service, what the tool prints of
// the check, the progress, the wait and the result, and its exit status.
#include <chrono>

#include "platform/com/remote.h"
#include "platform/registry/registry.h"
#include "scheduler/client/libraryclient.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"
#include "tasks/carriers.h"
#include "tool/config/update.h"
#include "tool/tests/configfixture.h"
#include "tool/tests/fakescheduler.h"

namespace configtest {
namespace {

// The command runs whole in this process, but its connection to the service is replaced by one to
// a fake scheduler. The tests script the fake's answers beforehand and afterwards inspect the jobs
// it received.
class Update : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    scheduler_ = ComPtr<FakeScheduler>::Adopt(new FakeScheduler);
    // A short poll keeps the scripted waits brief; the row that lets the wait run out sets a
    // longer one.
    options_.pollMilliseconds = 1;
    // The function reads connectResult_ when it is called, not when it is set up, so a test can
    // change the answer between runs. The computer's name is recorded before the failure return
    // and so is known for a refused connection too.
    options_.connect = [this](const LibraryLocation& library, ISSHost** host) {
      connectedTo_ = library.servicesComputer;
      if (FAILED(connectResult_)) return connectResult_;
      *host = static_cast<ISSHost*>(scheduler_.Get());
      (*host)->AddRef();
      // The reference added just above belongs to the caller, as COM asks of an interface handed
      // out through a pointer; without it the caller's release would take the one scheduler_
      // holds.
      return S_OK;
    };
  }
  // The printed text collects in printed_, so a test that runs the command more than once clears
  // it between runs.
  int Run() { return RunUpdateCommand(LocateLibrary(kLibraryPath), messages_, options_); }

  // The primary parent's kind (key 1), and key 2 of a parent on a path.
  void SetPrimaryParent(BYTE kind, const char* path = nullptr) {
    auto sync = OpenForChanges();
    ComPtr<IWHSNode> primary;
    // A failed ASSERT leaves this helper but not the test that called it, so the test would go on
    // with the parent unchanged.
    ASSERT_EQ(OpenNodePath(TRUE, sync->LibraryRoot(), IID_IWHSNode, primary.PutVoid(), {1, 1}), S_OK);
    ASSERT_EQ(SetNodePathValue(primary.Get(), HSSetU08(kind), {1}), S_OK);
    // Without a path, key 2 keeps what an earlier call stored there; the kinds tried after a path
    // parent therefore still have that path beside them.
    if (path) {
      ASSERT_EQ(SetMBCSStringAt(primary.Get(), 2, CMBCSString(path)), S_OK);
    }
    Save(sync.Get());
  }

  // The task of a job as the service read it, through the interface of
  // its kind; null when the job has none or is of another kind.
  template <typename Task, typename Interface>
  Task* TaskOf(size_t job, REFIID riid) {
    ComPtr<Interface> task;
    // The index is checked before the job is touched, and the failed query for another kind's
    // interface is what tells a check from an update.
    if (job >= scheduler_->tasks.size() || FAILED(scheduler_->tasks[job]->QueryInterface(riid, task.PutVoid())))
      return nullptr;
    // The local reference is released on return, so the pointer holds only while the scheduler
    // keeps the job: clearing scheduler_->tasks ends its use. The cast relies on the object behind
    // the interface being of class Task, which the two callers below choose to match.
    return static_cast<Task*>(task.Get());
  }
  // The check, when there is one, is job 0 and the update job 1; for a parent that is not checked,
  // the update is job 0.
  CCheckConnTask* CheckOf(size_t job) { return TaskOf<CCheckConnTask, ICheckConnTask>(job, IID_ICheckConnTask); }
  CEngineTask* UpdateOf(size_t job) { return TaskOf<CEngineTask, IUpdateTask>(job, IID_IUpdateTask); }

  ComPtr<FakeScheduler> scheduler_;
  UpdateOptions options_;
  // What the connect function returns; a failure here keeps the command from getting a scheduler
  // at all.
  HRESULT connectResult_ = S_OK;
  std::u16string connectedTo_;
};

// The lines shared by several expectations, in the order a run prints them; the last one closes a
// run that failed.
constexpr char kChecking[] = "Checking that parent is accessible...\n";
constexpr char kAccessible[] = "Parent is accessible.\n";
constexpr char kDownloading[] = "Downloading updates from parent...\n";
constexpr char kFailedDownload[] = "Failed to download updates from parent\n";

TEST_F(Update, TheParentCheckAndTheUpdateCarryTheLibrarysSettings) {
  BuildFixture();
  {
    auto sync = OpenForChanges();
    // The setting is stored as a 16-bit number and is expected back as the update flag 1 on the
    // second job. The enclosing scope ends the editing session before the command opens the
    // library itself.
    ASSERT_EQ(SetNodePathValue(sync->LibraryRoot(), HSSetU16(1), {kDialUpSettingKey}), S_OK);
    Save(sync.Get());
  }
  // A step with S_OK is a task still at work with its text and percentage; S_FALSE means that the
  // task is over and ends the wait.
  scheduler_->steps = {{S_OK, u"Connecting", 0}, {S_FALSE, u"", 0}};
  ASSERT_EQ(Run(), 0) << printed_;
  EXPECT_EQ(connectedTo_, u"LIBSRV");
  ASSERT_EQ(scheduler_->tasks.size(), 2u);
  // The check: the website parent as the engine reads it, with both
  // passwords from the secrets store.
  CCheckConnTask* check = CheckOf(0);
  // The assertion stops the test here if job 0 is missing or is no check, before the pointer is
  // used.
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Check(), kCheckParentLogin);
  CCheckConnTask::Settings s = check->CopySettings();
  EXPECT_EQ(s.address, "http://parent.example/lib/");
  EXPECT_EQ(s.userName, "webuser");
  EXPECT_EQ(s.password, "pw-web");
  EXPECT_EQ(s.port, 80);
  EXPECT_EQ(s.option, 1u);  // a proxy
  EXPECT_EQ(s.proxyAddress, "proxy.example");
  EXPECT_EQ(s.proxyPort, 8080);
  EXPECT_EQ(s.proxyUserName, "CORP\\proxyuser");
  EXPECT_EQ(s.proxyPassword, "pw-proxy");
  EXPECT_EQ(s.testFile, "/index/db.inf");
  // The copied settings hold two passwords as plain text, so they are wiped as soon as the last
  // expectation has read them.
  WipeSettings(&s);
  // The update: the library as given, the dial-up setting as its flag,
  // level 3; both jobs in the library's client.
  CEngineTask* update = UpdateOf(1);
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->Kind(), EngineTaskKind::Update);
  EXPECT_EQ(update->LibraryPathText(), kLibraryPath);
  EXPECT_EQ(update->UpdateFlag(), 1);
  EXPECT_EQ(update->Level(), 3);
  // Both jobs must carry the client id that is derived from the library's path, and not ids of
  // their own.
  for (const GUID& client : scheduler_->clients) EXPECT_EQ(client, MakeLibraryClientId(kLibraryPath));
  // The wait asks for the library's own task.
  ASSERT_FALSE(scheduler_->asked.empty());
  for (const std::string& path : scheduler_->asked) EXPECT_EQ(path, "\\\\LIBSRV\\L\\");
}

TEST_F(Update, AParentOnAPathIsCheckedAtItsPathAndAnotherKindIsNotChecked) {
  BuildFixture();
  SetPrimaryParent(2, "\\\\PARENT\\Share");
  ASSERT_EQ(Run(), 0) << printed_;
  ASSERT_EQ(scheduler_->tasks.size(), 2u);
  ASSERT_NE(CheckOf(0), nullptr);
  // The fixture's web account, which the check of a website parent carries, must not go along to a
  // parent on a path: user name and password stay empty while the test file is the same.
  CCheckConnTask::Settings s = CheckOf(0)->CopySettings();
  EXPECT_EQ(s.address, "\\\\PARENT\\Share");
  EXPECT_EQ(s.userName, "");
  EXPECT_EQ(s.password, "");
  EXPECT_EQ(s.testFile, "/index/db.inf");
  WipeSettings(&s);

  // For these kinds the output starts with the download line and the update is the one job, so
  // neither the check nor its messages took place.
  for (const BYTE kind : {BYTE(0), BYTE(1), BYTE(4)}) {
    SetPrimaryParent(kind);
    // The scheduler and the printed text outlive a run, so both are emptied; otherwise the job
    // count and the text would include the previous kind's.
    scheduler_->tasks.clear();
    printed_.clear();
    ASSERT_EQ(Run(), 0) << printed_;
    EXPECT_EQ(printed_, std::string(kDownloading) + "Download succeeded.\nNorval successfully completed the command.\n")
        << int(kind);
    ASSERT_EQ(scheduler_->tasks.size(), 1u);
    EXPECT_NE(UpdateOf(0), nullptr);
  }
}

TEST_F(Update, TheToolSaysWhatTheCheckTheProgressAndTheResultGave) {
  BuildFixture();
  // The number of jobs tells how far a run came: 0 when the connection is refused, 1 when the
  // check fails, 2 when the update was handed over. In the first row 0.7 after 0 and 12.9 after
  // 12.2 print nothing, because the text and the whole percentage stay the same, so eight steps
  // give four lines. S_FALSE from the check is a success code, yet counts as a parent not reached.
  // The last row has no S_FALSE step, so its task does not end.
  const struct {
    const char* what;
    HRESULT connect;
    HRESULT check;
    std::deque<ProgressStep> steps;
    HRESULT result;
    DWORD waitSeconds;
    std::string printed;
    int status;
    size_t jobs;
  } cases[] = {
      {"a line each time the text or the whole percentage changes, and none for a task that shows nothing yet",
       S_OK,
       S_OK,
       {{S_OK, u"", 0},
        {S_OK, u"Connecting to the parent", 0},
        {S_OK, u"Connecting to the parent", 0.7f},
        {S_OK, u"Copying files", 12.2f},
        {S_OK, u"Copying files", 12.9f},
        {S_OK, u"Copying files", 57.0f},
        {S_OK, u"Copying files", 100.0f},
        {S_FALSE, u"", 0}},
       S_OK,
       60,
       std::string(kChecking) + kAccessible + kDownloading +
           "0% Connecting to the parent\n12% Copying files\n57% Copying files\n100% Copying files\n"
           "Download succeeded.\nNorval successfully completed the command.\n",
       0,
       2},
      {"the update's task ran to its end with a failure",
       S_OK,
       S_OK,
       {{S_FALSE, u"", 0}},
       E_FAIL,
       60,
       std::string(kChecking) + kAccessible + kDownloading + "Download failed: 0x80004005.\n" + kFailedDownload,
       1,
       2},
      {"a check that did not reach the parent",
       S_OK,
       S_FALSE,
       {},
       S_OK,
       60,
       std::string(kChecking) + "Parent could not be accessed 0x00000001.\n" + kFailedDownload,
       1,
       1},
      {"a check that failed",
       S_OK,
       E_ACCESSDENIED,
       {},
       S_OK,
       60,
       std::string(kChecking) + "Parent could not be accessed 0x80070005.\n" + kFailedDownload,
       1,
       1},
      {"a scheduler that refuses the caller",
       E_ACCESSDENIED,
       S_OK,
       {},
       S_OK,
       60,
       std::string(kChecking) + "Parent could not be accessed 0x80070005.\n" + kFailedDownload,
       1,
       0},
      {"a wait that runs out",
       S_OK,
       S_OK,
       {{S_OK, u"Copying files", 40}},
       S_OK,
       1,
       std::string(kChecking) + kAccessible + kDownloading + "40% Copying files\nDownload failed: 0x8001011F.\n" +
           kFailedDownload,
       1,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    connectResult_ = c.connect;
    scheduler_->checkResult = c.check;
    scheduler_->updateResult = c.result;
    scheduler_->steps = c.steps;
    scheduler_->tasks.clear();
    options_.waitSeconds = c.waitSeconds;
    // A wait of one second marks the row that is to run out. It polls every 100 ms, about ten
    // times, while the others poll every millisecond and end with their script.
    options_.pollMilliseconds = c.waitSeconds == 1 ? 100 : 1;
    printed_.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(), c.status);
    EXPECT_EQ(printed_, c.printed);
    EXPECT_EQ(scheduler_->tasks.size(), c.jobs);
    // The bound lies below the full second to leave room for the timing of the polls, yet a
    // command that gave up at once would still fail it.
    if (c.waitSeconds == 1) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    }
  }
}

TEST_F(Update, TheWaitIsTheSettingsSecondsAndSixHoursWithoutIt) {
  // Read before the value is written, so this is the default: 6 x 3600 = 21600 seconds.
  EXPECT_EQ(UpdateWaitSecondsSetting(), 21600u);
  HKEY product = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &product, nullptr),
            ERROR_SUCCESS);
  // A zero counts as no setting and gives the default, not a wait of no length. The third row
  // stores the bytes 35 00 00 00 as a string, the text "5" with its terminator; another type than
  // REG_DWORD is ignored, so neither 5 nor 53 comes out.
  const struct {
    DWORD type;
    DWORD value;
    DWORD expected;
  } cases[] = {{REG_DWORD, 90, 90}, {REG_DWORD, 0, 21600}, {REG_SZ, 0x0035, 21600}};
  for (const auto& c : cases) {
    ASSERT_EQ(RegSetValueExW(product, u"UpdateWaitTimeout", 0, c.type, reinterpret_cast<const BYTE*>(&c.value),
                             sizeof c.value),
              ERROR_SUCCESS);
    EXPECT_EQ(UpdateWaitSecondsSetting(), c.expected) << c.type << " " << c.value;
  }
  RegCloseKey(product);
}

TEST_F(Update, ALibraryThatDoesNotLoadIsNotUpdated) {
  // The directory is there but holds no database, since BuildFixture is not called.
  std::filesystem::create_directories(LibraryDirectory());
  EXPECT_EQ(Run(), 1);
  // The line about checking the parent is absent: loading comes first, and its failure ends the
  // run before a job is handed to the scheduler.
  EXPECT_EQ(printed_, std::string("Failed to load the Vesk Library database file.\n\n") + kFailedDownload);
  EXPECT_TRUE(scheduler_->tasks.empty());
}

}  // namespace
}  // namespace configtest
