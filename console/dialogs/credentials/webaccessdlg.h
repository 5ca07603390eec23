// "Web server access settings" (dialog 485) and, opened from its
// "Advanced" button, "Advanced Proxy server settings" (dialog 492): how a
// library reaches a parent website. Neither reads or stores anything: the
// caller fills the record, runs the dialog and on IDOK takes the record
// back. Cancel never changes it.
//
// A parent's passwords are never read back, so each password of the record
// is either unchanged (none) or the text the person typed. The password
// edits start empty; the comparison with the confirmation runs only on what
// was typed, exactly (letter case matters).
#pragma once

#include <optional>
#include <string>

#include "console/framework/dialog.h"

// The parent access values, in the order the library keeps them. Texts are
// CP_ACP.
struct ParentAccessRecord {
  int useAccount = 0;
  std::string userName;
  std::optional<std::string> password;  // none: unchanged
  int useProxy = 0;
  std::string proxyAddress;
  UINT proxyPort = 0;  // 0..65535
  int proxyAuthenticate = 0;
  std::string proxyUserName;
  std::optional<std::string> proxyPassword;  // none: unchanged
  int autoDetect = 0;
  int useScript = 0;
  std::string scriptAddress;
};

class CAdvancedProxyDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 492;
  static constexpr int kAuthenticateControl = 4211;
  static constexpr int kUserLabel = 4212;
  static constexpr int kPasswordLabel = 4213;
  static constexpr int kConfirmLabel = 4214;
  static constexpr int kUserControl = 4215;
  static constexpr int kPasswordControl = 4216;
  static constexpr int kConfirmControl = 4217;

  explicit CAdvancedProxyDlg(HWND parent = nullptr);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  // A typed password must equal its typed confirmation exactly (whatever
  // the check box says), else text 509 and the focus on the confirmation.
  void OnOK() override;
  // The labels and edits follow the check box.
  void UpdateEnabling();

  int authenticate = 0;
  std::string userName;
  std::optional<std::string> password;  // none: unchanged
  HWND Parent() const { return parent_; }

 private:
  HWND parent_;
  std::string typedPassword_, typedConfirm_;
  bool passwordTyped_ = false, confirmTyped_ = false;
};

class CWebServerAccessDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 485;
  static constexpr int kUseAccountControl = 4127;
  static constexpr int kUserControl = 4124;
  static constexpr int kPasswordControl = 4125;
  static constexpr int kConfirmControl = 4126;
  static constexpr int kUseProxyControl = 4121;
  static constexpr int kProxyAddressControl = 4122;
  static constexpr int kProxyPortControl = 4123;
  static constexpr int kAdvancedControl = 4210;
  static constexpr int kAutoDetectControl = 4225;
  static constexpr int kUseScriptControl = 4226;
  static constexpr int kScriptAddressControl = 4128;

  // With the move flag, the first showing moves the dialog by the offsets
  // from where the platform placed it (the library sheet: 1, 100, 50).
  CWebServerAccessDlg(BOOL move, int dx, int dy, HWND parent = nullptr);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  // The port: an empty field is 0; a number in 0..65535, else the
  // platform's range text.
  void DoDataExchange(CDataExchange* dx) override;
  // With an account, a typed password must equal its typed confirmation
  // exactly, else text 509 and the focus on the password.
  void OnOK() override;
  // The view was shown: the first time with the move flag it moves.
  void OnShowWindow(BOOL shown);
  // "Advanced": the proxy account in the advanced dialog, taken back on OK.
  void OnAdvanced();
  void UpdateEnabling();

  // What the caller hands in and takes back: the dialog works on a copy
  // (made when the view is made) and writes it back only on OK.
  ParentAccessRecord record;
  HWND Parent() const { return parent_; }

 protected:
  // Runs the advanced dialog; its result.
  virtual INT_PTR RunAdvanced(CAdvancedProxyDlg* dialog) { return dialog->DoModal(); }

 private:
  HWND parent_;
  BOOL move_;
  int dx_, dy_;
  ParentAccessRecord working_;
  std::string typedPassword_, typedConfirm_;
  bool passwordTyped_ = false, confirmTyped_ = false;
};
