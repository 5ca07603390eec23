#include "console/wizards/cid/networkaccount.h"

#include "console/core/snapinitem.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"
#include "console/wizards/cid/cidcommon.h"
#include "platform/netapi/lmaccess.h"
#include "platform/netapi/lmshare.h"
#include "platform/ui/choosers.h"
#include "platform/ui/services.h"

namespace {

// The user accounts of the computer, one to choose.
BOOL ChooseUserAccount(HWND owner, const std::u16string& computer, std::vector<ChosenTrustee>* chosen) {
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0, resume = 0;
  const std::u16string server = computer.empty() ? u"" : u"\\\\" + computer;
  if (NetUserEnum(server.empty() ? nullptr : reinterpret_cast<LPCWSTR>(server.c_str()), 0, FILTER_NORMAL_ACCOUNT,
                  &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume) != 0)
    return FALSE;
  std::vector<std::u16string> names;
  const auto* users = reinterpret_cast<const USER_INFO_0*>(buffer);
  for (DWORD i = 0; i < read; ++i)
    if (users[i].usri0_name) names.emplace_back(reinterpret_cast<const char16_t*>(users[i].usri0_name));
  NetApiBufferFree(buffer);
  int index = -1;
  if (!UiChooseFromList(owner, u"Select account", computer.empty() ? u"Accounts:" : u"Accounts of " + computer + u":",
                        names, &index) ||
      index < 0 || size_t(index) >= names.size())
    return FALSE;
  chosen->push_back({names[size_t(index)], 1});
  return TRUE;
}

AccountBrowser& Browser() {
  static AccountBrowser browser;
  return browser;
}

}  // namespace

void SetAccountBrowser(AccountBrowser browser) { Browser() = std::move(browser); }

// ---- Account type -------------------------------------------------------------------------------

CAccountTypePage::CAccountTypePage(CNetworkAccountWizard* owner, CLibrarySession* session)
    : CWizardPage(owner, IDD_NETWORK_ACCOUNT_TYPE, kMiddle, IDS_NETWORK_ACCOUNT_WIZARD, IDS_ACCOUNT_TYPE_TITLE,
                  IDS_ACCOUNT_TYPE_SUBTITLE, session->Resources()),
      wizard_(owner),
      session_(session) {}

BOOL CAccountTypePage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  Controls().SetCheck(IDC_ACCOUNT_EXISTING, BST_CHECKED);
  Controls().SetCheck(IDC_ACCOUNT_CREATE, BST_UNCHECKED);
  UpdateControls();
  return result;
}

void CAccountTypePage::UpdateControls() {
  CDialogControls& c = Controls();
  const bool create = c.Check(IDC_ACCOUNT_CREATE) == BST_CHECKED;
  c.Enable(IDC_ACCOUNT_NAME, !create);
  c.Enable(IDC_ACCOUNT_BROWSE, !create);
  c.Enable(IDC_ACCOUNT_CREATE_NOTE, create);
  if (!create) c.SetFocus(IDC_ACCOUNT_NAME);
}

BOOL CAccountTypePage::OnSetActive() {
  UpdateControls();
  return CWizardPage::OnSetActive();
}

void CAccountTypePage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_ACCOUNT_NAME, typed_);
  if (!dx->saveAndValidate || dx->Failed()) return;
  if (Controls().Check(IDC_ACCOUNT_CREATE) == BST_CHECKED) {
    wizard_->accountName = kNewNetworkAccountName;
    wizard_->create = 1;
  } else if (!typed_.empty()) {
    wizard_->accountName = typed_;
    wizard_->create = 0;
  } else {
    dx->PrepareControl(IDC_ACCOUNT_NAME);
    dx->Fail(UiLoadString(session_->Resources(), IDS_USER_NAME_EMPTY));
  }
}

void CAccountTypePage::Browse() {
  std::u16string computer;
  session_->GetServicesComputer(&computer);
  std::vector<ChosenTrustee> chosen;
  const BOOL ok = Browser() ? Browser()(GetSafeHwnd(), computer, &chosen) : ChooseUserAccount(GetSafeHwnd(), computer, &chosen);
  // Only a user counts; a group and any further entry are passed over.
  if (ok && !chosen.empty() && chosen.front().kind == 1) Controls().SetText(IDC_ACCOUNT_NAME, chosen.front().name);
}

BOOL CAccountTypePage::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED) return CWizardPage::OnCommand(id, code);
  if (id == IDC_ACCOUNT_EXISTING || id == IDC_ACCOUNT_CREATE) {
    UpdateControls();
    return TRUE;
  }
  if (id == IDC_ACCOUNT_BROWSE) {
    Browse();
    return TRUE;
  }
  return CWizardPage::OnCommand(id, code);
}

void CAccountTypePage::GetSummary(std::u16string* text) {
  text->clear();
  if (!Owner()) return;
  const bool create = Controls().Check(IDC_ACCOUNT_CREATE) == BST_CHECKED;
  *text += FormatText(session_, create ? IDS_SUMMARY_CREATE_ACCOUNT : IDS_SUMMARY_EXISTING_ACCOUNT,
                      {wizard_->accountName});
}

// ---- Password -----------------------------------------------------------------------------------

CAccountPasswordPage::CAccountPasswordPage(CNetworkAccountWizard* owner, CLibrarySession* session)
    : CWizardPage(owner, IDD_NETWORK_ACCOUNT_PASSWORD, kMiddle, IDS_NETWORK_ACCOUNT_WIZARD,
                  IDS_ACCOUNT_PASSWORD_TITLE, IDS_ACCOUNT_PASSWORD_SUBTITLE, session->Resources()),
      wizard_(owner),
      session_(session) {}

CAccountPasswordPage::~CAccountPasswordPage() {
  for (std::u16string* text : {&password_, &confirm_})
    for (char16_t& c : *text) c = 0;
}

BOOL CAccountPasswordPage::OnSetActive() {
  Controls().SetText(IDC_ACCOUNT_SELECTED, wizard_->accountName);
  return CWizardPage::OnSetActive();
}

void CAccountPasswordPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_ACCOUNT_PASSWORD, password_);
  DDX_Text(dx, IDC_ACCOUNT_CONFIRM, confirm_);
  if (!dx->saveAndValidate || dx->Failed()) return;
  UINT refusal = 0;
  if (password_ != confirm_) refusal = IDS_PASSWORDS_DIFFER;
  else if (wizard_->create && password_.empty()) refusal = IDS_NEW_ACCOUNT_PASSWORD_EMPTY;
  if (refusal) {
    dx->PrepareControl(IDC_ACCOUNT_PASSWORD);
    dx->Fail(UiLoadString(session_->Resources(), refusal));
    return;
  }
  wizard_->password = password_;
}

LRESULT CAccountPasswordPage::OnWizardNext() { return HasWindow() && !UpdateData(TRUE) ? -1 : 0; }

// ---- The wizard ---------------------------------------------------------------------------------

CNetworkAccountWizard::CNetworkAccountWizard(HWND parent, CLibrarySession* session)
    : CWizardSheet(u"", IDB_WIZARD_WATERMARK, IDB_WIZARD_HEADER, parent, 0, session->Resources()),
      welcome(this, IDD_NETWORK_ACCOUNT_WELCOME, IDS_NETWORK_ACCOUNT_WIZARD, session->Resources()),
      type(this, session),
      passwordPage(this, session),
      done(this, IDD_NETWORK_ACCOUNT_COMPLETION, IDS_NETWORK_ACCOUNT_WIZARD, session->Resources()),
      session_(session) {
  SetWizardMode();
  AddPage(&welcome);
  AddPage(&type);
  AddPage(&passwordPage);
  AddPage(&done);
  done.AddSummarySource(&type);
  done.AddSummarySource(&passwordPage);
}

CNetworkAccountWizard::~CNetworkAccountWizard() {
  for (char16_t& c : password) c = 0;
}

BOOL CNetworkAccountWizard::ValidatePages() {
  if (!CWizardSheet::ValidatePages()) return FALSE;
  std::u16string computer;
  session_->GetServicesComputer(&computer);
  HRESULT result = S_OK;
  {
    CTypedAccount account(session_);
    result = account.Store(WideToNarrow(accountName), WideToNarrow(password));
    if (result == S_OK) {
      CSetLibraryAccountOperation operation(session_, LONG(account.Id()), create);
      CHostStatusSink status(session_->Host());
      const std::string title = WideToNarrow(computer);
      RunLongOperation(&status, &operation, nullptr, create ? IDS_CREATING_NETWORK_ACCOUNT : IDS_SETTING_ACCOUNT,
                       nullptr, title.c_str(), session_, nullptr);
      result = operation.Result();
    }
  }
  if (result == S_OK) return TRUE;
  std::u16string error;
  session_->FormatSystemError(result, &error);
  if (result == kAccountNotAdministrator) error = FormatText(session_, IDS_NOT_ADMINISTRATOR, {accountName, computer});
  UiMessageBoxId(GetSafeHwnd(), session_->Resources(), create ? IDS_CREATE_ACCOUNT_FAILED : IDS_CHANGE_ACCOUNT_FAILED,
                 IDS_VESK_LIBRARY, MB_OK | MB_ICONEXCLAMATION,
                 {accountName, computer, static_cast<unsigned long>(DWORD(result)), error});
  return FALSE;
}
