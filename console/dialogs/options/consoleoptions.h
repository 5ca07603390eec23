// "Console options": how often the console refreshes the open library, how
// many messages its log shows and how it answers the host's "Save console
// settings" question; the options sheet that holds it with "Security" and
// "Notifications"; and the base of the library's own property pages.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "console/core/snapinpropertypage.h"

class CAlertsPage;
class CLibrarySessionBase;
class CSecurityPage;
class IStatusSink;
class AccountDirectory;

// A library page: its changes and its modified state are kept under a page
// lock, because the library's root node collects the two change flags
// outside the page's own handlers.
class CLibraryPageBase : public CSnapinPropertyPage {
 public:
  CLibraryPageBase(IConsoleHost* host, UINT templateId, UINT captionId = 0, DWORD pageFlags = 0,
                   HINSTANCE module = nullptr);

  // ORs the two flags into the outputs and clears them.
  void CollectChanges(BOOL* first, BOOL* second);
  // The first flag := value, and the page is modified.
  void MarkFirstChange(BOOL value);
  // The second flag := value; the page is modified while either flag is set.
  void MarkSecondChange(BOOL value);
  void SetModifiedLocked(BOOL value);
  // A control changed: the sheet's buttons follow the page's validity, and
  // the second flag is set.
  void OnSettingChanged();

  BOOL OnApply() override;
  BOOL ApplyToItem(LPARAM param);

 private:
  std::recursive_mutex lock_;
  BOOL first_ = FALSE;
  BOOL second_ = FALSE;
};

class CConsoleOptionsPage : public CSnapinPropertyPage {
 public:
  static constexpr UINT kTemplate = 4053;
  static constexpr int kMinutes = 4115;
  static constexpr int kMessages = 4249;
  static constexpr int kAlwaysSave = 4000;
  static constexpr int kPromptSave = 4001;
  static constexpr int kNeverSave = 4002;
  static constexpr UINT kLowest = 10;
  static constexpr UINT kHighest = 600;

  // The values the page edits, owned by the caller: the refresh interval
  // in seconds, the two answers of the save question and the save-once-more
  // flag, and the number of messages of the log.
  CConsoleOptionsPage(IConsoleHost* host, DWORD* refreshSeconds, std::atomic<LONG>* answerAutomatically,
                      std::atomic<LONG>* answerSave, std::atomic<LONG>* saveOnceMore, DWORD* logSize);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnApply() override;

  UINT Minutes() const { return minutes_; }
  UINT Messages() const { return messages_; }

 private:
  // The pair of flags of a radio button; "Never" sets save-once-more.
  void TakeMode(int id);

  DWORD* refreshSeconds_;
  std::atomic<LONG>* answerAutomatically_;
  std::atomic<LONG>* answerSave_;
  std::atomic<LONG>* saveOnceMore_;
  DWORD* logSize_;
  UINT minutes_;
  UINT messages_;
  LONG automatic_;
  LONG save_;
};

// What the options sheet edits.
struct ConsoleOptions {
  DWORD refreshSeconds = 600;
  DWORD logSize = 50;
};

// "Vesk Library options": console options, security, notifications, in
// this order, each for the services computer of the session.
class CConsoleOptionsSheet : public CPropertySheetEx {
 public:
  CConsoleOptionsSheet(IConsoleHost* host, CLibrarySessionBase* session, std::u16string servicesComputer,
                       ConsoleOptions* options, IStatusSink* status, const std::u16string& caption,
                       HWND parent = nullptr, UINT firstPage = 0, AccountDirectory* directory = nullptr);
  ~CConsoleOptionsSheet() override;

  CConsoleOptionsPage& OptionsPage() { return *options_; }
  CSecurityPage& SecurityPage() { return *security_; }
  CAlertsPage& AlertsPage() { return *alerts_; }

 private:
  std::unique_ptr<CConsoleOptionsPage> options_;
  std::unique_ptr<CSecurityPage> security_;
  std::unique_ptr<CAlertsPage> alerts_;
};
