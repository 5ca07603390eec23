// What the setup wizard's tests share: a computer of their own (SETUPPC,
// with its own data root and the product's key), the message boxes
// answered from a script, and services whose tasks, shares, connections
// and waits are recorded doubles.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/setup/res/strings.h"
#include "install/setup/setupservices.h"
#include "install/setup/setupsheet.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/win32/paths.h"

namespace wizardtest {

inline std::string Narrow(const std::u16string& text) { return Utf16ToUtf8Replacing(text); }

// One task as the wizard defined it, and what was done with it.
struct TaskRecord {
  std::u16string name, computer, application, parameters, workingDirectory, account, password;
  bool ran = false;
  BOOL checkedExitCode = FALSE;
  bool deleted = false;
};

class RecordingServices;

class RecordingTask final : public CSetupTask {
 public:
  explicit RecordingTask(RecordingServices* services) : services_(services) {}
  HRESULT CreateTask(const std::u16string& taskName, const std::u16string& computer,
                     const std::u16string& application, const std::u16string& parameters,
                     const std::u16string& workingDirectory, const std::u16string& account,
                     const std::u16string& password) override;
  HRESULT Run(BOOL checkExitCode) override;
  HRESULT Delete() override;

 private:
  RecordingServices* services_;
  int index_ = -1;
};

class RecordingServices : public CSetupServices {
 public:
  std::unique_ptr<CSetupTask> MakeTask() override { return std::make_unique<RecordingTask>(this); }
  DWORD Connect(const std::u16string& remote, const std::u16string& user, const std::u16string&) override {
    connections.push_back(remote + u" as " + user);
    return connectResult;
  }
  void Disconnect(const std::u16string& remote) override { disconnected.push_back(remote); }
  DWORD LookupShare(const std::u16string& server, const std::u16string& share, std::u16string* path) override {
    lookups.push_back(server + u"|" + share);
    const auto found = shares.find(server + u"|" + share);
    if (found == shares.end()) return 2310;
    *path = found->second;
    return 0;
  }
  bool ProgramFilesFolder(std::u16string* folder) override {
    if (!programFilesKnown) return false;
    *folder = u"C:\\Program Files";
    return true;
  }
  bool AskInstallerFiles(HWND, int mode, std::u16string* location) override {
    askedModes.push_back(mode);
    if (filesAnswer.empty()) return false;
    *location = filesAnswer;
    return true;
  }
  bool BrowseForComputer(HWND, const std::u16string& prompt, std::u16string* computer) override {
    browsePrompt = prompt;
    if (browseAnswer.empty()) return false;
    *computer = browseAnswer;
    return true;
  }
  void Wait(DWORD milliseconds) override { waits.push_back(milliseconds); }

  // The answers.
  std::map<std::u16string, HRESULT> createResults;  // by task name
  std::map<std::u16string, std::deque<HRESULT>> runResults;
  HRESULT deleteResult = S_OK;
  DWORD connectResult = 0;
  std::map<std::u16string, std::u16string> shares;  // "server|share" to its folder
  bool programFilesKnown = true;
  std::u16string filesAnswer;
  std::u16string browseAnswer;
  // What happened.
  std::vector<TaskRecord> tasks;
  std::vector<std::u16string> connections, disconnected, lookups;
  std::vector<int> askedModes;
  std::u16string browsePrompt;
  std::vector<DWORD> waits;
};

inline HRESULT RecordingTask::CreateTask(const std::u16string& taskName, const std::u16string& computer,
                                         const std::u16string& application, const std::u16string& parameters,
                                         const std::u16string& workingDirectory, const std::u16string& account,
                                         const std::u16string& password) {
  services_->tasks.push_back({taskName, computer, application, parameters, workingDirectory, account, password});
  index_ = int(services_->tasks.size()) - 1;
  const auto found = services_->createResults.find(taskName);
  return found == services_->createResults.end() ? S_OK : found->second;
}

inline HRESULT RecordingTask::Run(BOOL checkExitCode) {
  TaskRecord& record = services_->tasks.at(size_t(index_));
  record.ran = true;
  record.checkedExitCode = checkExitCode;
  auto& results = services_->runResults[record.name];
  if (results.empty()) return S_OK;
  const HRESULT hr = results.front();
  results.pop_front();
  return hr;
}

inline HRESULT RecordingTask::Delete() {
  services_->tasks.at(size_t(index_)).deleted = true;
  return services_->deleteResult;
}

inline void WriteProductValue(const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra\\Tarnhold", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

// A text value of a key, or "(none)".
inline std::u16string RegistryText(HKEY root, const std::u16string& path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(none)";
  char16_t buffer[512] = {};
  DWORD type = 0, size = sizeof buffer - 2;
  const LONG read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS ? std::u16string(buffer) : u"(none)";
}

inline std::u16string ReadProductValue(const char16_t* name) {
  return RegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra\\Tarnhold", name);
}

class WizardTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_TRUE(SetComputerNameW(u"SETUPPC"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra\\Tarnhold", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void TearDown() override {
    sheet_.reset();
    UiProcessEvents(0);
    FreshRootTest::TearDown();
  }

  // A sheet with its view made off screen, on the first page.
  CSetupPropertySheet& Sheet() {
    if (!sheet_) {
      sheet_ = std::make_unique<CSetupPropertySheet>(&services_);
      EXPECT_TRUE(sheet_->Create());
      Settle();
    }
    return *sheet_;
  }
  // Lets the posted button states and commands arrive.
  static void Settle() {
    for (int i = 0; i < 5; ++i) UiProcessEvents(0);
  }
  bool Press(int button) {
    Settle();
    const bool pressed = Sheet().PressButton(button);
    Settle();
    return pressed;
  }
  UINT ActiveTemplate() { return Sheet().GetActivePage() ? Sheet().GetActivePage()->TemplateId() : 0; }
  // The texts of the boxes shown since the last call.
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : boxes_.shown) texts.push_back(Narrow(box.text));
    boxes_.shown.clear();
    return texts;
  }
  // Through Welcome (local or remote), with the installer files in the
  // registry.
  void PassWelcome(bool local) {
    WriteProductValue(local ? u"InstallerPath" : u"InstallerShare", local ? u"C:\\Inst" : u"VeskInstall");
    Sheet().m_welcome.Controls().CheckRadio(IDC_LOCAL_INSTALL, IDC_REMOTE_INSTALL,
                                            local ? IDC_LOCAL_INSTALL : IDC_REMOTE_INSTALL);
    ASSERT_TRUE(Press(ID_WIZNEXT));
  }
  // Through Network and User onto the Location page, against TARGET1.
  void PassRemotePages() {
    PassWelcome(false);
    Sheet().m_network.Controls().SetText(IDC_TARGET, u"TARGET1");
    Settle();
    ASSERT_TRUE(Press(ID_WIZNEXT));
    Sheet().m_user.Controls().SetText(IDC_PASSWORD, u"Secret 1");
    Sheet().m_user.Controls().SetText(IDC_CONFIRM_PASSWORD, u"Secret 1");
    Settle();
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(ActiveTemplate(), UINT(IDD_SETUP_LOCATION));
  }

  RecordingServices services_;
  ScriptedMessageBoxes boxes_;
  std::unique_ptr<CSetupPropertySheet> sheet_;
};

}  // namespace wizardtest
