// A daily schedule made through the schedule wizard, from the update
// schedules page of a library on its real database files, published to a
// running oskarn: the saved generation holds the kind and the time, and the
// scheduler's tools show the job's next run and the kind's summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <filesystem>

#include "console/core/librarydatabase.h"
#include "console/tests/scheduler/servicesession.h"
#include "console/tests/wizards/schedulefixture.h"
#include "console/wizards/schedule/updateschedulespage.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "mobrey/res/pageids.h"
#include "platform/win32/paths.h"
#include "scheduler/tests/servicefixture.h"

namespace schedtest {
namespace {

const std::u16string kLibraryPath = u"L:\\Lib";

class ScheduleWizardPublished : public servicetest::ServiceTest, public SheetDriver {
 protected:
  void TearDown() override {
    if (session_) {
      session_->Destroy();
      static_cast<ISnapinComponentData*>(session_)->Release();
    }
    servicetest::ServiceTest::TearDown();
  }
  std::string Run(const std::string& command) {
    const ToolRun run = RunTool(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out;
    return run.out;
  }
  // The current generation file, as the library's pointer files name it.
  std::string CurrentGeneration() {
    const std::string listing = Run("'" + std::string(HSDUMP_PATH) + "' --library '" + library_ + "'");
    const std::string key = "current generation: ";
    const size_t at = listing.find(key);
    if (at == std::string::npos) return "";
    const size_t end = listing.find('\n', at);
    return library_ + listing.substr(at + key.size(), end - at - key.size());
  }

  std::string library_;
  ServiceSession* session_ = nullptr;
  CLibraryDatabaseFiles files_;
  ComPtr<RecordingHost> host_ = ComPtr<RecordingHost>::Adopt(new RecordingHost);
};

TEST_F(ScheduleWizardPublished, ADailyScheduleAtThreeRunsNextAtThreeOnTheScheduler) {
  StartService();
  RegisterKinds({CLSID_CSSDailySchedule, CLSID_CSSWeeklySchedule});
  // A library with its update schedules set and no schedule yet.
  ItemsIndex fixture;
  ComPtr<IIndexSchedulesSet> set;
  ASSERT_EQ(fixture.index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  ASSERT_EQ(set->SetMCIDID(&kLibrarySchedulesSetId), S_OK);
  library_ = Scratch() + "/Lib";
  std::filesystem::create_directories(library_);
  ComPtr<IWHSNode> root = FreshNode();
  ASSERT_EQ(SaveObjectAtPath(root.Get(), fixture.index.Get(), {kLibraryIndexKey}), S_OK);
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(library_.c_str()));
  ASSERT_EQ(vfs->Connect(), S_OK);
  ASSERT_EQ(CreateLibraryDatabase(vfs.Get(), IID_IWHSNode, root.Get()), S_OK);

  session_ = new ServiceSession(kTestSnapin, Strings(), &files_);
  ASSERT_EQ(session_->Initialize(host_.Get()), S_OK);
  // The library on a drive of this computer, as the scheduler's tasks name
  // it.
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "L:", Scratch()), 0u);
  session_->SetLibrary(kLibraryPath, u"");
  ASSERT_EQ(session_->OpenLibrary(false), S_OK);
  ASSERT_EQ(session_->EnterEditMode(), S_OK);
  ComPtr<IIndexSchedulesSet> open;
  ASSERT_EQ(session_->Index()->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, open.PutVoid()), S_OK);

  // "&New schedule" of the library's update schedules page: the wizard,
  // the daily kind, 03:00.
  CWizardSheet sheet(u"Library Properties", 0, 0, nullptr, 0, Strings());
  CUpdateSchedulesPage page(&sheet, IDD_UPDATE_SCHEDULES, TRUE, session_, open.Get());
  sheet.AddPage(&page);
  sheet.Start();
  bool finished = false;
  DriveNextSheet([&finished](CExtensionWizardSheet* wizard) {
    auto* schedule = static_cast<CScheduleWizard*>(wizard);
    const auto next = [wizard] {
      wizard->PressButton(ID_WIZNEXT);
      UiProcessEvents(10);
    };
    next();
    schedule->NamePage().Controls().SetText(IDC_SCHEDULE_NAME, u"Nightly");
    schedule->NamePage().Controls().SetText(IDC_SCHEDULE_DESCRIPTION, u"Every night at three");
    UiProcessEvents(10);
    next();
    CDialogControls& type = schedule->TypePage().Controls();
    type.SetCurSel(IDC_SCHEDULE_KIND, type.FindStringExact(IDC_SCHEDULE_KIND, u"Daily"));
    schedule->TypePage().Notify(IDC_SCHEDULE_KIND, CBN_SELCHANGE);
    next();
    if (!wizard->HostPages().empty() && wizard->GetActivePage() == wizard->HostPages()[0]) {
      wizard->HostPages()[0]->Controls().SetText(IDC_HOUR, u"3");
      wizard->HostPages()[0]->Controls().SetText(IDC_MINUTE, u"00");
      UiProcessEvents(10);
      next();
      finished = wizard->PressButton(ID_WIZFINISH);
    }
    if (!wizard->Ended()) wizard->PressButton(IDCANCEL);
  });
  page.Notify(IDC_NEW_SCHEDULE, BN_CLICKED);
  ASSERT_TRUE(finished);
  // Nothing was ticked: the new schedule is; OK applies the page and the
  // library is committed with its jobs.
  ASSERT_EQ(page.CountChecked(), 1);
  ASSERT_TRUE(page.ApplyChanges());
  ASSERT_EQ(session_->OnLibraryChanged(TRUE), S_OK);
  EXPECT_EQ(session_->GetEditState(), kStateEditing);
  // No word but the notice that the library is locked: the jobs were
  // published.
  EXPECT_EQ(host_->messages.size(), 1u);

  // The saved generation: the daily class id at child 1 of the schedule
  // object, and at child 2 the kind's class id with hour 3 and minute 0.
  const std::string dump = Run("'" + std::string(HSDUMP_PATH) + "' --generation '" + CurrentGeneration() + "'");
  // The schedule object as the dump shows it, without its indentation.
  std::vector<std::string> lines;
  {
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
      const size_t text = line.find_first_not_of(' ');
      lines.push_back(text == std::string::npos ? "" : line.substr(text));
    }
  }
  const std::vector<std::string> expected = {
      "key 11: held object",
      "{D98085D1-7586-11D3-B08A-00105A305A2B} (CHSNode)",
      "key -1: empty",
      "key 1: empty",
      "class id {3748DE47-ED7F-4E51-9BC8-CC6C510FEDE5}",
      "key -5: U32 3857518417 (0xE5ED0F51)",
      "key -4: U32 1825360027 (0x6CCCC89B)",
      "key -3: U32 1313992063 (0x4E51ED7F)",
      "key -2: U32 927522375 (0x3748DE47)",
      "key 2: empty",
      "class id {3748DE47-ED7F-4E51-9BC8-CC6C510FEDE5}",
      "key 1: U32 3 (0x00000003)",
      "key 2: U32 0 (0x00000000)",
  };
  const auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
  EXPECT_NE(at, lines.end()) << dump;
  // The scheduler: one job of the library, next at the coming 03:00 of the
  // wall clock, its schedule the daily kind at 03:00.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (local.tm_hour >= 3) {
    local.tm_mday += 1;
  }
  local.tm_hour = 3;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  std::mktime(&local);
  char day[16] = {};
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  const std::string endpoint = " --endpoint 'unix:" + Root() + "/run/p" + std::to_string(pid_) + "'";
  const std::string jobs = Run("'" + std::string(SSCTL_PATH) + "'" + endpoint + " jobs --library '" + WideToNarrow(kLibraryPath) + "'");
  EXPECT_NE(jobs.find(std::string(" next ") + day + " 03:00\n"), std::string::npos) << jobs;
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), '\n'), 1) << jobs;
  const std::string store = Run("'" + std::string(SSDUMP_PATH) + "' '" + StoreFile() + "'");
  EXPECT_NE(store.find(std::string("next run ") + day + " 03:00,"), std::string::npos) << store;
  EXPECT_NE(store.find("summary: type 1 (daily) at 03:00"), std::string::npos) << store;
}

}  // namespace
}  // namespace schedtest
