#include "install/setup/setupapp.h"

#include "install/setup/setupsheet.h"
#include "platform/com/remote.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/ui/app.h"

SetupCommand ScanSetupCommandLine(const std::vector<std::u16string>& arguments) {
  std::u16string line;
  for (const std::u16string& argument : arguments) line += argument + u" ";
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != u'-' && line[i] != u'/') continue;
    const size_t end = line.find_first_of(u" \t-/", i + 1);
    const std::u16string token = line.substr(i + 1, (end == std::u16string::npos ? line.size() : end) - i - 1);
    if (U16CompareNoCase(token.c_str(), u"RegServer") == 0) return SetupCommand::RegServer;
    if (U16CompareNoCase(token.c_str(), u"UnregServer") == 0) return SetupCommand::UnregServer;
  }
  return SetupCommand::Wizard;
}

void UpdateSetupRegistration(bool registering) {
  const std::u16string appIdKey = std::u16string(u"AppID\\") + kSetupAppId;
  if (!registering) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, appIdKey.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, u"AppID\\Setup.EXE");
    return;
  }
  auto write = [](const std::u16string& path, const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  };
  write(appIdKey, nullptr, u"Setup");
  write(u"AppID\\Setup.EXE", u"AppID", kSetupAppId);
}

CSetupApp::~CSetupApp() { ExitInstance(); }

bool CSetupApp::InitializeCom() {
  comInitialized_ = true;
  // The installer object on the target calls back into this process; the
  // call layer authenticates every call.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    comInitialized_ = false;
    return false;
  }
  const HRESULT security = CoInitializeSecurity(nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT);
  if (FAILED(security) && security != RPC_E_TOO_LATE) {
    CoUninitialize();
    comInitialized_ = false;
    return false;
  }
  return true;
}

int CSetupApp::Run(const std::vector<std::u16string>& arguments) {
  if (!InitializeCom()) return 0;
  const SetupCommand command = ScanSetupCommandLine(arguments);
  if (command != SetupCommand::Wizard) {
    UpdateSetupRegistration(command == SetupCommand::RegServer);
    return ExitInstance();
  }
  exitCode_ = 0;
  RunWizard();
  return ExitInstance();
}

void CSetupApp::RunWizard() {
  CSetupPropertySheet sheet(services_);
  RunWizard(sheet);
}

void CSetupApp::RunWizard(CSetupPropertySheet& sheet) {
  UiOnCloseSignal([&sheet] { sheet.CloseFromOutside(); });
  const INT_PTR result = sheet.DoModal();
  UiOnCloseSignal(nullptr);
  if (result == IDCANCEL || result == -1) {
    if (sheet.m_localInstall == 0) sheet.Services().Disconnect(u"\\\\" + sheet.m_targetComputer + u"\\c$");
    exitCode_ = kCancelled;
  }
  if (sheet.m_installUnfinished == 1) exitCode_ = kUnfinished;
}

int CSetupApp::ExitInstance() {
  if (comInitialized_) {
    comInitialized_ = false;
    CoUninitialize();
  }
  return exitCode_;
}
