// "Notifications": whether each alert channel of the services computer
// sends alerts and of which kinds, with the channels' own dialogs for the
// e-mail recipients, sender and server ("Email Settings", which also sends
// a test mail through the services computer's scheduler) and for the
// network-message recipients ("Network Messaging Settings"). Nothing
// reaches the services computer's registry before Apply.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/core/snapinpropertypage.h"
#include "console/dialogs/options/alertsettings.h"
#include "console/framework/dialog.h"

class CEmailSettingsDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 576;
  static constexpr int kRecipient = 4239;
  static constexpr int kRecipients = 4240;
  static constexpr int kAdd = 1029;
  static constexpr int kRemove = 4242;
  static constexpr int kSender = 4243;
  static constexpr int kServer = 4252;
  static constexpr int kTest = 4286;

  CEmailSettingsDlg(CLibrarySessionBase* session, IStatusSink* status, HWND parent = nullptr);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  std::vector<std::u16string> recipients;
  std::u16string recipient;
  std::u16string sender;
  std::u16string server;

 protected:
  CEmailSettingsDlg(UINT templateId, CLibrarySessionBase* session, IStatusSink* status, HWND parent);
  // The recipients' list box and its buttons, shared with the network
  // messages' dialog.
  void FillRecipients();
  BOOL OnRecipientCommand(int id, WORD code);
  void TakeRecipients();
  virtual void UpdateTestButton();
  void OnTest();

 private:
  CLibrarySessionBase* session_;
  IStatusSink* status_;
};

class CNetMsgSettingsDlg final : public CEmailSettingsDlg {
 public:
  static constexpr UINT kTemplate = 577;

  explicit CNetMsgSettingsDlg(HWND parent = nullptr);
  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  void UpdateTestButton() override {}
};

class CAlertsPage : public CSnapinPropertyPage {
 public:
  static constexpr UINT kTemplate = 575;
  static constexpr int kMethod = 4236;
  static constexpr int kDisable = 4235;
  static constexpr int kDownloads = 4234;
  static constexpr int kActivity = 4230;
  static constexpr int kMaintenance = 4233;
  static constexpr int kVerbose = 4232;
  static constexpr int kWarnings = 4231;
  static constexpr int kCompleted = 4218;
  static constexpr int kInfoIcon = 4302;
  static constexpr int kInfoText = 4303;
  static constexpr int kConfigure = 4237;
  enum Method : int { kEmail = 0, kEventLog = 1, kNetMsg = 2 };

  // Loads the three channels' settings from the services computer (those
  // that cannot be read keep their defaults).
  CAlertsPage(IConsoleHost* host, std::u16string computer, CLibrarySessionBase* session, IStatusSink* status);
  // A page over settings objects of the caller's (e-mail, event log,
  // network messages), loaded as above.
  CAlertsPage(IConsoleHost* host, std::u16string computer, std::vector<std::unique_ptr<AlertSenderSettings>> settings);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  // Saves the three channels when anything changed; a failure is shown
  // and keeps the page modified.
  BOOL OnApply() override;

  // The method chosen last, in this process.
  static int SelectedMethod();
  static void SetSelectedMethod(int method);

  AlertSenderSettings& Settings(int method) { return *settings_.at(size_t(method)); }
  const BasicSettings& WorkingFlags() const { return flags_; }
  bool ChangedFlag() const { return modified_; }

 private:
  void LoadAll();
  void UpdateStates();
  void OnMethodChanged();

  std::u16string computer_;
  std::vector<std::unique_ptr<AlertSenderSettings>> settings_;
  BasicSettings flags_{};
  int method_ = 0;
  bool modified_ = false;
};
