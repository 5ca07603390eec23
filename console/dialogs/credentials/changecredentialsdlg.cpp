#include "console/dialogs/credentials/changecredentialsdlg.h"

#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "platform/nls/nls.h"
#include "platform/ui/services.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

INT_PTR CGrantAccessChooser::ChooseAccounts(const std::u16string& domain, const std::u16string& computer, HWND parent,
                                            CTrusteeList* chosen) {
  std::string nameSource = Utf16ToCodePage(CP_ACP, domain);
  CGrantAccessDlg dialog(&nameSource, computer, TrusteeImages(), chosen, parent, directory_);
  return Run(&dialog);
}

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
  AccountDirectory* directory = directory_ ? directory_ : NetworkAccountDirectory();
  // The accounts live on the services computer: its workgroup and its name.
  std::u16string domain, computer = computer_.empty() ? ThisComputerName() : computer_;
  if (directory->WorkstationDomain(computer_, &domain) != 0) domain.clear();
  domain = domain.substr(0, 255);
  computer = computer.substr(0, 16);
  CGrantAccessChooser network(directory);
  IAccountChooser* chooser = chooser_ ? chooser_ : &network;
  CTrusteeList chosen;
  if (chooser->ChooseAccounts(domain, computer, GetSafeHwnd(), &chosen) != IDOK) return;
  if (chosen.Count() == 0 || chosen.At(0).kind != kTrusteeUser) return;
  userName = chosen.At(0).name;
  Controls().SetText(kUserControl, CodePageToUtf16(CP_ACP, userName));
}

bool RunChangeCredentials(HWND parent, const std::u16string& computer, AccountDirectory* directory,
                          std::u16string* userName, std::string* password) {
  if (!userName || !password) return false;
  CChangeCredentialsDlg dialog(parent);
  dialog.SetServicesComputer(computer);
  dialog.SetAccountDirectory(directory);
  dialog.userName = Utf16ToCodePage(CP_ACP, *userName);
  if (dialog.DoModal() != IDOK) return false;
  *userName = CodePageToUtf16(CP_ACP, dialog.userName);
  *password = std::move(dialog.password);
  SecureZeroMemory(dialog.retyped.data(), dialog.retyped.size());
  return true;
}
