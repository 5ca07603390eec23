/*
 * Lets the user name the place of the installer package and accepts it once the package has been
 * opened there for reading. OnInitDialog fits the controls to m_mode and starts with OK disabled;
 * edits reach UpdateOkButton through OnCommand, and OnOK runs the check that belongs to the mode.
 * A failed check shows a message and leaves the dialog open, so m_result is written just before a
 * successful end.
 */
#include "install/setup/filesdlg.h"

#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "install/setup/setupservices.h"
#include "platform/netapi/lmshare.h"
#include "platform/ui/services.h"
#include "platform/win32/fileapi.h"

CInstallerFilesLocationDlg::CInstallerFilesLocationDlg(CSetupServices* services)
    : CModalDialog(IDD_INSTALLER_FILES, SetupResources()), services_(services) {
  // own_ is set just when no services were passed, so the destructor deletes what was made here
  // and leaves a caller's object alone; that one must outlive the dialog.
  if (!services_) services_ = own_ = new CSetupServices();
}

CInstallerFilesLocationDlg::~CInstallerFilesLocationDlg() { delete own_; }

BOOL CInstallerFilesLocationDlg::OnInitDialog() {
  CModalDialog::OnInitDialog();
  const bool pathMode = m_mode == 1;
  Controls().Show(IDC_FILES_PATH_LABEL, pathMode);
  Controls().Show(IDC_FILES_SHARE_LABEL, !pathMode);
  Controls().Show(IDC_FILES_MACHINE, !pathMode);
  Controls().Show(IDC_FILES_MACHINE_LABEL, !pathMode);
  Controls().Enable(IDOK, false);
  return TRUE;
}

BOOL CInstallerFilesLocationDlg::OnCommand(int id, WORD code) {
  if ((id == IDC_FILES_LOCATION || id == IDC_FILES_MACHINE) && code == EN_CHANGE) {
    UpdateOkButton();
    return TRUE;
  }
  return CModalDialog::OnCommand(id, code);
}

void CInstallerFilesLocationDlg::UpdateOkButton() {
  const bool location = !Controls().Text(IDC_FILES_LOCATION).empty();
  const bool machine = !Controls().Text(IDC_FILES_MACHINE).empty();
  Controls().Enable(IDOK, m_mode == 1 ? location : location && machine);
}

void CInstallerFilesLocationDlg::OnOK() {
  // The button's state stands in for a test of empty entries, which the code below does not
  // repeat.
  if (!Controls().Enabled(IDOK)) return;
  const std::u16string location = Controls().Text(IDC_FILES_LOCATION);
  const std::u16string machine = Controls().Text(IDC_FILES_MACHINE);
  if (m_mode == 1) {
    if (CheckPackageFile(location, kSetupPackageFile) != 0) {
      SetupMessageBox(GetSafeHwnd(), SetupString(IDS_PATH_INVALID), MB_OK);
      return;
    }
    m_result = location;
  } else {
    if (ValidateInstallerShare(machine, location, kSetupPackageFile) != 0) {
      SetupMessageBox(GetSafeHwnd(), SetupString(IDS_SHARE_INVALID), MB_OK);
      return;
    }
    m_result = machine + u"\\" + location;
  }
  End(IDOK);
}

void CInstallerFilesLocationDlg::OnCancel() { End(IDCANCEL); }

void CInstallerFilesLocationDlg::End(INT_PTR result) {
  m_endResult = result;
  EndDialog(result);
}

DWORD CInstallerFilesLocationDlg::CheckPackageFile(const std::u16string& folder, const std::u16string& file) {
  std::u16string path = folder;
  // An empty folder gets the backslash too and so means the root of the current drive. "C:\Setup"
  // and "C:\Setup\" lead to the same path.
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += file;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(handle);
  return 0;
}

DWORD CInstallerFilesLocationDlg::ValidateInstallerShare(const std::u16string& machine, const std::u16string& share,
                                                         const std::u16string& file) {
  if (!machine.starts_with(u"\\\\")) return 1603;
  std::u16string path;
  const DWORD status = services_->LookupShare(machine, share, &path);
  if (status == NERR_NetNameNotFound) return DWORD(-1);
  if (status != 0) return status;
  // A share that exists is not enough: the package must also open through it, for "\\SRV" and
  // "Setup" under "\\SRV\Setup".
  return CheckPackageFile(machine + u"\\" + share, file);
}
