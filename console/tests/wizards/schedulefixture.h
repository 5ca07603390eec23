// A library session for the schedule tests: the item tests' index with
// schedules of the tests' choosing, opened and locked for editing, the
// schedule kinds registered as a test names them, and a way to drive the
// sheets that the session and the pages run modally.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/core/librarynodes.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/session/sessionfakes.h"
#include "console/wizards/schedule/schedulepages.h"
#include "mobrey/schedules.h"
#include "mobrey/types.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/tests/fixtures.h"

namespace schedtest {

constexpr CLSID kTestSnapin = MakeGuid("{5A1C2D3E-4F50-4617-8283-94A5B6C7D8E9}");
// A kind that is registered under the types key but no class of this
// program answers.
constexpr CLSID kUnknownKind = MakeGuid("{0D3B5C11-2E44-4A7B-9C1D-7E2F3A4B5C6D}");

inline const int kAnchor = 0;
inline HINSTANCE Strings() { return UiModuleOf(&kAnchor); }
inline std::u16string Text(UINT id) { return UiLoadString(Strings(), id); }

// The kinds under HKLM "software\veltra\mobrey\types", and nothing else.
inline void RegisterKinds(const std::vector<CLSID>& kinds) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kScheduleTypesKey);
  for (const CLSID& kind : kinds) {
    OLECHAR name[40] = {};
    StringFromGUID2(kind, name, 40);
    std::u16string path = std::u16string(kScheduleTypesKey) + u"\\" + name;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
}

// A schedule object of a kind at a time of day (child 1 the class id,
// child 2 the kind's values).
inline ComPtr<IWHSNode> Definition(const CLSID& kind, DWORD hour, DWORD minute) {
  ComPtr<IWHSNode> node;
  EXPECT_EQ(MakeScheduleDefinition(kind, hour, minute, node.Put()), S_OK);
  return node;
}

// An existing child of a node; null when it is not there.
inline ComPtr<IWHSNode> ChildOf(IUnknown* node, LONG key) {
  ComPtr<IWHSNode> child;
  OpenNodePath(FALSE, node, IID_IWHSNode, child.PutVoid(), {key});
  return child;
}

// Drives the sheets that the session and the pages run modally: the next
// one shown is handed to a driver from a call posted to the user-interface
// thread.
class SheetDriver {
 public:
  SheetDriver() = default;
  SheetDriver(const SheetDriver&) = delete;
  SheetDriver& operator=(const SheetDriver&) = delete;
  ~SheetDriver() { SetScheduleSheetHook(nullptr, nullptr); }

  void DriveNextSheet(std::function<void(CExtensionWizardSheet*)> drive) {
    drivers_.push_back(std::move(drive));
    SetScheduleSheetHook(&SheetDriver::Hook, this);
  }
  // The next schedule wizard is finished with the name and the
  // description, the one registered kind at its defaults.
  void FinishNextWizard(std::u16string name, std::u16string description) {
    DriveNextSheet([name, description](CExtensionWizardSheet* wizard) {
      auto* schedule = static_cast<CScheduleWizard*>(wizard);
      wizard->PressButton(ID_WIZNEXT);
      UiProcessEvents(10);
      schedule->NamePage().Controls().SetText(IDC_SCHEDULE_NAME, name);
      schedule->NamePage().Controls().SetText(IDC_SCHEDULE_DESCRIPTION, description);
      for (int step = 0; step < 4 && !wizard->Ended(); ++step) {
        UiProcessEvents(10);
        if (!wizard->PressButton(ID_WIZFINISH)) wizard->PressButton(ID_WIZNEXT);
      }
      if (!wizard->Ended()) wizard->PressButton(IDCANCEL);
    });
  }

 private:
  static void Hook(CExtensionWizardSheet* sheet, void* context) {
    auto* self = static_cast<SheetDriver*>(context);
    if (self->drivers_.empty()) return;
    auto drive = std::move(self->drivers_.front());
    self->drivers_.erase(self->drivers_.begin());
    UiPostToUiThread([sheet, drive] {
      UiProcessEvents(10);
      drive(sheet);
    });
  }
  std::vector<std::function<void(CExtensionWizardSheet*)>> drivers_;
};

class ScheduleTest : public FreshRootTest, public SheetDriver {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_EQ(fixture.index->CreateSchedulesSet(IID_IIndexSchedulesSet, librarySet.PutVoid()), S_OK);
    ASSERT_EQ(librarySet->SetMCIDID(&kLibrarySchedulesSetId), S_OK);
    SetTaskMonitoring(false);
  }
  void TearDown() override {
    SetScheduleSheetHook(nullptr, nullptr);
    UiProcessEvents(0);
    Close();
    FreshRootTest::TearDown();
  }
  // The session and its view go.
  void Close() {
    sessions_.Close();
    session_ = nullptr;
  }

  // A schedule of the index (in the library's set when asked), with a
  // schedule object.
  ComPtr<IIndexSchedule> AddSchedule(const std::string& name, const std::string& description, IWHSNode* object,
                                     bool inLibrarySet = false) {
    ComPtr<IIndexSchedule> schedule;
    EXPECT_EQ(fixture.index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid()), S_OK);
    schedule->SetName(TextObject(name.c_str()).Get());
    schedule->SetDescription(TextObject(description.c_str()).Get());
    if (object) schedule->SetScheduleObject(object);
    if (inLibrarySet) {
      EXPECT_EQ(librarySet->AddSchedule(schedule.Get()), S_OK);
    }
    return schedule;
  }

  // The session on the stored index, opened; editing unless asked not to.
  CLibrarySession* Open(bool editing = true) {
    if (!stored_) database.Store(fixture.index.Get());
    stored_ = true;
    session_ = sessions_.New(kTestSnapin, Strings(), {&database, &scheduler, &clock}, host.Get(), u"\\\\srv\\Lib",
                             u"SRV");
    EXPECT_EQ(session_->OpenLibrary(false), S_OK);
    if (editing) {
      EXPECT_EQ(session_->EnterEditMode(), S_OK);
      host->messages.clear();
    }
    return session_;
  }

  // A new schedule's row, as NewSchedule makes it: an empty object.
  CScheduleResultItem* NewRow(CLibrarySession* session) {
    ComPtr<IIndexSchedule> made;
    EXPECT_EQ(session->Index()->CreateSchedule(IID_IIndexSchedule, made.PutVoid()), S_OK);
    made->SetScheduleObject(NewNode().Get());
    CSchedulesNode* folder = session->SchedulesFolder();
    auto item = std::make_unique<CScheduleItem>(made.Get(), session->Index(), session->StringFactory(), session);
    return static_cast<CScheduleResultItem*>(
        folder->ResultView()->AddRow(std::make_unique<CScheduleResultItem>(folder, std::move(item), false)));
  }
  std::vector<CScheduleResultItem*> Rows() const {
    std::vector<CScheduleResultItem*> rows;
    if (CSchedulesNode* folder = session_ ? session_->SchedulesFolder() : nullptr) folder->ListSchedules(&rows);
    return rows;
  }
  CScheduleResultItem* RowNamed(const std::string& name) const {
    for (CScheduleResultItem* row : Rows()) {
      std::string held;
      if (SUCCEEDED(row->Schedule()->GetName(&held)) && held == name) return row;
    }
    return nullptr;
  }
  // The schedule of the session's open index with that name.
  ComPtr<IWHSNode> ObjectOf(CScheduleResultItem* row) const {
    ComPtr<IWHSNode> node;
    EXPECT_EQ(row->Schedule()->GetSchedule()->GetScheduleObject(IID_IWHSNode, node.PutVoid()), S_OK);
    return node;
  }

  ItemsIndex fixture;
  ComPtr<IIndexSchedulesSet> librarySet;
  CallLog log;
  FakeDatabase database{&log};
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);

 private:
  TestSessions sessions_;
  CLibrarySession* session_ = nullptr;
  bool stored_ = false;
};

}  // namespace schedtest
