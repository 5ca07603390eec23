// The setup wizard worked through as a person does, for the end-to-end
// script of setup's installations: the real program's start (COM, its
// security, the wizard on the platform's services), each page filled and
// left with Next as it comes, Install, and Finish once the outcome shows.
// The edits get typed keys and the radio buttons the space bar; the sheet's
// buttons are pressed; message boxes are answered as
// TARNHOLD_MESSAGE_ANSWER says. The clock of the wizard's waits runs five
// times as fast as the real one: the person waits less, and the sequence
// is the same.
//   setup_driver local | remote TARGET
// The installing user's password (remote) is the first line of standard
// input. Prints each page as it is shown, the progress bar's positions,
// the status and the outcome; the exit status is the wizard's exit code
// (3 when the wizard did not end within the time).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>

#include "install/setup/res/strings.h"
#include "install/setup/setupapp.h"
#include "install/setup/setupsheet.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/ui/app.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/services.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/windows.h"
#include "platform/ui/winuser.h"
#include "platform/win32/misc.h"
#include "platform/win32/timeapi.h"

namespace {

constexpr char kUsage[] =
    "usage: setup_driver local | remote TARGET\n"
    "  works through setup's wizard as a person does and installs on this computer or on TARGET (the\n"
    "  installing user's password is the first line of standard input); exit status: the wizard's.\n";
constexpr int kTickMs = 50;
constexpr int kPatienceMs = 300000;
constexpr int kTimedOut = 3;

constexpr ULONGLONG kClockSpeed = 5;

ULONGLONG Ticks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

class QuickClock final : public ClockService {
 public:
  QuickClock() { GetSystemTimeAsFileTime(&start_); }
  void Now(FILETIME* utc) override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG quick = Ticks(start_) + (Ticks(now) - Ticks(start_)) * kClockSpeed;
    utc->dwLowDateTime = DWORD(quick);
    utc->dwHighDateTime = DWORD(quick >> 32);
  }

 private:
  FILETIME start_{};
};

std::string Narrow(const std::u16string& text) { return Utf16ToUtf8Replacing(text); }

std::u16string TextOf(HWND page, int id) {
  char16_t buffer[1024] = {};
  GetDlgItemTextW(page, id, buffer, 1024);
  return buffer;
}

class Driver {
 public:
  Driver(CSetupPropertySheet& sheet, bool local, std::u16string target, std::u16string password)
      : sheet_(sheet), local_(local), target_(std::move(target)), password_(std::move(password)) {}
  ~Driver() { SecureZeroMemory(password_.data(), password_.size() * sizeof(char16_t)); }

  void Start() { UiPostDelayed(kTickMs, [this] { Tick(); }); }
  bool TimedOut() const { return timedOut_; }
  size_t Positions() const { return positions_.size(); }

 private:
  void Tick() {
    if (done_) return;
    elapsed_ += kTickMs;
    Watch();
    CPropertyPageEx* active = sheet_.GetActivePage();
    const UINT page = active ? active->TemplateId() : 0;
    if (page != shown_) {
      shown_ = page;
      acted_ = false;
      std::printf("page %u\n", page);
      std::fflush(stdout);
    }
    const HWND view = active ? active->GetSafeHwnd() : nullptr;
    if (page && !acted_ && view && IsWindowVisible(view)) acted_ = Act(page, view);
    if (page == IDD_SETUP_PROGRESS && installed_ && Pressable(ID_WIZFINISH)) {
      const HWND progress = sheet_.m_progress.GetSafeHwnd();
      std::printf("outcome: %s\n", Narrow(TextOf(progress, IDC_OUTCOME)).c_str());
      BOOL shown = FALSE, enabled = FALSE;
      std::u16string label;
      UiSheetButtonState(sheet_.GetSafeHwnd(), IDCANCEL, &shown, &enabled, &label);
      std::printf("%s %s\n", Narrow(label).c_str(), enabled ? "enabled" : "disabled");
      std::printf("positions %zu\n", positions_.size());
      std::fflush(stdout);
      done_ = true;
      UiPressSheetButton(sheet_.GetSafeHwnd(), ID_WIZFINISH);
      return;
    }
    if (elapsed_ >= kPatienceMs) {
      std::printf("the wizard did not end on page %u\n", page);
      std::fflush(stdout);
      timedOut_ = done_ = true;
      sheet_.CloseFromOutside();
      return;
    }
    UiPostDelayed(kTickMs, [this] { Tick(); });
  }

  // The progress bar's positions and the status line's texts as they come.
  void Watch() {
    const HWND view = sheet_.m_progress.GetSafeHwnd();
    if (!view) return;
    if (const HWND bar = GetDlgItem(view, IDC_PROGRESS_BAR)) {
      const LRESULT position = SendMessageW(bar, PBM_GETPOS, 0, 0);
      if (positions_.insert(position).second && positions_.size() > 1) {
        std::printf("position %ld\n", long(position));
        std::fflush(stdout);
      }
    }
    const std::u16string status = TextOf(view, IDC_STATUS);
    if (status != status_) {
      status_ = status;
      if (!status.empty()) std::printf("status: %s\n", Narrow(status).c_str());
      std::fflush(stdout);
    }
  }

  bool Pressable(int button) { return UiSheetButtonEnabled(sheet_.GetSafeHwnd(), button); }
  bool Next() { return Pressable(ID_WIZNEXT) && UiPressSheetButton(sheet_.GetSafeHwnd(), ID_WIZNEXT); }

  // What a person does on the page; true once it was done (a page shown
  // again is done again).
  bool Act(UINT page, HWND view) {
    switch (page) {
      case IDD_SETUP_WELCOME: {
        // The choice by its key, as a person tabbing through does; a key the
        // window was not ready for is given again.
        const int choice = local_ ? IDC_LOCAL_INSTALL : IDC_REMOTE_INSTALL;
        if (IsDlgButtonChecked(view, choice) != BST_CHECKED) {
          UiTestKeyClick(GetDlgItem(view, choice), VK_SPACE);
          return false;
        }
        return Next();
      }
      case IDD_SETUP_NETWORK:
        if (TextOf(view, IDC_TARGET).empty()) UiTestTypeText(GetDlgItem(view, IDC_TARGET), target_);
        return Next();
      case IDD_SETUP_USER:
        if (TextOf(view, IDC_PASSWORD).empty()) {
          std::printf("user: %s\n", Narrow(TextOf(view, IDC_USER_NAME)).c_str());
          UiTestTypeText(GetDlgItem(view, IDC_PASSWORD), password_);
          UiTestTypeText(GetDlgItem(view, IDC_CONFIRM_PASSWORD), password_);
        }
        return Next();
      case IDD_SETUP_LOCATION:
        std::printf("location: %s, share %s\n", Narrow(TextOf(view, IDC_INSTALL_DIR)).c_str(),
                    Narrow(TextOf(view, IDC_SHARE_NAME)).c_str());
        return Next();
      case IDD_SETUP_TQSHARE:
        std::printf("central installation: %s in %s\n", Narrow(TextOf(view, IDC_TQSHARE_NAME)).c_str(),
                    Narrow(TextOf(view, IDC_TQSHARE_FOLDER)).c_str());
        return Next();
      case IDD_SETUP_PROGRESS:
        if (installed_) return true;
        installed_ = Next();
        return installed_;
      default:
        return false;
    }
  }

  CSetupPropertySheet& sheet_;
  const bool local_;
  const std::u16string target_;
  std::u16string password_;
  std::set<LRESULT> positions_;
  std::u16string status_;
  UINT shown_ = 0;
  bool acted_ = false, installed_ = false, done_ = false, timedOut_ = false;
  int elapsed_ = 0;
};

}  // namespace

// The font library keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  const bool local = argc == 2 && std::strcmp(argv[1], "local") == 0;
  const bool remote = argc == 3 && std::strcmp(argv[1], "remote") == 0;
  if (!local && !remote) return PrintToolUsage(stderr, kUsage);
  std::u16string target, password;
  if (remote) {
    Utf8ToUtf16(argv[2], &target);
    std::string line;
    std::getline(std::cin, line);
    Utf8ToUtf16(line, &password);
    SecureZeroMemory(line.data(), line.size());
  }
  UiInitApplication(&argc, argv);
  static QuickClock clock;
  UiSetClock(&clock);
  // As the program starts the wizard, with a sheet of the driver's own.
  CSetupApp app;
  if (!app.InitializeCom()) return 0;
  int code = 0;
  {
    CSetupPropertySheet sheet;
    Driver driver(sheet, local, target, password);
    SecureZeroMemory(password.data(), password.size() * sizeof(char16_t));
    driver.Start();
    app.RunWizard(sheet);
    code = driver.TimedOut() ? kTimedOut : app.ExitCode();
  }
  const int exitCode = app.ExitInstance();
  std::printf("exit %d\n", code == kTimedOut ? code : exitCode);
  return code == kTimedOut ? code : exitCode;
}
