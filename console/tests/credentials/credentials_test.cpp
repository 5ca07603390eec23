// The stored accounts and the credentials pages against the fake
// scheduler service of this process: the test result message, the
// temporary account, the CID page's change flags and Test, the library
// page's Apply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "console/core/librarysession.h"
#include "console/dialogs/credentials/credentialspages.h"
#include "console/dialogs/credentials/ndsinfodlg.h"
#include "console/dialogs/items/ciditem.h"
#include "console/res/strings.h"
#include "console/tests/scheduler/fakescheduler.h"
#include "console/tests/scheduler/libraryindex.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/win32/paths.h"
#include "storage/nodes/nodehelpers.h"
#include "tasks/taskclasses.h"

namespace {

using namespace schedfake;

// The fake service, a data root of the test's own (for the library list
// on this computer) and the message boxes.
class CredentialsTest : public FakeSchedulerTest {
 protected:
  // The base goes first. mkdtemp then replaces the X's in the string's own buffer, so pattern
  // holds the real directory name afterwards. TARNHOLD_ROOT applies to the whole process and has
  // to be set before a test reads or writes the library list.
  void SetUp() override {
    FakeSchedulerTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-cred-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("TARNHOLD_ROOT", root_.c_str(), 1);
  }
  // Takes down in the reverse order. Waiting events run first, while the data root and the fake
  // service are still there. The error code keeps remove_all from throwing out of the teardown.
  void TearDown() override {
    UiProcessEvents(0);
    unsetenv("TARNHOLD_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    FakeSchedulerTest::TearDown();
  }
  // Puts an account straight into the fake store, so no call is recorded for it. It takes the
  // lowest free id from 1 on, so the first account in an empty store is 1, a number that the
  // change flag table counts on.
  LONG Account(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> guard(state.lock);
    LONG id = 1;
    while (state.accounts.count(id)) ++id;
    state.accounts[id] = {user, password};
    return id;
  }
  // A copy of the store taken under its lock, with each account written as user/password, so a
  // test can compare the whole store in one step. A user without a password shows as "remote/".
  std::map<LONG, std::string> Accounts() {
    std::lock_guard<std::mutex> guard(state.lock);
    std::map<LONG, std::string> out;
    for (const auto& [id, account] : state.accounts) out[id] = account.user + "/" + account.password;
    return out;
  }
  // The store calls, without their blanket.
  std::vector<std::string> StoreCalls() {
    // Keeps the four account verbs in the order they came and drops other traffic, so a test can
    // compare the complete list.
    std::vector<std::string> out;
    for (std::string call : state.Calls()) {
      for (const char* verb : {"AddAccount ", "SetAccount ", "RemoveAccount ", "TestShareAccess "}) {
        if (call.rfind(verb, 0) != 0) continue;
        // " privacy" is eight characters long and is cut only where it ends the call: "AddAccount
        // typed secret privacy" becomes "AddAccount typed secret". The test for npos has to come
        // first, because npos + 8 wraps around to a small number.
        const size_t level = call.rfind(" privacy");
        if (level != std::string::npos && level + 8 == call.size()) call.erase(level);
        out.push_back(call);
      }
    }
    return out;
  }
  // Called right before the step under test, so that calls made while a page was set up do not
  // count.
  void ClearCalls() {
    std::lock_guard<std::mutex> guard(state.lock);
    state.calls.clear();
  }

  ScriptedMessageBoxes boxes;
  // Each test's own directory, removed again in TearDown.
  std::string root_;
};

std::u16string Wide(const std::string& text) { return CodePageToUtf16(CP_ACP, text); }

// ---- The test result ---------------------------------------------------------------

using AccountTestResult = CredentialsTest;

TEST_F(AccountTestResult, EachResultFlagAndAccountGivesItsTextAndButtons) {
  // The store is empty, so cidman gets id 1 and globalman id 2. Tests of the result text look the
  // names up by these ids.
  const LONG cid = Account("cidman", "x");
  const LONG global = Account("globalman", "y");
  const std::string at = "\\\\SRV\\Cids\\One";
  const std::string own = "\r\nHowever, Vesk Library itself already has sufficient rights to update the specified CID location.";
  const std::string invalid = "\r\nIf you continue, the CID will have an invalid location and will not get updated.";
  const std::string ask = "\r\nDo you still want to continue?\n";
  const UINT question = MB_YESNO | MB_ICONEXCLAMATION;
  // In text, null stands for no box at all, and an empty string for a failure text that the loop
  // puts together from the result and the ids. The success texts are written out in full.
  const struct {
    HRESULT result;
    BOOL informational;
    DWORD globalId, cidId;
    const char* text;  // null: no box
    UINT type;
  } cases[] = {
      {CHECKCONN_S_WRITTEN, TRUE, 0, 0, "Vesk Library has successfully accessed \\\\SRV\\Cids\\One.", MB_OK},
      {CHECKCONN_S_WRITTEN, TRUE, 0, DWORD(cid), "Vesk Library has successfully accessed \\\\SRV\\Cids\\One using cidman.", MB_OK},
      {CHECKCONN_S_WRITTEN, TRUE, DWORD(global), 0, "Vesk Library has successfully accessed \\\\SRV\\Cids\\One using globalman.", MB_OK},
      {CHECKCONN_S_WRITTEN, FALSE, 0, DWORD(cid), nullptr, 0},
      {CHECKCONN_S_WRITTEN, FALSE, 0, 0, nullptr, 0},
      {CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, TRUE, 0, DWORD(cid), "", MB_OK},
      {CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, TRUE, 0, 0, "", MB_OK},
      {CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, FALSE, DWORD(global), DWORD(cid), "", question},
      {CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, FALSE, 0, 0, "", question},
      {CHECKCONN_S_NOT_WRITTEN, TRUE, 0, DWORD(cid), "", MB_OK},
      {CHECKCONN_S_NOT_WRITTEN, TRUE, 0, 0, "", MB_OK},
      {E_FAIL, FALSE, DWORD(global), 0, "", question},
      {E_FAIL, FALSE, 0, 0, "", question},
  };
  for (const auto& c : cases) {
    boxes.shown.clear();
    const bool account = c.globalId || c.cidId;
    // The CID's own account comes before the global one: the row with both ids expects cidman.
    // With neither id a name is still needed for the account-failed text.
    const std::string user = c.cidId ? "cidman" : c.globalId ? "globalman" : "<unknown user>";
    std::string expected = c.text ? c.text : "";
    // When the library got through without the account, the text ends with its own rights and
    // names <unknown user> if there is no id. The other failures end with the invalid location and
    // leave out "using" altogether when there is no account.
    if (c.text && expected.empty()) {
      if (c.result == CHECKCONN_S_WRITTEN_ACCOUNT_FAILED)
        expected = "Vesk Library has failed to access " + at + " using " + user + "." + own;
      else if (account)
        expected = "Vesk Library has failed to access " + at + " using " + user + "." + invalid;
      else
        expected = "Vesk Library has failed to access " + at + "." + invalid;
      if (!c.informational) expected += ask;
    }
    // A question is answered No, which the caller gets back.
    if (c.text) boxes.Answer(c.informational ? IDOK : IDNO);
    // The second argument decides between a plain report with OK and a question with Yes and No.
    const int answer = ShowAccountTestResult(nullptr, c.informational, c.result, u"", at, c.globalId, c.cidId);
    const std::string row = std::to_string(c.result) + " " + std::to_string(c.informational) + " " +
                            std::to_string(c.globalId) + "/" + std::to_string(c.cidId);
    // A silent success still has to return IDYES, because the caller takes that as leave to go on.
    if (!c.text) {
      EXPECT_TRUE(boxes.shown.empty()) << row;
      EXPECT_EQ(answer, IDYES) << row;
      continue;
    }
    ASSERT_EQ(boxes.shown.size(), 1u) << row;
    EXPECT_EQ(boxes.shown[0].text, Wide(expected)) << row;
    EXPECT_EQ(boxes.shown[0].caption, u"Vesk Library") << row;
    EXPECT_EQ(boxes.shown[0].type, c.type) << row;
    // A success gives IDYES even where its box was closed with OK. For a failure the button
    // pressed comes back: IDOK from a report, IDNO from the question.
    EXPECT_EQ(answer, c.result == CHECKCONN_S_WRITTEN ? IDYES : c.informational ? IDOK : IDNO) << row;
  }
}

// ---- The temporary account -----------------------------------------------------------

using StoredAccount = CredentialsTest;

// The record owns at most one account in the store: storing again gives up the one before, and the
// end of the record's life gives up the last.
TEST_F(StoredAccount, StoringAgainReplacesTheAccountAndTheRecordRemovesIt) {
  const LONG kept = Account("other", "o");
  {
    // Lives in a block of its own, so that its destructor has run before the store is looked at
    // again.
    CStoredAccount temporary;
    temporary.SetComputer(u"");
    EXPECT_EQ(temporary.GetId(), 0u);
    EXPECT_EQ(temporary.Store("first", "p1"), S_OK);
    const DWORD first = temporary.GetId();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(temporary.Store("second", "p2"), S_OK);
    // Comparing the whole map shows two things at once: "first" is gone and the account of
    // somebody else was not touched. The id is asked for anew, as it may differ from the first
    // one.
    EXPECT_EQ(Accounts(), (std::map<LONG, std::string>{{kept, "other/o"}, {LONG(temporary.GetId()), "second/p2"}}));
  }
  EXPECT_EQ(Accounts(), (std::map<LONG, std::string>{{kept, "other/o"}}));
  // An account the store refuses leaves the record without one.
  {
    // The lock is held just for this block and is free again before Store reaches the fake
    // service.
    std::lock_guard<std::mutex> guard(state.lock);
    state.openResult = E_ACCESSDENIED;
  }
  CStoredAccount refused;
  EXPECT_EQ(refused.Store("x", "y"), E_ACCESSDENIED);
  // Id 0 means no account, so the destructor of a refused record has nothing to remove.
  EXPECT_EQ(refused.GetId(), 0u);
}

// ---- The CID page --------------------------------------------------------------------

class CidCredentials : public CredentialsTest {
 protected:
  // The order of the members matters, as they are built from top to bottom. The item reports
  // through made, and the page takes the addresses of the sheet and the item. With made declared
  // after item, its S_OK would overwrite the item's result.
  struct Page {
    Page(CLibrarySessionBase* session, IDistribution* cid, IWHSNode* settings)
        : item(&made, cid, nullptr, nullptr, nullptr), sheet(u"Properties", 0, 0),
          page(&sheet, session, &item, settings) {
      // The page joins the sheet before UpdateData(FALSE) moves the stored account into the
      // controls, so a test starts from a page as it looks when opened.
      sheet.AddPage(&page);
      page.UpdateData(FALSE);
    }
    HRESULT made = S_OK;
    CCidItem item;
    CWizardSheet sheet;
    CCidCredentialsPage page;
  };
  DWORD ValueOf(IDistribution* cid) {
    ComPtr<IDistribution2> record;
    EXPECT_EQ(cid->QueryInterface(IID_IDistribution2, record.PutVoid()), S_OK);
    // Preset to a value that is neither 0 nor an id used here, so a call that leaves it alone is
    // not mistaken for a record without an account.
    DWORD value = 0xFFFFFFFF;
    EXPECT_EQ(record->GetValue(&value), S_OK);
    return value;
  }
  // Has to come before the Page is built, since the page takes the account it shows from the
  // record at that time.
  void SetValueOf(IDistribution* cid, DWORD value) {
    ComPtr<IDistribution2> record;
    ASSERT_EQ(cid->QueryInterface(IID_IDistribution2, record.PutVoid()), S_OK);
    ASSERT_EQ(record->SetValue(value), S_OK);
  }
  // A CID of its own id each time.
  ComPtr<IDistribution> NewCid() { return library.Cid(++cids_, -1); }
  TestSession session{u"\\\\SRV\\Library", u""};
  Library library;

 private:
  // Raised before use, so the first CID of a test has id 1 and no two of them share one.
  int cids_ = 0;
};

// In the table, flag 1 goes with typing an account where none was stored, 2 with typing over a
// stored one, and 4 with a delete. A delete without a stored account still sets 4 but makes no
// call. After a delete and new typing, 4 | 2 ends in AddAccount rather than SetAccount, as the old
// account no longer exists.
TEST_F(CidCredentials, ChangeFlagTable) {
  enum Steps { kEdit, kDelete, kDeleteThenEdit };
  const struct {
    bool hasAccount;
    Steps steps;
    DWORD flags;
    std::vector<std::string> calls;
    bool finalAccount;  // the record names an account afterwards
    const char* stored;  // what that account holds
  } cases[] = {
      {false, kEdit, 1, {"AddAccount typed secret"}, true, "typed/secret"},
      {false, kDelete, 4, {}, false, nullptr},
      {false, kDeleteThenEdit, 4 | 1, {"AddAccount typed secret"}, true, "typed/secret"},
      {true, kEdit, 2, {"SetAccount typed secret 1"}, true, "typed/secret"},
      {true, kDelete, 4, {"RemoveAccount 1"}, false, nullptr},
      // The delete goes first, then what was typed becomes a new account.
      {true, kDeleteThenEdit, 4 | 2, {"RemoveAccount 1", "AddAccount typed secret"}, true, "typed/secret"},
  };
  for (const auto& c : cases) {
    // An empty store gives the row's account id 1 again, which the expected "SetAccount typed
    // secret 1" and "RemoveAccount 1" name.
    state.accounts.clear();
    ClearCalls();
    auto cid = NewCid();
    if (c.hasAccount) SetValueOf(cid.Get(), DWORD(Account("old", "before")));
    Page p(&session, cid.Get(), nullptr);
    const std::string row = std::to_string(c.hasAccount) + " " + std::to_string(c.steps);
    EXPECT_EQ(p.page.UserName(), c.hasAccount ? "old" : "") << row;
    // Validate also sets the Delete button, which may be pressed only where an account is stored.
    p.page.Validate();
    EXPECT_EQ(p.page.Controls().Enabled(CCidCredentialsPage::kDeleteControl), c.hasAccount) << row;
    if (c.steps != kEdit) {
      // The delete asks first. The answer has to be waiting before OnDelete, which shows the box
      // and returns after it.
      boxes.Answer(IDYES);
      p.page.OnDelete();
      EXPECT_EQ(p.page.Controls().Text(CCidCredentialsPage::kUserControl), u"") << row;
    }
    if (c.steps != kDelete) {
      p.page.Controls().SetText(CCidCredentialsPage::kUserControl, u"typed");
      p.page.Controls().SetText(CCidCredentialsPage::kPasswordControl, u"secret");
    }
    // Read before ApplyChanges, which sets the flags back to 0 once everything has been stored.
    EXPECT_EQ(p.page.Flags(), c.flags) << row;
    ClearCalls();
    EXPECT_TRUE(p.page.ApplyChanges()) << row;
    EXPECT_EQ(StoreCalls(), c.calls) << row;
    EXPECT_EQ(p.page.Flags(), 0u) << row;
    const DWORD id = ValueOf(cid.Get());
    // The record and the page must name the same account, or the next change would go to a wrong
    // id.
    EXPECT_EQ(id, p.page.AccountId()) << row;
    if (c.finalAccount) {
      ASSERT_NE(id, 0u) << row;
      EXPECT_EQ(Accounts()[LONG(id)], c.stored) << row;
      // Exactly one account: a replaced or deleted one must not stay behind in the store with no
      // record naming it.
      EXPECT_EQ(Accounts().size(), 1u) << row;
    } else {
      EXPECT_EQ(id, 0u) << row;
      EXPECT_TRUE(Accounts().empty()) << row;
    }
  }
}

// The page never gets the stored password, so it cannot send it back. A password nobody typed goes
// out as null, which the fake writes as <null>, and the store then keeps the old one. An empty
// string would be a password of its own.
TEST_F(CidCredentials, OnlyTheUserNameIsReadAndAnUntypedPasswordIsSentAsNull) {
  auto cid = NewCid();
  const LONG id = Account("vesk", "stored-secret");
  SetValueOf(cid.Get(), DWORD(id));
  Page p(&session, cid.Get(), nullptr);
  EXPECT_EQ(p.page.Controls().Text(CCidCredentialsPage::kUserControl), u"vesk");
  EXPECT_EQ(p.page.Controls().Text(CCidCredentialsPage::kPasswordControl), u"");
  // The grey hint in the empty field tells the person that a password exists without showing it.
  EXPECT_EQ(p.page.Controls().CueBanner(CCidCredentialsPage::kPasswordControl), u"(stored password)");
  p.page.Controls().SetText(CCidCredentialsPage::kUserControl, u"vesk2");
  ClearCalls();
  EXPECT_TRUE(p.page.ApplyChanges());
  EXPECT_EQ(StoreCalls(), (std::vector<std::string>{"SetAccount vesk2 <null> " + std::to_string(id)}));
  // The name changed and the password did not, although the page never knew it.
  EXPECT_EQ(Accounts()[id], "vesk2/stored-secret");
  // A failing store call keeps the flags for another attempt.
  {
    // Takes the account away behind the page's back, so that the update to come names an id the
    // store does not have.
    std::lock_guard<std::mutex> guard(state.lock);
    state.accounts.clear();
  }
  p.page.Controls().SetText(CCidCredentialsPage::kUserControl, u"vesk3");
  EXPECT_FALSE(p.page.ApplyChanges());
  // kUpdate is still set after the failure, so pressing Apply again repeats the same change.
  EXPECT_EQ(p.page.Flags(), DWORD(CCidCredentialsPage::kUpdate));
}

// Testing what was typed needs an account in the store, so the page makes one for the length of
// the check and removes it again. The three results are a success, a location that could not be
// written and a plain failure.
TEST_F(CidCredentials, TestLeavesTheStoreAsItWasWhateverTheResult) {
  auto settings = NewNode();
  const LONG global = Account("global", "g");
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU32(DWORD(global)), {kGlobalCidAccountKey}), S_OK);
  for (const HRESULT result : {CHECKCONN_S_WRITTEN, CHECKCONN_S_NOT_WRITTEN, E_FAIL}) {
    // The setters and boxes of the round before would otherwise satisfy the searches and spoil the
    // count below.
    setters.clear();
    boxes.shown.clear();
    state.jobResult = result;
    auto cid = NewCid();
    Page p(&session, cid.Get(), settings.Get());
    p.page.SetLocation("\\\\SRV\\Cids\\One");
    p.page.Controls().SetText(CCidCredentialsPage::kUserControl, u"typed");
    p.page.Controls().SetText(CCidCredentialsPage::kPasswordControl, u"pw");
    // Taken after the typing and just before the test, and compared as a whole: the global account
    // has to survive as well.
    const auto before = Accounts();
    ClearCalls();
    p.page.OnTest();
    EXPECT_EQ(Accounts(), before) << result;
    const std::vector<std::string> calls = StoreCalls();
    // One call to add and one to remove. Any further call would mean that the page's own account
    // had been touched.
    ASSERT_EQ(calls.size(), 2u) << result;
    EXPECT_EQ(calls.front(), "AddAccount typed pw") << result;
    EXPECT_EQ(calls.back().rfind("RemoveAccount ", 0), 0u) << result;
    // "RemoveAccount " is 14 characters long, so what remains is the id of the temporary account.
    const std::string temporary = calls.back().substr(14);
    // The check used the temporary account, the global one behind it.
    EXPECT_NE(std::find(setters.begin(), setters.end(), "SetPort " + std::to_string(global)), setters.end()) << result;
    // The job for the check received the temporary id through SetOption, and above the global id
    // through SetPort.
    EXPECT_NE(std::find(setters.begin(), setters.end(), "SetOption " + temporary), setters.end()) << result;
    ASSERT_EQ(boxes.shown.size(), 1u) << result;
    // A failure is shown with OK alone too, since Test informs and has no change to go on with.
    EXPECT_EQ(boxes.shown[0].type, UINT(MB_OK)) << result;
    // Nothing of the page's own account changed.
    EXPECT_EQ(p.page.Flags(), DWORD(CCidCredentialsPage::kAdd));
  }
}

// With nothing typed there is no need for a temporary account, and the page could not make one, as
// it does not know the stored password. The check runs with the stored id itself and makes no
// store call.
TEST_F(CidCredentials, Departure_AnUntouchedStoredAccountIsTestedItself) {
  auto cid = NewCid();
  const LONG id = Account("vesk", "stored");
  SetValueOf(cid.Get(), DWORD(id));
  state.jobResult = CHECKCONN_S_WRITTEN;
  Page p(&session, cid.Get(), nullptr);
  p.page.SetLocation("\\\\SRV\\Cids\\One");
  ClearCalls();
  p.page.OnTest();
  EXPECT_TRUE(StoreCalls().empty());
  EXPECT_NE(std::find(setters.begin(), setters.end(), "SetOption " + std::to_string(id)), setters.end());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, u"Vesk Library has successfully accessed \\\\SRV\\Cids\\One using vesk.");
}

// ---- The library page ----------------------------------------------------------------

class LibraryCredentials : public CredentialsTest {
 protected:
  // The NDS dialog answers with a text of the test's own.
  class Page final : public CLibraryCredentialsPage {
   public:
    Page(CWizardSheet* sheet, CLibrarySessionBase* session, IWHSNode* settings)
        : CLibraryCredentialsPage(sheet, session, settings) {}
    // Left empty, it stands for a dialog that was cancelled.
    std::string ndsAnswer;

   protected:
    // Takes the place of the real dialog, which would wait for a person. False leaves userName
    // untouched.
    bool RunNdsDialog(std::string* userName) override {
      if (ndsAnswer.empty()) return false;
      *userName = ndsAnswer;
      return true;
    }
  };
  // The library lies on this computer, so its entry is in the list under the test's own data root.
  // The base has to set up that root first. The session needs the path, which is known only here,
  // and is therefore made here and not as a plain member.
  void SetUp() override {
    CredentialsTest::SetUp();
    path_ = u"\\\\" + ThisComputerName() + u"\\Library";
    session_ = std::make_unique<TestSession>(path_, u"");
  }
  DWORD SpecialKey() {
    DWORD value = 0xFFFFFFFF;
    // substr(2) takes off the two leading backslashes: \\PC\Library is listed as PC\Library. A
    // failed read gives 0xFFFFFFFF, which stays apart from the 0 that a removed account leaves.
    return SUCCEEDED(ReadLibraryListValue(path_.substr(2), &value)) ? value : 0xFFFFFFFF;
  }
  DWORD GlobalKey() {
    DWORD value = 0xFFFFFFFF;
    // The result is not looked at: where the key was never written, value keeps its 0xFFFFFFFF,
    // and one test expects just that.
    GetNodePathValue(settings_.Get(), HSGetU32(&value), {kGlobalCidAccountKey});
    return value;
  }
  std::u16string path_;
  std::unique_ptr<TestSession> session_;
  ComPtr<IWHSNode> settings_ = NewNode();
  CWizardSheet sheet_{u"Properties", 0, 0};
};

// The two typed passwords differ by one capital letter. ApplyChanges checks them itself, so it
// refuses even when called without a look at Validate, and nothing reaches the store.
TEST_F(LibraryCredentials, ReadsUserNamesOnlyAndRefusesAConfirmationThatDiffersInCase) {
  const LONG global = Account("global", "secret");
  ASSERT_EQ(SetNodePathValue(settings_.Get(), HSSetU32(DWORD(global)), {kGlobalCidAccountKey}), S_OK);
  Page page(&sheet_, session_.get(), settings_.Get());
  page.UpdateData(FALSE);
  EXPECT_EQ(page.Controls().Text(CLibraryCredentialsPage::kGlobalUserControl), u"global");
  for (int id : {CLibraryCredentialsPage::kGlobalPasswordControl, CLibraryCredentialsPage::kGlobalConfirmControl}) {
    EXPECT_EQ(page.Controls().Text(id), u"");
    EXPECT_EQ(page.Controls().CueBanner(id), u"(stored password)");
  }
  // No special account is stored, so its password field must not claim that there is a password.
  EXPECT_EQ(page.Controls().CueBanner(CLibraryCredentialsPage::kSpecialPasswordControl), u"");
  page.Controls().SetText(CLibraryCredentialsPage::kGlobalPasswordControl, u"Secret");
  page.Controls().SetText(CLibraryCredentialsPage::kGlobalConfirmControl, u"secret");
  EXPECT_FALSE(page.Validate());
  ClearCalls();
  EXPECT_FALSE(page.ApplyChanges());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].textId, UINT(IDS_PASSWORDS_DIFFER));
  // The focus goes to the confirmation, the field to be typed again.
  EXPECT_EQ(page.Controls().Focus(), CLibraryCredentialsPage::kGlobalConfirmControl);
  EXPECT_TRUE(StoreCalls().empty());
  EXPECT_EQ(Accounts()[global], "global/secret");
  // Typed alike, the password is stored.
  page.Controls().SetText(CLibraryCredentialsPage::kGlobalConfirmControl, u"Secret");
  EXPECT_TRUE(page.Validate());
  EXPECT_TRUE(page.ApplyChanges());
  EXPECT_EQ(Accounts()[global], "global/Secret");
}

// An account may have no password at all. It is then sent as an empty string, unlike the null that
// stands for a password left as it is.
TEST_F(LibraryCredentials, ASpecialAccountWithoutAPasswordIsStoredAndItsIdWritten) {
  Page page(&sheet_, session_.get(), settings_.Get());
  page.UpdateData(FALSE);
  EXPECT_FALSE(page.Controls().Enabled(CLibraryCredentialsPage::kTestControl));
  page.Controls().SetText(CLibraryCredentialsPage::kSpecialUserControl, u"remote");
  EXPECT_TRUE(page.Validate());
  EXPECT_TRUE(page.Controls().Enabled(CLibraryCredentialsPage::kTestControl));
  ClearCalls();
  EXPECT_TRUE(page.ApplyChanges());
  // The space at the end is followed by the empty password; an untyped password of a stored
  // account would read <null> here.
  EXPECT_EQ(StoreCalls(), (std::vector<std::string>{"AddAccount remote "}));
  // The new id has to reach the library list too, or the next session could not find the account.
  EXPECT_EQ(SpecialKey(), page.SpecialId());
  EXPECT_EQ(Accounts()[LONG(page.SpecialId())], "remote/");
  // Test reaches the services computer's own share with what was typed.
  ClearCalls();
  page.OnTest();
  // Between the two spaces stands the empty password. The test goes through the service and adds
  // no account, unlike the one on the CID page.
  EXPECT_EQ(StoreCalls(), (std::vector<std::string>{"TestShareAccess remote  \\\\"}));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, u"Credentials Test");
  EXPECT_EQ(boxes.shown[0].type, UINT(MB_OK | MB_ICONINFORMATION));
}

// User, tree and server travel as one text with bars between them. The page treats it as an
// ordinary user name, so the store needs no fields of its own for it.
TEST_F(LibraryCredentials, TheCombinedNdsTextIsStoredAsTheUserName) {
  Page page(&sheet_, session_.get(), settings_.Get());
  page.UpdateData(FALSE);
  page.ndsAnswer = "cn=admin.o=corp|CORPTREE|cn=fs1.o=corp";
  page.OnNdsDetails();
  EXPECT_EQ(page.Controls().Text(CLibraryCredentialsPage::kGlobalUserControl), u"cn=admin.o=corp|CORPTREE|cn=fs1.o=corp");
  // Filling the field from the dialog counts as typing: with no global account stored, the change
  // is an add.
  EXPECT_EQ(page.GlobalFlags(), DWORD(CLibraryCredentialsPage::kGlobalAdd));
  EXPECT_TRUE(page.ApplyChanges());
  EXPECT_EQ(GlobalKey(), page.GlobalId());
  EXPECT_EQ(Accounts()[LONG(page.GlobalId())], "cn=admin.o=corp|CORPTREE|cn=fs1.o=corp/");
}

// The global account follows the same rule as that of a CID: a new name with an untyped password
// is sent with null and keeps the old password.
TEST_F(LibraryCredentials, ANewUserNameWithoutATypedPasswordKeepsTheStoredOne) {
  const LONG global = Account("global", "secret");
  ASSERT_EQ(SetNodePathValue(settings_.Get(), HSSetU32(DWORD(global)), {kGlobalCidAccountKey}), S_OK);
  Page page(&sheet_, session_.get(), settings_.Get());
  page.UpdateData(FALSE);
  page.Controls().SetText(CLibraryCredentialsPage::kGlobalUserControl, u"global2");
  EXPECT_TRUE(page.Validate());
  ClearCalls();
  EXPECT_TRUE(page.ApplyChanges());
  EXPECT_EQ(StoreCalls(), (std::vector<std::string>{"SetAccount global2 <null> " + std::to_string(global)}));
  EXPECT_EQ(Accounts()[global], "global2/secret");
}

// The special account is applied before the global one, and a failure there ends the work. Both
// changes then stay pending, and a second Apply can do them in the same order.
TEST_F(LibraryCredentials, AFailureOfTheSpecialAccountStopsTheGlobalStep) {
  const LONG special = Account("special", "s");
  ASSERT_EQ(WriteLibraryListValue(path_.substr(2), DWORD(special)), S_OK);
  Page page(&sheet_, session_.get(), settings_.Get());
  page.UpdateData(FALSE);
  EXPECT_EQ(page.SpecialUser(), "special");
  page.Controls().SetText(CLibraryCredentialsPage::kSpecialUserControl, u"special2");
  page.Controls().SetText(CLibraryCredentialsPage::kGlobalUserControl, u"global");
  // The store lost the special account meanwhile: its update fails.
  {
    // The page has already read the account, so it still tries to update an id that is now
    // unknown.
    std::lock_guard<std::mutex> guard(state.lock);
    state.accounts.clear();
  }
  ClearCalls();
  EXPECT_FALSE(page.ApplyChanges());
  // The missing AddAccount for "global" shows that the second step was not begun.
  EXPECT_EQ(StoreCalls(), (std::vector<std::string>{"SetAccount special2 <null> " + std::to_string(special)}));
  EXPECT_EQ(page.SpecialFlags(), DWORD(CLibraryCredentialsPage::kSpecialUpdate));
  EXPECT_EQ(page.GlobalFlags(), DWORD(CLibraryCredentialsPage::kGlobalAdd));
  // The preset value means that the key was never written; a 0 would mean that a removal had been
  // stored.
  EXPECT_EQ(GlobalKey(), 0xFFFFFFFFu);
}

TEST_F(LibraryCredentials, DeletingDisablesTheFieldsAndApplyRemovesTheAccounts) {
  const LONG special = Account("special", "s");
  const LONG global = Account("global", "g");
  ASSERT_EQ(WriteLibraryListValue(path_.substr(2), DWORD(special)), S_OK);
  ASSERT_EQ(SetNodePathValue(settings_.Get(), HSSetU32(DWORD(global)), {kGlobalCidAccountKey}), S_OK);
  Page page(&sheet_, session_.get(), settings_.Get());
  page.UpdateData(FALSE);
  page.Validate();
  EXPECT_TRUE(page.Controls().Enabled(CLibraryCredentialsPage::kGlobalDeleteControl));
  EXPECT_TRUE(page.Controls().Enabled(CLibraryCredentialsPage::kSpecialDeleteControl));
  // No keeps everything.
  boxes.Answer(IDNO);
  // The No answered here must leave the flags at 0 and the fields as they are.
  page.OnGlobalDelete();
  EXPECT_EQ(page.GlobalFlags(), 0u);
  // No answer is scripted for these two calls, and both deletes are expected to go through.
  page.OnGlobalDelete();
  page.OnSpecialDelete();
  for (int id : {CLibraryCredentialsPage::kGlobalDeleteControl, CLibraryCredentialsPage::kGlobalUserControl,
                 CLibraryCredentialsPage::kGlobalPasswordControl, CLibraryCredentialsPage::kGlobalConfirmControl,
                 CLibraryCredentialsPage::kSpecialDeleteControl, CLibraryCredentialsPage::kSpecialUserControl,
                 CLibraryCredentialsPage::kSpecialPasswordControl})
    EXPECT_FALSE(page.Controls().Enabled(id)) << id;
  // Flags without a user name leave the page invalid, which only a wizard's
  // buttons follow: the sheet's Apply still applies it.
  EXPECT_FALSE(page.Validate());
  ClearCalls();
  EXPECT_TRUE(page.ApplyChanges());
  // Removal keeps the order of the other changes, special first and global second.
  EXPECT_EQ(StoreCalls(), (std::vector<std::string>{"RemoveAccount " + std::to_string(special),
                                                    "RemoveAccount " + std::to_string(global)}));
  // The keys are written as 0 and not taken away, so a later reader finds "no account" and not an
  // id that is gone.
  EXPECT_EQ(SpecialKey(), 0u);
  EXPECT_EQ(GlobalKey(), 0u);
  EXPECT_TRUE(Accounts().empty());
}

// ---- NDS Information -----------------------------------------------------------------

TEST(NdsInfo, SplitJoinAndTheOkRuleTable) {
  // Two bars at least are needed, and the text splits at the first two: "u|t|a|b" gives u, t and
  // "a|b". "admin|CORPTREE" has one bar and fills nothing. "||" splits into three empty parts,
  // which leaves OK disabled.
  const struct {
    const char* text;
    const char* user;
    const char* tree;
    const char* server;
    bool ok;
  } cases[] = {
      {"cn=admin.o=corp|CORPTREE|cn=fs1.o=corp", "cn=admin.o=corp", "CORPTREE", "cn=fs1.o=corp", true},
      {"admin|CORPTREE", "", "", "", false},
      {"admin", "", "", "", false},
      {"u|t|a|b", "u", "t", "a|b", true},
      {"||", "", "", "", false},
  };
  for (const auto& c : cases) {
    // The dialog gets a pointer to a string, so the text is kept in a variable that lives as long
    // as the dialog does.
    const std::string text = c.text;
    CNdsInfoDlg dialog(&text);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Controls().Text(CNdsInfoDlg::kUserControl), Wide(c.user)) << c.text;
    EXPECT_EQ(dialog.Controls().Text(CNdsInfoDlg::kTreeControl), Wide(c.tree)) << c.text;
    EXPECT_EQ(dialog.Controls().Text(CNdsInfoDlg::kServerControl), Wide(c.server)) << c.text;
    EXPECT_EQ(dialog.Controls().Enabled(IDOK), c.ok) << c.text;
    EXPECT_EQ(dialog.Controls().TextLimit(CNdsInfoDlg::kUserControl), 400u);
    // Only a text that enables OK can be joined again, and it must come back unchanged, with the
    // extra bar of "u|t|a|b" in its place.
    if (c.ok) {
      std::string joined;
      dialog.GetNdsText(&joined);
      EXPECT_EQ(joined, text);
    }
  }
  // A null text is allowed and opens the dialog empty, with OK disabled.
  CNdsInfoDlg none(nullptr);
  none.OnInitDialog();
  EXPECT_FALSE(none.Controls().Enabled(IDOK));
}

// A bar in the first two parts would move the borders: user "u|x" joined with t and s gives
// "u|x|t|s", which splits into u, x and "t|s". In the server part a bar does no harm, because the
// split has ended before it.
TEST(NdsInfo, Departure_ABarInTheUserOrTreePartDisablesOk) {
  const std::string text = "u|t|s";
  const struct {
    int control;
    const char16_t* typed;
    bool ok;
  } cases[] = {
      {CNdsInfoDlg::kUserControl, u"u|x", false},
      {CNdsInfoDlg::kTreeControl, u"t|x", false},
      {CNdsInfoDlg::kServerControl, u"s|x", true},
      {CNdsInfoDlg::kTreeControl, u"", false},
  };
  for (const auto& c : cases) {
    CNdsInfoDlg dialog(&text);
    dialog.OnInitDialog();
    // The start text is complete, so OK is enabled at first and a disabled button below comes from
    // the typed value alone.
    ASSERT_TRUE(dialog.Controls().Enabled(IDOK));
    // Changing the text has to bring OK up to date at once, with no further call from the test.
    dialog.Controls().SetText(c.control, c.typed);
    EXPECT_EQ(dialog.Controls().Enabled(IDOK), c.ok) << c.control;
    // Enter does not end the dialog while OK is disabled.
    dialog.OnOK();
    EXPECT_EQ(dialog.Controls().Enabled(IDOK), c.ok);
  }
}

}  // namespace
