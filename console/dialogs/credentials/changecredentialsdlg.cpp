#include "console/dialogs/credentials/changecredentialsdlg.h"

#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "platform/nls/nls.h"
#include "platform/ui/services.h"
#include "platform/win32/paths.h"

CChangeCredentialsDlg::CChangeCredentialsDlg(HWND parent) : CModalDialog(kTemplate), parent_(parent) {}

void CChangeCredentialsDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kUserControl, userName);
  DDX_Text(dx, kPasswordControl, password);
  DDX_Text(dx, kRetypeControl, retyped);
}

void CChangeCredentialsDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (password != retyped) {
    UiMessageBoxId(GetSafeHwnd(), FrameworkResourceModule(), IDS_PASSWORDS_DO_NOT_MATCH, IDS_VESK_LIBRARY,
                   MB_OK | MB_ICONERROR);
    Controls().SetFocus(kRetypeControl);
    Controls().SelectAllText(kRetypeControl);
    return;
  }
  EndDialog(IDOK);
}

BOOL CChangeCredentialsDlg::OnCommand(int id, WORD code) {
  if (id == kBrowseControl && code == BN_CLICKED) {
    OnBrowse();
    return TRUE;
  }
  return CModalDialog::OnCommand(id, code);
}

void CChangeCredentialsDlg::OnBrowse() {
  if (!chooser_) return;
  // The accounts live on the services computer: its workgroup and its name.
  AccountDirectory* directory = directory_ ? directory_ : NetworkAccountDirectory();
  std::u16string domain, computer = computer_.empty() ? ThisComputerName() : computer_;
  if (directory->WorkstationDomain(computer_, &domain) != 0) domain.clear();
  domain = domain.substr(0, 255);
  computer = computer.substr(0, 16);
  std::vector<ChosenAccount> chosen;
  if (chooser_->ChooseAccounts(domain, computer, GetSafeHwnd(), &chosen) != IDOK) return;
  if (chosen.empty() || chosen.front().kind != 1) return;
  UpdateData(TRUE);  // keep what was typed in the other fields
  userName = Utf16ToCodePage(CP_ACP, chosen.front().accountName);
  Controls().SetText(kUserControl, chosen.front().accountName);
}
