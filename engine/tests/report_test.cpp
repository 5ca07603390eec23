// The reporting of a task's records to the alert senders: a recording
// dispatcher of the test's own class table, the real message module, and
// once the real alert module and event log.
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/report/report.h"
#include "engine/tests/alertdoubles.h"
#include "platform/com/comptr.h"
#include "platform/eventlog/eventlog.h"
#include "platform/eventlog/eventlogreader.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"
#include "platform/win32/libloader.h"
#include "storage/com/objectbase.h"

namespace {

BasicSettings Switches(std::initializer_list<BYTE BasicSettings::*> on) {
  BasicSettings s{};
  // Sets the named bytes to 1 in a structure that starts all zero, so a switch that is not listed
  // is off.
  for (BYTE BasicSettings::*flag : on) s.*flag = 1;
  return s;
}

// Pointers to members, so that a test can list switches by name and Switches can set them in a
// loop.
constexpr auto kEnabled = &BasicSettings::bEnabled;
constexpr auto kDownload = &BasicSettings::bDownloadInfo;
constexpr auto kErrors = &BasicSettings::bErrors;
constexpr auto kMaintenance = &BasicSettings::bPackageMaintenance;
constexpr auto kRuntime = &BasicSettings::bRuntime;
constexpr auto kWarnings = &BasicSettings::bWarnings;
constexpr auto kInfo = &BasicSettings::bInfo;

// A record to push: HRESULT, message id, type and inserts.
struct Rec {
  // Unsigned, because a literal such as 0x80070005 does not fit a signed HRESULT and would be a
  // narrowing error in a braced list; Push converts it.
  uint32_t hr;
  DWORD id;
  DWORD type;
  // Push hands on the first three; further ones would be dropped.
  std::vector<const char*> inserts;
};

class ReportTest : public FreshRootTest {
 protected:
  void SetUp() override {
    // The base sets up first and tears down last, so the registrations made here lie wholly within
    // its lifetime.
    FreshRootTest::SetUp();
    char pellow[PATH_MAX];
    // Makes the module's path absolute, so that what is registered does not depend on the working
    // directory.
    ASSERT_NE(realpath(PELLOW_PATH, pellow), nullptr);
    SetMessageFile(pellow);
    // Adopt takes over the reference that new created instead of adding one, which would keep the
    // object alive for good.
    alerter_ = ComPtr<RecordingAlerter>::Adopt(new RecordingAlerter);
    factory_ = ComPtr<AlerterFactory>::Adopt(new AlerterFactory(alerter_.Get()));
    // From here on CoCreateInstance of the dispatcher's class ends in factory_ and so in alerter_,
    // until the cookie is revoked.
    ASSERT_EQ(CoRegisterClassObject(CLSID_VeskAlerter, factory_.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
    ASSERT_TRUE(stack_.AttachThread());
  }
  void TearDown() override {
    stack_.DetachThread();
    CoRevokeClassObject(cookie_);
    FreshRootTest::TearDown();
  }

  static void SetMessageFile(const std::string& path) { RegisterEventMessageFile(path); }

  // The pointer returned is borrowed: alerter_ owns the sender, and the pointer dies when senders
  // is cleared. Adding more senders does not harm it, since only the owning pointers move.
  RecordingSender* AddSender(const BasicSettings& switches, HRESULT settingsResult = S_OK) {
    alerter_->senders.push_back(ComPtr<RecordingSender>::Adopt(new RecordingSender(switches, settingsResult)));
    return alerter_->senders.back().Get();
  }

  void Push(const std::vector<Rec>& records) {
    for (const Rec& r : records) {
      // Positions the record does not fill are passed as null, so a record without inserts passes
      // three nulls.
      stack_.Push(HRESULT(r.hr), r.id, r.type, r.inserts.size() > 0 ? r.inserts[0] : nullptr,
                  r.inserts.size() > 1 ? r.inserts[1] : nullptr, r.inserts.size() > 2 ? r.inserts[2] : nullptr);
    }
  }

  HRESULT Report(WORD category = kCategoryUpdate) {
    return ReportTaskEvents(&stack_, &EngineMessageModuleLocator(), kEngineEventSource, category);
  }

  // The entries of the event log.
  static std::vector<EventLogEntry> LogEntries() {
    std::vector<EventLogEntry> entries;
    EXPECT_EQ(EventLogRead(1, 100, &entries), 0u);
    return entries;
  }

  CErrorStack stack_;
  ComPtr<RecordingAlerter> alerter_;
  ComPtr<AlerterFactory> factory_;
  // Zero while no class object is registered, as after a test has revoked it itself.
  DWORD cookie_ = 0;
};

// The worked example: a failed update after a failed parent connection.
const std::vector<Rec> kFailedUpdate = {
    {0x80004005, 0x80000d58, 2, {}},
    {0x80070005, 0x40000d50, 1, {"/srv/lib"}},
};
// The record pushed last comes first. "INDEX" is the module's name for group 0xd00, to which both
// 0x40000d50 and 0x80000d58 belong, and the record's own HRESULT follows it.
constexpr char kFailedUpdateReport[] =
    "The \"/srv/lib\" library update task has failed. INDEX 0x80070005\n"
    "Could not establish connection with the parent library. INDEX 0x80004005\n";

TEST_F(ReportTest, TheWorkedExampleReachesTheSenderThatTakesErrors) {
  Push(kFailedUpdate);
  RecordingSender* errors = AddSender(Switches({kEnabled, kErrors}));
  // Has every switch but the one for errors, so an empty result can only be due to that switch.
  RecordingSender* noErrors = AddSender(Switches({kEnabled, kWarnings, kInfo, kRuntime, kMaintenance, kDownload}));
  // Switched on just around the report, so that the calls of the set-up stay out of the log.
  ComCallLogEnable(TRUE);
  EXPECT_EQ(Report(), S_OK);
  ComCallLogEnable(FALSE);
  EXPECT_EQ(errors->received,
            (std::vector<Received>{{kFailedUpdateReport, VESK_ERROR, kCategoryUpdate, "Vesk Library"}}));
  EXPECT_TRUE(noErrors->received.empty());
  EXPECT_EQ(alerter_->alertCalls, 0);  // the senders are walked, not the dispatcher's Alert
  // The dispatcher is asked for in every context.
  std::vector<ComCallRecord> calls;
  ComCallLogRead(&calls);
  // Without this flag the loop would pass even if the dispatcher had not been created at all.
  bool created = false;
  for (const ComCallRecord& call : calls) {
    if (call.function == "CoCreateInstance" && IsEqualCLSID(call.clsid, CLSID_VeskAlerter)) {
      created = true;
      // In-process server 0x1, in-process handler 0x2, local server 0x4 and remote server 0x10 add
      // up to 0x17.
      EXPECT_EQ(call.context, 0x17u);
    }
  }
  EXPECT_TRUE(created);
  // The records stay on the thread.
  EXPECT_EQ(stack_.GetCount(), 2u);
  EXPECT_TRUE(LogEntries().empty());  // the reporter itself writes nothing
}

// The record mixes of the switch table.
const std::vector<Rec> kFailedWithDownloads = {
    {0x00000000, 0xc0000f10, 6, {"Pkg", "1.0"}},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, {}},  // a marker as the engine pushes it
    {0x00000000, 0xc0000f12, 6, {"a.dat"}},
    {0x00000000, 0xc0000f12, 6, {"b.dat"}},
    {0x80070005, 0x40000d50, 1, {"/srv/lib"}},
};
const std::vector<Rec> kSucceeded = {
    {0x00000000, 0xc0000d50, 4, {"/srv/lib"}},
};
// CID1 is pushed before CID2, so a report that shows both names CID2 first.
const std::vector<Rec> kDeployUpToDate = {
    {0x00000000, 0xc0000d3a, 4, {"CID1"}},
    {0x00000000, 0xc0000d3a, 4, {"CID2"}},
    {0x00000000, 0xc0000d53, 4, {"/srv/lib"}},
};
// The type-5 record shows up when package maintenance is on; the type-4 record beside it needs the
// information switch.
const std::vector<Rec> kMaintained = {
    {0x00000000, 0x40000f20, 5, {"Pkg", "1.0"}},
    {0x00000000, 0xc0000d50, 4, {"/srv/lib"}},
};

// The files stand in the order they were pushed, a.dat before b.dat, unlike the task report, which
// runs from the newest record to the oldest.
constexpr char kDownloads[] =
    "Package \"Pkg (1.0)\" has been updated with the following files:\na.dat\nb.dat\n";
constexpr char kFailedLine[] = "The \"/srv/lib\" library update task has failed. INDEX 0x80070005\n";
constexpr char kSucceededLine[] = "The \"/srv/lib\" library update task has succeeded.\n";
constexpr char kDeployedLine[] = "The \"/srv/lib\" library deploy task has succeeded.\n";

struct SwitchCase {
  const char* name;
  BasicSettings switches;
  const std::vector<Rec>* records;
  // In order of arrival: where a sender takes both, the task report comes before the download
  // report.
  std::vector<Received> expected;
  // The last step's result: S_FALSE when the sender takes no download report.
  HRESULT result;
};

TEST_F(ReportTest, SenderSwitchesAgainstRecordMixes) {
  const std::string app = "Vesk Library";
  // A disabled sender is passed over with S_OK whatever else is on. For an enabled one the
  // download step decides: S_OK if the switch is on, even when no type-6 record exists and nothing
  // is sent, and S_FALSE if it is off, even when the task report went out before.
  const SwitchCase cases[] = {
      {"enabled off, every level on",
       Switches({kDownload, kErrors, kMaintenance, kRuntime, kWarnings, kInfo}),
       &kFailedWithDownloads,
       {},
       S_OK},
      {"download information alone, failed task",
       Switches({kEnabled, kDownload}),
       &kFailedWithDownloads,
       {{kDownloads, VESK_DOWNLOAD_INFO, 1, app}},
       S_OK},
      {"download information alone, no type-6 record", Switches({kEnabled, kDownload}), &kSucceeded, {}, S_OK},
      {"errors and downloads, failed task",
       Switches({kEnabled, kErrors, kDownload}),
       &kFailedWithDownloads,
       {{kFailedLine, VESK_ERROR, 1, app}, {kDownloads, VESK_DOWNLOAD_INFO, 1, app}},
       S_OK},
      {"errors and warnings without information, success",
       Switches({kEnabled, kErrors, kWarnings}),
       &kSucceeded,
       {},
       S_FALSE},
      {"information, success",
       Switches({kEnabled, kInfo}),
       &kSucceeded,
       {{kSucceededLine, VESK_INFO, 1, app}},
       S_FALSE},
      {"information without run-time, deploy",
       Switches({kEnabled, kInfo}),
       &kDeployUpToDate,
       {{kDeployedLine, VESK_INFO, 1, app}},
       S_FALSE},
      {"information with run-time, deploy",
       Switches({kEnabled, kInfo, kRuntime}),
       &kDeployUpToDate,
       {{std::string(kDeployedLine) + "Central installation \"CID2\" is up to date.\n" +
             "Central installation \"CID1\" is up to date.\n",
         VESK_INFO, 1, app}},
       S_FALSE},
      {"package maintenance on",
       Switches({kEnabled, kInfo, kMaintenance}),
       &kMaintained,
       {{std::string(kSucceededLine) + "Package \"Pkg (1.0)\" is used but is no longer maintained on parent\n",
         VESK_INFO, 1, app}},
       S_FALSE},
      {"package maintenance off",
       Switches({kEnabled, kInfo}),
       &kMaintained,
       {{kSucceededLine, VESK_INFO, 1, app}},
       S_FALSE},
  };
  for (const SwitchCase& c : cases) {
    // Leaving and joining the thread again empties the record list, so that the cases do not add
    // up.
    stack_.DetachThread();
    stack_.AttachThread();
    // Frees the sender of the previous case, so its pointer must not be used after this.
    alerter_->senders.clear();
    Push(*c.records);
    RecordingSender* sender = AddSender(c.switches);
    EXPECT_EQ(Report(), c.result) << c.name;
    EXPECT_EQ(sender->received, c.expected) << c.name;
  }
}

TEST_F(ReportTest, SuffixesUnknownIdsMarkersAndMissingInserts) {
  stack_.PushMarker();  // a marker as the error stack pushes it
  // Read from the bottom up. The failed task leads and the markers leave no line. 0x40000403 keeps
  // a literal %2 as it has one insert, and adds no code as its HRESULT is 0. The unknown id is
  // shown by number with 0x8007013d, the HRESULT of Win32 error 317 (message not found). Group
  // 0xf00 has no name, so two spaces stand before 0x80004005.
  Push({
      {0x80004005, 0x80000f21, 2, {"Pkg", "1.0"}},       // group 0xf00: no name
      {0x00000000, 0x00012345, 2, {}},                   // known nowhere
      {0x00000000, 0x40000403, 2, {"/srv/lib/x.dat"}},  // names %2, which the record lacks
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, {}},
      {0x80070005, 0x40000d50, 1, {"/srv/lib"}},
  });
  RecordingSender* sender = AddSender(Switches({kEnabled, kErrors}));
  EXPECT_EQ(Report(kCategoryDeploy), S_FALSE);  // the sender takes no download report
  ASSERT_EQ(sender->received.size(), 1u);
  // The category given to Report reaches the sender as it is.
  EXPECT_EQ(sender->received[0].category, kCategoryDeploy);
  EXPECT_EQ(sender->received[0].text, std::string(kFailedLine) +
                                          "Could not open requested resource \"/srv/lib/x.dat\". %2\n"
                                          "Message 0x12345, code 0x8007013d \n"
                                          "Package \"Pkg (1.0)\" is used but not subscribed to.  0x80004005\n");
}

TEST_F(ReportTest, EverySenderIsWalkedInOrder) {
  Push(kFailedUpdate);
  RecordingSender* first = AddSender(Switches({kEnabled, kErrors}));
  // Takes errors but is not enabled. It stands between two working senders to show that the walk
  // goes on past it.
  RecordingSender* off = AddSender(Switches({kErrors}));
  RecordingSender* third = AddSender(Switches({kEnabled, kErrors, kWarnings}));
  // The result is that of the last sender's download step; the two reports were sent all the same.
  EXPECT_EQ(Report(), S_FALSE);
  EXPECT_EQ(first->received.size(), 1u);
  EXPECT_TRUE(off->received.empty());
  ASSERT_EQ(third->received.size(), 1u);
  EXPECT_EQ(third->received[0].text, kFailedUpdateReport);
}

TEST_F(ReportTest, ADispatcherWithoutSendersSendsNothing) {
  Push(kFailedUpdate);
  // An empty list of senders is a success, so there is nothing to log either.
  EXPECT_EQ(Report(), S_OK);
  EXPECT_TRUE(LogEntries().empty());
}

TEST_F(ReportTest, LevelMasksOfTheSwitches) {
  // The enabled switch has no bit of its own: alone it gives 0, and with the other six the sum is
  // 0x01 + 0x02 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3F.
  const struct {
    BasicSettings switches;
    DWORD mask;
  } cases[] = {
      {Switches({kEnabled}), 0},
      {Switches({kErrors}), 0x01},
      {Switches({kWarnings}), 0x02},
      {Switches({kInfo}), 0x04},
      {Switches({kRuntime}), 0x08},
      {Switches({kMaintenance}), 0x10},
      {Switches({kDownload}), 0x20},
      {Switches({kEnabled, kDownload, kErrors, kMaintenance, kRuntime, kWarnings, kInfo}), 0x3F},
  };
  for (const auto& c : cases) EXPECT_EQ(LevelMaskFromSettings(c.switches), c.mask);
  BasicSettings odd{};
  odd.bErrors = 0x80;  // any byte but 0 is on
  odd.reserved = 1;    // byte 7 is not read
  EXPECT_EQ(LevelMaskFromSettings(odd), 0x01u);
}

// The one entry a failed report leaves.
void ExpectUndelivered(const std::vector<EventLogEntry>& entries, const std::string& insert, WORD category) {
  // Stops the helper before it indexes an empty list. It ends the helper alone; the calling test
  // goes on.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "Vesk Library");
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(entries[0].category, category);
  // The same message id as the task report itself carries, with the reason for the failure as its
  // single insert.
  EXPECT_EQ(entries[0].eventId, 0xc0000ff1u);
  ASSERT_EQ(entries[0].strings.size(), 1u);
  EXPECT_EQ(entries[0].strings[0], insert);
}

TEST_F(ReportTest, DepartureWithoutTheMessageFileNothingIsSentAndTheLogSaysWhy) {
  Push(kFailedUpdate);
  RecordingSender* sender = AddSender(Switches({kEnabled, kErrors}));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Removes the value but keeps the key, so the source is still known and just its message file
  // cannot be looked up.
  ASSERT_EQ(RegDeleteValueA(key, "EventMessageFile"), ERROR_SUCCESS);
  RegCloseKey(key);
  // ERROR_FILE_NOT_FOUND (2) as an HRESULT, which is what the registry answers for a value that
  // does not exist.
  EXPECT_EQ(Report(kCategoryDeploy), HRESULT(0x80070002u));
  EXPECT_TRUE(sender->received.empty());
  ExpectUndelivered(LogEntries(),
                    "Could not locate the message module (0x80070002); the task report was not delivered.",
                    kCategoryDeploy);
}

TEST_F(ReportTest, DepartureAMessageFileThatIsNoModuleIsNotLocated) {
  Push(kFailedUpdate);
  RecordingSender* sender = AddSender(Switches({kEnabled, kErrors}));
  // Here the value exists and names a file that does not, so the lookup succeeds and it is the
  // loading that fails.
  SetMessageFile(Root() + "/missing.so");
  EXPECT_EQ(Report(), HRESULT(0x8007007eu));  // ERROR_MOD_NOT_FOUND
  EXPECT_TRUE(sender->received.empty());
  ExpectUndelivered(LogEntries(),
                    "Could not locate the message module (0x8007007e); the task report was not delivered.",
                    kCategoryUpdate);
}

TEST_F(ReportTest, DepartureADispatcherThatCannotBeCreatedSendsNothing) {
  Push(kFailedUpdate);
  // The factory stays registered but refuses to create, so the failure comes out of
  // CoCreateInstance as E_FAIL, the 0x80004005 in the entry below.
  factory_->fails = true;
  EXPECT_EQ(Report(), E_FAIL);
  ExpectUndelivered(LogEntries(),
                    "CoCreateInstance of VeskAlerter failed. (0x80004005); the task report was not delivered.",
                    kCategoryUpdate);
}

TEST_F(ReportTest, DepartureAFailingStepEndsTheReportAndEarlierAlertsStaySent) {
  // GetCount fails before any sender is visited, so the first receives nothing. The second
  // sender's settings fail after the first was served, which keeps its one alert. Without records
  // the composing fails at the first sender. The third is not reached in any of them.
  const struct {
    const char* name;
    HRESULT countResult;
    HRESULT settingsResult;
    bool records;
    HRESULT result;
    const char* insert;
    size_t firstReceives;
  } cases[] = {
      {"Count", E_OUTOFMEMORY, S_OK, true, E_OUTOFMEMORY,
       "IVeskAlerter::GetCount failed. (0x8007000e); the task report was not delivered.", 0},
      {"Settings", S_OK, E_POINTER, true, E_POINTER,
       "get_Settings failed (0x80004003); the task report was not delivered.", 1},
      {"ProcessLog", S_OK, S_OK, false, E_INVALIDARG,
       "ProcessLog failed (0x80070057); the task report was not delivered.", 0},
  };
  for (const auto& c : cases) {
    stack_.DetachThread();
    stack_.AttachThread();
    if (c.records) Push(kFailedUpdate);
    alerter_->senders.clear();
    // Set in every pass, or the failure of the first case would carry over into the next.
    alerter_->countResult = c.countResult;
    RecordingSender* first = AddSender(Switches({kEnabled, kErrors}));
    AddSender(Switches({kEnabled, kErrors}), c.settingsResult);
    RecordingSender* third = AddSender(Switches({kEnabled, kErrors}));
    // The log grows from case to case, so each one is measured by the single entry it adds.
    const uint64_t before = LogEntries().size();
    EXPECT_EQ(Report(), c.result) << c.name;
    EXPECT_EQ(first->received.size(), c.firstReceives) << c.name;
    EXPECT_TRUE(third->received.empty()) << c.name;
    const std::vector<EventLogEntry> entries = LogEntries();
    ASSERT_EQ(entries.size(), before + 1) << c.name;
    // Wrapped in a list of one, because the helper insists on exactly one entry.
    ExpectUndelivered({entries.back()}, c.insert, kCategoryUpdate);
  }
}

TEST_F(ReportTest, TheReportsComposedOnTheirOwn) {
  HMODULE module = nullptr;
  ASSERT_EQ(LoadMessageModule(&EngineMessageModuleLocator(), &module), S_OK);
  ASSERT_NE(module, nullptr);
  ErrorRecord report;
  // An empty list of records is an invalid argument for both reports, whatever the mask allows.
  EXPECT_EQ(ProcessLog(&stack_, module, 0x3F, &report), E_INVALIDARG);  // no records yet
  EXPECT_EQ(ProcessPciLog(&stack_, module, 0x3F, &report), E_INVALIDARG);
  Push(kFailedWithDownloads);
  EXPECT_EQ(ProcessLog(&stack_, nullptr, 0x3F, &report), E_INVALIDARG);
  // 0x3E is 0x3F without the error bit 0x01. Having nothing to say to this sender is S_FALSE, not
  // a failure, and the report holds no message id and no inserts.
  EXPECT_EQ(ProcessLog(&stack_, module, 0x3E, &report), S_FALSE);  // no error bit for a failed task
  EXPECT_EQ(report.messageId, 0u);
  EXPECT_TRUE(report.inserts.empty());
  EXPECT_EQ(ProcessLog(&stack_, module, 0x01, &report), S_OK);
  // The report takes its HRESULT from the newest record, the one that tells how the task ended.
  EXPECT_EQ(uint32_t(report.hr), 0x80070005u);
  EXPECT_EQ(report.type, 1u);
  EXPECT_EQ(report.messageId, 0xc0000ff1u);
  // The whole text travels as one insert. With the error bit alone, the type-6 records and the
  // marker add no lines to it.
  EXPECT_EQ(report.inserts, std::vector<std::string>{kFailedLine});
  // 0x1F has every bit but 0x20, the one for download information.
  EXPECT_EQ(ProcessPciLog(&stack_, module, 0x1F, &report), S_FALSE);
  EXPECT_EQ(ProcessPciLog(&stack_, module, 0x20, &report), S_OK);
  // Success although the task failed: the download report does not take over the HRESULT of the
  // failed record.
  EXPECT_EQ(report.hr, S_OK);
  // The same value as the mask bit 0x20 that lets this report through.
  EXPECT_EQ(report.type, 32u);
  EXPECT_EQ(report.inserts, std::vector<std::string>{kDownloads});
  // The group names of the module, and none for an unnamed group.
  EXPECT_EQ(FormatEventMessage(module, 0xd00), "INDEX");
  EXPECT_EQ(FormatEventMessage(module, 0x200), "GENERAL");
  // An unnamed group gives an empty string and no error, so the report's line is composed with an
  // empty name.
  EXPECT_EQ(FormatEventMessage(module, 0xf00), "");
  // LoadMessageModule left the caller a loaded module, to be freed after its last use.
  FreeLibrary(module);
}

// The real alert module and message module, registered in the test's data
// root, and the event viewer.
class ReportModules : public ReportTest {};

TEST_F(ReportModules, TheWorkedExampleIsOneErrorEntryOfTheUpdateCategory) {
  CoRevokeClassObject(cookie_);  // the registered dispatcher, not the test's
  // Keeps TearDown from revoking the same cookie a second time.
  cookie_ = 0;
  // The report needs both modules: this one supplies the message texts, the next one the
  // dispatcher and its senders.
  ToolRun run = RunTool(std::string(REGSVR_PATH) + " " + PELLOW_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  run = RunTool(std::string(REGSVR_PATH) + " " + ALDERON_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  Push(kFailedUpdate);
  EXPECT_EQ(Report(kCategoryUpdate), S_OK);

  const std::vector<EventLogEntry> entries = LogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{kFailedUpdateReport});
  run = RunTool(EVTLOG_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  for (const char* line : {"Type:     Error\n", "Source:   Vesk Library\n", "Category: Update\n",
                           "Event:    0xc0000ff1\n"}) {
    // Each line is searched for with its line feed, so a longer value that merely starts the same
    // does not match.
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
  }
  // The leading line feed demands that the report starts on a line of its own.
  EXPECT_NE(run.out.find(std::string("\n") + kFailedUpdateReport), std::string::npos) << run.out;
}

// A record's insert that holds a carriage return and a terminal escape, a
// location a parent gave say: the report shows both escaped, so that the
// report keeps one line per record and the event viewer shows the text as
// it came, line for line; the record keeps its text as it was.
TEST_F(ReportModules, ControlCharactersOfAnInsertAreShownEscaped) {
  CoRevokeClassObject(cookie_);
  cookie_ = 0;
  ToolRun run = RunTool(std::string(REGSVR_PATH) + " " + PELLOW_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  run = RunTool(std::string(REGSVR_PATH) + " " + ALDERON_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // Left raw, the carriage return would send a terminal back to the start of the line, ESC [2J
  // would clear its screen, and the line feed would make the rest look like another record.
  const char* hostile = "/pkgA/a\rThe \"/srv/lib\" library update task has succeeded.\x1b[2J\nforged line";
  Push({{0x8007007B, 0x80000d3d, 2, {hostile, "a"}}, {0x80070005, 0x40000d50, 1, {"/srv/lib"}}});
  // The stack holds the insert unchanged, which shows that the escaping happens while the report
  // is composed.
  EXPECT_EQ(stack_.GetAt(0).inserts.at(0), hostile);
  EXPECT_EQ(Report(kCategoryUpdate), S_OK);

  const std::vector<EventLogEntry> entries = LogEntries();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].strings.size(), 1u);
  const std::string& text = entries[0].strings[0];
  // Two records give two lines, so the line feed within the insert has not become a third.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << text;
  // The doubled backslashes stand for a visible backslash followed by r, x1b or n in the text.
  EXPECT_NE(text.find("/pkgA/a\\rThe \"/srv/lib\" library update task has succeeded.\\x1b[2J\\nforged line"),
            std::string::npos)
      << text;
  run = RunTool(EVTLOG_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.find_first_of("\r\x1b"), std::string::npos) << run.out;
  // The viewer prints the escaped form as it is and does not turn it back into a line break.
  EXPECT_EQ(run.out.find("\nforged line"), std::string::npos) << run.out;
}

}  // namespace
