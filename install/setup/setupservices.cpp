#include "install/setup/setupservices.h"

#include <string>

#include "install/setup/filesdlg.h"
#include "install/setup/remotetask.h"
#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "platform/netapi/lmshare.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/services.h"
#include "platform/win32/misc.h"
#include "platform/wnet/wnet.h"

namespace {

class RemoteTaskAdapter final : public CSetupTask {
 public:
  HRESULT CreateTask(const std::u16string& taskName, const std::u16string& computer,
                     const std::u16string& application, const std::u16string& parameters,
                     const std::u16string& workingDirectory, const std::u16string& account,
                     const std::u16string& password) override {
    return task_.CreateTask(taskName, computer, application, parameters, workingDirectory, account, password);
  }
  HRESULT Run(BOOL checkExitCode) override { return task_.Run(checkExitCode); }
  HRESULT Delete() override { return task_.Delete(); }

 private:
  CRemoteTask task_;
};

ULONGLONG Now() {
  FILETIME t{};
  UiGetSystemTimeAsFileTime(&t);
  return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

std::unique_ptr<CSetupTask> CSetupServices::MakeTask() { return std::make_unique<RemoteTaskAdapter>(); }

DWORD CSetupServices::Connect(const std::u16string& remote, const std::u16string& user,
                              const std::u16string& password) {
  std::u16string name = remote;
  NETRESOURCEW resource{};
  resource.dwType = RESOURCETYPE_ANY;
  resource.lpRemoteName = name.data();
  return WNetAddConnection2W(&resource, password.c_str(), user.c_str(), 0);
}

void CSetupServices::Disconnect(const std::u16string& remote) {
  WNetCancelConnection2W(remote.c_str(), CONNECT_UPDATE_PROFILE, TRUE);
}

DWORD CSetupServices::LookupShare(const std::u16string& server, const std::u16string& share, std::u16string* path) {
  std::u16string serverName = server, shareName = share;
  LPBYTE buffer = nullptr;
  const NET_API_STATUS status =
      NetShareGetInfo(serverName.empty() ? nullptr : serverName.data(), shareName.data(), 502, &buffer);
  if (status == NERR_Success && buffer) {
    const auto* info = reinterpret_cast<const SHARE_INFO_502*>(buffer);
    *path = info->shi502_path ? std::u16string(info->shi502_path) : std::u16string();
  }
  if (buffer) NetApiBufferFree(buffer);
  return status;
}

bool CSetupServices::ProgramFilesFolder(std::u16string* folder) {
  char16_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, buffer))) return false;
  *folder = buffer;
  return true;
}

bool CSetupServices::AskInstallerFiles(HWND, int mode, std::u16string* location) {
  CInstallerFilesLocationDlg dialog(this);
  dialog.m_mode = mode;
  if (dialog.DoModal() != IDOK) return false;
  *location = dialog.m_result;
  return true;
}

bool CSetupServices::BrowseForComputer(HWND owner, const std::u16string& prompt, std::u16string* computer) {
  return ShellBrowseForComputer(owner, prompt, computer) != FALSE;
}

void CSetupServices::Wait(DWORD milliseconds) {
  const ULONGLONG start = Now();
  while (Now() - start < ULONGLONG(milliseconds) * 10000) Sleep(50);
}
