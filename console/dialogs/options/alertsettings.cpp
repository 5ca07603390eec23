#include "console/dialogs/options/alertsettings.h"

#include "console/dialogs/options/alertspage.h"
#include "platform/win32/paths.h"

// ---- CRegistry ----------------------------------------------------------------------

BOOL CRegistry::Connect(HKEY root, const std::u16string& computer) {
  Close();
  std::u16string bare = computer;
  while (!bare.empty() && bare.front() == u'\\') bare.erase(0, 1);
  if (bare.empty() || IsThisComputer(bare)) {
    root_ = root;
    return Result(ERROR_SUCCESS);
  }
  const std::u16string name = u"\\\\" + bare;
  HKEY remote = nullptr;
  const LONG error = RegConnectRegistryW(name.c_str(), root, &remote);
  if (error == ERROR_SUCCESS) {
    root_ = remote;
    ownsRoot_ = true;
  }
  return Result(error);
}

BOOL CRegistry::Open(const std::u16string& subKey, REGSAM access) {
  if (!root_) return Result(ERROR_INVALID_HANDLE);
  HKEY opened = nullptr;
  const LONG error = RegOpenKeyExW(Key(), subKey.c_str(), 0, access, &opened);
  if (error != ERROR_SUCCESS) return Result(error);
  if (key_) RegCloseKey(key_);
  key_ = opened;
  return Result(ERROR_SUCCESS);
}

BOOL CRegistry::Create(const std::u16string& subKey, REGSAM access, CRegistry* key) {
  if (!root_ || !key) return Result(ERROR_INVALID_HANDLE);
  HKEY made = nullptr;
  const LONG error = RegCreateKeyExW(Key(), subKey.c_str(), 0, nullptr, 0, access, nullptr, &made, nullptr);
  if (error != ERROR_SUCCESS) return Result(error);
  key->Close();
  key->root_ = made;
  key->ownsRoot_ = true;
  return Result(ERROR_SUCCESS);
}

BOOL CRegistry::QueryString(const std::u16string& name, std::u16string* text) {
  text->clear();
  char16_t buffer[1025] = {};
  DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
  if (!QueryValue(name, &type, reinterpret_cast<BYTE*>(buffer), &size)) return FALSE;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return Result(ERROR_INVALID_DATA);
  *text = buffer;
  return TRUE;
}

BOOL CRegistry::QueryValue(const std::u16string& name, DWORD* type, BYTE* data, DWORD* size) {
  if (!Key()) return Result(ERROR_INVALID_HANDLE);
  return Result(RegQueryValueExW(Key(), name.c_str(), nullptr, type, data, size));
}

BOOL CRegistry::SetValue(const std::u16string& name, DWORD type, const BYTE* data, DWORD size) {
  if (!Key()) return Result(ERROR_INVALID_HANDLE);
  return Result(RegSetValueExW(Key(), name.c_str(), 0, type, data, size));
}

void CRegistry::Close() {
  if (key_) RegCloseKey(key_);
  if (ownsRoot_ && root_) RegCloseKey(root_);
  key_ = root_ = nullptr;
  ownsRoot_ = false;
}

// ---- The channels ---------------------------------------------------------------------

AlertSenderSettings::AlertSenderSettings(AlertChannel channel)
    : channel_(channel), settings_(DefaultSenderSettings(channel)) {}

DWORD AlertSenderSettings::Load(const std::u16string& computer) {
  CRegistry registry;
  if (!registry.Connect(HKEY_LOCAL_MACHINE, computer)) return DWORD(registry.LastError());
  return DWORD(ReadSenderSettings(registry.Root(), channel_, &settings_));
}

DWORD AlertSenderSettings::Save(const std::u16string& computer) {
  CRegistry registry;
  if (!registry.Connect(HKEY_LOCAL_MACHINE, computer)) return DWORD(registry.LastError());
  return DWORD(WriteSenderSettings(registry.Root(), channel_, settings_));
}

int AlertSenderSettings::Configure() { return IDCANCEL; }

EmailSenderSettings::EmailSenderSettings(CLibrarySessionBase* session, IStatusSink* status)
    : AlertSenderSettings(AlertChannel::Email), session_(session), status_(status) {}

int EmailSenderSettings::Configure() {
  CEmailSettingsDlg dialog(session_, status_);
  dialog.recipients = settings_.recipients;
  dialog.sender = settings_.sender;
  dialog.server = settings_.server;
  const int result = int(dialog.DoModal());
  if (result == IDOK) {
    settings_.recipients = dialog.recipients;
    settings_.sender = dialog.sender;
    settings_.server = dialog.server;
  }
  return result;
}

int NetMsgSenderSettings::Configure() {
  CNetMsgSettingsDlg dialog;
  dialog.recipients = settings_.recipients;
  const int result = int(dialog.DoModal());
  if (result == IDOK) settings_.recipients = dialog.recipients;
  return result;
}
