// The dialog that asks where the product's installer files are, when the
// registry does not say: a folder (path mode) or a machine and a share
// (share mode). OK takes the entry only when the package
// "Veltra Vesk Library.msi" can be opened there.
#pragma once

#include <string>

#include "console/framework/dialog.h"

class CSetupServices;

inline constexpr char16_t kSetupPackageFile[] = u"Veltra Vesk Library.msi";

class CInstallerFilesLocationDlg : public CModalDialog {
 public:
  // The share lookups go through `services` (null: the platform's).
  explicit CInstallerFilesLocationDlg(CSetupServices* services = nullptr);
  ~CInstallerFilesLocationDlg() override;

  // 1 path mode, 0 share mode; set before the dialog is shown.
  int m_mode = 1;
  // After OK: the folder as typed, or the machine, "\" and the share.
  std::u16string m_result;
  // The result the dialog ended with, 0 while it runs (a model without a
  // view records it here too).
  INT_PTR m_endResult = 0;

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void OnOK() override;
  void OnCancel() override;

  // OK follows the entries: a location in path mode, a location and a
  // machine in share mode.
  void UpdateOkButton();
  // 0 when folder + "\" (unless it ends in one) + file opens for reading,
  // else the system's error.
  static DWORD CheckPackageFile(const std::u16string& folder, const std::u16string& file);
  // 1603 for a machine without its leading "\\"; -1 for a share the
  // machine lacks, another error of the lookup as it is; else
  // CheckPackageFile(machine + "\" + share, file).
  DWORD ValidateInstallerShare(const std::u16string& machine, const std::u16string& share,
                               const std::u16string& file);

 private:
  void End(INT_PTR result);

  CSetupServices* services_;
  CSetupServices* own_ = nullptr;
};
