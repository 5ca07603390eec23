#include "console/dialogs/credentials/ndsinfodlg.h"

#include "console/framework/dataexchange.h"
#include "libfiles/netshare.h"

CNdsInfoDlg::CNdsInfoDlg(const std::string* ndsText, HWND parent) : CModalDialog(kTemplate), parent_(parent) {
  std::string user, tree, server;
  if (ndsText && SplitNdsAccount(ndsText->c_str(), &user, &tree, &server)) {
    user_ = std::move(user);
    tree_ = std::move(tree);
    server_ = std::move(server);
  }
}

void CNdsInfoDlg::GetNdsText(std::string* text) const {
  if (text) *text = user_ + "|" + tree_ + "|" + server_;
}

bool CNdsInfoDlg::PartsAccepted(const std::string& user, const std::string& tree, const std::string& server) {
  return !user.empty() && !tree.empty() && !server.empty() && user.find('|') == std::string::npos &&
         tree.find('|') == std::string::npos;
}

BOOL CNdsInfoDlg::OnInitDialog() {
  for (int id : {kUserControl, kTreeControl, kServerControl}) Controls().LimitText(id, kPartLimit);
  CModalDialog::OnInitDialog();
  UpdateOk();
  return TRUE;
}

void CNdsInfoDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kUserControl, user_);
  DDX_Text(dx, kTreeControl, tree_);
  DDX_Text(dx, kServerControl, server_);
}

void CNdsInfoDlg::UpdateOk() {
  UpdateData(TRUE);
  Controls().Enable(IDOK, PartsAccepted(user_, tree_, server_));
}

BOOL CNdsInfoDlg::OnCommand(int id, WORD code) {
  if ((id == kUserControl || id == kTreeControl || id == kServerControl) && code == EN_CHANGE) {
    UpdateOk();
    return TRUE;
  }
  return CModalDialog::OnCommand(id, code);
}

void CNdsInfoDlg::OnOK() {
  if (!UpdateData(TRUE) || !PartsAccepted(user_, tree_, server_)) return;
  EndDialog(IDOK);
}
