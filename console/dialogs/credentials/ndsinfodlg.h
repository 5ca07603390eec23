// "NDS Information" (dialog 638): the three parts of a NetWare directory
// account (user, tree, server), which the account store keeps as one user
// name, the parts joined by vertical bars. The split puts every bar after
// the second into the server part, so only that part may hold one: OK is
// enabled while all three parts are filled and neither the user part nor
// the tree part holds a bar.
#pragma once

#include <string>

#include "console/framework/dialog.h"

class CNdsInfoDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 638;
  static constexpr int kUserControl = 4325;
  static constexpr int kTreeControl = 4326;
  static constexpr int kServerControl = 4327;
  static constexpr UINT kPartLimit = 400;

  // The parts of `ndsText` (CP_ACP) when it splits, else three empty parts.
  explicit CNdsInfoDlg(const std::string* ndsText, HWND parent = nullptr);

  // The three parts joined with "|".
  void GetNdsText(std::string* text) const;

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  // Ends with IDOK only when the parts are accepted (Enter too).
  void OnOK() override;
  // Reads the parts from the fields and enables OK by the rule above.
  void UpdateOk();
  // Whether the parts make an NDS text that splits back into them.
  static bool PartsAccepted(const std::string& user, const std::string& tree, const std::string& server);

  const std::string& User() const { return user_; }
  const std::string& Tree() const { return tree_; }
  const std::string& Server() const { return server_; }
  HWND Parent() const { return parent_; }

 private:
  HWND parent_;
  std::string user_, tree_, server_;
};
