// The CID wizards' tests: a library session on the session tests' fakes
// (database, scheduler seam, clock) whose services computer is a fake
// scheduler service in the test's process, with its account store and
// its log of calls and of the settings each check was given.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/core/librarynodes.h"
#include "console/dialogs/scheduler/runnow.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/scheduler/fakescheduler.h"
#include "console/tests/session/sessionfakes.h"
#include "index/indexenums.h"
#include "console/wizards/cid/cidcommon.h"
#include "console/wizards/wizardbase.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/scriptedmessages.h"

inline HINSTANCE CidTestStrings() {
  static const int anchor = 0;
  return UiModuleOf(&anchor);
}
inline std::u16string CidText(UINT id) { return UiLoadString(CidTestStrings(), id); }

// What a person does to a sheet, with the events it posts handled.
inline void Pump() { UiProcessEvents(10); }
inline bool Press(CWizardSheet& sheet, int button) {
  Pump();
  const bool pressed = sheet.PressButton(button);
  Pump();
  return pressed;
}
// A radio button clicked: it is checked, the others of its group are not,
// and the page hears the click.
inline void ClickRadio(CWizardPage& page, int id, std::initializer_list<int> group) {
  for (int other : group) page.Controls().SetCheck(other, other == id ? BST_CHECKED : BST_UNCHECKED);
  page.Notify(id, BN_CLICKED);
  Pump();
}

class CidFixture : public FreshRootTest {
 protected:
  static constexpr CLSID kSnapin = MakeGuid("{0B1C2D3E-4F50-4617-8283-94A5B6C7D8F1}");

  void SetUp() override {
    FreshRootTest::SetUp();
    install_.Install(&state, &setters);
    state.jobResult = CHECKCONN_S_WRITTEN;
    ASSERT_EQ(fixture.cid1->SetName(TextObject("One").Get()), S_OK);
    ASSERT_EQ(fixture.cid2->SetName(TextObject("Two").Get()), S_OK);
    ASSERT_EQ(fixture.p->SetSubscribed(1), S_OK);
  }
  void TearDown() override {
    UiProcessEvents(0);
    sessions_.Close();
    session_ = nullptr;
    install_.Remove();
    FreshRootTest::TearDown();
  }

  // Stores the index (with the library settings given) and opens it.
  CLibrarySession* Open(DWORD globalAccount = 0) {
    database.Store(fixture.index.Get());
    if (globalAccount) {
      ComPtr<IWHSNode> root = database.Stored();
      EXPECT_EQ(SetNodePathValue(root.Get(), HSSetU32(globalAccount), {kGlobalCidAccountKey}), S_OK);
      database.StoreRoot(root.Get());
    }
    session_ =
        sessions_.New(kSnapin, CidTestStrings(), {&database, &scheduler, &clock}, host.Get(), u"\\\\srv\\Lib", u"");
    EXPECT_EQ(session_->OpenLibrary(false), S_OK);
    return session_;
  }
  CLibrarySession* session() const { return session_; }
  // The CID of the open index with that name.
  ComPtr<IDistribution> CidNamed(const std::string& name) {
    ComPtr<IDistributionEnum> cids;
    EXPECT_EQ(session_->Index()->EnumDistributions(IID_IDistributionEnum, cids.PutVoid()), S_OK);
    ComPtr<IDistribution> found;
    ForEachItem(cids.Get(), [&](IDistribution* cid) {
      std::string text;
      ReadIndexObjectName(cid, &text, session_->StringFactory());
      if (text == name) found = ComPtr<IDistribution>(cid);
      return S_OK;
    });
    return found;
  }
  std::unique_ptr<CCidItem> Item(IDistribution* cid) {
    HRESULT made = S_OK;
    return std::make_unique<CCidItem>(&made, cid, session_->Index(), session_->StringFactory(), session_);
  }
  std::unique_ptr<CPackageItem> PackageItem(IPackage* package) {
    HRESULT made = S_OK;
    return std::make_unique<CPackageItem>(&made, package, session_->Index(), session_->StringFactory(), session_);
  }
  size_t Checks() { return state.CallsOf("AddJobFromStreams").size(); }
  size_t StoredAccounts() {
    std::lock_guard<std::mutex> guard(state.lock);
    return state.accounts.size();
  }
  // What the checks were given: the account, the fallback's low word, the
  // folder and whether it is made.
  struct Check {
    LONG account = -1;
    long fallback = -1;
    std::string location;
    std::string kind;
  };
  std::vector<Check> CheckSettings() {
    std::vector<Check> checks;
    for (const std::string& line : setters) {
      if (line.rfind("SetCheck ", 0) == 0) {
        checks.emplace_back();
        checks.back().kind = line.substr(9);
      } else if (checks.empty()) {
        continue;
      } else if (line.rfind("SetOption ", 0) == 0) {
        checks.back().account = std::stol(line.substr(10));
      } else if (line.rfind("SetPort ", 0) == 0) {
        checks.back().fallback = std::stol(line.substr(8));
      } else if (line.rfind("SetTestFile ", 0) == 0) {
        checks.back().location = line.substr(12);
      }
    }
    return checks;
  }
  LONG AddAccount(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> guard(state.lock);
    LONG next = 1;
    while (state.accounts.count(next)) ++next;
    state.accounts[next] = {user, password};
    return next;
  }
  // The texts of the message boxes shown, by string id where they came
  // from one (else their text).
  std::vector<UINT> BoxIds() const {
    std::vector<UINT> ids;
    for (const auto& box : boxes.shown) ids.push_back(box.textId);
    return ids;
  }

  schedfake::FakeState state;
  std::vector<std::string> setters;
  ItemsIndex fixture;
  CallLog log;
  FakeDatabase database{&log};
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  ScriptedMessageBoxes boxes;

 private:
  schedfake::FakeSchedulerInstall install_;
  TestSessions sessions_;
  CLibrarySession* session_ = nullptr;
};
