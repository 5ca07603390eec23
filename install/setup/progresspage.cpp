#include "install/setup/progresspage.h"

#include "install/setup/filesdlg.h"
#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "install/setup/setupsheet.h"
#include "platform/ui/app.h"
#include "platform/ui/services.h"
#include "platform/ui/winuser.h"

namespace {

constexpr UINT_PTR kWaitTimer = 1;
constexpr UINT kWaitTimerPeriod = 100;
constexpr DWORD kStepPause = 5000;
constexpr char16_t kHarwick[] = u"Harwick.exe";
constexpr char16_t kCopyTask[] = u"VeskLInstallerTask";
constexpr char16_t kEngineTask[] = u"VeskLMsiInstallerTask";
constexpr char16_t kEngineParameters[] = u"/q /c:\"msiinst /delayrebootq\"";

std::u16string WithBackslash(std::u16string path) {
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path;
}

}  // namespace

bool BuildSetupProperties(const CSetupPropertySheet& sheet, std::u16string* properties) {
  for (const std::u16string* value : {&sheet.m_installDir, &sheet.m_shareName, &sheet.m_tqShareLocation}) {
    if (value->find(u'"') != std::u16string::npos) return false;
  }
  std::u16string text = u"INSTALLDIR=\"" + sheet.m_installDir + u"\" SHARENAME=\"" + sheet.m_shareName + u"\" ";
  if (sheet.m_createTQShare == 1)
    text += u"CREATETQSHARE=\"yes\" TQSHARELOCATION=\"" + sheet.m_tqShareLocation + u"\"  ";
  else
    text += u"CREATETQSHARE=\"no\"  ";
  text += u"REINSTALL=\"ALL\" REINSTALLMODE=\"vamus\" ";
  *properties = std::move(text);
  return true;
}

std::u16string SetupSourceFolder(const std::u16string& localComputer, const std::u16string& installerLocation) {
  if (installerLocation.starts_with(u"\\\\")) return WithBackslash(installerLocation);
  return u"\\\\" + localComputer + u"\\" + installerLocation + u"\\";
}

CSetupProgressPage::CSetupProgressPage(CSetupPropertySheet* sheet)
    : CPropertyPageEx(IDD_SETUP_PROGRESS, 0, IDS_PROGRESS_TITLE, IDS_PROGRESS_SUBTITLE, SetupResources()),
      sheet_(sheet),
      thread_(std::make_unique<CInstallThread>()),
      alive_(std::make_shared<bool>(true)) {
  SetFlags(PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE);
}

CSetupProgressPage::~CSetupProgressPage() {
  *alive_ = false;
  thread_.reset();
  EndWaiting();
}

BOOL CSetupProgressPage::OnSetActive() {
  if (!CPropertyPageEx::OnSetActive()) return FALSE;
  sheet_->SetButtonText(ID_WIZNEXT, u"&Install");
  sheet_->SetButtonText(IDCANCEL, u"Close");
  sheet_->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  Controls().SetText(IDC_PROMPT, SetupString(IDS_PRESS_INSTALL));
  Refresh();
  return TRUE;
}

LRESULT CSetupProgressPage::OnWizardBack() {
  sheet_->SetButtonText(ID_WIZNEXT, u"&Next");
  return sheet_->m_createTQShare == 1 ? IDD_SETUP_TQSHARE : IDD_SETUP_LOCATION;
}

LRESULT CSetupProgressPage::OnWizardNext() {
  StartInstall();
  sheet_->SetWizardButtons(PSWIZB_DISABLEDFINISH);
  return -1;
}

BOOL CSetupProgressPage::OnWizardFinish() {
  if (sheet_->m_localInstall != 1) {
    sheet_->Services().Disconnect(u"\\\\" + sheet_->m_targetComputer + u"\\c$");
  }
  return TRUE;
}

void CSetupProgressPage::OnTimer(UINT_PTR id) {
  if (id != kWaitTimer) return;
  if (!UiIsWaitCursorShown()) {
    UiBeginWaitCursor();
    ++waiting_;
  }
}

void CSetupProgressPage::Refresh() {
  if (const HWND window = GetSafeHwnd()) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
  }
}

void CSetupProgressPage::SetStatus(UINT textId) {
  Controls().SetText(IDC_STATUS, SetupString(textId));
  Refresh();
}

void CSetupProgressPage::EndWaiting() {
  for (; waiting_ > 0; --waiting_) UiEndWaitCursor();
}

void CSetupProgressPage::StartInstall() {
  sheet_->m_installUnfinished = 1;
  SetStatus(IDS_INSTALLING);
  sheet_->SetWizardButtons(PSWIZB_NEXT | PSWIZB_DISABLEDFINISH);
  Controls().Enable(IDC_INSTALL_BUTTON, false);
  UiBeginWaitCursor();
  ++waiting_;
  SetTimer(kWaitTimer, kWaitTimerPeriod);
  sheet_->m_installStarted = 1;
  if (sheet_->m_localInstall == 1)
    RunLocalInstall();
  else
    RunRemoteInstall();
}

InstallRequest CSetupProgressPage::Request(const std::u16string& properties) {
  InstallRequest request;
  const bool local = sheet_->m_localInstall == 1;
  const std::u16string& computer = local ? sheet_->m_localComputer : sheet_->m_targetComputer;
  request.packageFolder = local ? WithBackslash(sheet_->m_installerLocation) : sheet_->m_installDir;
  request.packageFile = kSetupPackageFile;
  request.properties = properties;
  request.activeLocation = computer;
  request.siteLocation = u"\\\\" + computer + u"\\" + sheet_->m_shareName;
  request.targetComputer = local ? std::u16string() : sheet_->m_targetComputer;
  request.local = local ? 1 : 0;
  request.progressBar = GetSafeHwnd() ? GetDlgItem(GetSafeHwnd(), IDC_PROGRESS_BAR) : nullptr;
  std::shared_ptr<bool> alive = alive_;
  request.page = [this, alive](int command) {
    if (*alive) OnOutcome(command);
  };
  return request;
}

void CSetupProgressPage::PostOutcome(int command) {
  std::shared_ptr<bool> alive = alive_;
  if (!UiPostToUiThread([this, alive, command] {
        if (*alive) OnOutcome(command);
      })) {
    OnOutcome(command);
  }
}

void CSetupProgressPage::RunLocalInstall() {
  std::u16string properties;
  if (!BuildSetupProperties(*sheet_, &properties)) {
    PostOutcome(kInstallFailedCommand);
    return;
  }
  thread_->initdata(Request(properties));
  thread_->CreateThread();
}

void CSetupProgressPage::RemoteFailure(HRESULT status) {
  const std::u16string text = SetupString(IDS_REMOTE_INSTALL_FAILED) + SetupErrorText(DWORD(status));
  SetupMessageBox(GetSafeHwnd(), text, MB_OK | MB_ICONSTOP);
  PostOutcome(kInstallFailedCommand);
}

void CSetupProgressPage::RunRemoteInstall() {
  UiBeginWaitCursor();
  struct EndWait {
    ~EndWait() { UiEndWaitCursor(); }
  } endWait;
  sheet_->EnableButton(ID_WIZNEXT, false);
  sheet_->EnableButton(ID_WIZBACK, false);
  CSetupServices& services = sheet_->Services();
  const std::u16string& target = sheet_->m_targetComputer;
  const std::u16string& user = sheet_->m_userName;
  const std::u16string& password = sheet_->m_password;
  const std::u16string& installDir = sheet_->m_installDir;
  const std::u16string source = SetupSourceFolder(sheet_->m_localComputer, sheet_->m_installerLocation);
  std::u16string properties;
  if (!BuildSetupProperties(*sheet_, &properties)) return RemoteFailure(E_INVALIDARG);

  SetStatus(IDS_COPYING);
  std::unique_ptr<CSetupTask> copy = services.MakeTask();
  HRESULT hr = copy->CreateTask(kCopyTask, target, kHarwick, source + u";" + installDir + u";copy", source, user,
                                password);
  if (SUCCEEDED(hr)) hr = copy->Run(TRUE);
  if (FAILED(hr)) return RemoteFailure(hr);

  services.Wait(kStepPause);
  SetStatus(IDS_INSTALLING_ENGINE);
  std::unique_ptr<CSetupTask> engine = services.MakeTask();
  engine->CreateTask(kEngineTask, target, installDir + u"instmsiw.exe", kEngineParameters, installDir, user,
                     password);
  hr = engine->Run(FALSE);
  if (FAILED(hr)) return RemoteFailure(hr);

  services.Wait(kStepPause);
  SetStatus(IDS_REGISTERING);
  std::unique_ptr<CSetupTask> registration = services.MakeTask();
  hr = registration->CreateTask(kCopyTask, target, kHarwick, source + u";" + installDir + u";register", source, user,
                                password);
  if (SUCCEEDED(hr)) hr = registration->Run(TRUE);
  if (FAILED(hr)) return RemoteFailure(hr);

  services.Wait(kStepPause);
  SetStatus(IDS_INSTALLING);
  thread_->initdata(Request(properties));
  thread_->CreateThread();
}

void CSetupProgressPage::OnOutcome(int command) {
  if (command != kInstallFailedCommand && command != kInstallSucceededCommand) return;
  if (command == kInstallSucceededCommand) sheet_->m_installUnfinished = 0;
  sheet_->SetWizardButtons(PSWIZB_FINISH);
  sheet_->EnableButton(IDCANCEL, false);
  UINT outcome = IDS_INSTALL_SUCCEEDED;
  if (command == kInstallFailedCommand)
    outcome = sheet_->m_localInstall == 1 ? IDS_LOCAL_INSTALL_FAILED : IDS_REMOTE_OUTCOME_FAILED;
  Controls().SetText(IDC_OUTCOME, SetupString(outcome));
  Controls().SetText(IDC_STATUS, u"");
  Controls().SetText(IDC_PROMPT, u"");
  Controls().Show(IDC_CLOSE_NOTE, false);
  KillTimer(kWaitTimer);
  // The normal cursor comes back.
  EndWaiting();
  Refresh();
}
