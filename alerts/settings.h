// The settings of the alert senders as the registry keeps them, under
// HKEY_LOCAL_MACHINE "Software\Veltra\Tarnhold" of the computer the senders
// run on: one key a channel, "Email" (values "Settings", "Sender", "Server"
// and "Recipients"), "EventLog" ("Settings") and "NetMsg" ("Settings" and
// "Recipients"). The senders read them from their own computer; the
// console reads and writes them on the services computer.
#pragma once

#include <string>
#include <vector>

#include "alerts/veskalert.h"
#include "platform/registry/registry.h"

enum class AlertChannel { Email, NetMsg, EventLog };

// What a sender loads when it is created, from the key "Email", "NetMsg"
// or "EventLog" under HKEY_LOCAL_MACHINE "Software\Veltra\Tarnhold".
struct SenderSettings {
  BasicSettings flags{};
  std::u16string sender;                   // e-mail only
  std::u16string server;                   // e-mail only
  std::vector<std::u16string> recipients;  // e-mail and network messages
};

// The defaults: e-mail with errors and package maintenance on and the
// sender off; the event log with all seven switches on; network messages
// with every switch off.
SenderSettings DefaultSenderSettings(AlertChannel channel);
// "Settings" must be a REG_BINARY of exactly eight bytes: when the key or
// the value is missing, or the value has another type or length, the
// defaults stay and nothing more is read. Then "Sender" and "Server"
// (REG_SZ, at most 2048 bytes; anything else reads as empty) and
// "Recipients" (REG_MULTI_SZ, its empty texts passed over).
SenderSettings LoadSenderSettings(AlertChannel channel);

// The same from the HKEY_LOCAL_MACHINE of a computer (RegConnectRegistry's
// key, or HKEY_LOCAL_MACHINE itself): 0, or the error that stopped the
// reading (the key or "Settings" missing, or "Settings" not an 8-byte
// REG_BINARY: ERROR_INVALID_DATA), with *settings at their defaults.
LONG ReadSenderSettings(HKEY machine, AlertChannel channel, SenderSettings* settings);
// Writes the channel's values there: the product key must exist (its
// error otherwise); the channel's key is made when missing and gets
// "Settings" (REG_BINARY), then for e-mail "Sender" and "Server" (REG_SZ)
// and "Recipients", for network messages "Recipients" (REG_MULTI_SZ, each
// text with its NUL and one more NUL at the end). 0, or the error of the
// first write that failed, which ends the writing.
LONG WriteSenderSettings(HKEY machine, AlertChannel channel, const SenderSettings& settings);

// The switches alone, as LoadSenderSettings takes them: true with *flags
// when "Settings" is a REG_BINARY of exactly eight bytes, false (and
// *flags untouched) when the key or the value is missing or of another
// form.
bool ReadSenderSwitches(AlertChannel channel, BasicSettings* flags);
// Writes "Settings" alone: the product key HKEY_LOCAL_MACHINE
// "Software\Veltra\Tarnhold" must exist (ERROR_FILE_NOT_FOUND otherwise);
// the channel's subkey is made when missing. 0 or the Win32 error.
LONG WriteSenderSwitches(AlertChannel channel, const BasicSettings& flags);

