#include "console/dialogs/credentials/webaccessdlg.h"

#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "platform/ui/app.h"
#include "platform/ui/services.h"
#include "platform/ui/windows.h"

namespace {

void ShowPasswordsDiffer(HWND owner) {
  UiMessageBoxId(owner, FrameworkResourceModule(), IDS_PASSWORDS_DIFFER, IDS_VESK_LIBRARY, MB_OK);
}

std::u16string UnchangedText() { return UiLoadString(FrameworkResourceModule(), IDS_PASSWORD_UNCHANGED); }

}  // namespace

// ---- Advanced Proxy server settings ---------------------------------------------------

CAdvancedProxyDlg::CAdvancedProxyDlg(HWND parent) : CModalDialog(kTemplate), parent_(parent) {}

BOOL CAdvancedProxyDlg::OnInitDialog() {
  typedPassword_.clear();
  typedConfirm_.clear();
  passwordTyped_ = confirmTyped_ = false;
  Controls().SetCueBanner(kPasswordControl, UnchangedText());
  Controls().SetCueBanner(kConfirmControl, UnchangedText());
  CModalDialog::OnInitDialog();
  UpdateEnabling();
  return TRUE;
}

void CAdvancedProxyDlg::UpdateEnabling() {
  const bool on = Controls().Check(kAuthenticateControl) == BST_CHECKED;
  for (int id : {kUserLabel, kPasswordLabel, kConfirmLabel, kUserControl, kPasswordControl, kConfirmControl})
    Controls().Enable(id, on);
}

BOOL CAdvancedProxyDlg::OnCommand(int id, WORD code) {
  if (id == kAuthenticateControl && code == BN_CLICKED) {
    UpdateEnabling();
    return TRUE;
  }
  if (code == EN_CHANGE && (id == kPasswordControl || id == kConfirmControl)) {
    (id == kPasswordControl ? passwordTyped_ : confirmTyped_) = true;
    return TRUE;
  }
  return CModalDialog::OnCommand(id, code);
}

void CAdvancedProxyDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kAuthenticateControl, authenticate);
  DDX_Text(dx, kUserControl, userName);
  DDX_Text(dx, kPasswordControl, typedPassword_);
  DDX_Text(dx, kConfirmControl, typedConfirm_);
}

void CAdvancedProxyDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if ((passwordTyped_ || confirmTyped_) && typedPassword_ != typedConfirm_) {
    ShowPasswordsDiffer(GetSafeHwnd());
    Controls().SetFocus(kConfirmControl);
    return;
  }
  if (passwordTyped_ || confirmTyped_) password = typedPassword_;
  EndDialog(IDOK);
}

// ---- Web server access settings -------------------------------------------------------

CWebServerAccessDlg::CWebServerAccessDlg(BOOL move, int dx, int dy, HWND parent)
    : CModalDialog(kTemplate), parent_(parent), move_(move), dx_(dx), dy_(dy) {}

BOOL CWebServerAccessDlg::OnInitDialog() {
  typedPassword_.clear();
  typedConfirm_.clear();
  passwordTyped_ = confirmTyped_ = false;
  working_ = record;
  Controls().SetCueBanner(kPasswordControl, UnchangedText());
  Controls().SetCueBanner(kConfirmControl, UnchangedText());
  CModalDialog::OnInitDialog();
  UpdateEnabling();
  // Moved once it is on the screen, from where the platform placed it.
  if (const HWND window = GetSafeHwnd()) {
    UiPostToUiThread([this, window] {
      if (IsWindow(window) && GetSafeHwnd() == window) OnShowWindow(TRUE);
    });
  }
  return TRUE;
}

void CWebServerAccessDlg::OnShowWindow(BOOL shown) {
  if (!shown || !move_ || !GetSafeHwnd()) return;
  RECT rect{};
  if (!GetWindowRect(GetSafeHwnd(), &rect)) return;
  MoveWindow(GetSafeHwnd(), int(rect.left) + dx_, int(rect.top) + dy_, int(rect.right - rect.left),
             int(rect.bottom - rect.top), TRUE);
  move_ = FALSE;
}

void CWebServerAccessDlg::UpdateEnabling() {
  const bool account = Controls().Check(kUseAccountControl) == BST_CHECKED;
  for (int id : {kUserControl, kPasswordControl, kConfirmControl}) Controls().Enable(id, account);
  const bool proxy = Controls().Check(kUseProxyControl) == BST_CHECKED;
  for (int id : {kProxyAddressControl, kProxyPortControl, kAdvancedControl}) Controls().Enable(id, proxy);
  Controls().Enable(kScriptAddressControl, Controls().Check(kUseScriptControl) == BST_CHECKED);
}

BOOL CWebServerAccessDlg::OnCommand(int id, WORD code) {
  if (code == BN_CLICKED) {
    switch (id) {
      case kUseAccountControl:
      case kUseProxyControl:
      case kUseScriptControl:
        UpdateEnabling();
        return TRUE;
      case kAdvancedControl:
        OnAdvanced();
        return TRUE;
      default: break;
    }
  }
  if (code == EN_CHANGE && (id == kPasswordControl || id == kConfirmControl)) {
    (id == kPasswordControl ? passwordTyped_ : confirmTyped_) = true;
    return TRUE;
  }
  return CModalDialog::OnCommand(id, code);
}

void CWebServerAccessDlg::DoDataExchange(CDataExchange* dx) {
  if (dx->saveAndValidate && Controls().Text(kProxyPortControl).empty()) Controls().SetText(kProxyPortControl, u"0");
  DDX_Check(dx, kUseAccountControl, working_.useAccount);
  DDX_Text(dx, kUserControl, working_.userName);
  DDX_Text(dx, kPasswordControl, typedPassword_);
  DDX_Text(dx, kConfirmControl, typedConfirm_);
  DDX_Check(dx, kUseProxyControl, working_.useProxy);
  DDX_Text(dx, kProxyAddressControl, working_.proxyAddress);
  DDX_Text(dx, kProxyPortControl, working_.proxyPort);
  DDV_MinMaxUInt(dx, working_.proxyPort, 0, 65535);
  DDX_Check(dx, kAutoDetectControl, working_.autoDetect);
  DDX_Check(dx, kUseScriptControl, working_.useScript);
  DDX_Text(dx, kScriptAddressControl, working_.scriptAddress);
}

void CWebServerAccessDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  const bool typed = passwordTyped_ || confirmTyped_;
  if (working_.useAccount == BST_CHECKED && typed && typedPassword_ != typedConfirm_) {
    ShowPasswordsDiffer(GetSafeHwnd());
    Controls().SetFocus(kPasswordControl);
    return;
  }
  if (typed) working_.password = typedPassword_;
  record = working_;
  EndDialog(IDOK);
}

void CWebServerAccessDlg::OnAdvanced() {
  CAdvancedProxyDlg advanced(GetSafeHwnd());
  advanced.authenticate = working_.proxyAuthenticate;
  advanced.userName = working_.proxyUserName;
  advanced.password = working_.proxyPassword;
  if (RunAdvanced(&advanced) != IDOK) return;
  working_.proxyAuthenticate = advanced.authenticate;
  working_.proxyUserName = advanced.userName;
  working_.proxyPassword = advanced.password;
}
