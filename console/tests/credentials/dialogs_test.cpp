// The modal dialogs of accounts and web access: "Change credentials",
// "Web server access settings" and "Advanced Proxy server settings"; and
// the pictures of every window of this area.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/dialogs/credentials/changecredentialsdlg.h"
#include "console/dialogs/credentials/credentialspages.h"
#include "console/dialogs/credentials/ndsinfodlg.h"
#include "console/dialogs/credentials/webaccessdlg.h"
#include "console/dialogs/items/ciditem.h"
#include "console/res/strings.h"
#include "console/tests/options/fakedirectory.h"
#include "console/tests/scheduler/fakescheduler.h"
#include "console/tests/scheduler/libraryindex.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/ui/windows.h"
#include "platform/win32/paths.h"

namespace {

class DialogTest : public ::testing::Test {
 protected:
  void TearDown() override { UiProcessEvents(0); }
  ScriptedMessageBoxes boxes;
};

// ---- Change credentials --------------------------------------------------------------

using ChangeCredentials = DialogTest;

TEST_F(ChangeCredentials, PasswordsThatDifferInCaseKeepTheDialogOpen) {
  const struct {
    const char16_t* password;
    const char16_t* retyped;
    bool ends;
  } cases[] = {
      {u"Secret", u"secret", false},
      {u"Secret", u"Secret", true},
      {u"", u"", true},  // empty passwords pass
      {u"one", u"", false},
  };
  for (const auto& c : cases) {
    boxes.shown.clear();
    CChangeCredentialsDlg dialog;
    dialog.userName = "vesk";
    dialog.UpdateData(FALSE);
    dialog.Controls().SetText(CChangeCredentialsDlg::kPasswordControl, c.password);
    dialog.Controls().SetText(CChangeCredentialsDlg::kRetypeControl, c.retyped);
    dialog.Controls().SetFocus(CChangeCredentialsDlg::kUserControl);
    dialog.OnOK();
    const std::string row = Utf16ToCodePage(CP_ACP, c.password) + "/" + Utf16ToCodePage(CP_ACP, c.retyped);
    if (c.ends) {
      EXPECT_TRUE(boxes.shown.empty()) << row;
      EXPECT_EQ(dialog.password, Utf16ToCodePage(CP_ACP, c.password)) << row;
      continue;
    }
    ASSERT_EQ(boxes.shown.size(), 1u) << row;
    EXPECT_EQ(boxes.shown[0].text, u"Passwords do not match") << row;
    EXPECT_EQ(boxes.shown[0].type, UINT(MB_OK | MB_ICONERROR)) << row;
    EXPECT_EQ(dialog.Controls().Focus(), CChangeCredentialsDlg::kRetypeControl) << row;
  }
}

// A chooser that answers what the test tells it and keeps what it was asked.
class ScriptedChooser final : public IAccountChooser {
 public:
  INT_PTR ChooseAccounts(const std::u16string& domain, const std::u16string& computer, HWND,
                         std::vector<ChosenAccount>* chosen) override {
    asked.push_back(domain + u"|" + computer);
    EXPECT_TRUE(chosen->empty());
    *chosen = answer;
    return result;
  }
  std::vector<ChosenAccount> answer;
  INT_PTR result = IDOK;
  std::vector<std::u16string> asked;
};

TEST_F(ChangeCredentials, BrowseTakesOnlyAUserAccountChosenFirst) {
  const ChosenAccount alice{u"SVC\\alice", 1}, operators{u"SVC\\Operators", 2};
  const struct {
    const char* name;
    std::vector<ChosenAccount> chosen;
    INT_PTR result;
    const char16_t* user;
  } cases[] = {
      {"a user", {alice}, IDOK, u"SVC\\alice"},
      {"a group", {operators}, IDOK, u"vesk"},
      {"a group first", {operators, alice}, IDOK, u"vesk"},
      {"a user first", {alice, operators}, IDOK, u"SVC\\alice"},
      {"nothing", {}, IDOK, u"vesk"},
      {"cancelled", {alice}, IDCANCEL, u"vesk"},
  };
  FakeDirectory directory;
  directory.workgroup = u"OFFICE";
  for (const auto& c : cases) {
    ScriptedChooser chooser;
    chooser.answer = c.chosen;
    chooser.result = c.result;
    CChangeCredentialsDlg dialog;
    dialog.SetServicesComputer(u"SVC");
    dialog.SetAccountDirectory(&directory);
    dialog.SetAccountChooser(&chooser);
    dialog.userName = "vesk";
    dialog.password = "p";
    dialog.retyped = "p";
    dialog.UpdateData(FALSE);
    dialog.Notify(CChangeCredentialsDlg::kBrowseControl, BN_CLICKED);
    EXPECT_EQ(dialog.Controls().Text(CChangeCredentialsDlg::kUserControl), c.user) << c.name;
    // The password edits are not touched.
    EXPECT_EQ(dialog.Controls().Text(CChangeCredentialsDlg::kPasswordControl), u"p") << c.name;
    EXPECT_EQ(dialog.Controls().Text(CChangeCredentialsDlg::kRetypeControl), u"p") << c.name;
    // The accounts of the services computer, in its workgroup.
    ASSERT_EQ(chooser.asked.size(), 1u) << c.name;
    EXPECT_EQ(chooser.asked[0], u"OFFICE|SVC") << c.name;
  }
  // Without the workgroup the chooser is asked with none, about this
  // computer when no services computer is named.
  directory.workstationError = 53;
  ScriptedChooser chooser;
  CChangeCredentialsDlg dialog;
  dialog.SetAccountDirectory(&directory);
  dialog.SetAccountChooser(&chooser);
  dialog.OnBrowse();
  ASSERT_EQ(chooser.asked.size(), 1u);
  EXPECT_EQ(chooser.asked[0], u"|" + ThisComputerName().substr(0, 16));
}

// ---- Web server access and the advanced proxy ----------------------------------------

using WebAccess = DialogTest;

TEST_F(WebAccess, TheCheckBoxesEnableTheirFields) {
  CWebServerAccessDlg dialog(FALSE, 0, 0);
  dialog.OnInitDialog();
  using D = CWebServerAccessDlg;
  const struct {
    int box;
    std::vector<int> fields;
  } groups[] = {
      {D::kUseAccountControl, {D::kUserControl, D::kPasswordControl, D::kConfirmControl}},
      {D::kUseProxyControl, {D::kProxyAddressControl, D::kProxyPortControl, D::kAdvancedControl}},
      {D::kUseScriptControl, {D::kScriptAddressControl}},
  };
  for (const auto& g : groups) {
    for (const UINT check : {BST_CHECKED, BST_UNCHECKED}) {
      dialog.Controls().SetCheck(g.box, check);
      dialog.Notify(g.box, BN_CLICKED);
      for (int id : g.fields) EXPECT_EQ(dialog.Controls().Enabled(id), check == BST_CHECKED) << g.box << " " << id;
    }
  }
  // Automatic detection has no field of its own.
  dialog.Controls().SetCheck(D::kAutoDetectControl, BST_CHECKED);
  dialog.Notify(D::kAutoDetectControl, BN_CLICKED);
  EXPECT_FALSE(dialog.Controls().Enabled(D::kScriptAddressControl));
}

TEST_F(WebAccess, ValidationTable) {
  using D = CWebServerAccessDlg;
  const struct {
    const char* name;
    int useAccount;
    const char16_t* password;  // null: not typed
    const char16_t* confirm;
    const char16_t* port;
    bool ends;
    const char16_t* message;
    int focus;
    std::optional<std::string> stored;
  } cases[] = {
      {"case differs", 1, u"Secret", u"secret", u"80", false,
       u"The passwords you have entered do not match.\r\n\r\nPlease enter the password for this account in both boxes.",
       D::kPasswordControl, std::nullopt},
      {"typed alike", 1, u"Secret", u"Secret", u"80", true, nullptr, 0, "Secret"},
      {"only the password typed", 1, u"Secret", nullptr, u"80", false, nullptr, D::kPasswordControl, std::nullopt},
      {"untyped: unchanged", 1, nullptr, nullptr, u"80", true, nullptr, 0, std::nullopt},
      {"no account, differing", 0, u"a", u"b", u"80", true, nullptr, 0, "a"},
      {"empty port is 0", 0, nullptr, nullptr, u"", true, nullptr, 0, std::nullopt},
      {"the highest port", 0, nullptr, nullptr, u"65535", true, nullptr, 0, std::nullopt},
      {"65536 refused", 0, nullptr, nullptr, u"65536", false, u"Please enter an integer between 0 and 65535.",
       D::kProxyPortControl, std::nullopt},
      {"65616 refused", 0, nullptr, nullptr, u"65616", false, u"Please enter an integer between 0 and 65535.",
       D::kProxyPortControl, std::nullopt},
      {"a word refused", 0, nullptr, nullptr, u"http", false, u"Please enter a positive integer.", D::kProxyPortControl,
       std::nullopt},
  };
  for (const auto& c : cases) {
    boxes.shown.clear();
    CWebServerAccessDlg dialog(FALSE, 0, 0);
    dialog.record.useAccount = c.useAccount;
    dialog.record.userName = "web";
    dialog.OnInitDialog();
    // The password edits start empty, whatever the record held.
    EXPECT_EQ(dialog.Controls().Text(D::kPasswordControl), u"") << c.name;
    EXPECT_EQ(dialog.Controls().Text(D::kConfirmControl), u"") << c.name;
    EXPECT_EQ(dialog.Controls().CueBanner(D::kPasswordControl), u"(unchanged)") << c.name;
    if (c.password) dialog.Controls().SetText(D::kPasswordControl, c.password);
    if (c.confirm) dialog.Controls().SetText(D::kConfirmControl, c.confirm);
    dialog.Controls().SetText(D::kProxyPortControl, c.port);
    dialog.Controls().SetFocus(D::kUserControl);
    dialog.OnOK();
    if (c.ends) {
      EXPECT_TRUE(boxes.shown.empty()) << c.name;
      EXPECT_EQ(dialog.record.password, c.stored) << c.name;
      EXPECT_EQ(dialog.record.proxyPort, UINT(c.port[0] ? std::stoul(Utf16ToCodePage(CP_ACP, c.port)) : 0)) << c.name;
      continue;
    }
    ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
    if (c.message) {
      EXPECT_EQ(boxes.shown[0].text, c.message) << c.name;
    }
    EXPECT_EQ(dialog.Controls().Focus(), c.focus) << c.name;
  }
}

// The advanced dialog of the test's own answer.
class ScriptedWebAccess final : public CWebServerAccessDlg {
 public:
  ScriptedWebAccess() : CWebServerAccessDlg(FALSE, 0, 0) {}
  std::function<INT_PTR(CAdvancedProxyDlg*)> advanced;

 protected:
  INT_PTR RunAdvanced(CAdvancedProxyDlg* dialog) override { return advanced(dialog); }
};

TEST_F(WebAccess, AdvancedTakesTheProxyAccountBackOnlyOnOk) {
  ScriptedWebAccess dialog;
  dialog.record.proxyAuthenticate = 1;
  dialog.record.proxyUserName = "proxy";
  dialog.OnInitDialog();
  // Cancel keeps the previous proxy account, though the fields changed.
  dialog.advanced = [](CAdvancedProxyDlg* advanced) {
    EXPECT_EQ(advanced->authenticate, 1);
    EXPECT_EQ(advanced->userName, "proxy");
    EXPECT_FALSE(advanced->password.has_value());
    advanced->OnInitDialog();
    advanced->Controls().SetText(CAdvancedProxyDlg::kUserControl, u"other");
    return INT_PTR(IDCANCEL);
  };
  dialog.Notify(CWebServerAccessDlg::kAdvancedControl, BN_CLICKED);
  EXPECT_EQ(dialog.record.proxyUserName, "proxy");
  dialog.advanced = [](CAdvancedProxyDlg* advanced) {
    advanced->OnInitDialog();
    advanced->Controls().SetText(CAdvancedProxyDlg::kUserControl, u"other");
    advanced->Controls().SetText(CAdvancedProxyDlg::kPasswordControl, u"pw");
    advanced->Controls().SetText(CAdvancedProxyDlg::kConfirmControl, u"pw");
    advanced->OnOK();
    return INT_PTR(IDOK);
  };
  dialog.Notify(CWebServerAccessDlg::kAdvancedControl, BN_CLICKED);
  // Taken into the record by the web dialog's OK only.
  EXPECT_EQ(dialog.record.proxyUserName, "proxy");
  dialog.OnOK();
  EXPECT_EQ(dialog.record.proxyUserName, "other");
  EXPECT_EQ(dialog.record.proxyPassword, std::optional<std::string>("pw"));
}

TEST_F(WebAccess, CancelKeepsTheCallersValuesAfterARefusedOkAndAnAdvancedOk) {
  ScriptedWebAccess dialog;
  dialog.record.useAccount = 1;
  dialog.record.userName = "web";
  dialog.record.proxyUserName = "proxy";
  const ParentAccessRecord before = dialog.record;
  dialog.OnInitDialog();
  dialog.advanced = [](CAdvancedProxyDlg* advanced) {
    advanced->userName = "other";
    return INT_PTR(IDOK);
  };
  dialog.Notify(CWebServerAccessDlg::kAdvancedControl, BN_CLICKED);
  dialog.Controls().SetText(CWebServerAccessDlg::kUserControl, u"changed");
  dialog.Controls().SetText(CWebServerAccessDlg::kProxyPortControl, u"70000");
  dialog.OnOK();  // refused: the port
  ASSERT_EQ(boxes.shown.size(), 1u);
  dialog.OnCancel();
  EXPECT_EQ(dialog.record.userName, before.userName);
  EXPECT_EQ(dialog.record.proxyUserName, before.proxyUserName);
  EXPECT_EQ(dialog.record.proxyPort, before.proxyPort);
}

TEST_F(WebAccess, TheFirstShowingMovesTheDialogOnce) {
  RECT placed{}, moved{}, again{};
  {
    CWebServerAccessDlg plain(FALSE, 100, 50);
    UiPostDelayed(100, [&] {
      GetWindowRect(plain.GetSafeHwnd(), &placed);
      UiTestKeyClick(plain.GetSafeHwnd(), VK_ESCAPE);
    });
    EXPECT_EQ(plain.DoModal(), IDCANCEL);
  }
  CWebServerAccessDlg dialog(TRUE, 100, 50);
  UiPostDelayed(100, [&] {
    GetWindowRect(dialog.GetSafeHwnd(), &moved);
    // Hidden and shown again: it stays.
    ShowWindow(dialog.GetSafeHwnd(), SW_HIDE);
    ShowWindow(dialog.GetSafeHwnd(), SW_SHOW);
    dialog.OnShowWindow(TRUE);
    UiProcessEvents(20);
    GetWindowRect(dialog.GetSafeHwnd(), &again);
    UiTestKeyClick(dialog.GetSafeHwnd(), VK_ESCAPE);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(moved.left - placed.left, 100);
  EXPECT_EQ(moved.top - placed.top, 50);
  EXPECT_EQ(again.left, moved.left);
  EXPECT_EQ(again.top, moved.top);
}

using AdvancedProxy = DialogTest;

TEST_F(AdvancedProxy, TheCheckBoxEnablesTheAccountAndTypedPasswordsCompareExactly) {
  using A = CAdvancedProxyDlg;
  {
    CAdvancedProxyDlg dialog;
    dialog.OnInitDialog();
    for (const UINT check : {BST_CHECKED, BST_UNCHECKED}) {
      dialog.Controls().SetCheck(A::kAuthenticateControl, check);
      dialog.Notify(A::kAuthenticateControl, BN_CLICKED);
      for (int id : {A::kUserLabel, A::kPasswordLabel, A::kConfirmLabel, A::kUserControl, A::kPasswordControl,
                     A::kConfirmControl})
        EXPECT_EQ(dialog.Controls().Enabled(id), check == BST_CHECKED) << id;
    }
  }
  const struct {
    const char* name;
    int authenticate;
    const char16_t* password;  // null: not typed
    const char16_t* confirm;
    bool ends;
    std::optional<std::string> stored;
  } cases[] = {
      {"Departure_CaseDiffersIsRefused", 1, u"Proxy", u"proxy", false, std::nullopt},
      {"alike", 1, u"Proxy", u"Proxy", true, "Proxy"},
      {"differing without the check box", 0, u"a", u"b", false, std::nullopt},
      {"untyped: unchanged", 1, nullptr, nullptr, true, std::nullopt},
  };
  for (const auto& c : cases) {
    boxes.shown.clear();
    CAdvancedProxyDlg dialog;
    dialog.authenticate = c.authenticate;
    dialog.OnInitDialog();
    if (c.password) dialog.Controls().SetText(A::kPasswordControl, c.password);
    if (c.confirm) dialog.Controls().SetText(A::kConfirmControl, c.confirm);
    dialog.OnOK();
    if (c.ends) {
      EXPECT_TRUE(boxes.shown.empty()) << c.name;
      EXPECT_EQ(dialog.password, c.stored) << c.name;
      continue;
    }
    ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
    EXPECT_EQ(boxes.shown[0].textId, UINT(IDS_PASSWORDS_DIFFER)) << c.name;
    EXPECT_EQ(dialog.Controls().Focus(), A::kConfirmControl) << c.name;
    EXPECT_FALSE(dialog.password.has_value()) << c.name;
  }
}

// ---- Pictures --------------------------------------------------------------------------

std::string Picture(const char* name) {
  std::filesystem::create_directories(CREDENTIALS_SCREENSHOTS);
  return std::string(CREDENTIALS_SCREENSHOTS) + "/" + name;
}

// A modal dialog's picture, taken once it is on the screen.
void PictureOf(CModalDialog* dialog, const char* name, std::function<void()> fill = nullptr) {
  bool pictured = false;
  UiPostDelayed(150, [&] {
    if (fill) fill();
    UiProcessEvents(30);
    pictured = UiSaveWindowPicture(dialog->GetSafeHwnd(), Picture(name));
    UiTestKeyClick(dialog->GetSafeHwnd(), VK_ESCAPE);
  });
  EXPECT_EQ(dialog->DoModal(), IDCANCEL) << name;
  EXPECT_TRUE(pictured) << name;
  EXPECT_GT(std::filesystem::file_size(Picture(name)), 2000u) << name;
}

class CredentialsScreenshots : public schedfake::FakeSchedulerTest {
 protected:
  void TearDown() override {
    UiProcessEvents(0);
    FakeSchedulerTest::TearDown();
  }
  void PictureOfPage(CWizardSheet* sheet, const char* name) {
    ASSERT_TRUE(sheet->Create());
    UiProcessEvents(50);
    EXPECT_TRUE(UiSaveWindowPicture(sheet->GetSafeHwnd(), Picture(name))) << name;
    EXPECT_GT(std::filesystem::file_size(Picture(name)), 2000u) << name;
    sheet->PressButton(IDCANCEL);
  }
  LONG Account(const std::string& user) {
    std::lock_guard<std::mutex> guard(state.lock);
    const LONG id = LONG(state.accounts.size()) + 1;
    state.accounts[id] = {user, "x"};
    return id;
  }
};

TEST_F(CredentialsScreenshots, TheCredentialsPages) {
  schedfake::TestSession session(u"\\\\SRV\\Library", u"");
  Library library;
  auto cid = library.Cid(1, -1);
  ComPtr<IDistribution2> record;
  ASSERT_EQ(cid->QueryInterface(IID_IDistribution2, record.PutVoid()), S_OK);
  ASSERT_EQ(record->SetValue(DWORD(Account("cidaccount"))), S_OK);
  HRESULT made = S_OK;
  CCidItem item(&made, cid.Get(), nullptr, nullptr, nullptr);
  {
    CWizardSheet sheet(u"CID One Properties", 0, 0);
    CCidCredentialsPage page(&sheet, &session, &item, nullptr);
    sheet.AddPage(&page);
    PictureOfPage(&sheet, "cid-credentials.png");
  }
  auto settings = NewNode();
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU32(DWORD(Account("cn=admin.o=corp|CORPTREE|cn=fs1.o=corp"))),
                             {kGlobalCidAccountKey}),
            S_OK);
  CWizardSheet sheet(u"Library Properties", 0, 0);
  CLibraryCredentialsPage page(&sheet, &session, settings.Get());
  sheet.AddPage(&page);
  PictureOfPage(&sheet, "library-credentials.png");
}

TEST_F(CredentialsScreenshots, TheDialogs) {
  CChangeCredentialsDlg change;
  change.userName = "SVC\\vesk";
  PictureOf(&change, "change-credentials.png");
  CWebServerAccessDlg web(TRUE, 100, 50);
  web.record.useAccount = 1;
  web.record.userName = "mirror";
  web.record.useProxy = 1;
  web.record.proxyAddress = "proxy.example.org";
  web.record.proxyPort = 3128;
  web.record.useScript = 1;
  web.record.scriptAddress = "http://proxy.example.org/proxy.pac";
  PictureOf(&web, "web-server-access.png");
  CAdvancedProxyDlg advanced;
  advanced.authenticate = 1;
  advanced.userName = "proxyuser";
  PictureOf(&advanced, "advanced-proxy.png");
  const std::string text = "cn=admin.o=corp|CORPTREE|cn=fs1.o=corp";
  CNdsInfoDlg nds(&text);
  PictureOf(&nds, "nds-information.png");
}

}  // namespace
