#include "console/dialogs/options/alertspage.h"

#include <atomic>

#include "console/dialogs/items/routines.h"
#include "console/dialogs/longoperation.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/dialogs/scheduler/session.h"
#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "platform/nls/nls.h"
#include "platform/ui/services.h"
#include "platform/win32/paths.h"

// ---- "Email Settings" and "Network Messaging Settings" ------------------------------------

CEmailSettingsDlg::CEmailSettingsDlg(CLibrarySessionBase* session, IStatusSink* status, HWND parent)
    : CEmailSettingsDlg(kTemplate, session, status, parent) {}

CEmailSettingsDlg::CEmailSettingsDlg(UINT templateId, CLibrarySessionBase* session, IStatusSink* status, HWND)
    : CModalDialog(templateId), session_(session), status_(status) {}

void CEmailSettingsDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kRecipient, recipient);
  DDX_Text(dx, kSender, sender);
  DDX_Text(dx, kServer, server);
}

void CEmailSettingsDlg::FillRecipients() {
  for (const auto& r : recipients) Controls().AddString(kRecipients, r);
  recipients.clear();
}

BOOL CEmailSettingsDlg::OnInitDialog() {
  const BOOL result = CModalDialog::OnInitDialog();
  FillRecipients();
  UpdateTestButton();
  return result;
}

void CEmailSettingsDlg::UpdateTestButton() {
  Controls().Enable(kTest, !Controls().Text(kSender).empty() && !Controls().Text(kServer).empty() &&
                               Controls().Count(kRecipients) > 0);
}

BOOL CEmailSettingsDlg::OnRecipientCommand(int id, WORD code) {
  switch (id) {
    case kRecipient:
      if (code == EN_CHANGE) {
        UpdateData(TRUE);
        Controls().Enable(kAdd, !recipient.empty());
      }
      return TRUE;
    case kAdd:
      if (code != BN_CLICKED) return TRUE;
      UpdateData(TRUE);
      if (!recipient.empty()) {
        Controls().AddString(kRecipients, recipient);
        Controls().SelectAllText(kRecipient);
      }
      UpdateTestButton();
      Controls().SetFocus(kRecipient);
      return TRUE;
    case kRemove:
      if (code != BN_CLICKED) return TRUE;
      break;
    case kRecipients:
      if (code == LBN_SELCHANGE) {
        Controls().Enable(kRemove, true);
        return TRUE;
      }
      if (code != LBN_DBLCLK) return TRUE;
      break;
    default:
      return FALSE;
  }
  // Remove, or a double click in the list.
  UpdateData(TRUE);
  const int selected = Controls().CurSel(kRecipients);
  if (selected >= 0) Controls().DeleteString(kRecipients, selected);
  Controls().SetFocus(kRecipients);
  Controls().Enable(kRemove, false);
  UpdateTestButton();
  return TRUE;
}

BOOL CEmailSettingsDlg::OnCommand(int id, WORD code) {
  if (OnRecipientCommand(id, code)) return TRUE;
  if ((id == kSender || id == kServer) && code == EN_CHANGE) {
    UpdateTestButton();
    return TRUE;
  }
  if (id == kTest && code == BN_CLICKED) {
    OnTest();
    return TRUE;
  }
  return CModalDialog::OnCommand(id, code);
}

void CEmailSettingsDlg::TakeRecipients() {
  recipients.clear();
  for (int i = 0; i < Controls().Count(kRecipients); ++i) recipients.push_back(Controls().ItemText(kRecipients, i));
}

void CEmailSettingsDlg::OnOK() {
  TakeRecipients();
  CModalDialog::OnOK();
}

void CEmailSettingsDlg::OnTest() {
  UpdateData(TRUE);
  const HINSTANCE module = FrameworkResourceModule();
  if (server.empty() || !session_) {
    UiMessageBoxId(GetSafeHwnd(), module, IDS_TEST_MAIL_FAILED, IDS_TEST_MAIL_CAPTION, MB_OK | MB_ICONERROR);
    return;
  }
  const std::u16string first = Controls().Count(kRecipients) > 0 ? Controls().ItemText(kRecipients, 0) : u"";
  CTestMailOperation mail(session_, Utf16ToCodePage(CP_ACP, sender), Utf16ToCodePage(CP_ACP, first),
                          Utf16ToCodePage(CP_ACP, server));
  std::u16string computer;
  session_->GetServicesComputer(&computer);
  const std::string title = Utf16ToCodePage(CP_ACP, computer);
  CBusyCursor busy;
  RunLongOperation(status_, &mail, nullptr, IDS_SENDING_EMAIL, &busy, title.c_str(), nullptr, nullptr);
  const bool sent = mail.Result() == S_OK;
  UiMessageBoxId(GetSafeHwnd(), module, sent ? IDS_TEST_MAIL_SUCCEEDED : IDS_TEST_MAIL_FAILED, IDS_TEST_MAIL_CAPTION,
                 MB_OK | (sent ? MB_ICONINFORMATION : MB_ICONERROR));
}

CNetMsgSettingsDlg::CNetMsgSettingsDlg(HWND parent) : CEmailSettingsDlg(kTemplate, nullptr, nullptr, parent) {}

void CNetMsgSettingsDlg::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, kRecipient, recipient); }

BOOL CNetMsgSettingsDlg::OnInitDialog() {
  const BOOL result = CModalDialog::OnInitDialog();
  FillRecipients();
  return result;
}

BOOL CNetMsgSettingsDlg::OnCommand(int id, WORD code) {
  if (OnRecipientCommand(id, code)) return TRUE;
  return CModalDialog::OnCommand(id, code);
}

// ---- "Notifications" ---------------------------------------------------------------------

namespace {

std::atomic<int> g_selectedMethod{0};

std::vector<std::unique_ptr<AlertSenderSettings>> TheChannels(CLibrarySessionBase* session, IStatusSink* status) {
  std::vector<std::unique_ptr<AlertSenderSettings>> settings;
  settings.push_back(std::make_unique<EmailSenderSettings>(session, status));
  settings.push_back(std::make_unique<EventLogSenderSettings>());
  settings.push_back(std::make_unique<NetMsgSenderSettings>());
  return settings;
}

void CheckFlag(CDataExchange* dx, int id, BYTE& flag) {
  int value = flag ? BST_CHECKED : BST_UNCHECKED;
  DDX_Check(dx, id, value);
  flag = value == BST_CHECKED ? 1 : 0;
}

}  // namespace

int CAlertsPage::SelectedMethod() { return g_selectedMethod.load(); }
void CAlertsPage::SetSelectedMethod(int method) { g_selectedMethod = method; }

CAlertsPage::CAlertsPage(IConsoleHost* host, std::u16string computer, CLibrarySessionBase* session,
                         IStatusSink* status)
    : CAlertsPage(host, std::move(computer), TheChannels(session, status)) {}

CAlertsPage::CAlertsPage(IConsoleHost* host, std::u16string computer,
                         std::vector<std::unique_ptr<AlertSenderSettings>> settings)
    : CSnapinPropertyPage(host, kTemplate), computer_(std::move(computer)), settings_(std::move(settings)) {
  LoadAll();
  method_ = SelectedMethod();
  if (method_ < 0 || size_t(method_) >= settings_.size()) method_ = 0;
  flags_ = Settings(method_).Flags();
}

void CAlertsPage::LoadAll() {
  for (auto& s : settings_) s->Load(computer_);
}

BOOL CAlertsPage::OnInitDialog() {
  for (const char16_t* method : {u"Email", u"Event Log", u"Network Messaging"}) Controls().AddString(kMethod, method);
  const BOOL result = CSnapinPropertyPage::OnInitDialog();
  UpdateStates();
  return result;
}

void CAlertsPage::DoDataExchange(CDataExchange* dx) {
  DDX_CBIndex(dx, kMethod, method_);
  int disabled = flags_.bEnabled ? BST_UNCHECKED : BST_CHECKED;
  DDX_Check(dx, kDisable, disabled);
  flags_.bEnabled = disabled == BST_CHECKED ? 0 : 1;
  CheckFlag(dx, kDownloads, flags_.bDownloadInfo);
  CheckFlag(dx, kActivity, flags_.bErrors);
  CheckFlag(dx, kMaintenance, flags_.bPackageMaintenance);
  CheckFlag(dx, kVerbose, flags_.bRuntime);
  CheckFlag(dx, kWarnings, flags_.bWarnings);
  CheckFlag(dx, kCompleted, flags_.bInfo);
}

void CAlertsPage::UpdateStates() {
  const bool enabled = flags_.bEnabled != 0, activity = enabled && flags_.bErrors != 0;
  Controls().Enable(kActivity, enabled);
  for (const int id : {kInfoIcon, kInfoText, kVerbose, kWarnings, kCompleted}) Controls().Enable(id, activity);
  Controls().Enable(kDownloads, enabled);
  Controls().Enable(kMaintenance, enabled);
  Controls().Enable(kConfigure, enabled && method_ != kEventLog);
  Controls().Enable(kDisable, true);
  Controls().Enable(kMethod, true);
}

void CAlertsPage::OnMethodChanged() {
  const int previous = method_;
  UpdateData(TRUE);
  if (method_ == previous || method_ < 0) {
    if (method_ < 0) method_ = previous;
    return;
  }
  // The flags read now belong to the method left; the list's new index is
  // kept while they are handed back.
  const int chosen = method_;
  Settings(previous).Flags() = flags_;
  method_ = chosen;
  SetSelectedMethod(chosen);
  flags_ = Settings(chosen).Flags();
  UpdateData(FALSE);
  UpdateStates();
}

BOOL CAlertsPage::OnCommand(int id, WORD code) {
  switch (id) {
    case kMethod:
      if (code == CBN_SELCHANGE) OnMethodChanged();
      return TRUE;
    case kConfigure:
      if (code != BN_CLICKED) return TRUE;
      UpdateData(TRUE);
      if (Settings(method_).Configure() == IDOK) {
        modified_ = true;
        SetModified(TRUE);
      }
      return TRUE;
    case kDisable:
    case kDownloads:
    case kVerbose:
    case kWarnings:
    case kCompleted:
    case kMaintenance:
    case kActivity:
      if (code != BN_CLICKED) return TRUE;
      modified_ = true;
      SetModified(TRUE);
      UpdateData(TRUE);
      if (id == kActivity) {
        flags_.bWarnings &= flags_.bErrors;
        flags_.bRuntime &= flags_.bErrors;
        flags_.bInfo &= flags_.bErrors;
        UpdateData(FALSE);
      }
      UpdateStates();
      return TRUE;
    default:
      break;
  }
  return CSnapinPropertyPage::OnCommand(id, code);
}

BOOL CAlertsPage::OnApply() {
  if (modified_) {
    // A page whose controls were never filled has nothing to read.
    if (Controls().Count(kMethod) > 0 && !UpdateData(TRUE)) return FALSE;
    Settings(method_).Flags() = flags_;
    DWORD failure = 0;
    for (auto& s : settings_) {
      const DWORD error = s->Save(computer_);
      if (error && !failure) failure = error;
    }
    if (failure) {
      const std::u16string reason = SystemErrorText(FrameworkResourceModule(), HRESULT_FROM_WIN32(failure));
      UiMessageBoxId(GetSafeHwnd(), FrameworkResourceModule(), IDS_ALERTS_SAVE_FAILED, IDS_VESK_LIBRARY,
                     MB_OK | MB_ICONERROR, {computer_.empty() ? ThisComputerName() : computer_, reason});
      SetModified(TRUE);
      return FALSE;
    }
    modified_ = false;
    SetModified(FALSE);
  }
  return CSnapinPropertyPage::OnApply();
}
