// The console's side of the alert senders' settings: a registry key of a
// named computer (CRegistry), and the settings of the three channels,
// which the console reads and writes on the services computer and whose
// own dialogs it runs (Configure).
#pragma once

#include <string>
#include <vector>

#include "alerts/settings.h"

class CLibrarySessionBase;
class IStatusSink;

// A registry key of a computer. Connect takes this computer's own
// registry for an empty name or this computer's name (without its leading
// backslashes, in any case), and any other computer's through its host
// daemon (RegConnectRegistry), where writing needs its Administrators.
// The calls answer 1 on success; the key keeps the last Win32 error.
class CRegistry {
 public:
  CRegistry() = default;
  ~CRegistry() { Close(); }
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  BOOL Connect(HKEY root, const std::u16string& computer);
  // Opens a subkey of the connected root (or of the key opened last).
  BOOL Open(const std::u16string& subKey, REGSAM access);
  BOOL Create(const std::u16string& subKey, REGSAM access, CRegistry* key);
  // A string value of up to 2048 bytes; an empty text when it cannot be read.
  BOOL QueryString(const std::u16string& name, std::u16string* text);
  BOOL QueryValue(const std::u16string& name, DWORD* type, BYTE* data, DWORD* size);
  BOOL SetValue(const std::u16string& name, DWORD type, const BYTE* data, DWORD size);
  // Closes the key and a remote root.
  void Close();

  LONG LastError() const { return error_; }
  // The connected root (the remote one for another computer).
  HKEY Root() const { return root_; }
  HKEY Key() const { return key_ ? key_ : root_; }

 private:
  BOOL Result(LONG error) {
    error_ = error;
    return error == ERROR_SUCCESS;
  }

  HKEY root_ = nullptr;
  HKEY key_ = nullptr;
  bool ownsRoot_ = false;  // a remote root, or the key Create made
  LONG error_ = ERROR_SUCCESS;
};

// One channel's settings: its switches and texts, loaded from and saved to
// a computer.
class AlertSenderSettings {
 public:
  virtual ~AlertSenderSettings() = default;
  // 0 or a Win32 error; the settings keep their defaults when the key or
  // its "Settings" value cannot be read.
  virtual DWORD Load(const std::u16string& computer);
  virtual DWORD Save(const std::u16string& computer);
  // Runs the channel's dialog: its result (IDOK takes what it holds); the
  // base answers IDCANCEL.
  virtual int Configure();

  BasicSettings& Flags() { return settings_.flags; }
  const SenderSettings& Settings() const { return settings_; }
  AlertChannel Channel() const { return channel_; }

 protected:
  explicit AlertSenderSettings(AlertChannel channel);

  AlertChannel channel_;
  SenderSettings settings_;
};

class EmailSenderSettings final : public AlertSenderSettings {
 public:
  // The session and the status bar are those of the test mail.
  EmailSenderSettings(CLibrarySessionBase* session, IStatusSink* status);
  // "Email Settings".
  int Configure() override;

  std::vector<std::u16string>& Recipients() { return settings_.recipients; }
  std::u16string& Sender() { return settings_.sender; }
  std::u16string& Server() { return settings_.server; }

 private:
  CLibrarySessionBase* session_;
  IStatusSink* status_;
};

class EventLogSenderSettings final : public AlertSenderSettings {
 public:
  EventLogSenderSettings() : AlertSenderSettings(AlertChannel::EventLog) {}
  // No dialog: -1.
  int Configure() override { return -1; }
};

class NetMsgSenderSettings final : public AlertSenderSettings {
 public:
  NetMsgSenderSettings() : AlertSenderSettings(AlertChannel::NetMsg) {}
  // "Network Messaging Settings".
  int Configure() override;

  std::vector<std::u16string>& Recipients() { return settings_.recipients; }
};
