#include "install/setup/setupsheet.h"

#include <algorithm>

#include "install/setup/localpath.h"
#include "install/setup/remotetask.h"
#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "platform/host/hostapi.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/ui/services.h"
#include "platform/ui/winuser.h"
#include "platform/win32/accounts.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

constexpr char16_t kProductKey[] = u"SOFTWARE\\veltra\\Tarnhold";
constexpr char16_t kTestTask[] = u"TestTask";
constexpr char16_t kDefaultProgramFiles[] = u"C:\\Program Files";

struct Waiting {
  Waiting() { UiBeginWaitCursor(); }
  ~Waiting() { UiEndWaitCursor(); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
};

constexpr DWORD kErrorInvalidPassword = 86;

std::u16string WithBackslash(std::u16string path) {
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path;
}

// The value of the product's key, at most 1024 bytes; false when the key
// or the value cannot be read, or the value is empty.
bool ReadProductValue(const char16_t* name, std::u16string* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char16_t buffer[513] = {};
  DWORD type = 0, size = 1024;
  const LONG read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buffer[std::min<DWORD>(size / sizeof(char16_t), 512)] = u'\0';
  *value = buffer;
  return !value->empty();
}

}  // namespace

// ---- Pages ------------------------------------------------------------------------

CSetupPage::CSetupPage(CSetupPropertySheet* sheet, UINT templateId, UINT headerTitleId, UINT headerSubtitleId)
    : CPropertyPageEx(templateId, 0, headerTitleId, headerSubtitleId, SetupResources()), sheet_(sheet) {
  SetFlags(headerTitleId ? PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE : PSP_HIDEHEADER);
}

int CSetupPage::Message(const std::u16string& text, UINT type) {
  return SetupMessageBox(GetSafeHwnd(), text, type);
}

// Welcome.

CSetupWelcomePage::CSetupWelcomePage(CSetupPropertySheet* sheet) : CSetupPage(sheet, IDD_SETUP_WELCOME, 0, 0) {
  Controls().CheckRadio(IDC_LOCAL_INSTALL, IDC_REMOTE_INSTALL, IDC_LOCAL_INSTALL);
}

BOOL CSetupWelcomePage::OnInitDialog() {
  CSetupPage::OnInitDialog();
  return TRUE;
}

BOOL CSetupWelcomePage::OnSetActive() {
  if (!CSetupPage::OnSetActive()) return FALSE;
  sheet_->SetWizardButtons(PSWIZB_NEXT);
  return TRUE;
}

LRESULT CSetupWelcomePage::OnWizardNext() {
  if (!sheet_->m_localComputerKnown) {
    char16_t name[16] = {};
    DWORD size = 16;
    if (!GetComputerNameW(name, &size)) {
      const DWORD error = GetLastError();
      LPWSTR text = nullptr;
      const DWORD length = FormatMessageW(
          FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
          LANG_NEUTRAL_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
      const std::u16string message = length && text ? SetupString(IDS_NO_COMPUTER_NAME_TEXT) +
                                                           std::u16string(text, length) + u"\nPress OK to finish."
                                                     : SetupString(IDS_NO_COMPUTER_NAME);
      LocalFree(text);
      Message(message, MB_OK | MB_ICONSTOP);
      return -1;
    }
    sheet_->m_localComputer = name;
    sheet_->m_localComputerKnown = true;
  }
  const bool local = Controls().Check(IDC_LOCAL_INSTALL) == BST_CHECKED;
  std::u16string location;
  if (!ReadProductValue(local ? u"InstallerPath" : u"InstallerShare", &location) &&
      !sheet_->Services().AskInstallerFiles(GetSafeHwnd(), local ? 1 : 0, &location)) {
    return -1;
  }
  sheet_->m_installerLocation = location;
  sheet_->m_localInstall = local ? 1 : 0;
  return local ? IDD_SETUP_LOCATION : IDD_SETUP_NETWORK;
}

// Network.

CSetupNetworkPage::CSetupNetworkPage(CSetupPropertySheet* sheet)
    : CSetupPage(sheet, IDD_SETUP_NETWORK, IDS_NETWORK_TITLE, IDS_NETWORK_SUBTITLE) {}

void CSetupNetworkPage::UpdateButtons() {
  sheet_->SetWizardButtons(PSWIZB_BACK | (Controls().Text(IDC_TARGET).empty() ? 0 : PSWIZB_NEXT));
}

BOOL CSetupNetworkPage::OnSetActive() {
  if (!CSetupPage::OnSetActive()) return FALSE;
  UpdateButtons();
  return TRUE;
}

BOOL CSetupNetworkPage::OnCommand(int id, WORD code) {
  if (id == IDC_TARGET && code == EN_CHANGE) {
    UpdateButtons();
    return TRUE;
  }
  if (id == IDC_BROWSE && code == BN_CLICKED) {
    std::u16string computer;
    if (sheet_->Services().BrowseForComputer(GetSafeHwnd(), SetupString(IDS_BROWSE_COMPUTER), &computer)) {
      Controls().SetText(IDC_TARGET, computer);
      sheet_->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    }
    return TRUE;
  }
  return CSetupPage::OnCommand(id, code);
}

LRESULT CSetupNetworkPage::OnWizardNext() {
  Waiting waiting;
  const std::u16string target = Controls().Text(IDC_TARGET);
  if (U16CompareNoCase(target.c_str(), sheet_->m_localComputer.c_str()) == 0) {
    Message(SetupString(IDS_LOCAL_MACHINE), MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  std::unique_ptr<CSetupTask> task = sheet_->Services().MakeTask();
  const HRESULT hr = task->CreateTask(kTestTask, target, u"", u"", u"", u"", u"");
  if (hr == E_ACCESSDENIED) {
    // The User page tries again with the user's own credentials.
    sheet_->m_targetComputer = target;
    return IDD_SETUP_USER;
  }
  if (FAILED(hr)) {
    const std::u16string detail =
        hr == SCHED_E_SERVICE_NOT_INSTALLED ? SetupString(IDS_NO_TASK_SERVICE) : SetupErrorText(DWORD(hr));
    Message(SetupString(IDS_TASK_CREATE_FAILED) + detail, MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  if (FAILED(task->Delete())) Message(SetupString(IDS_TEST_TASK_DELETE_FAILED), MB_OK | MB_ICONEXCLAMATION);
  sheet_->m_targetComputer = target;
  return IDD_SETUP_USER;
}

// User.

CSetupUserPage::CSetupUserPage(CSetupPropertySheet* sheet)
    : CSetupPage(sheet, IDD_SETUP_USER, IDS_USER_TITLE, IDS_USER_SUBTITLE) {}

void CSetupUserPage::UpdateButtons() {
  const bool filled = !Controls().Text(IDC_USER_NAME).empty() && !Controls().Text(IDC_PASSWORD).empty() &&
                      !Controls().Text(IDC_CONFIRM_PASSWORD).empty();
  sheet_->SetWizardButtons(PSWIZB_BACK | (filled ? PSWIZB_NEXT : 0));
}

BOOL CSetupUserPage::OnSetActive() {
  if (!CSetupPage::OnSetActive()) return FALSE;
  char16_t name[1025] = {};
  DWORD size = 1025;
  Controls().SetText(IDC_USER_NAME, GetUserNameW(name, &size) ? U16Lower(name) : std::u16string());
  UpdateButtons();
  return TRUE;
}

BOOL CSetupUserPage::OnCommand(int id, WORD code) {
  if ((id == IDC_PASSWORD || id == IDC_CONFIRM_PASSWORD || id == IDC_USER_NAME) && code == EN_CHANGE) {
    UpdateButtons();
    return TRUE;
  }
  return CSetupPage::OnCommand(id, code);
}

void CSetupUserPage::Wipe() {
  Controls().SetText(IDC_PASSWORD, u"");
  Controls().SetText(IDC_CONFIRM_PASSWORD, u"");
}

LRESULT CSetupUserPage::OnWizardNext() {
  const std::u16string user = Controls().Text(IDC_USER_NAME);
  std::u16string password = Controls().Text(IDC_PASSWORD);
  std::u16string confirmation = Controls().Text(IDC_CONFIRM_PASSWORD);
  struct Wiper {
    std::u16string& a;
    std::u16string& b;
    ~Wiper() {
      SecureZeroMemory(a.data(), a.size() * sizeof(char16_t));
      SecureZeroMemory(b.data(), b.size() * sizeof(char16_t));
    }
  } wiper{password, confirmation};
  if (password != confirmation) {
    Message(SetupString(IDS_PASSWORDS_DIFFER), MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  {
    Waiting waiting;
    const DWORD connected =
        sheet_->Services().Connect(u"\\\\" + sheet_->m_targetComputer + u"\\c$", user, password);
    if (connected != NO_ERROR) {
      std::u16string text;
      if (connected == ERROR_ACCESS_DENIED)
        text = SetupString(IDS_NO_ADMIN_RIGHTS);
      else if (connected == kErrorInvalidPassword)
        text = SetupString(IDS_WRONG_PASSWORD);
      else
        text = SetupString(IDS_CONNECT_FAILED) + SetupErrorText(connected);
      Message(text, MB_OK | MB_ICONSTOP);
      return -1;
    }
  }
  std::unique_ptr<CSetupTask> task = sheet_->Services().MakeTask();
  const HRESULT hr =
      task->CreateTask(kTestTask, sheet_->m_targetComputer, u"dummy", u"dummy", u"dummy", user, password);
  if (FAILED(hr)) {
    std::u16string text;
    FormatRemoteTaskError(text, hr);
    Message(text, MB_OK | MB_ICONSTOP);
    return -1;
  }
  if (FAILED(task->Delete())) Message(SetupString(IDS_TEST_TASK_DELETE_FAILED), MB_OK | MB_ICONEXCLAMATION);
  sheet_->m_userName = user;
  SecureZeroMemory(sheet_->m_password.data(), sheet_->m_password.size() * sizeof(char16_t));
  sheet_->m_password = password;
  return IDD_SETUP_LOCATION;
}

// Location.

CSetupLocationPage::CSetupLocationPage(CSetupPropertySheet* sheet)
    : CSetupPage(sheet, IDD_SETUP_LOCATION, IDS_LOCATION_TITLE, IDS_LOCATION_SUBTITLE) {}

BOOL CSetupLocationPage::OnSetActive() {
  if (!CSetupPage::OnSetActive()) return FALSE;
  sheet_->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  Controls().SetText(IDC_SHARE_NAME, u"VeltraVesk");
  std::u16string folder;
  if (sheet_->m_localInstall == 1) {
    if (sheet_->Services().ProgramFilesFolder(&folder)) {
      Controls().SetText(IDC_INSTALL_DIR, folder + u"\\Veltra Tarnhold\\");
      Controls().SetText(IDC_LOCATION_WARNING, u"");
    } else {
      Controls().SetText(IDC_INSTALL_DIR, std::u16string(kDefaultProgramFiles) + u"\\Veltra Tarnhold\\");
      Controls().SetText(IDC_LOCATION_WARNING, SetupString(IDS_NO_PROGRAM_FILES));
      Controls().SetIcon(IDC_LOCATION_ICON, LoadIconW(SetupResources(), MAKEINTRESOURCEW(IDI_SETUP_WARNING)));
    }
  } else {
    Controls().SetText(IDC_INSTALL_DIR, std::u16string(kDefaultProgramFiles) + u"\\Veltra Tarnhold\\");
    Controls().SetText(IDC_LOCATION_WARNING, SetupString(IDS_REMOTE_LANGUAGE));
    Controls().SetIcon(IDC_LOCATION_ICON, LoadIconW(SetupResources(), MAKEINTRESOURCEW(IDI_SETUP_INFORMATION)));
  }
  return TRUE;
}

BOOL CSetupLocationPage::OnCommand(int id, WORD code) {
  if ((id == IDC_INSTALL_DIR || id == IDC_SHARE_NAME) && code == EN_CHANGE) {
    const bool filled = !Controls().Text(IDC_INSTALL_DIR).empty() && !Controls().Text(IDC_SHARE_NAME).empty();
    sheet_->SetWizardButtons(PSWIZB_BACK | (filled ? PSWIZB_NEXT : 0));
    return TRUE;
  }
  return CSetupPage::OnCommand(id, code);
}

LRESULT CSetupLocationPage::OnWizardNext() {
  std::u16string folder = Controls().Text(IDC_INSTALL_DIR);
  const std::u16string share = Controls().Text(IDC_SHARE_NAME);
  if (!sheet_->IsValidLocalPath(folder)) {
    Message(SetupString(IDS_PATH_RULES), MB_OK);
    return -1;
  }
  if (!IsValidShareName(share)) {
    Message(SetupString(IDS_SHARE_NAME_RULES), MB_OK);
    return -1;
  }
  folder = WithBackslash(folder);
  std::u16string server;
  if (sheet_->m_localInstall != 1) {
    server = sheet_->m_targetComputer.starts_with(u"\\\\") ? sheet_->m_targetComputer
                                                           : u"\\\\" + sheet_->m_targetComputer;
  }
  std::u16string tqPath;
  const DWORD found = sheet_->Services().LookupShare(server, u"Tolvarn", &tqPath);
  sheet_->m_installDir = folder;
  sheet_->m_shareName = share;
  if (found != 0) {
    sheet_->m_createTQShare = 1;
    return IDD_SETUP_TQSHARE;
  }
  sheet_->m_createTQShare = 0;
  sheet_->m_tqShareLocation = tqPath;
  return IDD_SETUP_PROGRESS;
}

LRESULT CSetupLocationPage::OnWizardBack() {
  return sheet_->m_localInstall == 1 ? IDD_SETUP_WELCOME : IDD_SETUP_USER;
}

// TQShare.

CSetupTQSharePage::CSetupTQSharePage(CSetupPropertySheet* sheet)
    : CSetupPage(sheet, IDD_SETUP_TQSHARE, IDS_TQSHARE_TITLE, IDS_TQSHARE_SUBTITLE) {}

BOOL CSetupTQSharePage::OnSetActive() {
  if (!CSetupPage::OnSetActive()) return FALSE;
  sheet_->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  const std::u16string& computer = sheet_->m_localInstall == 1 ? sheet_->m_localComputer : sheet_->m_targetComputer;
  Controls().SetText(IDC_TQSHARE_NAME, u"\\\\" + computer + u"\\Tolvarn");
  std::u16string folder;
  if (!sheet_->Services().ProgramFilesFolder(&folder)) folder = kDefaultProgramFiles;
  Controls().SetText(IDC_TQSHARE_FOLDER, folder + u"\\Veltra Kestrin for NT\\");
  return TRUE;
}

BOOL CSetupTQSharePage::OnCommand(int id, WORD code) {
  if (id == IDC_TQSHARE_FOLDER && code == EN_CHANGE) {
    sheet_->SetWizardButtons(PSWIZB_BACK | (Controls().Text(IDC_TQSHARE_FOLDER).empty() ? 0 : PSWIZB_NEXT));
    return TRUE;
  }
  return CSetupPage::OnCommand(id, code);
}

LRESULT CSetupTQSharePage::OnWizardNext() {
  const std::u16string folder = Controls().Text(IDC_TQSHARE_FOLDER);
  if (!sheet_->IsValidLocalPath(folder)) {
    Message(SetupString(IDS_PATH_RULES), MB_OK);
    return -1;
  }
  sheet_->m_tqShareLocation = WithBackslash(folder);
  return IDD_SETUP_PROGRESS;
}

bool IsValidShareName(const std::u16string& name) {
  if (name.empty() || name.size() > 80) return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return name.find_first_of(u"\"/\\[]:|<>+=;,?*") == std::u16string::npos;
}

// ---- The sheet ------------------------------------------------------------------------

CSetupPropertySheet::CSetupPropertySheet(CSetupServices* services)
    : CPropertySheetEx(SetupString(IDS_SETUP_CAPTION), nullptr, 0,
                       LoadBitmapW(SetupResources(), MAKEINTRESOURCEW(IDB_SETUP_WATERMARK)),
                       LoadBitmapW(SetupResources(), MAKEINTRESOURCEW(IDB_SETUP_HEADER))),
      m_welcome(this),
      m_network(this),
      m_user(this),
      m_location(this),
      m_tqShare(this),
      m_progress(this),
      services_(services) {
  if (!services_) services_ = own_ = new CSetupServices();
  SetFlags(PSH_WIZARD97);
  SetCloseBox(false);
  for (CPropertyPageEx* page : std::initializer_list<CPropertyPageEx*>{&m_welcome, &m_network, &m_user, &m_location,
                                                                      &m_tqShare, &m_progress}) {
    AddPage(page);
  }
}

CSetupPropertySheet::~CSetupPropertySheet() {
  SecureZeroMemory(m_password.data(), m_password.size() * sizeof(char16_t));
  m_user.Wipe();
  delete own_;
}

BOOL CSetupPropertySheet::IsValidLocalPath(const std::u16string& path) const { return ::IsValidLocalPath(path); }

BOOL CSetupPropertySheet::OnCommand(int button) {
  if (button != IDCANCEL || !m_installStarted) return FALSE;
  const HWND owner = GetSafeHwnd();
  if (SetupMessageBox(owner, SetupString(IDS_CLOSE_WHILE_INSTALLING), MB_YESNO) != IDYES) return TRUE;
  EndDialog(IDCANCEL);
  return TRUE;
}

void CSetupPropertySheet::CloseFromOutside() {
  if (!Ended()) EndDialog(IDCANCEL);
}
